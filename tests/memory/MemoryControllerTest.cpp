// The memory controller against a simulated amplifier on a pseudo-terminal: the transfer
// operations, the memory window's sequences, and what happens when the amplifier fails.

#include <memory>
#include <optional>
#include <random>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "MemorySupport.h"
#include "link/Clock.h"
#include "tests/programs/TestRecords.h"

namespace talvo::testing {
namespace {

// Wraps only the first `length` bytes of the frame's data, so hex comparisons see exactly what
// went on the wire and not the rest of the data array.
QByteArray Data(const sim::FrameRecord &f)
{
    return QByteArray(reinterpret_cast<const char *>(f.frame.data.data()), f.frame.length);
}

// A refresh reads block 1 of all 20 slots. With only slot 3 holding a program, only row 3 may get
// the "[√]" mark and a name.
TEST(MemoryController, RefreshShowsSlot3AloneWithItsStoredName)
{
    ScopedSpeed speed(MemorySpeed());
    SimLine line({AmplifierWith({{3, NamedProgram("Hall", 3)}})}, PatientBus());
    MemoryRig rig(line.devicePath());
    // A row shown earlier must not keep its mark.
    rig.memory.SelectRow(1);

    const MemoryOutcome outcome = rig.memory.Refresh();
    rig.drain();
    line.stop();

    EXPECT_TRUE(outcome.ok) << outcome.message.toStdString();
    // Row 3's name is the stored 10-byte name with its padding ("Hall" plus six spaces). Every
    // other row shows its bare number and no name, which also shows that the earlier selection of
    // row 1 left no mark.
    for (int i = 1; i <= 20; ++i) {
        const SlotRow &row = rig.memory.row(i);
        if (i == 3) {
            EXPECT_EQ(row.program, QStringLiteral("3[√]"));
            EXPECT_EQ(row.name, QStringLiteral("Hall      "));
        } else {
            EXPECT_EQ(row.program, QString::number(i));
            EXPECT_TRUE(row.name.isEmpty()) << i;
        }
    }
    // One block-1 request per slot, in order.
    const auto requests = FramesWith(line.frames(), 231);
    // Command 231 is the block-1 request. Exactly 20 go out, and data[0] of the i-th one is slot
    // i+1, so each slot is read once, from 1 up to 20.
    ASSERT_EQ(requests.size(), 20u);
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(requests[i].frame.data[0], i + 1);
    // After a clean refresh the progress bar is back at 0 and nothing was told to the operator.
    EXPECT_EQ(rig.progress.back(), 0);
    EXPECT_TRUE(rig.told.empty());
}

// A row read from another amplifier than the rows beside it clears them first: the grid never
// mixes two amplifiers' slots.
TEST(MemoryController, ARowFromAnotherAmplifierClearsTheRowsOfTheOneBefore)
{
    ScopedSpeed speed(MemorySpeed());
    // The second amplifier answers to ID 2 and holds a program only in slot 5, so its row cannot
    // be mistaken for row 3 of the first amplifier.
    sim::AmplifierConfig second = AmplifierWith({{5, NamedProgram("Stage", 5)}});
    second.id = 2;
    SimLine line({AmplifierWith({{3, NamedProgram("Hall", 3)}}), second}, PatientBus());
    MemoryRig rig(line.devicePath());
    // This read happens before the signal is connected, so the counter sees only what the switch
    // to ID 2 causes.
    rig.memory.RefreshSlot(3);
    ASSERT_EQ(rig.memory.row(3).program, QStringLiteral("3[√]"));
    int forgotten = 0;
    QObject::connect(&rig.memory, &MemoryController::amplifierForgotten, [&forgotten] { ++forgotten; });

    // Changing the address of the outgoing frame is what sends the next request to the second
    // amplifier.
    rig.state.link.outFrame.address = 2;
    rig.memory.RefreshSlot(5);
    rig.drain();
    line.stop();

    // Exactly one amplifierForgotten is expected for the switch. Row 3 loses its mark, its name
    // and its in-use state, and row 5 shows the second amplifier's program.
    EXPECT_EQ(forgotten, 1);
    EXPECT_EQ(rig.memory.row(3).program, QStringLiteral("3"));
    EXPECT_TRUE(rig.memory.row(3).name.isEmpty());
    EXPECT_FALSE(rig.memory.slotState(3).inUse);
    EXPECT_EQ(rig.memory.row(5).program, QStringLiteral("5[√]"));
}

TEST(MemoryController, RefreshStopsAfterTheSlotItIsAtWhenTheWindowCloses)
{
    ScopedSpeed speed(MemorySpeed());
    SimLine line({AmplifierWith({})}, PatientBus());
    MemoryRig rig(line.devicePath());
    // rowSelected fires as each slot's read begins. Closing from inside it at slot 4 still lets
    // slot 4's request go out, so there are four requests and none for slot 5.
    QObject::connect(&rig.memory, &MemoryController::rowSelected, [&rig](int slot) {
        if (slot == 4)
            rig.memory.Close();  // "OK" pressed while slot 4 is read
    });

    rig.memory.Refresh();
    rig.drain();
    line.stop();

    const auto requests = FramesWith(line.frames(), 231);
    // The ASSERT guards the back() call below against an empty list.
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_EQ(requests.back().frame.data[0], 4);
    // After the stop, the refresh index is left at kRefreshStopped + 1 rather than at a slot
    // number.
    EXPECT_EQ(rig.memory.refreshIndex(), kRefreshStopped + 1);
}

// One sequence at a time: a sequence started while another runs (the window's buttons are
// disabled then, but the event loop runs inside every wait) is refused and sends nothing, and
// the running one goes on to its end with its buttons still off.
TEST(MemoryController, ASequenceStartedWhileAnotherRunsIsRefusedAndSendsNothing)
{
    ScopedSpeed speed(MemorySpeed());
    SimLine line({AmplifierWith({{6, NamedProgram("Six", 6)}})}, PatientBus());
    MemoryRig rig(line.devicePath());
    // Every transferButtonsEnabled call is recorded, so the test can show that the refused
    // sequence never touched the buttons.
    std::vector<bool> buttons;
    QObject::connect(&rig.memory, &MemoryController::transferButtonsEnabled,
                     [&buttons](bool on) { buttons.push_back(on); });
    std::optional<MemoryOutcome> second;
    bool started = false;
    bool busyAfterIt = false;
    // The flag makes DeleteAll be tried only the first time row 3 is selected, that is, inside the
    // refresh's wait while it is busy.
    QObject::connect(&rig.memory, &MemoryController::rowSelected, [&](int slot) {
        if (slot == 3 && !started) {
            started = true;
            // DeleteAll returns its refusal at once. IsBusy is read right after it, while the
            // refresh is still running, and must be true.
            second = rig.memory.DeleteAll();
            busyAfterIt = rig.memory.IsBusy();
        }
    });

    const MemoryOutcome outcome = rig.memory.Refresh();
    rig.drain();
    line.stop();

    ASSERT_TRUE(second.has_value());
    EXPECT_FALSE(second->ok);
    EXPECT_FALSE(second->message.isEmpty());
    EXPECT_TRUE(busyAfterIt);
    // The refused DeleteAll asked no question and sent no delete frame (command 200), so slot 6
    // keeps its program.
    EXPECT_TRUE(rig.asked.empty());
    EXPECT_TRUE(FramesWith(line.frames(), 200).empty());
    EXPECT_TRUE(RecordInUse(line.bus().amplifier(0).slot(6)));
    // The running refresh still completes all 20 block-1 requests and marks row 6.
    EXPECT_TRUE(outcome.ok) << outcome.message.toStdString();
    EXPECT_EQ(FramesWith(line.frames(), 231).size(), 20u);
    EXPECT_EQ(rig.memory.row(6).program, QStringLiteral("6[√]"));
    // There is only the refresh's own off-then-on pair; the refused call added no button change of
    // its own.
    EXPECT_EQ(buttons, (std::vector<bool>{false, true}));
    EXPECT_FALSE(rig.memory.IsBusy());
}

TEST(MemoryController, FileDownOfAMemoryFileWritesUsedRecordsAndDeletesBlankOnes)
{
    ScopedSpeed speed(MemorySpeed());
    // The amplifier holds programs in slots 2 and 5; the file has slot 2 and 6, slot 5 blank.
    SimLine line({AmplifierWith({{2, NamedProgram("Old2", 2)}, {5, NamedProgram("Old5", 5)}})}, PatientBus());
    MemoryRig rig(line.devicePath());
    // Only index 1 (slot 2) and index 5 (slot 6) are filled. The other 18 records stay blank,
    // which a restore turns into deletes on the amplifier.
    MemoryImage image = BlankMemoryImage();
    // The 255 sits in the record's slot byte (byte 12). The headers checked below must carry the
    // target slot instead.
    image[1] = NamedProgram("New2", 255, -7.0);
    image[5] = NamedProgram("New6", 255, -8.0);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("show.DMP"));
    ASSERT_TRUE(WriteMemoryFile(path, image).ok());
    // A row is selected first so the test can show that the row refreshed at the end is the last
    // one written, not the one selected.
    rig.memory.SelectRow(5);

