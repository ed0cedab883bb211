// talvoctl remote against the simulated bus, in this process so that the clock can run faster:
// it connects, serves the page's API with a fresh token until Ctrl+C, then disconnects.

#include <csignal>

#include <QRegularExpression>
#include <QTimer>

#include <gtest/gtest.h>

#include "Commands.h"
#include "editors/GainModel.h"
#include "link/Clock.h"
#include "remote/QrCode.h"
#include "tests/remote/RemoteRig.h"
#include "tests/support/SimLine.h"
#include "tests/support/ToolRun.h"

namespace talvo::testing {
namespace {

// The command's run, plus the reply the test's PATCH received while the command was serving.
struct Served {
    testsupport::ToolRun run;
    HttpReply patch;
};

// Runs the command; once it prints its address, PATCHes `body` there, then presses Ctrl+C.
Served Serve(const QString &device, const QStringList &more, const QByteArray &body)
{
    Served s;
    QTextStream out(&s.run.out);
    QTextStream err(&s.run.err);
    std::unique_ptr<PendingHttp> patch;
    std::unique_ptr<PageSocket> page;
    std::unique_ptr<PageSocket> stranger;
    bool interrupted = false;
    // Polls every 20 ms. The timer can only fire while RunRemoteCommand is running Qt's event loop
    // on this thread, and the test relies on that.
    QTimer watch;
    watch.setInterval(20);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        // Matches the address line and the API key line directly after it; the first capture is
        // the base URL, the second the key.
        static const QRegularExpression address(
            QStringLiteral("^(http://\\S+)/\\?pair=[0-9a-f]{40}\nAPI key: ([0-9a-f]{64})$"),
            QRegularExpression::MultilineOption);
        const QRegularExpressionMatch m = address.match(s.run.out);
        // Nothing happens until both lines have been printed, and nothing happens after SIGINT has
        // been raised.
        if (!m.hasMatch() || interrupted)
            return;
        const QByteArray key = m.captured(2).toLatin1();
        // Each tick advances at most one stage, in this order. It sends the PATCH, then keeps the
        // reply once it has finished and opens both sockets. It closes the page once the page has
        // received a state message, and raises SIGINT once both sockets are closed.
        if (!patch) {
            patch = std::make_unique<PendingHttp>(QUrl(m.captured(1) + QStringLiteral("/api/v1/channels")), "PATCH",
                                                  body, RawHeaders{{"Authorization", "Bearer " + key}});
        } else if (patch->finished() && !page) {
            s.patch = patch->take();
            // A page that comes and goes, and one without a credential, closed at once.
            QNetworkRequest r(
                QUrl(m.captured(1).replace(QStringLiteral("http:"), QStringLiteral("ws:")) + QStringLiteral("/ws")));
            r.setRawHeader("Authorization", "Bearer " + key);
            page = std::make_unique<PageSocket>(r);
            stranger = std::make_unique<PageSocket>(QNetworkRequest(
                QUrl(m.captured(1).replace(QStringLiteral("http:"), QStringLiteral("ws:")) + QStringLiteral("/ws"))));
        } else if (page && page->count(QStringLiteral("state")) > 0 && !page->closed) {
            page->ws.close();
        } else if (page && page->closed && stranger->closed) {
            // Set before raising, so later ticks cannot raise the signal again.
            interrupted = true;
            std::raise(SIGINT);
        }
    });
    watch.start();
    s.run.status = cli::RunRemoteCommand(QStringList{QStringLiteral("--port"), device} + more, out, err);
    watch.stop();
    // Flushed after the command returns, so any buffered text reaches s.run before it is returned.
    out.flush();
    err.flush();
    return s;
}

