// talvoctl connect, set and inventory over ID lists on two buses at once (a pseudo-terminal and
// a serial server on the network), in this process on the fast clock; and the refusals of the
// fleet form, which send nothing.

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include "Commands.h"
#include "link/Clock.h"
#include "tests/devices/DeviceTestSupport.h"
#include "tests/memory/MemorySupport.h"
#include "tests/support/ToolRun.h"

namespace talvo::testing {
namespace {

using testsupport::RunCommand;
using testsupport::SimLine;
using testsupport::SimTransport;
using testsupport::ToolRun;

// Builds an amplifier config with only the ID and sub-address set, the sub-address defaulting to
// 1. Both are narrowed with static_cast, so the small values used here pass through unchanged.
sim::AmplifierConfig Amp(int id, int sub = 1)
{
    sim::AmplifierConfig config;
    config.id = static_cast<std::uint8_t>(id);
    config.subAddress = static_cast<std::uint16_t>(sub);
    return config;
}

// The frames of one command sent to one ID, with their data.
std::vector<std::vector<int>> FramesTo(const std::vector<sim::FrameRecord> &frames, int id, int command)
{
    // Keeps one entry per matching frame, in recorded order. A command sent twice therefore shows
    // up as two entries and fails the exact comparisons made with this result.
    std::vector<std::vector<int>> out;
    for (const auto &f : frames) {
        if (f.frame.address != id || f.frame.command != command)
            continue;
        // Only the first length bytes of the data are kept, so the comparison sees what the frame
        // carries and nothing past it.
        out.emplace_back(f.frame.data.begin(), f.frame.data.begin() + f.frame.length);
    }
    return out;
}

// The local port has no list of its own and takes --id 1-2; the network port takes only its =3,5
// list. That targets IDs 1, 2, 3 and 5, four amplifiers in all. ID 5 exists on neither line, and
// ID 4 sits on the network line without being listed.
TEST(FleetTool, SetChangesEveryAmplifierOfTheListOnBothBuses)
{
    ScopedSpeed speed(kProcedureSpeed);
    SimLine local({Amp(1), Amp(2)}, PatientBus());
    SimLine network({Amp(3), Amp(4)}, PatientBus(), SimTransport::Tcp);

    const ToolRun run =
        RunCommand(cli::RunSetCommand,
                   {QStringLiteral("--port"), local.devicePath(), QStringLiteral("--port"),
                    network.devicePath() + QStringLiteral("=3,5"), QStringLiteral("--id"), QStringLiteral("1-2"),
                    QStringLiteral("left.gain=-12.5"), QStringLiteral("right.phase=180")});
    // Both lines are stopped only after the command has returned, and their frame records are read
    // after that.
    local.stop();
    network.stop();

    // ID 5 is on neither bus: the others are set, it is named.
    EXPECT_EQ(run.status, 1) << run.err.toStdString();
    // Each answering listed ID must have received exactly one command-2 frame and one command-191
    // frame, with exactly these data bytes, on its own line. Status 1 above marks a run where some
    // targets were not done.
    for (const auto &[line, id] : {std::pair{&local, 1}, std::pair{&local, 2}, std::pair{&network, 3}}) {
        EXPECT_EQ(FramesTo(line->frames(), id, 2), (std::vector<std::vector<int>>{{12, 50, 85}})) << id;
        EXPECT_EQ(FramesTo(line->frames(), id, 191), (std::vector<std::vector<int>>{{180}})) << id;
    }
    EXPECT_TRUE(FramesTo(network.frames(), 4, 2).empty());  // not in the list
    // The summary echoes the values as the command read them, adding the gain's unit.
    EXPECT_TRUE(run.out.contains(QStringLiteral("set left.gain -12.5dB, right.phase 180"))) << run.out.toStdString();
    // The counts are over targets, not over amplifiers present: IDs 1, 2 and 3 are done and ID 5
    // gives no answer, while ID 4 is not counted.
    EXPECT_TRUE(run.out.endsWith(QStringLiteral("4 amplifiers: 3 done, 1 no answer\n"))) << run.out.toStdString();
    // The error names the network device, because ID 5 was listed only for that port.
    EXPECT_TRUE(
        run.err.endsWith(QStringLiteral("talvoctl set: not done: ID 5 on %1 (no answer)\n").arg(network.devicePath())))
        << run.err.toStdString();
}

TEST(FleetTool, ConnectListsEachAmplifierAsJson)
{
    ScopedSpeed speed(kProcedureSpeed);
    // Non-default firmware and bridge values let the JSON row for ID 1 be told apart from the
    // second amplifier's.
    sim::AmplifierConfig newer = Amp(1);
    newer.firmwareMajor = 3;
    newer.firmwareMinor = 12;
    newer.bridgeAvailable = false;
    // The list 1,2.7 addresses ID 1 plainly and ID 2 at sub-address 7, matching Amp(2, 7).
    SimLine local({newer, Amp(2, 7)}, PatientBus());

    const ToolRun run =
        RunCommand(cli::RunConnectCommand, {QStringLiteral("--port"), local.devicePath(), QStringLiteral("--id"),
                                            QStringLiteral("1,2.7"), QStringLiteral("--json")});
    local.stop();

    ASSERT_EQ(run.status, 0) << run.err.toStdString();
    // If the output is not a JSON object, fromJson yields a null document and this chain ends in
    // an empty array. The size assertion then fails and prints the output.
    const QJsonArray rows =
        QJsonDocument::fromJson(run.out.toUtf8()).object().value(QStringLiteral("amplifiers")).toArray();
    ASSERT_EQ(rows.size(), 2) << run.out.toStdString();
    // Firmware is rendered as major.minor from the two numbers, so 3 and 12 give 3.12.
    EXPECT_EQ(rows[0].toObject().value(QStringLiteral("firmware")).toString(), QStringLiteral("3.12"));
    EXPECT_FALSE(rows[0].toObject().value(QStringLiteral("bridge")).toBool());
    EXPECT_EQ(rows[1].toObject().value(QStringLiteral("sub")).toInt(), 7);
    EXPECT_EQ(rows[1].toObject().value(QStringLiteral("result")).toString(), QStringLiteral("done"));
    // The sub-address went out in the second amplifier's frames.
    const auto &frames = local.frames();
    // The sub-address travels as a high and a low byte, so 7 gives 0 and 7.
    EXPECT_TRUE(std::any_of(frames.begin(), frames.end(), [](const sim::FrameRecord &f) {
        return f.frame.address == 2 && f.frame.subAddressHigh == 0 && f.frame.subAddressLow == 7;
    }));
    // Indexes follow the config order; after the command, neither amplifier is left connected.
    EXPECT_FALSE(local.bus().amplifier(0).connected());
    EXPECT_FALSE(local.bus().amplifier(1).connected());
}

// Two buses are searched in text form, one amplifier each. A third bus holds the same amplifier as
// the network one and is given an explicit list and read as JSON, so its frame record holds only
// that run.
TEST(FleetTool, InventorySearchesEveryBusAndReadsWhatItFinds)
{
    ScopedSpeed speed(kProcedureSpeed);
    Program mono = DecodeProgram(NamedProgram("Stage Left", 2));
    // The program is decoded, switched to mono and encoded again, so the mode column has a
    // non-default value to show.
    mono.mode = static_cast<std::uint8_t>(Mode::Mono);
    sim::AmplifierConfig three = AmplifierWith({{2, EncodeProgram(mono)}}, 2);
    three.id = 3;
    sim::AmplifierConfig forty = AmplifierWith({{5, NamedProgram("Foyer", 5)}}, 5);
    forty.id = 40;
    // An untouched config reads as firmware 2.5 in the expectations below, so setting only the
    // minor to 7 gives 2.7.
    forty.firmwareMinor = 7;
    SimLine local({three}, PatientBus());
    SimLine network({forty}, PatientBus(), SimTransport::Tcp);
    SimLine listed({forty}, PatientBus(), SimTransport::Tcp);

    // There is no --id and no per-port list, so the command must find the amplifiers on both buses
    // itself.
    const ToolRun text = RunCommand(cli::RunInventoryCommand, {QStringLiteral("--port"), local.devicePath(),
                                                               QStringLiteral("--port"), network.devicePath()});
    const ToolRun json =
        RunCommand(cli::RunInventoryCommand,
                   {QStringLiteral("--port"), listed.devicePath() + QStringLiteral("=40"), QStringLiteral("--json")});
    local.stop();
    network.stop();
    listed.stop();

    ASSERT_EQ(text.status, 0) << text.err.toStdString();
    // SkipEmptyParts drops the empty piece after the final newline.
    const QStringList lines = text.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 4) << text.out.toStdString();  // heading, two amplifiers, counts
    // Splitting on single spaces with SkipEmptyParts ignores however much padding aligns the
    // columns.
    const QStringList heading = lines[0].split(QLatin1Char(' '), Qt::SkipEmptyParts);
    EXPECT_EQ(heading, (QStringList{"bus", "ID", "sub", "firmware", "mode", "program", "time"}));
    const QStringList first = lines[1].split(QLatin1Char(' '), Qt::SkipEmptyParts);
    ASSERT_GE(first.size(), 7) << lines[1].toStdString();
    // The name Stage Left splits into two tokens, so only Stage falls within the first seven; the
    // next line checks the name whole.
    EXPECT_EQ(first.mid(0, 7), (QStringList{local.devicePath(), "3", "-", "2.5", "mono", "2", "Stage"}));
    EXPECT_TRUE(lines[1].contains(QLatin1String("2 Stage Left"))) << lines[1].toStdString();
    EXPECT_TRUE(lines[2].startsWith(network.devicePath())) << lines[2].toStdString();
    EXPECT_TRUE(lines[2].contains(QLatin1String("2.7"))) << lines[2].toStdString();
    EXPECT_TRUE(lines[2].contains(QLatin1String("5 Foyer"))) << lines[2].toStdString();