    const MemoryOutcome outcome = rig.memory.FileDown(path);
    rig.drain();
    line.stop();
    EXPECT_TRUE(outcome.ok) << outcome.message.toStdString();
    // The refresh after the transfer is of the row current at its end: the last one written.
    EXPECT_EQ(rig.memory.currentRow(), 20);
    EXPECT_EQ(FramesWith(line.frames(), 231).back().frame.data[0], 20);
    // Exactly one status line, naming the 20 slots and the file path.
    EXPECT_EQ(rig.statuses, std::vector<QString>{QStringLiteral("Restored 20 slots from ") + path});

    const sim::Amplifier &amp = line.bus().amplifier(0);
    // Each written slot keeps the file's record except header bytes 12 to 15. Byte 12 becomes the
    // slot number and bytes 13, 14 and 15 become 1.
    for (int slot : {2, 6}) {
        RecordImage expected = image[slot - 1];
        expected[12] = static_cast<std::uint8_t>(slot);  // the header's slot number and tail
        expected[13] = expected[14] = expected[15] = 1;
        // The bytes are compared as hex so a mismatch prints readable bytes.
        EXPECT_EQ(Bytes(amp.slot(slot)).toHex(), Bytes(expected).toHex()) << slot;
    }
    EXPECT_FALSE(RecordInUse(amp.slot(5)));
    // Headers carry their own slot numbers; slot 5 (blank in the file) is deleted twice.
    const auto headers = FramesWith(line.frames(), 221);
    ASSERT_EQ(headers.size(), 2u);
    EXPECT_EQ(headers[0].frame.data[12], 2);
    EXPECT_EQ(headers[1].frame.data[12], 6);
    // This counts every delete frame (command 200) whose data[0] is slot 5; the expected count is
    // exactly two.
    int deletes5 = 0;
    for (const auto &f : FramesWith(line.frames(), 200))
        deletes5 += f.frame.data[0] == 5 ? 1 : 0;
    EXPECT_EQ(deletes5, 2);
    // The grid ends by showing the written name in row 2 and an empty row 5.
    EXPECT_EQ(rig.memory.row(2).program, QStringLiteral("2[√]"));
    EXPECT_EQ(rig.memory.row(2).name, QStringLiteral("New2      "));
    EXPECT_EQ(rig.memory.row(5).program, QStringLiteral("5"));
}

// The blocks a program write sends: 12000 Hz goes out as 12100 Hz, and with "Mute" the gains
// of blocks 4 and 7 as -62.00 dB; every other byte is the record's, which stays unchanged.
struct WriteCase {
    // Used only as the suffix of the instance's test name.
    const char *name;
    // Chooses whether the name dialog's mute option is ticked for the write.
    bool mute;
};

class ProgramWrite : public ::testing::TestWithParam<WriteCase> {};

// A frequency is two big-endian bytes at the start of an 8-byte band. 0x2F, 0x44 gives 47 × 256 +
// 68 = 12100, the value 12000 Hz is sent as.
TEST_P(ProgramWrite, SendsTheRecordsBlocksWithSubstitutions)
{
    ScopedSpeed speed(MemorySpeed());
    SimLine line({AmplifierWith({})}, PatientBus());
    MemoryRig rig(line.devicePath());
    Program p = DecodeProgram(NamedProgram("Band", 255));
    // Left band 2 occupies record bytes 24 to 31, which are bytes 8 to 15 of block 2, so its
    // frequency lands at block 2's bytes 8 and 9.
    p.left.peq[1].freq = 12000.0;   // block 2, band 2
    // Right band 3 starts at record byte 80, which is the start of block 6, so its frequency is
    // block 6's bytes 0 and 1.
    p.right.peq[2].freq = 12000.0;  // block 6, band 3
    const RecordImage record = EncodeProgram(p);
    rig.state.gatherBuffer = record;
    rig.memory.nameDialog().name = QStringLiteral("Band");
    // 1 ticks "Mute" in the name dialog; 0 keeps the program's own volume.
    rig.memory.nameDialog().muteOption = GetParam().mute ? 1 : 0;

    const MemoryOutcome outcome = rig.memory.WriteProgramRecord(record, 6);
    rig.drain();
    line.stop();
    EXPECT_TRUE(outcome.ok) << outcome.message.toStdString();

    const auto &frames = line.frames();
    // Command 220 + k carries write block k. Each of blocks 2 to 7 must go out exactly once.
    for (int k = 2; k <= 7; ++k) {
        const auto blocks = FramesWith(frames, 220 + k);
        ASSERT_EQ(blocks.size(), 1u) << k;
        // The expected bytes start as the record's own block k; only the substitutions below may
        // differ.
        RecordBlockBytes expected = RecordBlock(record, k);
        if (k == 2) {
            expected[8] = 0x2F;
            expected[9] = 0x44;
        }
        if (k == 6) {
            expected[0] = 0x2F;
            expected[1] = 0x44;
        }
        // With Mute, the first three bytes of blocks 4 and 7 are replaced: 62 and 0 for -62.00 dB,
        // then 0x55.
        if (GetParam().mute && (k == 4 || k == 7)) {
            expected[0] = 62;
            expected[1] = 0;
            expected[2] = 0x55;
        }
        EXPECT_EQ(Data(blocks[0]).toHex(' '),
                  QByteArray(reinterpret_cast<const char *>(expected.data()), 16).toHex(' '))
            << "block " << k;
    }
    // The record kept in the memory image still says 12000 Hz and its own gains.
    const RecordImage &kept = rig.memory.memoryImage()[0];
    EXPECT_TRUE(std::equal(kept.begin() + 16, kept.end(), record.begin() + 16));
    EXPECT_EQ(rig.memory.row(6).program, QStringLiteral("6[√]"));
}

// The third argument names each instance after its case, "OwnVolume" or "Muted".
INSTANTIATE_TEST_SUITE_P(MemoryController, ProgramWrite,
                         ::testing::Values(WriteCase{"OwnVolume", false}, WriteCase{"Muted", true}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(MemoryController, UploadOfTheRunningSlotRecallsWithoutAQuestion)
{
    ScopedSpeed speed(MemorySpeed());
    const RecordImage program = NamedProgram("Live", 2, -12.0);
    // The trailing 2, like rig.state.currentProgram below, makes slot 2 the running program, so
    // this upload is of the running slot.
    SimLine line({AmplifierWith({{2, program}}, 2)}, PatientBus());
    MemoryRig rig(line.devicePath());
    rig.state.currentProgram = 2;
    // With answerYes false, any question would end the upload as cancelled. An ok outcome
    // therefore proves that none was asked.
    rig.answerYes = false;  // a question would refuse

    const MemoryOutcome outcome = rig.memory.Upload(2);
    rig.drain();
    line.stop();

    EXPECT_TRUE(outcome.ok) << outcome.message.toStdString();
    EXPECT_TRUE(rig.asked.empty());
    // The slot's record arrives in the program buffer byte for byte.
    EXPECT_EQ(rig.state.programBuffer, program);
    // Both gain editors muted at -60.0 dB after applying.
    for (const InputGainState &g : rig.state.inputGains) {
        EXPECT_EQ(g.muted, kYes);
        EXPECT_EQ(g.position, -600);
    }
    EXPECT_EQ(rig.state.currentProgram, 2);
    // The window is asked to close exactly once after the upload is applied.
    EXPECT_EQ(rig.closeRequests, 1);
    // Select, reload, connect twice, status.
    std::vector<QByteArray> link;
    // The data of each 220 frame in order: the select frame with slot 2 as its second byte, then
    // reload, then two connects. The status frame (238) follows with 100.
    for (const auto &f : FramesWith(line.frames(), 220))
        link.push_back(Data(f).toHex());
    EXPECT_EQ(link, (std::vector<QByteArray>{"8c02", "58", "64", "64"}));
    EXPECT_EQ(FramesWith(line.frames(), 238).front().frame.data[0], 100);
}

// Uploading slot 4 while slot 2 runs asks first. No cancels before any 220 frame is sent and
// without asking the window to close.
TEST(MemoryController, UploadOfAnotherSlotAsksAndNoRecallsNothing)
{
    ScopedSpeed speed(MemorySpeed());
    SimLine line({AmplifierWith({{2, NamedProgram("Live", 2)}, {4, NamedProgram("Other", 4)}}, 2)}, PatientBus());
    MemoryRig rig(line.devicePath());
    rig.state.currentProgram = 2;
    rig.answerYes = false;

    const MemoryOutcome outcome = rig.memory.Upload(4);
    rig.drain();
    line.stop();

    EXPECT_TRUE(outcome.cancelled);
    // A recorded question is its title and text joined by " | ".
    EXPECT_EQ(rig.asked, (std::vector<QString>{QStringLiteral("Upload | Do you Refresh Amplifier and interface?")}));
    EXPECT_TRUE(FramesWith(line.frames(), 220).empty());
    EXPECT_EQ(rig.closeRequests, 0);
}

// SaveSlot reads slot 7 and writes it as a program file. A base name with no extension gets ".VKP"
// appended.
TEST(MemoryController, SavedSlot7CarriesItsSlotNumberAndStoredName)
{
    ScopedSpeed speed(MemorySpeed());
    const RecordImage program = NamedProgram("Stage 7", 7);
    SimLine line({AmplifierWith({{7, program}})}, PatientBus());
    MemoryRig rig(line.devicePath());
    QTemporaryDir dir;
    const QString base = dir.filePath(QStringLiteral("stage"));  // no extension: .VKP added

    const MemoryOutcome outcome = rig.memory.SaveSlot(7, base);
    rig.drain();
    line.stop();

    ASSERT_TRUE(outcome.ok) << outcome.message.toStdString();
    const QByteArray saved = ReadRaw(base + QStringLiteral(".VKP"));
    // The file is kRecordSize bytes. The first 10 are the space-padded name, byte 12 is the slot
    // number, and the whole file equals the stored record.
    ASSERT_EQ(saved.size(), kRecordSize);
    EXPECT_EQ(saved.left(10), QByteArray("Stage 7   "));
    EXPECT_EQ(static_cast<std::uint8_t>(saved[12]), 7);
    EXPECT_EQ(saved, Bytes(program));
}

// A blank slot is reported to the operator, and no file is created at all.
TEST(MemoryController, SaveOfABlankSlotSaysSoAndWritesNothing)
{
    ScopedSpeed speed(MemorySpeed());
    SimLine line({AmplifierWith({})}, PatientBus());
    MemoryRig rig(line.devicePath());
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("x.VKP"));

    EXPECT_FALSE(rig.memory.SaveSlot(3, path).ok);
    rig.drain();
    line.stop();
    EXPECT_EQ(rig.told, (std::vector<QString>{QStringLiteral("Save file... | This Program is blank.")}));
    EXPECT_FALSE(QFile::exists(path));
}

TEST(MemoryController, SaveOfOneSlotKeepsTheOldFileWhenTheReadFails)
{
    ScopedSpeed speed(MemorySpeed());
    SimLine line({AmplifierWith({{7, NamedProgram("Stage 7", 7)}})}, PatientBus());
    // Block 5 of slot 7 never comes, even when asked for again.
    SilenceWhere(line, [](const CommandFrame &f, std::size_t) { return f.command == 235; });
    MemoryRig rig(line.devicePath());
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("keep.VKP"));
    const QByteArray old = Bytes(NamedProgram("Previous", 255));
    // The file already holds another program, so the test can tell whether the failed save
    // overwrote it.
    ASSERT_TRUE(WriteRaw(path, old));

    const MemoryOutcome outcome = rig.memory.SaveSlot(7, path);
    rig.drain();
    line.stop();

    // The failed save leaves the old bytes in place and tells the operator once. The block-5
    // request is sent exactly twice: one retry, then the read gives up.
    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(ReadRaw(path), old);
    ASSERT_EQ(rig.told.size(), 1u);
    EXPECT_TRUE(rig.told[0].contains(QStringLiteral("Program 7 did not arrive whole"))) << rig.told[0].toStdString();
    EXPECT_EQ(FramesWith(line.frames(), 235).size(), 2u);
    // Only what came into the temporary file's place: nothing else left in the folder.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("keep.VKP")});
}

// A slot that holds a program but whose read fails: named, and the file written only when the
// operator chooses to keep the rest.
struct MemorySaveCase {
    // Used only as the suffix of the instance's test name.
    const char *name;
    // The answer to the question whether to write the file without the slots that failed.
    bool saveRest;
};

class MemorySave : public ::testing::TestWithParam<MemorySaveCase> {};

TEST_P(MemorySave, NamesTheSlotsThatDidNotArrive)
{
    ScopedSpeed speed(MemorySpeed());
    const RecordImage one = NamedProgram("One", 1);
    SimLine line({AmplifierWith({{1, one}, {4, NamedProgram("Four", 4)}})}, PatientBus());
    // Only slot 4's block-5 request goes unanswered (data[0] is the slot number), so slot 1 reads
    // whole and slot 4 fails.
    SilenceWhere(line, [](const CommandFrame &f, std::size_t) { return f.command == 235 && f.data[0] == 4; });
    MemoryRig rig(line.devicePath());
    rig.answerYes = GetParam().saveRest;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("bus.DMP"));

