// talvoctl memory: the amplifier's twenty program slots from the command line, through the
// same memory controller as the memory window, so that an installer can back up and restore
// every amplifier of a bus from a script.

#include <optional>

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "CliSupport.h"
#include "Commands.h"
#include "FleetCli.h"
#include "devices/ConnectProcedure.h"
#include "link/Connection.h"
#include "link/Link.h"
#include "memory/MemoryController.h"
#include "memory/MemoryFile.h"
#include "programs/ProgramFile.h"
#include "programs/Windows1252.h"
#include "state/AppState.h"
#include "state/ProgramApply.h"

namespace talvo::cli {

namespace {

// Passed to Refuse and ConnectRequestFrom as the command's name, and used by the fleet check below
// through the same arguments.
constexpr const char *kMemoryName = "memory";
// Appended to refusals about the action or its arguments; the full text below is printed only when
// help is asked for.
const char *const kShortUsage =
    "usage: talvoctl memory ACTION --port PORT --id N [--sub S] ...; talvoctl memory --help";
// The exit statuses it lists are the kExitOk, kExitFailed and kExitRefused values this function
// returns.
const char *const kUsage =
    "usage: talvoctl memory ACTION --port PORT --id N [--sub S] [ARGS...]\n"
    "\n"
    "Connects as the Connect window does (outputs not muted), runs the action on the\n"
    "amplifier's twenty program slots as the memory window does, and disconnects.\n"
    "\n"
    "Actions:\n"
    "  list [--json]                 one line per slot: `SLOT: NAME`, `SLOT: (empty)`, or\n"
    "                                `SLOT: (no answer)` (then exit 1)\n"
    "  read SLOT OUT.VKP             save one slot as a program file (written only when the\n"
    "                                whole program arrived)\n"
    "  backup OUT.DMP                save all twenty slots as a memory file; when a slot that\n"
    "                                holds a program does not arrive, nothing is written (exit 1)\n"
    "  write SLOT FILE.VKP [--name NAME] [--mute]\n"
    "                                write a program file into a slot under NAME (default: the\n"
    "                                name stored in the file); --mute stores both gains muted\n"
    "  restore FILE.DMP [--mute]     write a memory file: used records into their own slots,\n"
    "                                blank records delete their slots\n"
    "  delete SLOT|all               delete one slot or all twenty\n"
    "  recall SLOT                   make the amplifier run the slot (its outputs muted)\n"
    "\n"
    "SLOT is 1..20. Exit status: 0 done, 1 failed (offline, port, a slot that did not answer or\n"
    "may not have been stored), 2 refused (bad arguments or input file; nothing sent).\n"
    "\n"
    "Many amplifiers (list, backup, restore, recall): --id LIST (1-8,12,20-24; 5.2 for ID 5 at\n"
    "sub-address 2) and --port given several times (PORT=LIST for the IDs that port holds) do\n"
    "each amplifier in turn, every bus at once, and end with a summary (--json: as JSON);\n"
    "Ctrl+C stops cleanly. backup DIR/ writes DIR/<port>-ID012.DMP per amplifier (ID005-SUB2\n"
    "with a sub-address; <port> is COM3, ttyUSB0 for /dev/ttyUSB0, rack-a-4001 for\n"
    "tcp://rack-a:4001), each whole or not at all; restore DIR/ reads the same names and sends\n"
    "nothing unless every file is there and passes the check (exit 2). Exit 1 when any\n"
    "amplifier was not done (named).\n";

struct Arguments {
    QString action;
    std::optional<QString> port, id, sub, name;
    bool json = false;
    bool mute = false;
    QStringList positional;
};

// ParseNumber is given the bounds 1..kMemorySlotCount, so text such as "0", "21" or "x" comes back
// as nullopt, while "7" comes back as 7.
std::optional<int> SlotFrom(const QString &text)
{
    const auto n = ParseNumber(text, 1, kMemorySlotCount);
    return n ? std::optional<int>(static_cast<int>(*n)) : std::nullopt;
}

}  // namespace

int RunMemoryCommand(const QStringList &args, QTextStream &out, QTextStream &err)
{
    // With no words at all there is no action to look up, so the short usage goes into the
    // refusal.
    if (args.isEmpty())
        return Refuse(err, kMemoryName, QStringLiteral("missing the action (%1)").arg(QLatin1String(kShortUsage)));
    // Help is tried before the fleet dispatch and before any option parsing.
    if (HelpAsked(args, out, kUsage))
        return kExitOk;
    // The many-amplifier form is handled entirely by RunMemoryFleet; nothing below runs for it.
    if (WantsMemoryFleet(args))
        return RunMemoryFleet(args, out, err);

    QString problem;
    // args.mid(1) leaves out the action word; the value options are the amplifier ones plus
    // --name, and --json and --mute are flags.
    const std::optional<CommandLine> line =
        ParseCommandLine(args.mid(1), {kAmplifierOptions + QStringList{"--name"}, {"--json", "--mute"}, true}, problem);
    if (!line)
        return Refuse(err, kMemoryName, QStringLiteral("%1 (%2)").arg(problem, QLatin1String(kShortUsage)));
    Arguments a;
    // The action word is kept as typed; the table below decides whether it is known.
    a.action = args.first();
    a.port = line->value("--port");
    a.id = line->value("--id");
    a.sub = line->value("--sub");
    a.name = line->value("--name");
    a.json = line->flag("--json");
    a.mute = line->flag("--mute");
    a.positional = line->positional;

    // Everything is checked before anything goes to the bus.
    const QHash<QString, int> positionalCount{{QStringLiteral("list"), 0},    {QStringLiteral("read"), 2},
                                              {QStringLiteral("backup"), 1},  {QStringLiteral("write"), 2},
                                              {QStringLiteral("restore"), 1}, {QStringLiteral("delete"), 1},
                                              {QStringLiteral("recall"), 1}};
    // The positional-count table also serves as the list of allowed actions.
    if (!positionalCount.contains(a.action))
        return Refuse(
            err, kMemoryName,
            QStringLiteral("unknown action '%1': list, read, backup, write, restore, delete or recall").arg(a.action));
    // The count must match exactly: `read 3` gives 1 of 2 and is refused with "read takes 2
    // argument(s), 1 given".
    if (a.positional.size() != positionalCount.value(a.action))
        return Refuse(err, kMemoryName,
                      QStringLiteral("%1 takes %2 argument(s), %3 given (talvoctl memory --help)")
                          .arg(a.action)
                          .arg(positionalCount.value(a.action))
                          .arg(a.positional.size()));
    // Options that do not belong to the action are refused rather than ignored, so nothing reaches
    // the bus.
    if (a.json && a.action != QLatin1String("list"))
        return Refuse(err, kMemoryName, QStringLiteral("--json goes with list only"));
    if (a.mute && a.action != QLatin1String("write") && a.action != QLatin1String("restore"))
        return Refuse(err, kMemoryName, QStringLiteral("--mute goes with write and restore only"));
    if (a.name && a.action != QLatin1String("write"))
        return Refuse(err, kMemoryName, QStringLiteral("--name goes with write only"));

    // 0 is never a valid slot; `delete all` leaves it at 0, which the delete branch below takes to
    // mean every slot.
    int slot = 0;
    // `delete all` is the one case where the first positional is not a slot number.
    const bool takesSlot = a.action == QLatin1String("read") || a.action == QLatin1String("write") ||
                           a.action == QLatin1String("recall") ||
                           (a.action == QLatin1String("delete") && a.positional.first() != QLatin1String("all"));
    if (takesSlot) {
        const auto n = SlotFrom(a.positional.first());
        if (!n)
            return Refuse(err, kMemoryName,
                          QStringLiteral("slot '%1' is not a number in 1..20").arg(a.positional.first()));
        slot = *n;
    }
    // The last positional is the file for read, write, backup and restore; for delete and recall
    // it is the slot text and goes unused, and for list it is empty.
    const QString file = a.positional.isEmpty() ? QString() : a.positional.last();
    // Only output names are checked here; the input files of write and restore are checked when
    // they are read below.
    if ((a.action == QLatin1String("read") || a.action == QLatin1String("backup")) && file.isEmpty())
        return Refuse(err, kMemoryName, QStringLiteral("the output file name is empty"));

    // Both are zero-initialised; only the one that belongs to the action gets filled.
    RecordImage record{};
    MemoryImage image{};
    QString nameText;
    if (a.action == QLatin1String("write")) {
        // The file is read and checked before connecting, so a bad file leaves the amplifier
        // untouched (exit 2).
        const FileResult read = ReadCheckedRecordFile(file, record);
        if (!read)
            return Refuse(err, kMemoryName, read.message);
        // A record that is not in use would only empty the slot, so write refuses it.
        if (!RecordInUse(record))
            return Refuse(err, kMemoryName,
                          QStringLiteral("%1 holds a blank program (not in use); nothing to write").arg(file));
        // The stored name is taken from the record's first kNameSize bytes and becomes the default
        // when no --name is given.
        std::array<std::uint8_t, kNameSize> stored{};
        std::copy_n(record.begin(), kNameSize, stored.begin());
        nameText = ProgramNameText(stored);
        if (a.name) {
            // The length is counted in QString characters, before any encoding.
            if (a.name->size() > kNameSize)
                return Refuse(err, kMemoryName,
                              QStringLiteral("--name '%1' is longer than 10 characters").arg(*a.name));
            // On failure the encoder sets bad to the index of the first character that cannot be
            // stored, and the message quotes that character.
            qsizetype bad = -1;
            if (!StringToWindows1252(*a.name, &bad))
                return Refuse(err, kMemoryName,
                              QStringLiteral("--name '%1': the character '%2' cannot be stored in a program name")
                                  .arg(*a.name, a.name->at(bad)));
            nameText = *a.name;
        }
    } else if (a.action == QLatin1String("restore")) {
        // The whole memory file is checked before connecting, just as the record is for write.
        const FileResult read = ReadCheckedMemoryFile(file, image);
        if (!read)
            return Refuse(err, kMemoryName, read.message);
    }

    // false is passed in the mute position, so the outputs are not muted; ConnectRequestFrom
    // reports its own refusals, so only the status is returned here.
    const std::optional<ConnectRequest> request =
        ConnectRequestFrom(a.port, a.id, a.sub, false, kMemoryName, QLatin1String(kShortUsage), err);
    if (!request)
        return kExitRefused;
    // Checked after every argument check, so bad arguments are still refused (exit 2) without an
    // application object.
    if (!QCoreApplication::instance())
        return Refuse(err, kMemoryName, QStringLiteral("needs an application object to run its event loop"));

    AppState state;
    Link link(state.link);
    int status = kExitOk;
    // OpenLinkOnPort sets status when the port cannot be opened, and that status is returned as it
    // is.
    if (!OpenLinkOnPort(link, *a.port, kMemoryName, err, status))
        return status;
    // The controllers hold references to state, link and applier, so they are declared after them
    // and are destroyed before them.
    LinkController linkController(link);
    ProgramApplier applier(state);
    ConnectController connect(state, link, linkController, applier);
    MemoryController memory(state, link, applier);

    // The operator's part is in the arguments: every question is answered yes (the files were
    // named on purpose), and what the window would say goes to stderr.
    MemoryPrompts prompts;
    prompts.ask = [](const QString &, const QString &, bool) { return true; };
    // Messages are written and flushed one at a time, so they appear in order with anything the
    // link prints itself.
    prompts.tell = [&err, &link](const QString &, const QString &text, bool) {
        // A lost port was said as it happened, with its reason; what follows only repeats it.
        if (link.PortLost())
            return;
        err << "talvoctl memory: " << text << '\n';
        err.flush();
    };
    // The name dialog is accepted as it stands; write fills in its name and mute option before the
    // write starts.
    prompts.askName = [](ProgramNameState &dialog) { dialog.nameAccepted = kYes; };
    memory.SetPrompts(prompts);

    // From here on, every way out goes through the same shutdown: shuttingDown set, Disconnect,
    // then up to kDrainMs for the link to go idle.
    const bool online = connect.Connect(*request);
    if (!online) {
        // The clause can be empty, and then nothing more is printed, but the exit status is still
        // 1.
        const QString why = ConnectFailureClause(connect.LastOutcome(), request->id, *a.port);
        if (!why.isEmpty())
            err << "talvoctl memory: " << why << '\n';
        err.flush();
        state.link.shuttingDown = kYes;
        connect.Disconnect();
        link.WaitForIdle(kDrainMs);
        return kExitFailed;
    }

    bool ok = true;
    if (a.action == QLatin1String("list")) {
        // list fails when Refresh fails and also when any slot gave no answer, even though every
        // slot is still printed.
        ok = memory.Refresh().ok;
        QJsonArray rows;
        for (int i = 1; i <= kMemorySlotCount; ++i) {
            // Slots are numbered from 1, the same as on the command line.
            const SlotState &s = memory.slotState(i);
            QJsonObject o{{QStringLiteral("slot"), i}};
            // Each slot is in one of three states: no answer, program (with its right-trimmed
            // name) or empty.
            if (!s.answered) {
                o.insert(QStringLiteral("status"), QStringLiteral("no answer"));
                if (!a.json)
                    out << i << ": (no answer)\n";
            } else if (s.inUse) {
                o.insert(QStringLiteral("status"), QStringLiteral("program"));
                o.insert(QStringLiteral("name"), TrimmedRight(s.name));
                if (!a.json)
                    out << i << ": " << TrimmedRight(s.name) << '\n';
            } else {
                o.insert(QStringLiteral("status"), QStringLiteral("empty"));
                if (!a.json)
                    out << i << ": (empty)\n";
            }
            rows.append(o);
            ok = ok && s.answered;
        }
        // Text lines are printed slot by slot; the JSON form is printed once, after all twenty
        // slots, as a single document.
        if (a.json)
            out << QJsonDocument(QJsonObject{{QStringLiteral("slots"), rows}}).toJson(QJsonDocument::Indented);
    } else if (a.action == QLatin1String("read")) {
        // SaveSlot both reads the slot and writes the file, so ok covers the bus and the file
        // alike.
        ok = memory.SaveSlot(slot, file).ok;
        if (ok)
            out << "saved slot " << slot << " to " << file << '\n';
    } else if (a.action == QLatin1String("backup")) {
        const MemoryOutcome saved = memory.SaveMemory(file, false);
        ok = saved.ok;
        if (ok)
            out << "saved the memory to " << file << '\n';
        // The notice goes to stderr, so stdout keeps to its single line about the saved file.
        if (ok && !saved.notice.isEmpty())
            err << "talvoctl memory: " << saved.notice << '\n';
    } else if (a.action == QLatin1String("write")) {
        // The accepting prompt above takes whatever name and mute option are set here; muteOption
        // 1 stores both gains muted.
        memory.nameDialog().name = nameText;
        memory.nameDialog().muteOption = a.mute ? 1 : 0;
        ok = memory.WriteProgramRecord(record, slot).ok;
        if (ok)
            out << "wrote slot " << slot << '\n';
    } else if (a.action == QLatin1String("restore")) {
        // Only the mute option is set, because every record in the memory file carries its own
        // name.
        memory.nameDialog().muteOption = a.mute ? 1 : 0;
        ok = memory.WriteMemory(image).ok;
        if (ok)
            out << "restored " << file << '\n';
    } else if (a.action == QLatin1String("delete")) {
        // Slot 0 stands for `delete all` (see the slot parsing above).
        ok = (slot == 0 ? memory.DeleteAll() : memory.Delete(slot)).ok;
        if (ok)
            out << (slot == 0 ? QStringLiteral("deleted all slots") : QStringLiteral("deleted slot %1").arg(slot))
                << '\n';
    } else if (a.action == QLatin1String("recall")) {
        // A successful read of an empty slot still counts as a failure, since nothing was
        // recalled.
        ok = memory.Upload(slot).ok;
        if (ok && !memory.slotState(slot).inUse) {
            ok = false;
            err << "talvoctl memory: slot " << slot << " holds no program; nothing was recalled\n";
        } else if (ok) {
            out << "recalled slot " << slot << '\n';
        }
    }
    // Both streams are flushed before the disconnect, so the result is out even if the drain takes
    // its full time.
    out.flush();
    err.flush();

    state.link.shuttingDown = kYes;
    connect.Disconnect();
    link.WaitForIdle(kDrainMs);
    // Every action maps to exit 1 when it did not finish; refusals have already returned 2 above.
    return ok ? kExitOk : kExitFailed;
}

}  // namespace talvo::cli