    ASSERT_EQ(json.status, 0) << json.err.toStdString();
    const QJsonArray rows =
        QJsonDocument::fromJson(json.out.toUtf8()).object().value(QStringLiteral("amplifiers")).toArray();
    ASSERT_EQ(rows.size(), 1);
    const QJsonObject row = rows[0].toObject();
    EXPECT_EQ(row.value(QStringLiteral("id")).toInt(), 40);
    EXPECT_EQ(row.value(QStringLiteral("firmware")).toString(), QStringLiteral("2.7"));
    // Only ID 3's program was switched to mono, so this one reads stereo.
    EXPECT_EQ(row.value(QStringLiteral("mode")).toString(), QStringLiteral("stereo"));
    EXPECT_EQ(row.value(QStringLiteral("program")).toInt(), 5);
    EXPECT_EQ(row.value(QStringLiteral("name")).toString(), QStringLiteral("Foyer"));
    // Only that a time is present is checked, not its value.
    EXPECT_FALSE(row.value(QStringLiteral("time")).toString().isEmpty());
    // Given its list, the port was not searched.
    ASSERT_FALSE(listed.frames().empty());
    // Frames with command 220 and a first data byte of 110 or 90 are the ones this test treats as
    // searching.
    for (const auto &f : listed.frames())
        EXPECT_FALSE(f.frame.command == 220 && (f.frame.data[0] == 110 || f.frame.data[0] == 90));
}

// Refusals of the fleet form: one line naming what is wrong, exit 2, nothing on the line.
struct FleetRefusal {
    // Test name suffix, handed to gtest by the naming lambda at the end of the instantiation.
    const char *name;
    // The subcommand's entry point, run in this process.
    cli::CommandFunction command;
    QStringList args;  // %P is the simulated line's device
    // The subcommand name the refusal message is expected to carry.
    const char *command_name;
    // Text that the single error line must contain.
    const char *named;
};

class FleetToolRefusal : public ::testing::TestWithParam<FleetRefusal> {};

TEST_P(FleetToolRefusal, SendsNothing)
{
    // A live line with two answering amplifiers, so a refusal that still sent anything would show
    // up in its frames.
    SimLine line({Amp(1), Amp(2)}, PatientBus());
    QStringList args;
    // Each argument is copied before replace, which changes the string in place, because the
    // parameter is const.
    for (const QString &a : GetParam().args)
        args << QString(a).replace(QStringLiteral("%P"), line.devicePath());
    const ToolRun run = RunCommand(GetParam().command, args);
    line.stop();
    testsupport::ExpectRefusal(run, GetParam().command_name, GetParam().named);
    EXPECT_TRUE(line.frames().empty());
}

// Cases without %P name other devices, so the empty-frames check holds for them regardless and
// only the message is under test. SameLineByAnotherPath puts /dev/.. in front of the device path,
// another spelling of the same file when that path is absolute. SameNetworkLineTwice differs only
// in the case of the host name. FileNamesClash gives /dev/pts/4 and pts/4, which both map to the
// pts-4-ID file names.
INSTANTIATE_TEST_SUITE_P(
    FleetTool, FleetToolRefusal,
    ::testing::Values(
        FleetRefusal{"FallingRange", cli::RunConnectCommand, {"--port", "%P", "--id", "3-1"}, "connect", "falls"},
        FleetRefusal{"SubBesideAList",
                     cli::RunConnectCommand,
                     {"--port", "%P", "--id", "1,2", "--sub", "3"},
                     "connect",
                     "--sub goes with a single --id"},
        FleetRefusal{"SamePortTwice",
                     cli::RunConnectCommand,
                     {"--port", "%P=1", "--port", "%P=2"},
                     "connect",
                     "given more than once"},
        FleetRefusal{"SameLineByAnotherPath",
                     cli::RunConnectCommand,
                     {"--port", "%P=1", "--port", "/dev/..%P=2"},
                     "connect",
                     "are the same line"},
        FleetRefusal{"SameNetworkLineTwice",
                     cli::RunInventoryCommand,
                     {"--port", "tcp://Rack-A:4001=1", "--port", "tcp://rack-a:4001=2"},
                     "inventory",
                     "--port tcp://Rack-A:4001 and --port tcp://rack-a:4001 are the same line"},
        FleetRefusal{"SaveOfMany",
                     cli::RunConnectCommand,
                     {"--port", "%P", "--id", "1,2", "--save", "x.VKP"},
                     "connect",
                     "--save goes with one amplifier"},
        FleetRefusal{"PortWithoutIds",
                     cli::RunSetCommand,
                     {"--port", "%P=1", "--port", "COM3", "left.gain=-3"},
                     "set",
                     "missing --id LIST for --port COM3"},
        FleetRefusal{
            "BadPair", cli::RunSetCommand, {"--port", "%P", "--id", "1,2", "left.gain=9"}, "set", "left.gain=9"},
        FleetRefusal{"BadComNumber",
                     cli::RunSetCommand,
                     {"--port", "%P", "--port", "COM300", "--id", "1,2", "left.gain=0"},
                     "set",
                     "COM1..COM255"},
        FleetRefusal{"WriteOfMany",
                     cli::RunMemoryCommand,
                     {"write", "3", "x.VKP", "--port", "%P", "--id", "1,2"},
                     "memory",
                     "write goes to one amplifier"},
        FleetRefusal{"BackupIntoAFile",
                     cli::RunMemoryCommand,
                     {"backup", "--port", "%P", "--id", "1,2", "/nonexistent/x.DMP"},
                     "memory",
                     "needs a folder"},
        FleetRefusal{"FileNamesClash",
                     cli::RunMemoryCommand,
                     {"backup", "--port", "/dev/pts/4=1", "--port", "pts/4=2", "/tmp/"},
                     "memory",
                     "would both write files named pts-4-ID"},
        FleetRefusal{"InventoryRange",
                     cli::RunInventoryCommand,
                     {"--port", "%P", "--range", "2-9"},
                     "inventory",
                     "--range '2-9'"}),
    [](const auto &info) { return std::string(info.param.name); });

}  // namespace
}  // namespace talvo::testing