    const MemoryOutcome outcome = rig.memory.SaveMemory(path);
    rig.drain();
    line.stop();

    // failedSlots lists slot 4 whichever answer is given, and exactly one question names it.
    EXPECT_EQ(outcome.failedSlots, std::vector<int>{4});
    ASSERT_EQ(rig.asked.size(), 1u);
    EXPECT_TRUE(rig.asked[0].contains(QStringLiteral("slot 4"))) << rig.asked[0].toStdString();
    if (GetParam().saveRest) {
        EXPECT_TRUE(outcome.ok) << outcome.message.toStdString();
        EXPECT_EQ(rig.statuses, std::vector<QString>{QStringLiteral("Saved 20 slots to %1; slot 4 did not arrive "
                                                                    "(blank in the file)")
                                                         .arg(path)});
        // With Yes, the file holds slot 1's record byte for byte and slot 4 as a blank record.
        MemoryImage saved;
        ASSERT_TRUE(ReadMemoryFile(path, saved).ok());
        EXPECT_EQ(saved[0], one);
        EXPECT_FALSE(RecordInUse(saved[3]));
    } else {
        // With No, no file is created, the operator is told once about slot 4, and the single
        // status line begins "Backup failed: ".
        EXPECT_FALSE(outcome.ok);
        EXPECT_FALSE(QFile::exists(path));
        ASSERT_EQ(rig.told.size(), 1u);
        EXPECT_TRUE(rig.told[0].contains(QStringLiteral("slot 4"))) << rig.told[0].toStdString();
        ASSERT_EQ(rig.statuses.size(), 1u);
        EXPECT_TRUE(rig.statuses[0].startsWith(QStringLiteral("Backup failed: "))) << rig.statuses[0].toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(MemoryController, MemorySave,
                         ::testing::Values(MemorySaveCase{"SaveTheRest", true}, MemorySaveCase{"WriteNothing", false}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(MemoryController, AWriteBlockWithoutAnyReplyNamesTheSlot)
{
    ScopedSpeed speed(MemorySpeed());
    SimLine line({AmplifierWith({})}, PatientBus());
    // Command 225 is write block 5; it never gets an answer for slot 9.
    SilenceWhere(line, [](const CommandFrame &f, std::size_t) { return f.command == 225; });
    MemoryRig rig(line.devicePath());
    rig.memory.nameDialog().name = QStringLiteral("Lost");

    const MemoryOutcome outcome = rig.memory.WriteProgramRecord(NamedProgram("Lost", 255), 9);
    rig.drain();
    line.stop();

    // The write fails, and slot 9 is listed among the failed slots.
    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(outcome.failedSlots, std::vector<int>{9});
    ASSERT_EQ(rig.told.size(), 1u);
    EXPECT_TRUE(rig.told[0].contains(QStringLiteral("slot 9 may not have been stored"))) << rig.told[0].toStdString();
    // The wire sequence stays: block 5 sent twice, then blocks 6 and 7.
    std::vector<int> writes;
    // Collects the write commands 221 to 227 in order. Block 5 goes out twice, and the write still
    // continues with blocks 6 and 7 instead of stopping there.
    for (const auto &f : line.frames())
        if (f.frame.command >= 221 && f.frame.command <= 227)
            writes.push_back(f.frame.command);
    EXPECT_EQ(writes, (std::vector<int>{221, 222, 223, 224, 225, 225, 226, 227}));
}

TEST(MemoryController, APortLostDuringABackupEndsItAtOnceWithoutAFile)
{
    ScopedSpeed speed(MemorySpeed());
    SimLine line({AmplifierWith({{1, NamedProgram("One", 1)}, {2, NamedProgram("Two", 2)}})}, PatientBus());
    // Gone in the middle of the first block request of slot 1's read (each request is 13 bytes).
    line.hangUpAfterReceiving(13 + 6);
    MemoryRig rig(line.devicePath());
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("bus.DMP"));
    // 2240 bytes of 0x11 already sit at the path. After the failure they must be unchanged, with
    // no other file beside them.
    const QByteArray old(2240, '\x11');
    ASSERT_TRUE(WriteRaw(path, old));

    // Only SaveMemory is timed. The 3000 ms limit shows that a lost port ends the backup at once
    // rather than after the slots' timeouts.
    const double start = Clock::nowMs();
    const MemoryOutcome outcome = rig.memory.SaveMemory(path);
    const double tookMs = Clock::nowMs() - start;

    EXPECT_FALSE(outcome.ok);
    ASSERT_EQ(rig.told.size(), 1u);
    EXPECT_TRUE(rig.told[0].contains(QStringLiteral("port was lost"))) << rig.told[0].toStdString();
    EXPECT_EQ(ReadRaw(path), old);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("bus.DMP")});
    // Ended within seconds, not after twenty slots of waiting.
    EXPECT_LT(tookMs, 3000);
    // The controller is no longer busy, so another sequence may start.
    EXPECT_FALSE(rig.memory.IsBusy());
    // The status names slot 1 as the stopping point and says the file was not written.
    EXPECT_EQ(rig.statuses, std::vector<QString>{
                                QStringLiteral("Backup stopped at slot 1: port lost; %1 was not written").arg(path)});
}

// A restore cut short by a lost port says on the status bar where it stopped and what it wrote.
TEST(MemoryController, ARestoreStoppedByALostPortSaysWhereOnTheStatusBar)
{
    ScopedSpeed speed(MemorySpeed());
    SimLine line({AmplifierWith({})}, PatientBus());
    // Gone as the header of slot 3 arrives; slots 1 and 2 (blank in the file) were deleted.
    line.hangUpAtFrame([](const sim::FrameRecord &f) { return f.frame.command == 221 && f.frame.data[12] == 3; });
    MemoryRig rig(line.devicePath());
    // Only slots 3 and 4 hold programs in the file.
    MemoryImage image = BlankMemoryImage();
    image[2] = NamedProgram("Three", 255);
    image[3] = NamedProgram("Four", 255);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("show.DMP"));
    ASSERT_TRUE(WriteMemoryFile(path, image).ok());

