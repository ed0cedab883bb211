// talvoctl search and talvoctl connect: the program's own bus search and connect procedures,
// without windows, for installers checking a bus or saving an amplifier's live program.

#include <optional>

#include <QCoreApplication>
#include <QRegularExpression>

#include "CliSupport.h"
#include "Commands.h"
#include "FleetCli.h"
#include "devices/BusSearch.h"
#include "devices/ConnectProcedure.h"
#include "link/Connection.h"
#include "link/Link.h"
#include "link/Settings.h"
#include "programs/ProgramFile.h"
#include "state/AppState.h"
#include "state/ProgramApply.h"

namespace talvo::cli {

namespace {

// The usage line printed after every refusal of `search`. A `--range` value is accepted only when
// it matches the "first-last" text of one of the `SearchRange` entries, as the loop below checks.
const char *const kSearchUsage = "usage: talvoctl search --port PORT [--range 1-64|65-128|129-192|193-255]";
// The single-amplifier form of `connect`, appended to refusals on that path. The longer help below
// also covers the list form.
const char *const kConnectUsage = "usage: talvoctl connect --port PORT --id N [--sub S] [--mute] [--save FILE.VKP]";
// Shown for a help request only. It covers both the single form and the list form that
// `RunConnectFleet` handles.
const char *const kConnectHelp =
    "usage: talvoctl connect --port PORT --id N [--sub S] [--mute] [--save FILE.VKP]\n"
    "       talvoctl connect --port PORT[=LIST]... --id LIST [--mute] [--json]\n"
    "  LIST: IDs and ranges (1-8,12,20-24; 5.2 for ID 5 at sub-address 2): each amplifier is\n"
    "  connected in turn, every bus at once, and a summary ends the run; Ctrl+C stops cleanly";

}  // namespace

// Checks the port and range before any port is opened, runs one search, prints each ID as it is
// reported and then a count. Finding no amplifier still exits OK. Only a port lost during the
// search makes the exit a failure.
int RunSearchCommand(const QStringList &args, QTextStream &out, QTextStream &err)
{
    // A help request is answered before the options are parsed, and exits OK.
    if (HelpAsked(args, out, kSearchUsage))
        return kExitOk;
    constexpr const char *kName = "search";
    QString problem;
    // Only `--port` and `--range` take values here. Any other option makes the parse fail with
    // `problem` set.
    const std::optional<CommandLine> line =
        ParseCommandLine(args, {{QStringLiteral("--port"), QStringLiteral("--range")}, {}, false}, problem);
    if (!line)
        return Refuse(err, kName, QStringLiteral("%1 (%2)").arg(problem, QLatin1String(kSearchUsage)));
    const std::optional<QString> portText = line->value("--port");
    const std::optional<QString> rangeText = line->value("--range");
    // An empty value, as in `--port=`, is refused like a missing one.
    if (!portText || portText->isEmpty())
        return Refuse(err, kName,
                      QStringLiteral("missing --port COMn, a device path or tcp://HOST:PORT (%1)")
                          .arg(QLatin1String(kSearchUsage)));
    // Without `--range`, range index 0 is searched.
    int rangeIndex = 0;
    if (rangeText) {
        // This stays -1 until some range's text equals the given text exactly. For example,
        // "65-128" matches the range whose first ID is 65 and last is 128. "65 - 128" or "1-10"
        // match none and are refused.
        rangeIndex = -1;
        for (int r = 0; r < kSearchRangeCount; ++r) {
            const IdRange range = SearchRange(r);
            if (*rangeText == QStringLiteral("%1-%2").arg(range.first).arg(range.last))
                rangeIndex = r;
        }
        if (rangeIndex < 0)
            return Refuse(err, kName,
                          QStringLiteral("--range '%1' is not one of 1-64, 65-128, 129-192, 193-255").arg(*rangeText));
    }
    // The link and the search need an application object for their event loop. Without one the
    // command is refused before a port is opened.
    if (!QCoreApplication::instance())
        return Refuse(err, kName, QStringLiteral("needs an application object to run its event loop"));

    AppState state;
    Link link(state.link);
    int status = kExitOk;
    // On failure, `OpenLinkOnPort` has already written its message and set `status`, which is
    // returned unchanged.
    if (!OpenLinkOnPort(link, *portText, kName, err, status))
        return status;

    SearchController search(link);
    // Each ID is flushed as soon as it is reported. A run cut short by a lost port has therefore
    // already shown what it found.
    QObject::connect(&search, &SearchController::deviceFound, [&out](int id) {
        out << "ID " << id << '\n';
        out.flush();
    });
    // The controller gets the same calls, in the same order, that a search window gives it: shown,
    // search, closed.
    search.WindowShown();
    search.Search(rangeIndex);
    search.WindowClosed();
    // Lets any frames still queued leave, within `kDrainMs`, before the count is taken.
    link.WaitForIdle(kDrainMs);

    // The summary names the range that was searched. For example, two IDs found with `--range
    // 65-128` print "2 amplifiers found in IDs 65..128".
    const IdRange range = SearchRange(rangeIndex);
    const auto count = search.Found().size();
    out << (count == 0   ? QStringLiteral("no amplifier")
            : count == 1 ? QStringLiteral("1 amplifier")
                         : QStringLiteral("%1 amplifiers").arg(count))
        << " found in IDs " << range.first << ".." << range.last << '\n';
    out.flush();
    // The loss was said on stderr as it happened; the IDs above were found before it.
    return search.LostPort() ? kExitFailed : kExitOk;
}

// Connects one amplifier as the program does. It prints ONLINE or OFFLINE, plus firmware, program
// and bridge when online, and optionally saves the program read at connect. It always disconnects,
// then writes at most one line on stderr.
int RunConnectCommand(const QStringList &args, QTextStream &out, QTextStream &err)
{
    if (HelpAsked(args, out, kConnectHelp))
        return kExitOk;
    // `--json` alone also sends a single amplifier through the list runner, since that runner
    // writes the JSON summary.
    if (WantsFleet(args) || args.contains(QLatin1String("--json")))
        return RunConnectFleet(args, out, err);
    constexpr const char *kName = "connect";
    QString parseProblem;
    const std::optional<CommandLine> line =
        ParseCommandLine(args, {kAmplifierOptions + QStringList{"--save"}, {"--mute"}, false}, parseProblem);
    if (!line)
        return Refuse(err, kName, QStringLiteral("%1 (%2)").arg(parseProblem, QLatin1String(kConnectUsage)));
    const std::optional<QString> portText = line->value("--port");
    const std::optional<QString> saveText = line->value("--save");
    // `ConnectRequestFrom` writes its own refusal to `err`, so a failure here only returns the
    // refused code.
    const std::optional<ConnectRequest> request =
        ConnectRequestFrom(portText, line->value("--id"), line->value("--sub"), line->flag("--mute"), kName,
                           QLatin1String(kConnectUsage), err);
    if (!request)
        return kExitRefused;
    // `--save=` with no name is refused before the port is opened.
    if (saveText && saveText->isEmpty())
        return Refuse(err, kName, QStringLiteral("--save needs a file name"));
    int status = kExitOk;
    // The session holds the state, link, link controller and applier that the connect procedure
    // below works on. `status` carries its failure code.
    const std::unique_ptr<AmplifierSession> session = OpenSession(*portText, kName, err, status);
    if (!session)
        return status;
    AppState &state = session->state;
    Link &link = session->link;
    ProgramApplier &applier = session->applier;
    ConnectController connect(state, link, session->linkController, applier);

    // `Connect` reports whether the amplifier came online.
    const bool online = connect.Connect(*request);
    out << (online ? kOnlineText : kOfflineText) << '\n';
    if (online) {
        out << FirmwareStatusText(state.firmwareMajor, state.firmwareMinor).trimmed() << '\n';
        out << "program " << state.currentProgram << '\n';
        out << "bridge " << (state.bridgeAvailable ? "yes" : "no") << '\n';
    }
    out.flush();

    // The program is saved whenever it arrived whole, even when the link failed afterwards:
    // it is what the amplifier runs, and the failure is told beside it.
    QString saved;
    QString problem;
    if (saveText) {
        // `LastReadOut` holds the record only when it arrived whole during the connect.
        if (const auto &record = connect.LastReadOut()) {
            const FileResult written = WriteRecordFile(*saveText, *record);
            if (written) {
                saved = *saveText;
                out << "saved " << saved << '\n';
            } else {
                problem = written.message;
            }
        } else {
            // Offline, the link failure clause already says why nothing arrived. Online, the cause
            // is put in front.
            problem = QStringLiteral("%1 was not written").arg(*saveText);
            if (online)
                problem.prepend(QStringLiteral("the amplifier's program did not arrive complete; "));
        }
        out.flush();
    }

    // The program ends here: the disconnect of a program closing (the shorter progress run).
    // A disconnect frame that could not be written means the line failed after connecting.
    int failedFrames = 0;
    // The handler captures a local counter, so it is disconnected once the disconnect frames are
    // done.
    const QMetaObject::Connection onFrame =
        QObject::connect(&link, &Link::frameDone, [&failedFrames](bool written) { failedFrames += written ? 0 : 1; });
    state.link.shuttingDown = kYes;
    connect.Disconnect();
    // The `frameDone` signals of the disconnect frames arrive during this wait. After it,
    // `failedFrames` is final.
    link.WaitForIdle(kDrainMs);
    QObject::disconnect(onFrame);

    // One line on what failed: the link's failure first, then what became of the program. A
    // lost port was said as it happened, with its reason, and has no clause here.
    const bool failed = !online || failedFrames > 0 || !problem.isEmpty() || link.PortLost();
    QString linkFailure;
    // Built from the connect outcome, naming the ID and port, for example ID 5 on COM3.
    if (!online)
        linkFailure = ConnectFailureClause(connect.LastOutcome(), request->id, *portText);
    else if (failedFrames > 0)
        linkFailure = QStringLiteral("the disconnect could not be sent to ID %1 on %2").arg(request->id).arg(*portText);
    // `saved` is set only when the write succeeded, so `saved` and `problem` are never both set.
    // The first branch therefore never drops a save problem.
    if (!saved.isEmpty() && !linkFailure.isEmpty())
        err << "talvoctl connect: the program was saved to " << saved << ", then the link failed: " << linkFailure
            << '\n';
    else if (!linkFailure.isEmpty() && !problem.isEmpty())
        err << "talvoctl connect: " << linkFailure << "; " << problem << '\n';
    else if (!linkFailure.isEmpty())
        err << "talvoctl connect: " << linkFailure << '\n';
    else if (!problem.isEmpty())
        err << "talvoctl connect: " << problem << '\n';
    err.flush();
    // Any of the four failure causes gives the failed exit, even after a successful save.
    return failed ? kExitFailed : kExitOk;
}

}  // namespace talvo::cli
