// The amplifier side of the protocol, driven through the bus with the core frame codec and
// read back with the core reply parser.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "SimHarness.h"
#include "programs/ProgramRecord.h"
#include "sim/Amplifier.h"

namespace talvo::sim {
namespace {

using testing::Frame;
using testing::Harness;

// Copies the given leading bytes into a zeroed 16-byte array, the size of a reply's data field.
// Callers pass at most 16 values, and the remaining bytes stay 0.
std::array<std::uint8_t, 16> Bytes16(std::initializer_list<std::uint8_t> head)
{
    std::array<std::uint8_t, 16> out{};
    std::copy(head.begin(), head.end(), out.begin());
    return out;
}

// --- connect, search ---------------------------------------------------------------------

struct ConnectCase {
    // The byte sent with command 220. Here 100 connects with the stored gains and 101 connects
    // with both outputs muted.
    std::uint8_t data;
    // Whether block 8 is expected to show both sides muted after connecting.
    bool muted;
};

class ConnectTest : public ::testing::TestWithParam<ConnectCase> {};

// Connects to ID 1, checks block 8 of the running program in each case, then sends a left gain and
// disconnects with data 80. The amplifier answers every one of these frames with its own ID.
TEST_P(ConnectTest, AnswersWithItsIdAndMutesOnlyWhenAsked)
{
    Harness h;
    Amplifier &amp = h.add();
    h.send(Frame(1, 220, {GetParam().data}));
    EXPECT_EQ(h.fields.replyAddress, 1);
    EXPECT_TRUE(amp.connected());

    // Block 8 of the running program: the live gains, as the connect procedure reads them.
    ASSERT_TRUE(h.requestBlock(1, 8, kLiveProgram));
    // b8 is bound by reference into h.fields and read again after the second requestBlock, so the
    // later checks see the refreshed block and not the first one.
    const auto &b8 = h.fields.block(8).bytes;
    // Block 8 holds three gain bytes per side, left then right. A muted side reads 100, 0, 0x55,
    // while 0.0 dB reads 0, 0, 0xAA.
    if (GetParam().muted) {
        EXPECT_EQ((std::array<std::uint8_t, 6>{b8[0], b8[1], b8[2], b8[3], b8[4], b8[5]}),
                  (std::array<std::uint8_t, 6>{100, 0, 0x55, 100, 0, 0x55}));
    } else {
        // Slot 1 of the demonstration amplifier stores 0.0 dB on both channels.
        EXPECT_EQ((std::array<std::uint8_t, 6>{b8[0], b8[1], b8[2], b8[3], b8[4], b8[5]}),
                  (std::array<std::uint8_t, 6>{0, 0, 0xAA, 0, 0, 0xAA}));
    }

    // The operator's gain on the left channel replaces the mute there and only there.
    h.send(Frame(1, 2, {12, 50, 0x55}));
    ASSERT_TRUE(h.requestBlock(1, 8, kLiveProgram));
    // The frame {12, 50, 0x55} is -12.50 dB: whole decibels, then hundredths, then the sign byte
    // 0x55 for negative.
    EXPECT_EQ(b8[0], 12);
    EXPECT_EQ(b8[1], 50);
    EXPECT_EQ(b8[2], 0x55);
    // The right side keeps whatever the connect left, either the mute or the stored 0.0 dB.
    EXPECT_EQ(b8[3], GetParam().muted ? 100 : 0);

    // Data 80 ends the connection, but the amplifier still answers with its ID.
    h.send(Frame(1, 220, {80}));
    EXPECT_EQ(h.fields.replyAddress, 1);
    EXPECT_FALSE(amp.connected());
}

// Data 100 is the unmuted case and 101 the muted one; each test name comes from the muted flag.
INSTANTIATE_TEST_SUITE_P(Sim, ConnectTest, ::testing::Values(ConnectCase{100, false}, ConnectCase{101, true}),
                         [](const auto &info) { return std::string(info.param.muted ? "Muted" : "Unmuted"); });

// Two amplifiers sit at IDs 3 and 7. A probe to any other ID in 1..9 leaves replyAddress at 0,
// which means no reply was parsed.
TEST(SimSearch, BothProbesFindExactlyTheAmplifiersPresent)
{
    Harness h;
    AmplifierConfig a;
    a.id = 3;
    a.subAddress = 7;  // probes carry sub-address 0, which reaches every sub-address
    h.add(a);
    a.id = 7;
    a.subAddress = 1;
    h.add(a);

    for (int id = 1; id <= 9; ++id) {
        // Both probe bytes, 110 and 90, must find the same amplifiers.
        for (std::uint8_t probe : {110, 90}) {
            h.send(Frame(static_cast<std::uint8_t>(id), 220, {probe}));
            // For example, ID 5 expects 0 and ID 7 expects 7.
            const int expected = (id == 3 || id == 7) ? id : 0;
            EXPECT_EQ(h.fields.replyAddress, expected) << "ID " << id << " probe " << int(probe);
        }
    }
}

// --- reads ---------------------------------------------------------------------------------

TEST(SimReads, BlocksOfSlotsAndOfTheRunningProgramAreTheRecords)
{
    Harness h;
    Amplifier &amp = h.add();
    const auto demo = DemoSlots();

    // Slots 1, 3 and 4 hold named demo programs and slot 7 is blank, so reads of both kinds are
    // covered. Each whole-record read ends on a reply with command 237.
    for (int n : {1, 3, 4, 7}) {
        RecordImage got{};
        ASSERT_TRUE(h.readRecord(1, n, got)) << "slot " << n;
        // Slot numbers start at 1 and DemoSlots() starts at index 0.
        EXPECT_EQ(got, demo[n - 1]) << "slot " << n;
        EXPECT_EQ(h.fields.replyCommand, 237);
    }
    RecordImage live{};
    // kLiveProgram is the number reads use for the running program, which is program 100 on the
    // wire.
    ASSERT_TRUE(h.readRecord(1, kLiveProgram, live));
    EXPECT_EQ(live, amp.liveProgram());
    EXPECT_EQ(live, demo[0]);  // program 1 runs at power-up

    // Block 8 of a stored program: the gains stored with it (slot 4: -6.00 dB both sides).
    ASSERT_TRUE(h.requestBlock(1, 8, 4));
    // -6.00 dB reads as 6 whole decibels and sign 0x55; bytes[5] is the right side's sign byte.
    EXPECT_EQ(h.fields.block(8).bytes[0], 6);
    EXPECT_EQ(h.fields.block(8).bytes[2], 0x55);
    EXPECT_EQ(h.fields.block(8).bytes[5], 0x55);
}

// Each demo record starts with a ten-character name, then byte 11 is 1 for in use and byte 12 is
// its own program number.
TEST(SimReads, DemoProgramsDecodeToTheirNames)
{
    const auto demo = DemoSlots();
    // The names are padded with spaces to exactly ten characters because memcmp compares ten bytes
    // and the record keeps no terminator.
    const char *names[] = {"Main Stage", "Sub Bass  ", "Monitor   ", "Speech    "};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(std::memcmp(demo[i].data(), names[i], 10), 0);
        EXPECT_EQ(demo[i][11], 1);
        EXPECT_EQ(demo[i][12], i + 1);
    }
    // Every slot after the first four is a blank record.
    for (int i = 4; i < kSlotCount; ++i)
        EXPECT_EQ(demo[i], BlankSlotRecord());
}

// One status scenario, built from firmware version, bridge availability, the configured running
// program and the program-21 fault.
struct StatusCase {
    const char *name;
    std::uint8_t major, minor;
    bool bridge;
    int program;
    bool program21;
    // What status byte s[2] must show. It differs from program only when the program-21 fault is
    // set.
    int reported;
};

class StatusTest : public ::testing::TestWithParam<StatusCase> {};

// The status reply carries its data as 16 bytes: running program at s[2], bridge flag at s[6],
// firmware major and minor at s[8] and s[9].
TEST_P(StatusTest, StatusBlockCarriesProgramBridgeAndFirmware)
{
    const StatusCase &c = GetParam();
    AmplifierConfig config;
    config.firmwareMajor = c.major;
    config.firmwareMinor = c.minor;
    config.bridgeAvailable = c.bridge;
    config.runningProgram = c.program;
    config.faults.program21 = c.program21;
    Harness h;
    h.add(config);

    ASSERT_TRUE(h.requestStatus(1));
    EXPECT_EQ(h.fields.replyCommand, 239);
    EXPECT_EQ(h.fields.replyLength, 16);
    const auto &s = h.fields.statusBlock().bytes;  // s[2] is "bytes 3"
    EXPECT_EQ(s[2], c.reported);
    // Any non-zero byte 6 counts as bridge available.
    EXPECT_EQ(s[6] != 0, c.bridge);
    EXPECT_EQ(s[8], c.major);
    EXPECT_EQ(s[9], c.minor);

    // The program reported as running can be read as program 100 and under its own number.
    RecordImage live{}, byNumber{};
    ASSERT_TRUE(h.readRecord(1, kLiveProgram, live));
    // In the Program21 case this reads program 21, which answers only because it is the running
    // program.
    ASSERT_TRUE(h.readRecord(1, c.reported, byNumber));
    EXPECT_EQ(live[11], 1);
    // Under the program-21 fault the live record and program 21 are not required to match; only
    // the in-use byte of the live record is checked.
    if (!c.program21) {
        EXPECT_EQ(live, byNumber);
    }
}

// Program21 configures program 2 as running, but with the fault the status reports 21.
INSTANTIATE_TEST_SUITE_P(Sim, StatusTest,
                         ::testing::Values(StatusCase{"Default", 2, 5, true, 1, false, 1},
                                           StatusCase{"Firmware312NoBridge", 3, 12, false, 4, false, 4},
                                           StatusCase{"Program21", 2, 5, true, 2, true, 21}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(SimReads, RequestsForProgramsThatDoNotExistAreNotAnswered)
{
    Harness h;
    h.add();
    // None of these numbers is a stored slot or the running program, so each block request goes
    // unanswered.
    for (int n : {0, 21, 22, 99, 150, 255}) {  // 21 only exists while it runs
        EXPECT_FALSE(h.requestBlock(1, 1, n)) << n;
        EXPECT_EQ(h.fields.replyAddress, 0) << n;
    }
    // Command 239 is the status request; any data byte other than 100 is refused.
    h.send(Frame(1, 239, {99}));  // the status request always carries 100
    EXPECT_EQ(h.fields.replyAddress, 0);
}

// --- writes, delete, select, reload ---------------------------------------------------------

// A record whose bytes cover every value, mark bytes included, but never the reply sync.
RecordImage PatternRecord(const char *name, std::uint8_t mode)
{
    // (i*37 + 11) % 250 keeps every byte at or below 249, so a read-back reply's data never
    // contains the reply sync FA FB FC. For example, i = 0 gives 11 and i = 1 gives 48.
    RecordImage r{};
    for (int i = 0; i < kRecordSize; ++i)
        r[i] = static_cast<std::uint8_t>((i * 37 + 11) % 250);
    // The name takes bytes 0..9 and the mode takes byte 10, so callers pass exactly ten
    // characters.
    std::memcpy(r.data(), name, 10);
    r[10] = mode;
    const std::uint8_t marks[] = {0x99, 0xAA, 0xBB, 0x33, 0x66, 0x77};
    // The command frames' end mark and start mark are placed inside the record at bytes 40..45.
    // Reading them back intact shows they are carried as data and not as frame boundaries.
    std::copy(std::begin(marks), std::end(marks), r.begin() + 40);
    return r;
}

// Header block and blocks 2..7 as the memory window writes them; true when each was answered.
bool WriteProgram(Harness &h, const RecordImage &record, int target)
{
    // The header goes as command 221 with 16 data bytes: name, mode, in-use 1, the target program
    // in byte 12, and 1 in bytes 13..15.
    CommandFrame header = Frame(1, 221, {});
    header.length = 16;
    std::copy_n(record.begin(), 10, header.data.begin());
    header.data[10] = record[10];
    header.data[11] = 1;
    header.data[12] = static_cast<std::uint8_t>(target);
    header.data[13] = header.data[14] = header.data[15] = 1;
    h.send(header);
    // The header counts as answered only if a reply came back from ID 1.
    bool answered = h.fields.replyAddress == 1;
    for (int k = 2; k <= 7; ++k) {
        // Blocks 2..7 go out as commands 222..227, that is 220 + k, and each reply must echo the
        // same command.
        CommandFrame f = Frame(1, static_cast<std::uint8_t>(220 + k), {});
        f.length = 16;
        const auto block = RecordBlock(record, k);
        std::copy(block.begin(), block.end(), f.data.begin());
        h.send(f);
        // After the first unanswered frame the result stays false, but the remaining blocks are
        // still sent.
        answered = answered && h.fields.replyAddress == 1 && h.fields.replyCommand == 220 + k;
    }
    return answered;
}

TEST(SimMemory, ProgramWrittenIntoASlotReadsBackByteForByte)
{
    Harness h;
    Amplifier &amp = h.add();
    const RecordImage record = PatternRecord("Test Write", 2);
    ASSERT_TRUE(WriteProgram(h, record, 9));

    RecordImage expected = record;  // the header block replaces bytes 11..15
    expected[11] = 1;
    // The target slot, 9, ends up stored as the record's own program number.
    expected[12] = 9;
    expected[13] = expected[14] = expected[15] = 1;
    RecordImage back{};
    ASSERT_TRUE(h.readRecord(1, 9, back));
    EXPECT_EQ(back, expected);
    EXPECT_EQ(amp.slot(9), expected);
    // The slot was written only as a stored program, so the live record still holds demo slot 1.
    EXPECT_EQ(amp.liveProgram(), DemoSlots()[0]) << "writing a slot leaves the running program alone";
}

TEST(SimMemory, DownloadIntoTheRunningProgramTakesOverOnReload)
{
    Harness h;
    Amplifier &amp = h.add();
    // Data 140 followed by a slot number selects that slot to run; here that is slot 3.
    h.send(Frame(1, 220, {140, 3}));  // run slot 3
    const RecordImage record = PatternRecord("Current   ", 0);
    // Writing to kCurrentProgramTarget leaves the download pending instead of changing the live
    // program at once.
    ASSERT_TRUE(WriteProgram(h, record, kCurrentProgramTarget));
    EXPECT_TRUE(amp.downloadPending());
    EXPECT_EQ(amp.liveProgram(), DemoSlots()[2]) << "nothing changes before the reload";

    // Data 88 reloads. With a download pending, the download becomes both the live program and the
    // contents of the running slot.
    h.send(Frame(1, 220, {88}));
    EXPECT_EQ(h.fields.replyAddress, 1);
    RecordImage expected = record;
    expected[11] = 1;
    expected[12] = 3;  // stored as the program it replaced
    expected[13] = expected[14] = expected[15] = 1;
    EXPECT_EQ(amp.liveProgram(), expected);
    EXPECT_EQ(amp.slot(3), expected);
    EXPECT_FALSE(amp.downloadPending());
}

TEST(SimMemory, BlocksWithoutAHeaderAreRefused)
{
    Harness h;
    Amplifier &amp = h.add();
    // Command 223 is block 3 of a download. Without a 221 header first, the amplifier neither
    // answers nor stores it.
    CommandFrame f = Frame(1, 223, {});
    f.length = 16;
    h.send(f);
    EXPECT_EQ(h.fields.replyAddress, 0);
    // The single amplifier's delivery record shows the frame was not accepted.
    EXPECT_FALSE(h.bus.record().frames.back().deliveries.at(0).accepted);
    EXPECT_EQ(amp.slot(1), DemoSlots()[0]);
}

TEST(SimMemory, DeleteBlanksTheSlotAndRefreshSeesIt)
{
    Harness h;
    Amplifier &amp = h.add();
    ASSERT_TRUE(h.requestBlock(1, 1, 2));
    // Byte 11 of block 1 is the in-use flag, and slot 2 starts out in use.
    EXPECT_NE(h.fields.block(1).bytes[11], 0);

    // Command 200 deletes the slot named by its data byte and answers.
    h.send(Frame(1, 200, {2}));
    EXPECT_EQ(h.fields.replyAddress, 1);
    EXPECT_EQ(amp.slot(2), BlankSlotRecord());
    ASSERT_TRUE(h.requestBlock(1, 1, 2));
    EXPECT_EQ(h.fields.block(1).bytes[11], 0);  // "byte 12 of the block": inUse

    // 0 and 21 are not deletable slots, so no reply comes back.
    for (std::uint8_t bad : {0, 21}) {
        h.send(Frame(1, 200, {bad}));
        EXPECT_EQ(h.fields.replyAddress, 0) << int(bad);
    }
}

TEST(SimMemory, SelectRunsTheSlotAndReloadDropsLiveEdits)
{
    Harness h;
    Amplifier &amp = h.add();
    // Selecting slot 4 also changes the running program reported in status byte 2.
    h.send(Frame(1, 220, {140, 4}));
    EXPECT_EQ(h.fields.replyAddress, 1);
    ASSERT_TRUE(h.requestStatus(1));
    EXPECT_EQ(h.fields.statusBlock().bytes[2], 4);
    RecordImage live{};
    ASSERT_TRUE(h.readRecord(1, kLiveProgram, live));
    EXPECT_EQ(live, DemoSlots()[3]);

    // Command 60 sets the left delay, changing only the live record.
    h.send(Frame(1, 60, {3, 25}));  // a live edit ...
    EXPECT_NE(amp.liveProgram(), DemoSlots()[3]);
    // The reload copies the running slot back over the live record, so the edit is lost.
    h.send(Frame(1, 220, {88}));  // ... gone after the reload
    EXPECT_EQ(amp.liveProgram(), DemoSlots()[3]);

    // Selecting a blank slot is still answered, but the amplifier keeps running slot 4.
    h.send(Frame(1, 220, {140, 12}));  // a blank slot cannot run
    EXPECT_EQ(h.fields.replyAddress, 1);
    EXPECT_EQ(amp.runningProgram(), 4);
}

TEST(SimMemory, SelectingAProgramEndsTheProgram21Report)
{
    AmplifierConfig config;
    config.faults.program21 = true;
    Harness h;
    Amplifier &amp = h.add(config);
    // With the fault set, the amplifier starts up reporting program 21 as running.
    EXPECT_EQ(amp.runningProgram(), 21);
    h.send(Frame(1, 220, {140, 2}));
    ASSERT_TRUE(h.requestStatus(1));
    // Selecting an existing program replaces the 21 in the status report.
    EXPECT_EQ(h.fields.statusBlock().bytes[2], 2);
}

// --- live commands ------------------------------------------------------------------------

struct LiveCase {
    const char *name;
    // The live command under test; right-channel commands are the left ones plus 96.
    std::uint8_t command;
    // The payload, which the reply echoes in its first bytes.
    std::vector<std::uint8_t> data;
    int offset;                        // where the bytes land in the live record
    std::vector<std::uint8_t> stored;  // what lands there
};

class LiveCommandTest : public ::testing::TestWithParam<LiveCase> {};

// Sends one live command. The reply must have 16 data bytes starting with the payload, and only
// the listed bytes of the live record may change.
TEST_P(LiveCommandTest, PayloadLandsInTheLiveProgramAndIsEchoed)
{
    const LiveCase &c = GetParam();
    Harness h;
    Amplifier &amp = h.add();
    CommandFrame f = Frame(1, c.command, {});
    // The frame's length byte equals the payload size; the gain commands carry three bytes.
    f.length = static_cast<std::uint8_t>(c.data.size());
    std::copy(c.data.begin(), c.data.end(), f.data.begin());
    const RecordImage before = amp.liveProgram();
    h.send(f);

    EXPECT_EQ(h.fields.replyAddress, 1);
    EXPECT_EQ(h.fields.replyCommand, c.command);
    EXPECT_EQ(h.fields.replyLength, 16);
    for (std::size_t i = 0; i < c.data.size(); ++i)
        EXPECT_EQ(h.fields.replyData[i], c.data[i]);

    // Every byte outside offset..offset+stored.size() must be left as it was before the command.
    RecordImage expected = before;
    std::copy(c.stored.begin(), c.stored.end(), expected.begin() + c.offset);
    EXPECT_EQ(amp.liveProgram(), expected);

    // The program reads the change back as blocks of program 100.
    RecordImage live{};
    ASSERT_TRUE(h.readRecord(1, kLiveProgram, live));
    EXPECT_EQ(live, expected);
}

// Left channel block at 16, right at 64: bands at +0/+8/+16, low-pass +24, high-pass +28,
// gain +32, delay +35, threshold +37, attack +38, phase +40, hold +41, decay +43.
INSTANTIATE_TEST_SUITE_P(
    Sim, LiveCommandTest,
    ::testing::Values(LiveCase{"LeftGain", 2, {12, 50, 0x55}, 48, {12, 50, 0x55}},
                      LiveCase{"LeftGainNoiseTest", 3, {3, 0, 0xAA}, 48, {3, 0, 0xAA}},
                      LiveCase{"RightGainSineTest", 100, {6, 0, 0xAA}, 96, {6, 0, 0xAA}},
                      LiveCase{"LeftPeqBand1", 5, {0, 19, 70, 3, 50, 0x55, 0, 40}, 16, {0, 19, 70, 3, 50, 0x55, 0, 40}},
                      LiveCase{"RightPeqBand2", 106, {6, 24, 0, 3, 50, 0x55, 3, 0}, 72, {6, 24, 0, 3, 50, 0x55, 3, 0}},
                      LiveCase{"RightPeqBand3Flat", 111, {3, 232, 0, 0, 0, 0, 1, 41}, 80, {3, 232, 0, 0, 0, 0, 1, 41}},
                      LiveCase{"LeftLowPass", 20, {0, 78, 232, 0}, 40, {0, 78, 232, 0}},
                      LiveCase{"RightHighPass", 136, {13, 0, 35, 10}, 92, {13, 0, 35, 10}},
                      LiveCase{"LeftDelay", 60, {7, 0}, 51, {7, 0}}, LiveCase{"RightDelay", 156, {2, 35}, 99, {2, 35}},
                      LiveCase{"LeftLimiterOff", 61, {65}, 53, {65}}, LiveCase{"RightThreshold", 157, {41}, 101, {41}},
                      LiveCase{"LeftAttack", 94, {3, 232}, 54, {3, 232}},
                      LiveCase{"LeftHold", 96, {0, 100}, 57, {0, 100}},
                      LiveCase{"RightDecay", 193, {1, 44}, 107, {1, 44}}, LiveCase{"LeftPhase", 95, {180}, 56, {180}},
                      LiveCase{"RightPhaseNormal", 191, {0}, 104, {0}}, LiveCase{"ModeMono", 195, {2}, 10, {2}},
                      // Reset restores 30 / 270 / 1560 Hz at 0 dB, Q 3 (slot 1 has band 2 at -2.5 dB, Q 1.41).
                      LiveCase{"LeftPeqReset", 6, {0}, 16, {0, 30,   0, 0, 0, 0xAA, 3, 0, 1, 14,   0, 0,
                                                            0, 0xAA, 3, 0, 6, 24,   0, 0, 0, 0xAA, 3, 0}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(SimLive, TestModesSineFrequencyAndModeChange)
{
    Harness h;
    AmplifierConfig config;
    // The missing bridge matters only at the end, where a bridge request is refused.
    config.bridgeAvailable = false;
    Amplifier &amp = h.add(config);

    // Commands 196 and 197 start the sine and noise tests; each is accepted with data 100.
    h.send(Frame(1, 196, {100}));
    EXPECT_EQ(amp.testMode(), TestMode::Sine);
    // Command 0 sets the sine frequency: 3 * 256 + 232 = 1000 Hz, and the third byte adds
    // hundredths, so 1000.0 Hz.
    h.send(Frame(1, 0, {3, 232, 0}));
    EXPECT_DOUBLE_EQ(amp.sineFrequencyHz(), 1000.0);
    // 0 * 256 + 19 = 19 Hz, plus 70 hundredths, gives 19.7 Hz.
    h.send(Frame(1, 0, {0, 19, 70}));
    EXPECT_DOUBLE_EQ(amp.sineFrequencyHz(), 19.7);
    h.send(Frame(1, 197, {100}));
    EXPECT_EQ(amp.testMode(), TestMode::Noise);

    // Command 198 prepares a mode change and 199 is answered after it.
    h.send(Frame(1, 198, {100}));
    EXPECT_TRUE(amp.modeChangePrepared());
    h.send(Frame(1, 199, {100}));
    EXPECT_EQ(h.fields.replyAddress, 1);

    // Bridge is refused by an amplifier without it, but the frame is still answered.
    h.send(Frame(1, 195, {1}));
    EXPECT_EQ(h.fields.replyAddress, 1);
    // Because bridge is refused, the mode stays stereo, yet the test signal still ends.
    EXPECT_EQ(amp.mode(), Mode::Stereo);
    EXPECT_EQ(amp.testMode(), TestMode::None) << "a mode change ends the test signal";
    h.send(Frame(1, 195, {2}));
    EXPECT_EQ(amp.mode(), Mode::Mono);
    ASSERT_TRUE(h.requestStatus(1));
    // Status byte 0 reports the mode, and mono reads as 2.
    EXPECT_EQ(h.fields.statusBlock().bytes[0], 2);
}

// As the program's windows show a mode change: after the announcement (198) every setting is
// the default program's and both inputs are muted at -60.0 dB; the header and the mode stay
// until 195 sets the mode.
TEST(SimLive, ModeAnnouncementResetsEverySettingToTheDefaultProgramWithBothInputsMuted)
{
    Harness h;
    Amplifier &amp = h.add();
    // Settings to lose on both channels: gain, PEQ band, crossover, delay, limiter, phase.
    for (std::uint8_t offset : {0, 96}) {
        h.send(Frame(1, 2 + offset, {10, 0, 0x55}));
        h.send(Frame(1, 10 + offset, {3, 232, 0, 6, 0, 0xAA, 2, 0}));
        // Low-pass frame: slope 13, then frequency 0x0B * 256 + 0xB8 = 3000 Hz.
        h.send(Frame(1, 20 + offset, {13, 0x0B, 0xB8, 0}));
        h.send(Frame(1, 60 + offset, {2, 50}));
        h.send(Frame(1, 61 + offset, {30}));
        h.send(Frame(1, 94 + offset, {1, 0}));
        h.send(Frame(1, 95 + offset, {180}));
    }
    const RecordImage before = amp.liveProgram();
    h.send(Frame(1, 198, {100}));
    EXPECT_EQ(h.fields.replyAddress, 1);

    RecordImage expected = DefaultProgram();
    // The first kRecordBlockSize bytes, meaning name, mode, in-use and number, survive the
    // announcement.
    std::copy_n(before.begin(), kRecordBlockSize, expected.begin());  // the header stays
    // The gain lies at channel base + 32: 16 + 32 = 48 on the left and 64 + 32 = 96 on the right.
    // Each becomes 60, 0, 0x55, which is -60.00 dB.
    for (int gain : {16 + 32, 64 + 32}) {
        expected[static_cast<std::size_t>(gain)] = 60;
        expected[static_cast<std::size_t>(gain + 1)] = 0;
        expected[static_cast<std::size_t>(gain + 2)] = 0x55;
    }
    EXPECT_EQ(amp.liveProgram(), expected);
    EXPECT_TRUE(amp.outputMuted(0));
    EXPECT_TRUE(amp.outputMuted(1));
    // Block 8 still reports both muted sides as 100, 0, 0x55, even though the record holds -60 dB.
    ASSERT_TRUE(h.requestBlock(1, 8, kLiveProgram));
    const auto &b8 = h.fields.block(8).bytes;
    EXPECT_EQ((std::array<std::uint8_t, 6>{b8[0], b8[1], b8[2], b8[3], b8[4], b8[5]}),
              (std::array<std::uint8_t, 6>{100, 0, 0x55, 100, 0, 0x55}));

    h.send(Frame(1, 195, {1}));
    // Setting the mode after the announcement changes byte 10 alone.
    expected[10] = static_cast<std::uint8_t>(Mode::Bridge);
    EXPECT_EQ(amp.liveProgram(), expected);
}

struct BadFrame {
    const char *name;
    std::uint8_t command;
    std::vector<std::uint8_t> data;
};

class RefusedFrameTest : public ::testing::TestWithParam<BadFrame> {};

// A refused frame leaves the line empty, records one unaccepted delivery with a non-empty note,
// and changes neither the live record nor slot 1.
TEST_P(RefusedFrameTest, IsNotAnsweredAndChangesNothing)
{
    const BadFrame &c = GetParam();
    Harness h;
    Amplifier &amp = h.add();
    CommandFrame f = Frame(1, c.command, {});
    f.length = static_cast<std::uint8_t>(c.data.size());
    std::copy(c.data.begin(), c.data.end(), f.data.begin());
    const RecordImage live = amp.liveProgram();
    h.send(f);
    EXPECT_EQ(h.fields.replyAddress, 0);
    // No reply bytes of any kind reached the line.
    EXPECT_TRUE(h.lastLine.isEmpty());
    ASSERT_EQ(h.bus.record().frames.back().deliveries.size(), 1u);
    EXPECT_FALSE(h.bus.record().frames.back().deliveries[0].accepted);
    EXPECT_FALSE(h.bus.record().frames.back().deliveries[0].note.isEmpty());
    EXPECT_EQ(amp.liveProgram(), live);
    EXPECT_EQ(amp.slot(1), DemoSlots()[0]);
}

INSTANTIATE_TEST_SUITE_P(
    Sim, RefusedFrameTest,
    ::testing::Values(
        BadFrame{"UnknownCommand", 50, {1}}, BadFrame{"GainTooShort", 2, {12, 50}},
        BadFrame{"GainBadSign", 98, {12, 50, 0}}, BadFrame{"GainHundredths", 2, {12, 100, 0xAA}},
        BadFrame{"DelayOverSeven", 60, {7, 1}}, BadFrame{"ThresholdOver65", 61, {66}},
        BadFrame{"PhaseNot180", 95, {90}}, BadFrame{"SlopeOver15", 20, {16, 0, 100, 0}},
        BadFrame{"CrossoverBelow10Hz", 40, {0, 0, 9, 0}}, BadFrame{"AttackBelow10", 94, {0, 9}},
        BadFrame{"HoldOver100", 96, {0, 101}}, BadFrame{"ModeThree", 195, {3}},
        BadFrame{"SineTestWithoutMagic", 196, {99}}, BadFrame{"PeqResetNonZero", 6, {1}},
        BadFrame{"LinkUnknownData", 220, {42}}, BadFrame{"SelectSlot21", 220, {140, 21}},
        BadFrame{"HeaderBadTarget", 221, {'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', 'J', 0, 1, 30, 1, 1, 1}},
        BadFrame{"BlockRequestTwoBytes", 231, {1, 1}}),
    [](const auto &info) { return std::string(info.param.name); });

// Reply layout: sync FA FB FC, ID, length 0x10, command, 16 data bytes, then a checksum over ID,
// length, command and data. Here that is (5 + 16 + 231 + 1 + 2 + 3) % 256 = 258 % 256 = 2.
TEST(SimReply, ReplyFrameLayout)
{
    AmplifierReply r;
    r.id = 5;
    r.command = 231;
    r.data = Bytes16({1, 2, 3});
    const QByteArray w = r.wireBytes();
    ASSERT_EQ(w.size(), kReplyFrameSize);
    // 0xE7 is command 231. The nine given bytes plus 13 zeros make the 22 bytes in front of the
    // checksum.
    EXPECT_EQ(QByteArray::fromHex("FAFBFC0510E7010203") + QByteArray(13, '\0'), w.left(22));
    EXPECT_EQ(static_cast<std::uint8_t>(w[22]), (5 + 16 + 231 + 6) % 256);
}

}  // namespace
}  // namespace talvo::sim