    const MemoryOutcome outcome = rig.memory.FileDown(path);
    line.stop();

    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(rig.statuses,
              std::vector<QString>{QStringLiteral("Restore stopped at slot 3: port lost; slots 1\u20132 written; "
                                                  "slot 3 part-written (its header sent, blocks 2\u20137 not); "
                                                  "slots 4\u201320 untouched")});
    // Slot 3's header may or may not be recorded before the line drops, so at most one header is
    // expected.
    EXPECT_TRUE(FramesWith(line.frames(), 221).size() <= 1u);
}

// Cut short among the blocks of a slot: the status bar names the blocks that went out.
TEST(MemoryController, ARestoreStoppedAmongTheBlocksOfASlotNamesThem)
{
    ScopedSpeed speed(MemorySpeed());
    SimLine line({AmplifierWith({})}, PatientBus());
    // Gone as block 4 of slot 4 arrives.
    auto slot4 = std::make_shared<bool>(false);
    line.hangUpAtFrame([slot4](const sim::FrameRecord &f) {
        if (f.frame.command == 221)
            *slot4 = f.frame.data[12] == 4;
        // The line hangs up at the first write of block 4 after slot 4's header. Slot 3's block 4
        // passes because the flag is false then.
        return *slot4 && f.frame.command == 224;
    });
    MemoryRig rig(line.devicePath());
    MemoryImage image = BlankMemoryImage();
    image[2] = NamedProgram("Three", 255);
    image[3] = NamedProgram("Four", 255);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("show.DMP"));
    ASSERT_TRUE(WriteMemoryFile(path, image).ok());

    const MemoryOutcome outcome = rig.memory.FileDown(path);
    line.stop();

    EXPECT_FALSE(outcome.ok);
    // Slot 4's header and blocks 2 to 4 went out; blocks 5 to 7 did not.
    EXPECT_EQ(rig.statuses, std::vector<QString>{
                                QStringLiteral("Restore stopped at slot 4: port lost; slots 1\u20133 written; "
                                               "slot 4 part-written (header and blocks 2\u20134 sent, 5\u20137 not); "
                                               "slots 5\u201320 untouched")});
    // The grid shows what is known of each slot: slot 3 as read back, slot 4 still marked as
    // being written, the untouched ones as they were.
    EXPECT_EQ(rig.memory.row(3).program, QStringLiteral("3[\u221a]"));
    EXPECT_EQ(rig.memory.row(3).name, QStringLiteral("Three     "));
    EXPECT_EQ(rig.memory.row(4).program, QStringLiteral("4[\u25bd]"));
    EXPECT_EQ(rig.memory.row(4).name, QStringLiteral("Four      "));
    EXPECT_EQ(rig.memory.row(5).program, QStringLiteral("5"));
}

