/*
 * Tests CheckRecordValues on raw record images. It returns nothing when every editor value lies in
 * range; otherwise it returns a RecordFault naming the first bad field in record order by its JSON
 * key, with the value it holds. The acceptance test encodes programs whose right channel sits at
 * the ends of each range. The refusal test writes raw bytes into the default program at a channel
 * offset and compares the exact fault text. Header bytes and channel tail bytes are shown to be
 * left unchecked.
 */
#include "programs/RecordCheck.h"

#include <gtest/gtest.h>

#include <vector>

#include "TestRecords.h"

namespace talvo {
namespace {

using testing::VariedProgram;

// These are byte offsets of the left and right channels in a record; case offsets are relative to
// them, so kLeft + 32 is the left gain.
constexpr int kLeft = 16;
constexpr int kRight = 64;

// Every record this system writes passes, and so does each value at the ends of its range.
TEST(RecordCheck, AcceptsWhatTheEditorsProduceUpToTheEndsOfEachRange)
{
    // The default program, both slot records and the varied program must all pass unchanged.
    for (const RecordImage &record :
         {DefaultProgram(), BlankSlotRecord(), NewSlotRecord(), EncodeProgram(VariedProgram())})
        EXPECT_EQ(CheckRecordValues(record), std::nullopt);

    // Each edge changes one field of the right channel through its own setter, and its description
    // appears in the failure message.
    struct Edge {
        const char *what;
        std::function<void(ChannelSettings &)> set;
    };
    const Edge edges[] = {
        {"band at 19.7 Hz, -12 dB, Q 0.4",
         [](ChannelSettings &c) {
             c.peq[0] = {19.7, -12.0, 0.4};
         }},
        {"band at 20200 Hz, +12 dB, Q 128",
         [](ChannelSettings &c) {
             c.peq[2] = {20200.0, 12.0, 128.0};
         }},
        {"FLAT band at -12 dB",
         [](ChannelSettings &c) {
             c.peq[1] = {1000.0, -12.0, 3.0}, c.flat[1] = true;
         }},
        {"high-pass at 16 kHz, low-pass at 16 kHz",
         [](ChannelSettings &c) {
             c.highPass = {15, 16000.0}, c.lowPass = {0, 16000.0};
         }},
        {"high-pass at 10 Hz, low-pass at 35.1 Hz",
         [](ChannelSettings &c) {
             c.highPass = {15, 10.0}, c.lowPass = {0, 35.1};
         }},
        {"a crossover at 12000 Hz (sent as 12100)", [](ChannelSettings &c) { c.lowPass.freq = 12000.0; }},
        {"no slope selected (gathered as 255)", [](ChannelSettings &c) { c.lowPass.slope = 255; }},
        {"gain -60 dB", [](ChannelSettings &c) { c.gain = -60.0; }},
        {"gain +6 dB", [](ChannelSettings &c) { c.gain = 6.0; }},
        {"muted as stored with Mute (-62 dB)", [](ChannelSettings &c) { c.gain = -62.0; }},
        // Applying a program takes any gain at or below -60.1 dB as muted, and a limiter byte of
        // 65 or more as the limiter off: an amplifier holding them backs up into a file that
        // restores.
        {"gain -60.1 dB (muted)", [](ChannelSettings &c) { c.gain = -60.1; }},
        {"gain -75.5 dB (muted)", [](ChannelSettings &c) { c.gain = -75.5; }},
        {"gain -255.99 dB (muted)", [](ChannelSettings &c) { c.gain = -255.99; }},
        {"limiter byte 66 (off)", [](ChannelSettings &c) { c.limitThreshold = 66; }},
        {"limiter byte 200 (off)", [](ChannelSettings &c) { c.limitThreshold = 200; }},
        {"limiter byte 255 (off)", [](ChannelSettings &c) { c.limitThreshold = 255; }},
        {"delay 7 ms", [](ChannelSettings &c) { c.delay = 7.0; }},
        {"limiter at 0 and rates at their ends",
         [](ChannelSettings &c) { c.limitThreshold = 0, c.attack = 10, c.decay = 1000, c.hold = 100; }},
    };
    for (const Edge &e : edges) {
        // A fresh default program for each edge keeps one setter's value from hiding another's.
        Program p = DecodeProgram(DefaultProgram());
        e.set(p.right);
        p.mode = 7;  // a mode above 2 is taken as Stereo, not refused
        const std::optional<RecordFault> fault = CheckRecordValues(EncodeProgram(p));
        // On failure the message adds the fault's own text.
        EXPECT_EQ(fault, std::nullopt) << e.what << ": " << (fault ? fault->text().toStdString() : "");
    }
}

// Each case puts bytes no editor produces into the default program; the check names the field
// as the record's JSON does, with the value it holds.
TEST(RecordCheck, NamesTheFieldAndTheValueOutOfRange)
{
    struct Case {
        int offset;
        std::vector<std::uint8_t> bytes;
        const char *text;
    };
    // Worked readings: 8C A0 00 at the first band is 36000.00 Hz, and 00 13 45 is 19.69. 12 01 55
    // at the second band's gain is -12.01. At the third band, 213 is a FLAT 13 dB, while 195 fits
    // neither range and is named by its whole byte. In the two filter cases, seven bytes set the
    // low-pass frequency, the high-pass slope and the high-pass frequency in one run, putting the
    // high-pass above the low-pass.
    const Case cases[] = {
        {kLeft + 0, {0x8C, 0xA0, 0}, "left.peq[0].freq: 36000 is out of range (19.7 to 20200)"},
        {kLeft + 8, {0x00, 0x13, 69}, "left.peq[1].freq: 19.69 is out of range (19.7 to 20200)"},
        {kLeft + 2, {150}, "left.peq[0].freq: hundredths byte 150 is out of range (0 to 99)"},
        {kLeft + 3, {110, 20}, "left.peq[0].gain: 110.2 is out of range (-12 to 12)"},
        {kLeft + 11, {12, 1, 0x55}, "left.peq[1].gain: -12.01 is out of range (-12 to 12)"},
        {kLeft + 19, {213, 0}, "left.peq[2].gain: 13 is out of range (-12 to 12)"},  // FLAT +13
        {kLeft + 19, {195, 0}, "left.peq[2].gain: whole byte 195 is out of range (0 to 12, or 200 to 212 when FLAT)"},
        {kLeft + 6, {173, 0}, "left.peq[0].q: 173 is out of range (0.4 to 128)"},
        {kLeft + 6, {0, 39}, "left.peq[0].q: 0.39 is out of range (0.4 to 128)"},
        {kLeft + 24, {16}, "left.lowPass.slope: 16 is out of range (0 to 15, or 255 for none)"},
        {kLeft + 25, {0x00, 35, 0}, "left.lowPass.freq: 35 is out of range (35.1 to 20200)"},
        {kLeft + 29, {0x3E, 0x81, 0}, "left.highPass.freq: 16001 is out of range (10 to 16000)"},
        {kLeft + 29, {0x00, 9, 99}, "left.highPass.freq: 9.99 is out of range (10 to 16000)"},
        {kLeft + 32, {60, 5, 0x55}, "left.gain: -60.05 is out of range (-60 to 6, or -60.1 and below when muted)"},
        {kLeft + 32, {6, 1, 0xAA}, "left.gain: 6.01 is out of range (-60 to 6, or -60.1 and below when muted)"},
        {kLeft + 34, {0x00}, "left.gain: sign byte 0x00 is out of range (0xAA for +, 0x55 for -)"},
        {kRight + 34, {0xFF}, "right.gain: sign byte 0xFF is out of range (0xAA for +, 0x55 for -)"},
        {kLeft + 5, {0x56}, "left.peq[0].gain: sign byte 0x56 is out of range (0xAA for +, 0x55 for -)"},
        // The low-pass at 100 Hz, the high-pass (slope 0) at 200 Hz.
        {kLeft + 25,
         {0x00, 100, 0, 0, 0x00, 200, 0},
         "left.highPass.freq: 200 is out of range (at most the low-pass, 100)"},
        {kRight + 25,
         {0x00, 100, 0, 0, 0x00, 100, 1},
         "right.highPass.freq: 100.01 is out of range (at most the low-pass, 100)"},
        {kLeft + 35, {220, 0}, "left.delay: 220 is out of range (0 to 7)"},
        {kLeft + 35, {7, 1}, "left.delay: 7.01 is out of range (0 to 7)"},
        {kLeft + 36, {100}, "left.delay: hundredths byte 100 is out of range (0 to 99)"},
        {kLeft + 38, {0, 9}, "left.attack: 9 is out of range (10 to 1000)"},
        {kLeft + 40, {141}, "left.phase: 141 is out of range (0 or 180)"},
        {kLeft + 41, {0, 101}, "left.hold: 101 is out of range (0 to 100)"},
        {kLeft + 43, {0x03, 0xE9}, "left.decay: 1001 is out of range (10 to 1000)"},
        {kRight + 35, {8, 0}, "right.delay: 8 is out of range (0 to 7)"},
    };
    for (const Case &c : cases) {
        RecordImage record = DefaultProgram();
        std::copy(c.bytes.begin(), c.bytes.end(), record.begin() + c.offset);
        const std::optional<RecordFault> fault = CheckRecordValues(record);
        // ASSERT ends the test before a missing fault is dereferenced.
        ASSERT_TRUE(fault.has_value()) << c.text;
        EXPECT_EQ(fault->text(), QString::fromLatin1(c.text));
    }
}

TEST(RecordCheck, TheFirstFieldInRecordOrderIsNamed)
{
    // These are three faults at once: right phase at byte 104, left delay at 51 and the left
    // second band's Q at 30. The check names the one earliest in the record, and band indices in
    // keys start at 0.
    RecordImage record = DefaultProgram();
    record[kRight + 40] = 141;    // right phase
    record[kLeft + 35] = 220;     // left delay
    record[kLeft + 8 + 6] = 173;  // left band 2 Q
    ASSERT_TRUE(CheckRecordValues(record).has_value());
    EXPECT_EQ(CheckRecordValues(record)->key, QStringLiteral("left.peq[1].q"));
    // The name, mode, inUse, program number and filler bytes are not values of an editor.
    record = DefaultProgram();
    // Every header byte set to 0xFF, plus two channel tail bytes zeroed, still passes.
    for (int i = 0; i < 16; ++i)
        record[i] = 0xFF;
    for (const int tail : {kLeft + 45, kRight + 46})
        record[tail] = 0x00;
    EXPECT_EQ(CheckRecordValues(record), std::nullopt);
}

}  // namespace
}  // namespace talvo
