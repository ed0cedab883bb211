// talvoctl venue: refusals before anything is sent, a zone muted directly on two buses with a
// line per amplifier, and the service ending cleanly on SIGTERM.

#include <csignal>

#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "../support/ClockSpeed.h"
#include "../support/CommandRun.h"
#include "../support/SimLine.h"
#include "Commands.h"

namespace talvo::testing {
namespace {

using testsupport::ClockSpeed;
using testsupport::PatientBus;
using testsupport::RunCommand;
using testsupport::SimLine;

// Builds a simulated amplifier with the given ID and sub-address (1 unless given); SimAmp(5, 2) is
// the one the venue file names "5.2". The casts keep only the low 8 and 16 bits.
sim::AmplifierConfig SimAmp(int id, int sub = 1)
{
    sim::AmplifierConfig c;
    c.id = static_cast<std::uint8_t>(id);
    c.subAddress = static_cast<std::uint16_t>(sub);
    return c;
}

// Writes a venue of three amplifiers to venue.json in the directory and returns its path: zone
// Mains spans both buses (ID 1 on rack-a, 5.2 on rack-b), and Foyer holds only ID 3. A failed open
// is recorded as a test failure, but the path is still returned.
QString WriteCommandVenue(const QTemporaryDir &dir, const QString &a, const QString &b)
{
    const QString path = dir.filePath(QStringLiteral("venue.json"));
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    // The two device paths fill %1 and %2, so rack-a and rack-b are the two simulated lines.
    f.write(QStringLiteral(R"({"name": "Hall", "buses": {"rack-a": "%1", "rack-b": "%2"},
      "amplifiers": [{"name": "Main L", "bus": "rack-a", "id": 1, "zones": ["Mains"]},
                     {"name": "Foyer", "bus": "rack-a", "id": 3, "zones": ["Foyer"]},
                     {"name": "Sub 1", "bus": "rack-b", "id": "5.2", "zones": ["Mains"]}]})")
                .arg(a, b)
                .toUtf8());
    return path;
}

// Every case must end with status 2, the expected text on stderr and nothing on stdout.
// Afterwards, neither line may have recorded a frame.
TEST(VenueCommand, RefusesBeforeAnythingIsSent)
{
    ClockSpeed speed(10);
    SimLine a({SimAmp(1), SimAmp(3)}, PatientBus());
    SimLine b({SimAmp(5, 2)}, PatientBus());
    QTemporaryDir dir;
    const QString venue = WriteCommandVenue(dir, a.devicePath(), b.devicePath());
    // The amplifier in this file names bus "b" while only "a" is declared, so loading it must fail
    // with the path of that field.
    const QString bad = dir.filePath(QStringLiteral("bad.json"));
    {
        QFile f(bad);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(R"({"name": "H", "buses": {"a": "/dev/null"}, "amplifiers": [{"name": "X", "bus": "b", "id": 300}]})");
    }
    struct Case {
        QStringList args;
        const char *said;
    };
    // Each expected text is matched as a substring of stderr. Cases such as "--listen " or "MQTT
    // prefix 'a/+'" therefore check only the start of the message.
    const Case cases[] = {
        {{"mute", venue, "Nowhere"}, "talvoctl venue: no zone 'Nowhere' in"},
        {{"recall", venue, "Mains", "21"}, "talvoctl venue: slot '21' is not a memory slot 1..20"},
        {{"trim", venue, "Mains", "-3.25"}, "talvoctl venue: trim '-3.25': the gains go in steps of 0.1 dB"},
        {{"trim", venue, "Mains", "70"}, "talvoctl venue: trim '70' is not a number of dB in -66..66"},
        {{"mute", venue}, "talvoctl venue: mute takes VENUE.json, ZONE or --all"},
        {{"mute", venue, "Mains", "--json"}, "talvoctl venue: --json is for status"},
        {{"status", venue, "--mqtt", "x:1"},
         "talvoctl venue: --listen, --mqtt, --mqtt-prefix and --round-pause are for serve"},
        {{"serve", venue, "--mqtt", "broker"}, "talvoctl venue: --mqtt 'broker' is not HOST:PORT"},
        {{"serve", venue, "--mqtt", "h:1883", "--mqtt-prefix", "a/+"}, "talvoctl venue: MQTT prefix 'a/+'"},
        {{"serve", venue, "--mqtt-prefix", "p"}, "talvoctl venue: --mqtt-prefix needs --mqtt HOST:PORT"},
        {{"serve", venue, "--listen", "nowhere:99999"}, "talvoctl venue: --listen "},
        {{"serve", venue, "--round-pause", "0"},
         "talvoctl venue: --round-pause '0' is not a number of seconds in 0.2..3600"},
        {{"dance", venue}, "talvoctl venue: unknown action 'dance'"},
        {{"mute", bad, "Z"}, "bad.json: amplifiers[0].bus: no bus \"b\"\ntalvoctl venue: "},
        {{"mute", dir.filePath("none.json"), "Z"}, "none.json: cannot be read"},
    };
    for (const Case &c : cases) {
        // Puts the arguments into any failure message, so the failing case can be told apart
        // within the loop.
        SCOPED_TRACE(c.args.join(' ').toStdString());
        const auto run = RunCommand(cli::RunVenueCommand, c.args);
        EXPECT_EQ(run.status, 2);
        EXPECT_TRUE(run.err.contains(QString::fromUtf8(c.said))) << run.err.toStdString();
        EXPECT_EQ(run.out, QString());
    }
    // The lines are stopped before their frames are read, so no frame can still arrive during the
    // check.
    a.stop();
    b.stop();
    EXPECT_TRUE(a.frames().empty());
    EXPECT_TRUE(b.frames().empty());
}

TEST(VenueCommand, MutesAZoneOnBothBusesAndSaysWhatBecameOfEachAmplifier)
{
    ClockSpeed speed(10);
    SimLine a({SimAmp(1), SimAmp(3)}, PatientBus());
    SimLine b({SimAmp(5, 2)}, PatientBus());
    QTemporaryDir dir;
    const QString venue = WriteCommandVenue(dir, a.devicePath(), b.devicePath());
    // The zone is given as "mains", yet the output names "Mains", so the zone is found regardless
    // of case. The output has one line per amplifier of the zone, then the count done.
    const auto run = RunCommand(cli::RunVenueCommand, {"mute", venue, "mains"});
    EXPECT_EQ(run.status, 0) << run.err.toStdString();
    EXPECT_EQ(run.out,
              QStringLiteral(
                  "Main L (rack-a 1): muted\nSub 1 (rack-b 5.2): muted\nmute on zone Mains: 2 of 2 amplifiers done\n"));
    a.stop();
    b.stop();
    // ID 3 is in no zone of these: nothing went to it.
    for (const auto &f : a.frames())
        EXPECT_NE(f.frame.address, 3);
}

// Runs the built talvoctl as a separate process, so that a real SIGTERM reaches it. The clock runs
// at normal speed here.
TEST(VenueCommand, ServeEndsOnSigtermAfterLettingEveryAmplifierGo)
{
    SimLine a({SimAmp(1)}, PatientBus());
    SimLine b({SimAmp(5, 2)}, PatientBus());
    QTemporaryDir dir;
    QFile f(dir.filePath(QStringLiteral("venue.json")));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QStringLiteral(R"({"name": "Hall", "buses": {"rack-a": "%1", "rack-b": "%2"},
      "amplifiers": [{"name": "Main L", "bus": "rack-a", "id": 1}, {"name": "Sub 1", "bus": "rack-b", "id": "5.2"}]})")
                .arg(a.devicePath(), b.devicePath())
                .toUtf8());
    f.close();
    QProcess serve;
    serve.start(QStringLiteral(TALVOCTL_PATH), {"venue", "serve", f.fileName(), "--listen", "127.0.0.1:0"});
    ASSERT_TRUE(serve.waitForStarted());
    QString out;
    // Both amplifiers read (a few seconds of real time), then the stop.
    for (int i = 0; i < 300 && out.count(QStringLiteral("ONLINE")) < 2; ++i) {
        serve.waitForReadyRead(100);
        out += QString::fromUtf8(serve.readAllStandardOutput());
    }
    EXPECT_EQ(out.count(QStringLiteral("ONLINE")), 2) << out.toStdString();
    // With --listen: a pairing address per role, each beside its key.
    static const QRegularExpression listening(QStringLiteral(
        "\nEngineer page: http://127\\.0\\.0\\.1:\\d+/\\?pair=[0-9a-f]{40}\nAPI key: [0-9a-f]{64}\n"
        "Operator page: http://127\\.0\\.0\\.1:\\d+/\\?pair=[0-9a-f]{40}\nOperator key: [0-9a-f]{64}\n"));
    // The pattern needs each page address followed by its key: 40 hex digits for the pairing code
    // and 64 for the key. The port is any number, since --listen asked for port 0.
    EXPECT_TRUE(listening.match(out).hasMatch()) << out.toStdString();
    ::kill(static_cast<pid_t>(serve.processId()), SIGTERM);
    // After SIGTERM the process must finish within 10 s, exit normally with code 0, and print
    // "stopped" last.
    ASSERT_TRUE(serve.waitForFinished(10000));
    out += QString::fromUtf8(serve.readAllStandardOutput());
    EXPECT_EQ(serve.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(serve.exitCode(), 0) << serve.readAllStandardError().toStdString();
    EXPECT_TRUE(out.endsWith(QStringLiteral("stopped\n"))) << out.toStdString();
    a.stop();
    b.stop();
    for (SimLine *line : {&a, &b}) {
        // At least two frames are needed, because the last two are indexed below. The ASSERT ends
        // this check before a shorter list could be read out of range.
        ASSERT_GE(line->frames().size(), 2u);
        const auto &frames = line->frames();
        // The last frame on each bus must carry command 220 with data 80, and the frame before it
        // must also carry data 80. The simulated amplifier must then no longer be connected.
        EXPECT_EQ(frames[frames.size() - 1].frame.command, 220);
        EXPECT_EQ(frames[frames.size() - 1].frame.data[0], 80);
        EXPECT_EQ(frames[frames.size() - 2].frame.data[0], 80);
        EXPECT_FALSE(line->bus().amplifier(0).connected());
    }
}

}  // namespace
}  // namespace talvo::testing