// File Down of a program file cut short among its blocks names the blocks that went out.
TEST(MemoryController, AProgramFileDownStoppedAmongItsBlocksNamesThem)
{
    ScopedSpeed speed(MemorySpeed());
    SimLine line({AmplifierWith({})}, PatientBus());
    // The line hangs up at the first write of block 4 in this single program write.
    line.hangUpAtFrame([](const sim::FrameRecord &f) { return f.frame.command == 224; });
    MemoryRig rig(line.devicePath());
    QTemporaryDir dir;
    const QString vkp = dir.filePath(QStringLiteral("Prog.VKP"));
    ASSERT_TRUE(WriteRecordFile(vkp, NamedProgram("Prog", 255)).ok());
    // The program goes into the selected slot, 6, which the status line must name.
    rig.memory.SelectRow(6);

    const MemoryOutcome outcome = rig.memory.FileDown(vkp);
    line.stop();

    EXPECT_FALSE(outcome.ok);
    ASSERT_FALSE(rig.statuses.empty());
    EXPECT_EQ(rig.statuses.back(),
              QStringLiteral("File Down stopped: port lost; slot 6 part-written (header and blocks "
                             "2\u20134 sent, 5\u20137 not)"));
}

TEST(MemoryController, AnAmplifierThatFallsSilentEndsARefreshWithinSeconds)
{
    ScopedSpeed speed(MemorySpeed());
    SimLine line({AmplifierWith({})}, PatientBus());
    // From the sixth frame on nothing answers (the cable pulled, the port still open).
    SilenceWhere(line, [](const CommandFrame &, std::size_t index) { return index >= 5; });
    MemoryRig rig(line.devicePath());

    const MemoryOutcome outcome = rig.memory.Refresh();
    rig.drain();
    line.stop();

    EXPECT_FALSE(outcome.ok);
    // The five answered requests are slots 1 to 5. Slots 6, 7 and 8 are each asked twice, 5 + 3 ×
    // 2 = 11 requests, after which the refresh gives up and tells the operator once.
    ASSERT_EQ(rig.told.size(), 1u);
    EXPECT_TRUE(rig.told[0].contains(QStringLiteral("stopped answering"))) << rig.told[0].toStdString();
    // Three silent slots, each asked twice, and no more.
    EXPECT_EQ(FramesWith(line.frames(), 231).size(), 5u + 3 * 2);
}

TEST(MemoryController, OfferWhileProgram21RunsSendsOnlyTheMode)
{
    ScopedSpeed speed(MemorySpeed());
    sim::AmplifierConfig config = AmplifierWith({});
    // The simulator runs program 21, which the told text says cannot be refreshed.
    config.faults.program21 = true;
    SimLine line({config}, PatientBus());
    MemoryRig rig(line.devicePath());
    Program p = DecodeProgram(DefaultProgram());
    // Mode 2 in the program buffer is the only thing that should reach the amplifier.
    p.mode = 2;
    rig.state.programBuffer = EncodeProgram(p);

    rig.memory.OfferCurrentDownload();
    rig.drain();
    line.stop();

    std::vector<int> commands;
    for (const auto &f : line.frames())
        commands.push_back(f.frame.command);
    // Exactly two frames: the status request (239), then the mode frame (195) with mode 2 as
    // data[0]. No header, no block, no question.
    EXPECT_EQ(commands, (std::vector<int>{239, 195}));
    EXPECT_EQ(FramesWith(line.frames(), 195).front().frame.data[0], 2);
    EXPECT_EQ(rig.told,
              (std::vector<QString>{QStringLiteral("DOWNLOAD PROGRAM | NO.21 PROGRAM Can not be Refresh... ")}));
    EXPECT_TRUE(rig.asked.empty());
}

// A program whose mode byte is above 2 shows Stereo; the amplifier is given Stereo too, in the
// header frame and in the mode frame alike, never the raw byte.
TEST(MemoryController, AModeByteAbove2GoesOutAsStereo)
{
    ScopedSpeed speed(MemorySpeed());
    Program p = DecodeProgram(NamedProgram("Odd", 255, -20.0));
    // Byte 10 of the record is the mode; 60 is above 2.
    p.mode = 60;
    {
        // First case, a normal download into the running slot 3. Both the header's data[10] and
        // the stored mode must read 0, Stereo.
        SimLine line({AmplifierWith({{3, NamedProgram("Three", 3)}}, 3)}, PatientBus());
        MemoryRig rig(line.devicePath());
        rig.typedName = QStringLiteral("Odd");
        rig.state.programBuffer = EncodeProgram(p);
        rig.memory.OfferCurrentDownload();
        rig.drain();
        line.stop();
        const auto headers = FramesWith(line.frames(), 221);
        ASSERT_EQ(headers.size(), 1u);
        EXPECT_EQ(headers[0].frame.data[10], 0);
        EXPECT_EQ(DecodeProgram(line.bus().amplifier(0).slot(3)).mode, 0);
    }
    {
        // Second case, the program-21 fault. Only the mode frame goes out, and it too carries 0.
        sim::AmplifierConfig config = AmplifierWith({});
        config.faults.program21 = true;
        SimLine line({config}, PatientBus());
        MemoryRig rig(line.devicePath());
        rig.state.programBuffer = EncodeProgram(p);
        rig.memory.OfferCurrentDownload();
        rig.drain();
        line.stop();
        const auto modes = FramesWith(line.frames(), 195);
        ASSERT_EQ(modes.size(), 1u);
        EXPECT_EQ(modes[0].frame.data[0], 0);
    }
}

TEST(MemoryController, DownloadIntoTheCurrentProgramStoresItMutedUnderTheName)
{
    ScopedSpeed speed(MemorySpeed());
    // The trailing 3 puts the amplifier on program 3, the program the question names.
    SimLine line({AmplifierWith({{3, NamedProgram("Three", 3)}}, 3)}, PatientBus());
    MemoryRig rig(line.devicePath());
    // The name the name dialog returns; the header must carry it padded to 10 bytes.
    rig.typedName = QStringLiteral("Opened");
    const RecordImage opened = NamedProgram("File", 255, -20.0);
    rig.state.programBuffer = opened;

    rig.memory.OfferCurrentDownload();
    rig.drain();
    line.stop();

    EXPECT_EQ(rig.asked, (std::vector<QString>{QStringLiteral("DOWNLOAD PROGRAM | Do you Refresh NO.3 PROGRAM?")}));
    // For a download into the running program, the dialog opens with Mute ticked and the volume
    // choice disabled.
    ASSERT_EQ(rig.nameDialogs.size(), 1u);
    EXPECT_TRUE(rig.nameDialogs[0].muteTicked);
    EXPECT_FALSE(rig.nameDialogs[0].volumeEnabled);
    const auto headers = FramesWith(line.frames(), 221);
    ASSERT_EQ(headers.size(), 1u);
    EXPECT_EQ(Data(headers[0]).left(10), QByteArray("Opened    "));
    // The header's slot byte is kCurrentProgramSlot rather than 3, yet after the reload the
    // program sits in slot 3.
    EXPECT_EQ(headers[0].frame.data[12], kCurrentProgramSlot);
    // After the reload the amplifier runs it in slot 3, muted at -62 dB.
    const sim::Amplifier &amp = line.bus().amplifier(0);
    const Program stored = DecodeProgram(amp.slot(3));
    EXPECT_EQ(QByteArray(reinterpret_cast<const char *>(stored.name.data()), 10), QByteArray("Opened    "));
    // -62.0 is the muted gain written in place of the record's -20.0.
    EXPECT_DOUBLE_EQ(stored.left.gain, -62.0);
    EXPECT_DOUBLE_EQ(stored.left.delay, 1.25);
    EXPECT_TRUE(rig.told.empty());
}