TEST(RemoteTool, ServesUntilCtrlCThenDisconnects)
{
    // Restores the normal clock speed in its destructor, including when an assertion leaves the
    // test early.
    struct Speed {
        Speed() { Clock::setSpeed(kProcedureSpeed); }
        ~Speed() { Clock::setSpeed(1.0); }
    } speed;
    testsupport::SimLine line({sim::AmplifierConfig()}, testsupport::PatientBus());
    // Nothing on the process's standard error either (Qt's own warnings go there).
    StderrCapture stderrText;
    // Port 0 lets the system choose; the printed address carries the real port, which Serve reads
    // back.
    const Served s = Serve(line.devicePath(), {"--id", "1", "--listen", "127.0.0.1:0"}, R"({"left.gain": -12.5})");
    line.stop();
    EXPECT_EQ(stderrText.take().toStdString(), "");
    EXPECT_EQ(s.run.status, 0) << s.run.err.toStdString();
    EXPECT_TRUE(s.run.err.isEmpty()) << s.run.err.toStdString();
    const QStringList lines = s.run.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // Exactly three lines: ONLINE, the address and the key, with nothing printed about the page or
    // the stranger.
    ASSERT_EQ(lines.size(), 3) << s.run.out.toStdString();
    EXPECT_EQ(lines[0], QStringLiteral("ONLINE"));
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("http://127.0.0.1:"))) << lines[1].toStdString();
    EXPECT_TRUE(lines[2].startsWith(QStringLiteral("API key: "))) << lines[2].toStdString();
    EXPECT_EQ(s.patch.status, 200) << s.patch.body.toStdString();
    // Connected first, the change as the gain editor sends it, disconnected last.
    ASSERT_FALSE(line.frames().empty());
    EXPECT_EQ(line.frames().front().frame.command, 220);
    // Carries the same 12, 50, 85 that the fleet set test expects in command-2 frames for
    // left.gain=-12.5, preceded by 2.
    EXPECT_EQ(EditorFrames(line.frames()), (std::vector<std::vector<int>>{{2, 12, 50, 85}}));
    EXPECT_EQ(line.frames().back().frame.command, 220);
    EXPECT_EQ(line.frames().back().frame.data[0], 80);
}

TEST(RemoteTool, AnAmplifierThatDoesNotAnswerIsNotServed)
{
    struct Speed {
        Speed() { Clock::setSpeed(kProcedureSpeed); }
        ~Speed() { Clock::setSpeed(1.0); }
    } speed;
    sim::AmplifierConfig silent;
    silent.faults.noAnswer = true;
    // A silent amplifier makes the command print OFFLINE and return on its own without an address,
    // so plain RunCommand is used instead of Serve.
    testsupport::SimLine line({silent}, testsupport::PatientBus());
    const testsupport::ToolRun run = testsupport::RunCommand(
        cli::RunRemoteCommand, {"--port", line.devicePath(), "--id", "1", "--listen", "127.0.0.1:0"});
    line.stop();
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, QStringLiteral("OFFLINE\n"));
    EXPECT_TRUE(run.err.startsWith(QStringLiteral("talvoctl remote: no answer"))) << run.err.toStdString();
}

TEST(RemoteTool, ARefusedAddressIsSaidBeforeAnythingIsSent)
{
    struct Case {
        QStringList args;
        const char *said;
    };
    // The port path does not exist, so each run must be refused on its --listen argument alone: a
    // missing one, a host name, or a port above 65535.
    const Case cases[] = {
        {{"--port", "/nonexistent/tty", "--id", "1"}, "missing --listen"},
        {{"--port", "/nonexistent/tty", "--id", "1", "--listen", "host.example:80"}, "--listen 'host.example:80'"},
        {{"--port", "/nonexistent/tty", "--id", "1", "--listen", "70000"}, "the port is 0..65535"},
    };
    for (const Case &c : cases) {
        const testsupport::ToolRun run = testsupport::RunCommand(cli::RunRemoteCommand, c.args);
        testsupport::ExpectRefusal(run, "remote", c.said);
    }
}

TEST(RemoteTool, PrintsTheCodeInTextWhenAsked)
{
    // The QR code of a known address in text: two rows of modules per line, the quiet zone lit.
    struct Speed {
        Speed() { Clock::setSpeed(kProcedureSpeed); }
        ~Speed() { Clock::setSpeed(1.0); }
    } speed;
    testsupport::SimLine line({sim::AmplifierConfig()}, testsupport::PatientBus());
    // --listen 0 gives only a port.
    const Served s = Serve(line.devicePath(), {"--id", "1", "--listen", "0", "--qr"}, R"({"left.delay": 1})");
    line.stop();
    EXPECT_EQ(s.run.status, 0) << s.run.err.toStdString();
    const QStringList lines = s.run.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_GT(lines.size(), 12);
    // Encodes the printed address, lines[1], again to learn how many modules the code has per
    // side.
    const QrMatrix qr = EncodeQr(lines[1].toUtf8());
    // The quiet zone adds 8 modules to each side's count, and each text line holds two module
    // rows, rounded up. A size of 25 gives 33 rows and 17 lines, plus the three text lines.
    EXPECT_EQ(lines.size(), 3 + (qr.size + 8 + 1) / 2);
    // The first code line is all quiet zone, so it is size + 8 full-block characters, U+2588.
    EXPECT_EQ(lines[3], QString(qr.size + 8, QChar(0x2588)));
}

}  // namespace
}  // namespace talvo::testing
