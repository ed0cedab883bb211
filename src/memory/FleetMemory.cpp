/*
 * Backs up and restores the memory of many amplifiers on several buses, one file per amplifier.
 * File paths come from the bus's port and the amplifier's address, and the plan-level helpers use
 * them to find files already present, files left from earlier runs, and ports whose file names
 * would collide. The two factories give the fleet runner one FleetWork per amplifier. Each work
 * drives a MemoryController on the session's state and link, answers its prompts itself and
 * reports progress slot by slot. A restore needs LoadFleetRestore first: the checked images it
 * collects are what RestoreWork writes.
 */
#include "memory/FleetMemory.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QJsonObject>

#include "devices/ConnectProcedure.h"
#include "link/Link.h"
#include "memory/MemoryController.h"
#include "state/AppState.h"

namespace talvo {

namespace {

// The number of records that RecordInUse accepts; it goes into both the result text and the
// "programs" detail.
int ProgramCount(const MemoryImage &image)
{
    int count = 0;
    for (const RecordImage &record : image)
        count += RecordInUse(record) ? 1 : 0;
    return count;
}

QString ProgramsWord(int count)
{
    return count == 1 ? QStringLiteral("1 program") : QStringLiteral("%1 programs").arg(count);
}

// The memory controller as a script drives it: every question answered yes (the folder was
// chosen on purpose), every notice kept for the result instead of shown.
MemoryPrompts ScriptedPrompts()
{
    // Every yes/no question gets yes and every notice is dropped, so the run never waits on a
    // person.
    MemoryPrompts prompts;
    prompts.ask = [](const QString &, const QString &, bool) { return true; };
    prompts.tell = [](const QString &, const QString &, bool) {};
    // Accepting the name dialog unchanged keeps whatever name the controller put in it.
    prompts.askName = [](ProgramNameState &dialog) { dialog.nameAccepted = kYes; };
    return prompts;
}

// The run's progress moves with every slot: the controller selects each slot's row as it
// takes it up.
void ReportSlots(MemoryController &memory, const FleetSession &session)
{
    // Slots are numbered from 1, so selecting slot 3 reports 2 of kMemorySlotCount done. The
    // connection's context is the controller, so it ends with Run; the captured session must live
    // until then.
    QObject::connect(&memory, &MemoryController::rowSelected, &memory,
                     [&session](int slot) { session.ReportProgress(slot - 1, kMemorySlotCount); });
}

class BackupWork : public FleetWork {
public:
    explicit BackupWork(QString path) : path_(std::move(path)) {}

    bool Run(FleetSession &session, FleetResult &result) override
    {
        MemoryController memory(session.state, session.link, session.applier);
        memory.SetPrompts(ScriptedPrompts());
        ReportSlots(memory, session);
        MemoryImage image;
        const MemoryOutcome read = memory.ReadMemory(image);
        // The file is named in the details before the outcome is known, so failed results name it
        // too.
        result.details.insert(QStringLiteral("file"), path_);
        if (!read.ok) {
            // A slot that did not arrive must not become a blank record in a file that looks
            // whole: no file at all.
            result.problem = session.StopRequested()
                                 ? QStringLiteral("stopped during the backup; %1 was not written").arg(path_)
                                 : QStringLiteral("%1 %2 was not written.").arg(read.message, path_);
            return false;
        }
        const FileResult written = WriteMemoryFile(path_, image);
        if (!written) {
            result.problem = written.message;
            return false;
        }
        const int programs = ProgramCount(image);
        result.details.insert(QStringLiteral("programs"), programs);
        result.done =
            QStringLiteral("backed up %1 slots (%2) to %3").arg(kMemorySlotCount).arg(ProgramsWord(programs), path_);
        // The backup counts as done, but the notice is kept both in the text and as its own
        // detail.
        if (const QString notice = BackupRefusalNotice(image); !notice.isEmpty()) {
            result.done += QStringLiteral("; ") + notice;
            result.details.insert(QStringLiteral("notice"), notice);
        }
        return true;
    }

private:
    QString path_;
};

class RestoreWork : public FleetWork {
public:
    // Each work holds its own copy of the image taken from the shared set.
    RestoreWork(const MemoryImage &image, QString path, bool mute) : image_(image), path_(std::move(path)), mute_(mute)
    {
    }