// The program-name dialog's Cancel after Yes to the download sends nothing: no header, no block.
TEST(MemoryController, CancelInTheNameDialogDownloadsNothing)
{
    ScopedSpeed speed(MemorySpeed());
    SimLine line({AmplifierWith({{3, NamedProgram("Three", 3)}}, 3)}, PatientBus());
    MemoryRig rig(line.devicePath());
    // The name dialog ends with Cancel after Yes has been answered to the download question.
    rig.cancelName = true;
    rig.state.programBuffer = NamedProgram("File", 255, -20.0);

    rig.memory.OfferCurrentDownload();
    rig.drain();
    line.stop();

    EXPECT_EQ(rig.asked, (std::vector<QString>{QStringLiteral("DOWNLOAD PROGRAM | Do you Refresh NO.3 PROGRAM?")}));
    ASSERT_EQ(rig.nameDialogs.size(), 1u);
    // Only status requests (239) reach the wire: no header, block or mode frame.
    for (const auto &f : line.frames())
        EXPECT_TRUE(f.frame.command == 239) << int(f.frame.command);  // the status request only
    // Slot 3 keeps its old record exactly.
    EXPECT_EQ(line.bus().amplifier(0).slot(3), NamedProgram("Three", 3));
}

// Closing the program-name dialog without OK writes nothing.
struct NameCancelCase {
    const char *name;
    // Runs the operation under test on the controller; the program-file path is used by FileDown
    // and ignored by SetupDown.
    std::function<MemoryOutcome(MemoryController &, const QString &vkp)> run;
};

class NameDialogCancelled : public ::testing::TestWithParam<NameCancelCase> {};

TEST_P(NameDialogCancelled, WritesNothing)
{
    ScopedSpeed speed(MemorySpeed());
    SimLine line({AmplifierWith({})}, PatientBus());
    MemoryRig rig(line.devicePath());
    // The name dialog is closed without OK.
    rig.acceptName = false;
    QTemporaryDir dir;
    const QString vkp = dir.filePath(QStringLiteral("Prog.VKP"));
    ASSERT_TRUE(WriteRecordFile(vkp, NamedProgram("Prog", 255)).ok());
    // Row 5 is the target slot, which must stay empty.
    rig.memory.SelectRow(5);

    const MemoryOutcome outcome = GetParam().run(rig.memory, vkp);
    rig.drain();
    line.stop();

    EXPECT_TRUE(outcome.cancelled);
    ASSERT_EQ(rig.nameDialogs.size(), 1u);
    // nameAccepted 0 shows that the dialog ended without OK.
    EXPECT_EQ(rig.nameDialogs[0].nameAccepted, 0);
    // No write command from 221 to 227 is sent; other frames, such as the row's refresh, are
    // allowed.
    for (const auto &f : line.frames())
        EXPECT_TRUE(f.frame.command < 221 || f.frame.command > 227) << int(f.frame.command);
    EXPECT_FALSE(RecordInUse(line.bus().amplifier(0).slot(5)));
}

// Two cases: FileDown of a program file, and SetupDown of the editors' program.
INSTANTIATE_TEST_SUITE_P(
    MemoryController, NameDialogCancelled,
    ::testing::Values(NameCancelCase{"FileDown",
                                     [](MemoryController &m, const QString &vkp) { return m.FileDown(vkp); }},
                      NameCancelCase{"SetupDown", [](MemoryController &m, const QString &) { return m.SetupDown(); }}),
    [](const auto &info) { return std::string(info.param.name); });

// ---- The question before slots are written over.

// The memory file's restore says how many slots it replaces and names the programs the grid
// read that will be lost; No sends nothing at all.
TEST(MemoryController, FileDownOfAMemoryFileAsksNamingTheProgramsLostAndNoSendsNothing)
{
    ScopedSpeed speed(MemorySpeed());
    SimLine line({AmplifierWith({{2, NamedProgram("Hall", 2)}, {5, NamedProgram("Band", 5)}})}, PatientBus());
    MemoryRig rig(line.devicePath());
    MemoryImage image = BlankMemoryImage();
    // The file fills slots 2 and 6, while the amplifier holds programs in slots 2 and 5, so both
    // of those would be lost.
    image[1] = NamedProgram("New2", 255, -7.0);
    image[5] = NamedProgram("New6", 255, -8.0);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("show.DMP"));
    ASSERT_TRUE(WriteMemoryFile(path, image).ok());

    // Before any look at the slots, what they hold is not known, and the question says so.
    rig.answerYes = false;
    // Before any refresh the grid knows nothing. The question counts 2 written and 18 emptied, and
    // warns that all 20 slots are unread.
    MemoryOutcome outcome = rig.memory.FileDown(path);
    EXPECT_TRUE(outcome.cancelled);
    ASSERT_EQ(rig.asked.size(), 1u);
    EXPECT_EQ(rig.asked[0],
              QStringLiteral("File Down | File Down of %1 replaces all 20 slots: 2 programs are written, the "
                             "other 18 slots emptied. Slots 1-20 have not been read since the connect: "
                             "whatever they hold will be lost too. Go on?")
                  .arg(path));

    // A refresh lets the grid learn that slots 2 and 5 hold "Hall" and "Band". The next question
    // names them with their padded names.
    ASSERT_TRUE(rig.memory.Refresh().ok);
    rig.drain();
    rig.asked.clear();
    // The frame count is taken after the refresh, so the test can show that No sends nothing at
    // all.
    const std::size_t framesBefore = line.frames().size();
    outcome = rig.memory.FileDown(path);
    rig.drain();
    EXPECT_TRUE(outcome.cancelled);
    ASSERT_EQ(rig.asked.size(), 1u);
    EXPECT_EQ(rig.asked[0],
              QStringLiteral("File Down | File Down of %1 replaces all 20 slots: 2 programs are written, the "
                             "other 18 slots emptied. The programs stored now in slot 2 \"Hall      \", "
                             "slot 5 \"Band      \" will be lost. Go on?")
                  .arg(path));
    EXPECT_EQ(line.frames().size(), framesBefore);
    // No status line reports a restore.
    EXPECT_TRUE(rig.statuses.empty() || !rig.statuses.back().startsWith(QStringLiteral("Restored")));
    // Yes writes them.
    rig.answerYes = true;
    // With Yes, slot 5 (blank in the file) is emptied and slot 6 is written.
    EXPECT_TRUE(rig.memory.FileDown(path).ok);
    rig.drain();
    line.stop();
    EXPECT_FALSE(RecordInUse(line.bus().amplifier(0).slot(5)));
    EXPECT_TRUE(RecordInUse(line.bus().amplifier(0).slot(6)));
}

