// talvoctl test: the sine and noise tests from a script, through the same controllers the Test
// menu and the sine generator window use. Every argument is checked before the port is
// touched; then the amplifier is connected as the Connect window does, the test mode entered
// (the whole entry the Test menu runs), the test signal's level and the sine frequency sent,
// or the generator's sweep run for a while, and the amplifier disconnected. The test mode is
// left as the amplifier has it.

#include <cmath>
#include <optional>

#include <QLocale>

#include "CliSupport.h"
#include "Commands.h"
#include "devices/ConnectProcedure.h"
#include "editors/EditorModels.h"
#include "editors/FrequencyText.h"
#include "editors/GainModel.h"
#include "editors/ModeController.h"
#include "link/Connection.h"
#include "link/Link.h"
#include "state/AppState.h"
#include "state/ProgramApply.h"
#include "testsignal/TestSignalController.h"

namespace talvo::cli {

namespace {

// Name passed to Refuse, ConnectRequestFrom, OpenSession and ConnectFailureClause, so every
// message of this command carries the same prefix.
constexpr const char *kTestName = "test";

// Printed by HelpAsked. The ranges it names are the ones ParseTest enforces through kLevelMin,
// kLevelMax, kFrequencyMax and kSweepSecondsMax, and the refusal texts repeat them, so changing
// one of these means changing all three places.
const char *const kTestUsage =
    "usage: talvoctl test --port PORT --id N [--sub S] MODE [--level DB]\n"
    "\n"
    "Connects as `talvoctl connect` does, puts the amplifier into a test mode as the Test menu\n"
    "does (every setting back to the default program, both inputs muted), prints ONLINE and\n"
    "one line per step, and disconnects. MODE is one of:\n"
    "  sine [FREQ]              sine test; FREQ in Hz (a `k` suffix allowed: 2.5k),\n"
    "                           19.7..20200, taken to the next frequency of the generator's\n"
    "                           grid at or above it\n"
    "  noise                    noise test (no frequency)\n"
    "  sweep [--speed 1..50] [--seconds S]\n"
    "                           sine test, then the generator sweeps up and down its grid,\n"
    "                           SPEED grid steps every 60 ms (default 1), for S seconds\n"
    "                           (default 10); prints each frequency sent\n"
    "  --level DB               the test signal's level on both channels, -60..6 dB in steps\n"
    "                           of 0.1 (left, then right), sent after entering the test mode\n"
    "\n"
    "The amplifier stays in the test mode after the command ends. A mode change leaves it\n"
    "(`talvoctl set --port PORT --id N mode=stereo`), as choosing a mode in the Mode menu does.\n"
    "Anything out of range or unknown is refused before anything is sent (exit 2). Exit 1 when\n"
    "the amplifier does not answer (OFFLINE) or the port fails.\n";

// Level bounds in dB for --level. The gain models take tenths of a dB, so -60..6 becomes positions
// -600..60 in SendTestSignal.
constexpr double kLevelMin = -60;
constexpr double kLevelMax = 6;
constexpr double kFrequencyMax = 20200;
// TestRequest uses it as the default for seconds. Through seconds * 1000 it becomes a 10000 ms
// wait on the link when --seconds is absent.
constexpr double kDefaultSweepSeconds = 10;
constexpr double kSweepSecondsMax = 3600;

// Sweep runs the sine test plus the generator's automatic sweep. Only Noise enters the noise test
// mode.
enum class TestKind { Sine, Noise, Sweep };

// Filled only by ParseTest. An unset gridIndex leaves the generator's frequency as entering the
// test mode left it. speed and seconds only matter for Sweep.
struct TestRequest {
    TestKind kind = TestKind::Sine;
    std::optional<double> levelDb;
    std::optional<int> gridIndex;  // sine: the frequency's grid index
    int speed = 1;
    double seconds = kDefaultSweepSeconds;
};

// Parses with the C locale, so "2.5" is accepted and "2,5" refused whatever the user's locale.
// Surrounding spaces are trimmed.
std::optional<double> ParseDecimal(const QString &text)
{
    bool ok = false;
    const double value = QLocale::c().toDouble(text.trimmed(), &ok);
    // Infinity and NaN are refused, so the range checks after every call compare finite numbers
    // only.
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

// Everything checked; nullopt with `problem` set when something is wrong.
std::optional<TestRequest> ParseTest(const QStringList &positional, const std::optional<QString> &level,
                                     const std::optional<QString> &speed, const std::optional<QString> &seconds,
                                     QString &problem)
{
    // positional[0] is MODE and positional[1] an optional sine frequency. The checks run in a
    // fixed order, and the first failure sets problem and returns, so only one fault is ever
    // reported.
    TestRequest r;
    if (positional.isEmpty()) {
        problem = QStringLiteral("no MODE: give sine, noise or sweep (see talvoctl test --help)");
        return std::nullopt;
    }
    const QString &mode = positional.first();
    if (mode == QLatin1String("sine")) {
        r.kind = TestKind::Sine;
    } else if (mode == QLatin1String("noise")) {
        r.kind = TestKind::Noise;
    } else if (mode == QLatin1String("sweep")) {
        r.kind = TestKind::Sweep;
    } else {
        problem = QStringLiteral("unknown MODE '%1': give sine, noise or sweep").arg(mode);
        return std::nullopt;
    }

    // A third positional is refused for every mode, before the mode-specific check on a second
    // one.
    if (positional.size() > 2) {
        problem = QStringLiteral("unexpected argument '%1'").arg(positional[2]);
        return std::nullopt;
    }
    if (positional.size() == 2 && r.kind != TestKind::Sine) {
        problem = QStringLiteral("%1 takes no frequency ('%2'); only sine does").arg(mode, positional[1]);
        return std::nullopt;
    }
    // Example: "1k" parses to 1000 Hz, which is then replaced by the index of the first generator
    // grid frequency at or above 1000. The lower bound is the shared kSineFrequencyMin, while the
    // upper bound is this file's kFrequencyMax.
    if (positional.size() == 2) {
        const std::optional<double> hz = ParseFrequencyText(positional[1], QLocale::c());
        if (!hz || *hz < kSineFrequencyMin || *hz > kFrequencyMax) {
            problem = QStringLiteral("frequency '%1' is not 19.7..20200 Hz").arg(positional[1]);
            return std::nullopt;
        }
        r.gridIndex = SineGridIndexAtOrAbove(*hz);
    }

    if (level) {
        const std::optional<double> db = ParseDecimal(*level);
        if (!db || *db < kLevelMin || *db > kLevelMax) {
            problem = QStringLiteral("--level '%1' is not -60..6 dB").arg(*level);
            return std::nullopt;
        }
        r.levelDb = db;
    }
    // Checked after --level, so "noise --speed 3" reports the misplaced option rather than its
    // value. When both --speed and --seconds are given to a non-sweep mode, only --speed is named.
    if ((speed || seconds) && r.kind != TestKind::Sweep) {
        problem =
            QStringLiteral("%1 is for sweep only").arg(speed ? QStringLiteral("--speed") : QStringLiteral("--seconds"));
        return std::nullopt;
    }
    if (speed) {
        // Bounded to kSweepStepMin..kSweepStepMax; the message hard-codes 1..50 to match the usage
        // text.
        const std::optional<long long> n = ParseNumber(*speed, kSweepStepMin, kSweepStepMax);
        if (!n) {
            problem = QStringLiteral("--speed '%1' is not 1..50").arg(*speed);
            return std::nullopt;
        }
        r.speed = static_cast<int>(*n);
    }
    if (seconds) {
        const std::optional<double> s = ParseDecimal(*seconds);
        // Zero itself is refused, while exactly 3600 is allowed. Example: 0.5 gives a 500 ms
        // sweep.
        if (!s || *s <= 0 || *s > kSweepSecondsMax) {
            problem = QStringLiteral("--seconds '%1' is not above 0 and at most 3600").arg(*seconds);
            return std::nullopt;
        }
        r.seconds = *s;
    }
    return r;
}

// Once the amplifier is in the test mode: the levels, the frequency or the sweep, each frame
// printed as it goes.
void SendTestSignal(const TestRequest &test, EditorModels &models, SineGenerator &generator, Link &link,
                    QTextStream &out)
{
    // A sweep prints "sine test" because it runs in the sine test mode.
    out << (test.kind == TestKind::Noise ? "noise test" : "sine test") << '\n';
    if (test.levelDb) {
        // Left goes before right, as the usage promises. Each line shows outFrame as it stands
        // right after the commit. Example: --level -12.5 commits position -125 on both gain
        // models.
        for (int ch : {kLeftChannel, kRightChannel}) {
            GainModel &gain = models.gain(ch);
            gain.CommitPosition(*test.levelDb * 10.0);
            out << (ch == kLeftChannel ? "left" : "right") << ".level " << gain.valueText() << ' '
                << FrameText(link.state().outFrame) << '\n';
        }
    }
    // A sweep never has a gridIndex, because ParseTest refuses a frequency for anything but sine.
    // So only an explicit sine frequency is committed here.
    if (test.gridIndex) {
        generator.CommitIndex(*test.gridIndex);
        out << "frequency " << generator.frequencyText() << ' ' << FrameText(link.state().outFrame) << '\n';
    }
    // Flushed before the possibly long sweep, so a script reading the pipe sees the setup lines at
    // once.
    out.flush();
    if (test.kind != TestKind::Sweep)
        return;
    // The connection is kept so the lambda, which captures out by reference, can be cut off before
    // this function returns.
    const QMetaObject::Connection shown =
        QObject::connect(&generator, &SineGenerator::frequencySent, [&out](double hz) {
            out << "sweep " << FormatFrequency(hz) << '\n';
            out.flush();
        });
    // The order follows the generator window: step set, window shown, Auto clicked. The sweep then
    // runs while WaitUnlessLost keeps the event loop going, ending early if the port is lost, and
    // Closed stops it.
    generator.SetSweepStep(test.speed);
    generator.Shown();
    generator.AutoClicked();
    link.WaitUnlessLost(test.seconds * 1000.0);
    generator.Closed();
    QObject::disconnect(shown);
}

}  // namespace

// Exit codes: kExitOk on help or success; Refuse or kExitRefused for any argument fault, found
// before the port is opened; OpenSession's status when the port cannot be opened; kExitFailed when
// offline, when a frame was lost, or when the port went away.
int RunTestCommand(const QStringList &args, QTextStream &out, QTextStream &err)
{
    if (HelpAsked(args, out, kTestUsage))
        return kExitOk;
    QString problem;
    // --level, --speed and --seconds are accepted here for every mode; ParseTest decides which
    // mode may use each.
    const std::optional<CommandLine> line =
        ParseCommandLine(args, {kAmplifierOptions + QStringList{"--level", "--speed", "--seconds"}, {}, true}, problem);
    if (!line)
        return Refuse(err, kTestName, problem + QStringLiteral(" (see talvoctl test --help)"));
    const std::optional<QString> portText = line->value("--port");
    const std::optional<ConnectRequest> request =
        ConnectRequestFrom(portText, line->value("--id"), line->value("--sub"), false, kTestName,
                           QStringLiteral("see talvoctl test --help"), err);
    if (!request)
        return kExitRefused;
    // Parsed after the connect request, so --port and --id faults are reported first. Both come
    // before OpenSession, which is what keeps every refusal away from the port.
    const std::optional<TestRequest> test =
        ParseTest(line->positional, line->value("--level"), line->value("--speed"), line->value("--seconds"), problem);
    if (!test)
        return Refuse(err, kTestName, problem);
    int status = kExitOk;
    const std::unique_ptr<AmplifierSession> session = OpenSession(*portText, kTestName, err, status);
    if (!session)
        return status;
    AppState &state = session->state;
    Link &link = session->link;
    ProgramApplier &applier = session->applier;
    // The models, the test-mode controller, the generator and the connect controller all share the
    // session's state and link. TestModeController is handed the very gain models that
    // SendTestSignal later commits to.
    EditorModels models(state, link, applier);
    TestModeController tests(state, link, applier, models.modes(), models.gain(kLeftChannel),
                             models.gain(kRightChannel));
    SineGenerator generator(state, link);
    ConnectController connect(state, link, session->linkController, applier);

    // This one result decides both the ONLINE/OFFLINE line and, through online, the exit status.
    const bool online = connect.Connect(*request);
    out << (online ? kOnlineText : kOfflineText) << '\n';
    out.flush();
    int lostFrames = 0;
    bool portGone = false;
    // Hooked only after connecting, so portGone is set only by a port lost during the test or the
    // disconnect.
    QObject::connect(&link, &Link::portLost, [&portGone] { portGone = true; });
    if (!online) {
        // An empty clause adds no message. Either way, the OFFLINE line has already been written
        // and the command still disconnects below.
        const QString why = ConnectFailureClause(connect.LastOutcome(), request->id, *portText);
        if (!why.isEmpty())
            err << "talvoctl test: " << why << "; no test was started\n";
    } else {
        // Whatever connecting left on the wire goes first: the noise test closes the port.
        link.WaitForIdle(kDrainMs);
        // A frame the I/O thread could not write (or discarded) means a step did not go out.
        const QMetaObject::Connection lost = QObject::connect(&link, &Link::frameDone, [&lostFrames](bool written) {
            if (!written)
                ++lostFrames;
        });
        // Sine and Sweep both enter the sine test mode.
        const bool noise = test->kind == TestKind::Noise;
        tests.EnterTestMode(noise ? kTestModeNoise : kTestModeSine);
        // A port lost on the way in was said as it happened; nothing after it went out.
        if (!link.PortLost())
            SendTestSignal(*test, models, generator, link, out);
        // Drains the test frames before the frameDone counter is disconnected, so a late write
        // failure is still counted.
        link.WaitForIdle(kDrainMs);
        QObject::disconnect(lost);
        // The message is skipped when the port itself was lost. The exit status still counts
        // lostFrames either way.
        if (lostFrames > 0 && !link.PortLost())
            err << "talvoctl test: " << lostFrames << " frame(s) could not be written to the port\n";
    }

    // Set before Disconnect, then drained so the disconnect frames are written before the session
    // goes away. Nothing here leaves the test mode.
    state.link.shuttingDown = kYes;
    connect.Disconnect();
    link.WaitForIdle(kDrainMs);
    err.flush();
    return online && lostFrames == 0 && !portGone ? kExitOk : kExitFailed;
}

}  // namespace talvo::cli