    bool Run(FleetSession &session, FleetResult &result) override
    {
        MemoryController memory(session.state, session.link, session.applier);
        memory.SetPrompts(ScriptedPrompts());
        // The controller's name dialog receives the mute choice as 1 or 0 for every slot it
        // writes.
        memory.nameDialog().muteOption = mute_ ? 1 : 0;
        ReportSlots(memory, session);
        const MemoryOutcome outcome = memory.WriteMemory(image_);
        result.details.insert(QStringLiteral("file"), path_);
        if (!outcome.ok) {
            // A stop is reported ahead of the controller's message, because slots before it may
            // already hold new data.
            result.problem = session.StopRequested()
                                 ? QStringLiteral("stopped during the restore; the memory may be partly written")
                                 : outcome.message;
            return false;
        }
        const int programs = ProgramCount(image_);
        result.details.insert(QStringLiteral("programs"), programs);
        result.done =
            QStringLiteral("restored %1 slots (%2) from %3").arg(kMemorySlotCount).arg(ProgramsWord(programs), path_);
        return true;
    }

private:
    MemoryImage image_;
    QString path_;
    bool mute_;
};

// An amplifier the restore has no checked file for (LoadFleetRestore refuses the run first, so
// this stands only between a caller that skipped it and a restore of nothing).
class MissingWork : public FleetWork {
public:
    bool Run(FleetSession &, FleetResult &result) override
    {
        result.problem = QStringLiteral("no memory file was read for it; nothing written");
        return false;
    }
};

}  // namespace

QString FleetMemoryFileName(const QString &port, const FleetAddress &amplifier)
{
    // The ID is padded to three digits: ID 7 with sub 2 gives "<port file name>-ID007-SUB2"
    // followed by the memory file extension.
    QString name = QStringLiteral("%1-ID%2").arg(PortFileName(port)).arg(amplifier.id, 3, 10, QLatin1Char('0'));
    if (amplifier.sub)
        name += QStringLiteral("-SUB%1").arg(*amplifier.sub);
    return name + QLatin1String(kMemoryFileExtension);
}

QString FleetMemoryFilePath(const QString &folder, const QString &port, const FleetAddress &amplifier)
{
    return QDir(folder).filePath(FleetMemoryFileName(port, amplifier));
}

QStringList FleetBackupFilesPresent(const FleetPlan &plan, const QString &folder)
{
    QStringList present;
    for (const FleetBus &bus : plan.buses)
        for (const FleetAddress &amplifier : bus.amplifiers)
            if (const QString path = FleetMemoryFilePath(folder, bus.port, amplifier); QFileInfo::exists(path))
                present << path;
    return present;
}

// Compares every pair of buses and reports only the first clash; two ports with the same file name
// would write over each other's files. Empty means none.
QString FleetFileNameClash(const FleetPlan &plan)
{
    for (std::size_t i = 0; i < plan.buses.size(); ++i) {
        for (std::size_t j = i + 1; j < plan.buses.size(); ++j) {
            if (PortFileName(plan.buses[i].port) == PortFileName(plan.buses[j].port))
                return QStringLiteral("the ports %1 and %2 would both write files named %3-ID...")
                    .arg(plan.buses[i].port, plan.buses[j].port, PortFileName(plan.buses[i].port));
        }
    }
    return QString();
}

FleetWorkFactory FleetBackupFactory(const FleetPlan &plan, const QString &folder)
{
    std::vector<QString> ports;
    for (const FleetBus &bus : plan.buses)
        ports.push_back(bus.port);
    // The ports are copied, so the factory does not depend on the plan living on. busIndex follows
    // the plan's bus order, and at() throws for an index outside it.
    return [ports, folder](int busIndex, const FleetAddress &a) -> std::unique_ptr<FleetWork> {
        return std::make_unique<BackupWork>(
            FleetMemoryFilePath(folder, ports.at(static_cast<std::size_t>(busIndex)), a));
    };
}

QString FleetBackupLeftovers(const FleetPlan &plan, const QString &folder, const std::vector<FleetResult> &results)
{
    QStringList kept;
    for (const FleetResult &r : results) {
        // Successful amplifiers and results with no valid bus are skipped; only failed or unrun
        // amplifiers whose file is on disk are listed.
        if (r.status == FleetStatus::Done || r.bus < 0 || r.bus >= static_cast<int>(plan.buses.size()))
            continue;
        const QString path = FleetMemoryFilePath(folder, plan.buses[static_cast<std::size_t>(r.bus)].port, r.amplifier);
        const QFileInfo file(path);
        if (file.exists())
            kept << QStringLiteral("%1 (ID %2, %3; written %4)")
                        .arg(file.fileName(), r.amplifier.text(), FleetStatusText(r.status),
                             file.lastModified().toString(QStringLiteral("yyyy-MM-dd HH:mm")));
    }
    if (kept.isEmpty())
        return QString();
    return QStringLiteral("Files from an earlier backup remain for amplifiers not backed up now: %1")
        .arg(kept.join(QStringLiteral(", ")));
}

FleetRestoreSet LoadFleetRestore(const FleetPlan &plan, const QString &folder)
{
    FleetRestoreSet set;
    for (std::size_t b = 0; b < plan.buses.size(); ++b) {
        const FleetBus &bus = plan.buses[b];
        for (const FleetAddress &a : bus.amplifiers) {
            const QString path = FleetMemoryFilePath(folder, bus.port, a);
            MemoryImage image;
            // Unreadable or failing files are collected as problems. The others are keyed by bus
            // index and address text, the same key the restore factory looks up.
            const FileResult read = ReadCheckedMemoryFile(path, image);
            if (!read)
                set.problems << read.message;
            else
                set.images[{static_cast<int>(b), a.text()}] = FleetRestoreSet::Entry{path, image};
        }
    }
    return set;
}

FleetWorkFactory FleetRestoreFactory(std::shared_ptr<const FleetRestoreSet> set, bool mute)
{
    // The shared pointer keeps the set alive for every call; an amplifier not in it gets
    // MissingWork, which writes nothing.
    return [set, mute](int busIndex, const FleetAddress &a) -> std::unique_ptr<FleetWork> {
        const auto it = set->images.find({busIndex, a.text()});
        if (it == set->images.end())
            return std::make_unique<MissingWork>();
        return std::make_unique<RestoreWork>(it->second.image, it->second.path, mute);
    };
}

}  // namespace talvo