// One slot: asked when the grid shows a program there (named) or has not read it; written
// without a question when it is known to be empty.
TEST(MemoryController, FileDownAndSetupDownIntoOneSlotAskWhenAProgramThereWouldBeLost)
{
    ScopedSpeed speed(MemorySpeed());
    SimLine line({AmplifierWith({{4, NamedProgram("Hall", 4)}})}, PatientBus());
    MemoryRig rig(line.devicePath());
    QTemporaryDir dir;
    const QString vkp = dir.filePath(QStringLiteral("Prog.VKP"));
    ASSERT_TRUE(WriteRecordFile(vkp, NamedProgram("Prog", 255)).ok());
    rig.answerYes = false;

    // Slot 4 has not been read yet, so the question says its content is unknown.
    rig.memory.SelectRow(4);
    EXPECT_TRUE(rig.memory.FileDown(vkp).cancelled);
    ASSERT_EQ(rig.asked.size(), 1u);
    EXPECT_EQ(rig.asked[0],
              QStringLiteral("File Down | File Down of %1 replaces the program in slot 4: the slot has not "
                             "been read since the connect, so whatever it holds will be lost. Go on?")
                  .arg(vkp));

    // After a refresh, slot 4's stored name is known and appears in both questions.
    ASSERT_TRUE(rig.memory.Refresh().ok);
    rig.drain();
    const std::size_t framesBefore = line.frames().size();
    rig.asked.clear();
    rig.memory.SelectRow(4);
    EXPECT_TRUE(rig.memory.FileDown(vkp).cancelled);
    // SetupDown asks the same kind of question, and No comes before any name dialog opens.
    EXPECT_TRUE(rig.memory.SetupDown().cancelled);
    rig.drain();
    EXPECT_EQ(
        rig.asked,
        (std::vector<QString>{
            QStringLiteral("File Down | File Down of %1 replaces the program in slot 4: \"Hall      \" stored there "
                           "will be lost. Go on?")
                .arg(vkp),
            QStringLiteral(
                "Setup Down | Setup Down of the editors' program replaces the program in slot 4: \"Hall      \" "
                "stored there will be lost. Go on?")}));
    EXPECT_TRUE(rig.nameDialogs.empty());
    // Neither No sent a frame.
    EXPECT_EQ(line.frames().size(), framesBefore);

    // Slot 7 is known to be empty: nothing stored is lost, nothing is asked.
    rig.asked.clear();
    // Slot 7 was read as empty, so the write goes ahead without a question.
    rig.memory.SelectRow(7);
    EXPECT_TRUE(rig.memory.FileDown(vkp).ok);
    rig.drain();
    line.stop();
    EXPECT_TRUE(rig.asked.empty());
    EXPECT_TRUE(RecordInUse(line.bus().amplifier(0).slot(7)));
    // Slot 4 keeps its program.
    EXPECT_EQ(DecodeProgram(line.bus().amplifier(0).slot(4)).name, ProgramNameBytes(QStringLiteral("Hall")));
}

TEST(MemoryController, FileDownOfAProgramFileTakesTheNameFromTheFileAndTheDialog)
{
    ScopedSpeed speed(MemorySpeed());
    SimLine line({AmplifierWith({})}, PatientBus());
    MemoryRig rig(line.devicePath());
    // Mute is ticked in the name dialog, which is why the stored gain is -62.0.
    rig.tickMute = true;
    QTemporaryDir dir;
    const QString vkp = dir.filePath(QStringLiteral("Prog.VKP"));
    ASSERT_TRUE(WriteRecordFile(vkp, NamedProgram("InFile", 255)).ok());
    rig.memory.SelectRow(8);

    const MemoryOutcome outcome = rig.memory.FileDown(vkp);
    rig.drain();
    line.stop();

    EXPECT_TRUE(outcome.ok) << outcome.message.toStdString();
    ASSERT_EQ(rig.nameDialogs.size(), 1u);
    // The dialog offers the name taken from the file, padded to 10 characters.
    EXPECT_EQ(rig.nameDialogs[0].name, QStringLiteral("InFile    "));
    // For a program file the volume choice is enabled, unlike a download into the running program.
    EXPECT_TRUE(rig.nameDialogs[0].volumeEnabled);
    const Program stored = DecodeProgram(line.bus().amplifier(0).slot(8));
    EXPECT_EQ(QByteArray(reinterpret_cast<const char *>(stored.name.data()), 10), QByteArray("InFile    "));
    EXPECT_DOUBLE_EQ(stored.left.gain, -62.0);
    EXPECT_EQ(rig.memory.row(8).program, QStringLiteral("8[√]"));
    // A single status line names the file and slot 8.
    EXPECT_EQ(rig.statuses, std::vector<QString>{QStringLiteral("Wrote %1 to slot 8").arg(vkp)});
}

TEST(MemoryController, FileDownOfAFileOfTheWrongLengthSendsNothingAndSaysWhy)
{
    SimLine line({AmplifierWith({})}, PatientBus());
    MemoryRig rig(line.devicePath());
    QTemporaryDir dir;
    const QString dmp = dir.filePath(QStringLiteral("short.DMP"));
    // 2239 bytes is one short of a 2240-byte memory file; the refusal must name that length.
    ASSERT_TRUE(WriteRaw(dmp, QByteArray(2239, '\0')));
    // Selecting row 2 sends that row's refresh (231), the only frames expected.
    rig.memory.SelectRow(2);

    const MemoryOutcome outcome = rig.memory.FileDown(dmp);
    rig.drain();
    line.stop();

    EXPECT_FALSE(outcome.ok);
    ASSERT_EQ(rig.told.size(), 1u);
    EXPECT_TRUE(rig.told[0].contains(QStringLiteral("2239"))) << rig.told[0].toStdString();
    for (const auto &f : line.frames())
        EXPECT_EQ(f.frame.command, 231);  // only the row's refresh
}

// A program file no editor made: mode 60, a band at 36 kHz and +110.20 dB with Q 173, a delay
// of 220 ms and a phase byte of 141.
RecordImage GarbageProgram()
{
    RecordImage record = DefaultProgram();
    // Byte 10 is the mode.
    record[10] = 60;
    // Left band 1, at record bytes 16 to 23: 0x8C, 0xA0 big-endian is 36000, the value the refusal
    // names. Bytes 3 and 4 carry 110 and 20, and byte 6 is Q 173.
    const std::uint8_t band[] = {0x8C, 0xA0, 0, 110, 20, 0xAA, 173, 0};
    std::copy(std::begin(band), std::end(band), record.begin() + 16);
    // These are offsets within the left channel, which starts at byte 16: the delay of 220 and the
    // phase byte of 141.
    record[16 + 35] = 220;
    record[16 + 40] = 141;
    return record;
}

// Random bytes the length of a memory file: every slot "in use", none of them a program.
QByteArray RandomMemoryFile()
{
    // A fixed seed gives the same bytes on every run, so a failure repeats. Each byte is the low 8
    // bits of one draw.
    std::mt19937 rng(2240);
    // The file has kMemoryFileSize bytes, so it passes the length check and its refusal comes from
    // the record check.
    QByteArray bytes(kMemoryFileSize, '\0');
    for (char &b : bytes)
        b = static_cast<char>(rng() & 0xFF);
    return bytes;
}

// A file whose values no editor produces is refused naming the file and the field: nothing of
// it is written (only the row's refresh goes out), and the amplifier's slots stay as they were.
TEST(MemoryController, FileDownRefusesAFileWithValuesNoEditorProduces)
{
    // Each entry holds the file name, its bytes, and a text the refusal must contain.
    const struct {
        const char *name;
        QByteArray bytes;
        const char *mentions;
    } files[] = {
        {"Garbage.VKP", Bytes(GarbageProgram()), "left.peq[0].freq: 36000 is out of range"},
        {"Random.DMP", RandomMemoryFile(), "slot 1, left."},
    };
    for (const auto &file : files) {
        // Adds the file name to every failure reported in this pass of the loop.
        SCOPED_TRACE(file.name);
        ScopedSpeed speed(MemorySpeed());
        // A fresh line and rig per file, so one file's frames are never counted for the other.
        SimLine line({AmplifierWith({{4, NamedProgram("Kept", 4)}})}, PatientBus());
        MemoryRig rig(line.devicePath());
        QTemporaryDir dir;
        const QString path = dir.filePath(QString::fromLatin1(file.name));
        ASSERT_TRUE(WriteRaw(path, file.bytes));
        rig.memory.SelectRow(4);

        const MemoryOutcome outcome = rig.memory.FileDown(path);
        rig.drain();
        line.stop();

        EXPECT_FALSE(outcome.ok);
        EXPECT_TRUE(rig.nameDialogs.empty());
        ASSERT_EQ(rig.told.size(), 1u);
        // The refusal names the path followed by " is refused: " and then the field.
        EXPECT_TRUE(rig.told[0].contains(path + QStringLiteral(" is refused: "))) << rig.told[0].toStdString();
        EXPECT_TRUE(rig.told[0].contains(QString::fromLatin1(file.mentions))) << rig.told[0].toStdString();
        for (const auto &f : line.frames())
            EXPECT_EQ(f.frame.command, 231);  // only the row's refresh
        const sim::Amplifier &amp = line.bus().amplifier(0);
        // Slot 4's program is unchanged, and no other slot is in use.
        EXPECT_EQ(amp.slot(4), NamedProgram("Kept", 4));
        for (int slot = 1; slot <= kMemorySlotCount; ++slot)
            EXPECT_EQ(RecordInUse(amp.slot(slot)), slot == 4) << slot;
    }
}

// The editors' program passes the same check before Setup Down writes it.
TEST(MemoryController, SetupDownRefusesAnEditorsProgramWithAValueNoEditorProduces)
{
    ScopedSpeed speed(MemorySpeed());
    SimLine line({AmplifierWith({})}, PatientBus());
    MemoryRig rig(line.devicePath());
    // The callback fills the gather buffer. Byte 64 + 8 + 6 is byte 6 (Q) of right band 2, which
    // starts at 72, and 173 there fails the check.
    rig.memory.SetGather([&] {
        rig.state.gatherBuffer = NamedProgram("DDDDDDDDDD", 255);
        rig.state.gatherBuffer[64 + 8 + 6] = 173;  // right band 2: Q 173
    });
    rig.memory.SelectRow(12);

    const MemoryOutcome outcome = rig.memory.SetupDown();
    rig.drain();
    line.stop();

    // The write is refused before any name dialog. The operator is told the field and slot 12, no
    // write frame goes out, and slot 12 stays empty.
    EXPECT_FALSE(outcome.ok);
    EXPECT_TRUE(rig.nameDialogs.empty());
    ASSERT_EQ(rig.told.size(), 1u);
    EXPECT_TRUE(rig.told[0].contains(QStringLiteral("right.peq[1].q: 173 is out of range")))
        << rig.told[0].toStdString();
    EXPECT_TRUE(rig.told[0].contains(QStringLiteral("slot 12"))) << rig.told[0].toStdString();
    for (const auto &f : line.frames())
        EXPECT_TRUE(f.frame.command < 221 || f.frame.command > 227) << int(f.frame.command);
    EXPECT_FALSE(RecordInUse(line.bus().amplifier(0).slot(12)));
}

TEST(MemoryController, SetupDownWritesTheGatheredEditorsUnderTheName)
{
    ScopedSpeed speed(MemorySpeed());
    SimLine line({AmplifierWith({})}, PatientBus());
    MemoryRig rig(line.devicePath());
    // The edited gain of -9.5 and mode 2 must reach the slot as they are.
    Program edited = DecodeProgram(NamedProgram("DDDDDDDDDD", 255, -9.5));
    edited.mode = 2;
    // Counts the gather calls; SetupDown must gather exactly once.
    int gathered = 0;
    rig.memory.SetGather([&] {
        ++gathered;
        rig.state.gatherBuffer = EncodeProgram(edited);
    });
    rig.typedName = QStringLiteral("Editors");
    rig.memory.SelectRow(12);
    std::vector<SlotRow> shown;
    // Records each change of row 12 so the order of marks can be checked: ▽ while writing, √ once
    // read back.
    QObject::connect(&rig.memory, &MemoryController::slotRowChanged, [&shown](int slot, const SlotRow &row) {
        if (slot == 12)
            shown.push_back(row);
    });

    const MemoryOutcome outcome = rig.memory.SetupDown();
    rig.drain();
    line.stop();

    EXPECT_TRUE(outcome.ok) << outcome.message.toStdString();
    EXPECT_EQ(gathered, 1);
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.front().program, QStringLiteral("12[▽]"));
    EXPECT_EQ(shown.back().program, QStringLiteral("12[√]"));
    const Program stored = DecodeProgram(line.bus().amplifier(0).slot(12));
    EXPECT_EQ(QByteArray(reinterpret_cast<const char *>(stored.name.data()), 10), QByteArray("Editors   "));
    EXPECT_EQ(stored.mode, 2);
    // The program number is 12, the target slot, not the 255 in the editors' record.
    EXPECT_EQ(stored.programNumber, 12);
    EXPECT_DOUBLE_EQ(stored.left.gain, -9.5);  // "Select Program Volume": the editors' own gain
    // The progress bar after each block: 14 x k.
    std::vector<int> steps;
    // Keeps values 28 to 98, the steps 14 × k for blocks 2 to 7; the reset to 0 falls outside.
    for (int p : rig.progress)
        if (p >= 28 && p <= 98)
            steps.push_back(p);
    EXPECT_EQ(steps, (std::vector<int>{28, 42, 56, 70, 84, 98}));
    EXPECT_EQ(rig.statuses, std::vector<QString>{QStringLiteral("Wrote the editors' program to slot 12")});
}

TEST(MemoryController, DeleteAllEmptiesEverySlot)
{
    ScopedSpeed speed(MemorySpeed());
    SimLine line({AmplifierWith({{1, NamedProgram("One", 1)}, {20, NamedProgram("Last", 20)}})}, PatientBus());
    MemoryRig rig(line.devicePath());

    const MemoryOutcome outcome = rig.memory.DeleteAll();
    rig.drain();
    line.stop();

    EXPECT_TRUE(outcome.ok) << outcome.message.toStdString();
    // DeleteAll asks its question once.
    EXPECT_EQ(rig.asked, (std::vector<QString>{QStringLiteral("Delete program | Delete all program?")}));
    for (int i = 1; i <= 20; ++i) {
        EXPECT_FALSE(RecordInUse(line.bus().amplifier(0).slot(i))) << i;
        EXPECT_EQ(rig.memory.row(i).program, QString::number(i));
    }
    std::vector<int> deleted;
    for (const auto &f : FramesWith(line.frames(), 200))
        deleted.push_back(f.frame.data[0]);
    // At least 20 delete frames, the first for slot 1 and the last for slot 20; repeats may add
    // more.
    ASSERT_GE(deleted.size(), 20u);
    EXPECT_EQ(deleted.front(), 1);
    EXPECT_EQ(deleted.back(), 20);
    // 4.8 x i rounded up before slot i, then back to 0.
    EXPECT_EQ(rig.progress[1], 5);
    EXPECT_EQ(rig.progress.back(), 0);
    EXPECT_NE(std::find(rig.progress.begin(), rig.progress.end(), 96), rig.progress.end());
}

TEST(MemoryController, DeleteAsksAndDeletesTheSlot)
{
    ScopedSpeed speed(MemorySpeed());
    SimLine line({AmplifierWith({{6, NamedProgram("Six", 6)}})}, PatientBus());
    MemoryRig rig(line.devicePath());

    // Delete(6) asks its own question, then leaves slot 6 empty and row 6 unmarked.
    const MemoryOutcome outcome = rig.memory.Delete(6);
    rig.drain();
    line.stop();

    EXPECT_TRUE(outcome.ok) << outcome.message.toStdString();
    EXPECT_EQ(rig.asked, (std::vector<QString>{QStringLiteral("Delete program | Delete this program?")}));
    EXPECT_FALSE(RecordInUse(line.bus().amplifier(0).slot(6)));
    EXPECT_EQ(rig.memory.row(6).program, QStringLiteral("6"));
}

}  // namespace
}  // namespace talvo::testing
