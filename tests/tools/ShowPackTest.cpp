/*
 * Tests for the show and pack commands: show prints a 112-byte program file or a memory file of 20
 * such slots as text or JSON, and pack turns that JSON back into the file's bytes. Each test works
 * in a fresh temporary folder. Some checks call the command functions in this process (Direct);
 * others start the talvoctl binary (Binary), so that exit statuses and the single error line are
 * seen as a user would see them. ShowThenPack chains the two commands for a byte-for-byte round
 * trip. For each refusal the tests check the status, a one-line message naming the bad key or
 * path, and that the output file is left as it was or never created.
 */
#include "Commands.h"

#include <memory>

#include <QCoreApplication>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "tests/support/ToolRun.h"

#include "../programs/TestRecords.h"
#include "memory/MemoryFile.h"
#include "programs/ProgramRecord.h"
#include "tests/support/NonRegularPaths.h"

namespace talvo::cli {
namespace {

using talvo::testing::Bytes;
using talvo::testing::ReadRaw;
using talvo::testing::VariedProgram;
using talvo::testing::WriteRaw;

using CommandRun = talvo::testsupport::ToolRun;
using talvo::testsupport::RunCommand;

// Calls the command function in this process, with no binary to start. Used where only the status,
// the output text or the resulting file matters.
CommandRun Direct(talvo::testsupport::CommandFunction command, const QStringList &args)
{
    return RunCommand(command, args);
}

// Fills three slots and leaves the rest blank: index 0 is shown as "Slot 1" (the varied program),
// index 2 as "Slot 3" and index 19 as "Slot 20". The blank slots between them are shown as empty,
// with the name "PresetFlat".
MemoryImage MixedImage()
{
    MemoryImage image = BlankMemoryImage();
    image[0] = EncodeProgram(VariedProgram());
    image[2] = DefaultProgram();
    image[19] = NewSlotRecord();
    return image;
}

// The exact text for the default program: the format scripts and people read.
const char kDefaultText[] = "Name       \" FLAT DF  \"\n"
                            "Mode       Stereo\n"
                            "In use 1, program number 255, header tail 14 14 14\n"
                            "LEFT (IN A -> OUT 1)\n"
                            "  PEQ 1      30 Hz, +0.00 dB, Q 3.00\n"
                            "  PEQ 2      270 Hz, +0.00 dB, Q 3.00\n"
                            "  PEQ 3      1560 Hz, +0.00 dB, Q 3.00\n"
                            "  High pass  6dB Butterworth, 10 Hz\n"
                            "  Low pass   6dB Butterworth, 20200 Hz\n"
                            "  Gain       muted (-100.00 dB)\n"
                            "  Delay      0.00 ms\n"
                            "  Limiter    off, hold 0 ms, attack 10 dB/s, decay 10 dB/s\n"
                            "  Phase      normal\n"
                            "RIGHT (IN B -> OUT 2)\n"
                            "  PEQ 1      30 Hz, +0.00 dB, Q 3.00\n"
                            "  PEQ 2      270 Hz, +0.00 dB, Q 3.00\n"
                            "  PEQ 3      1560 Hz, +0.00 dB, Q 3.00\n"
                            "  High pass  6dB Butterworth, 10 Hz\n"
                            "  Low pass   6dB Butterworth, 20200 Hz\n"
                            "  Gain       muted (-100.00 dB)\n"
                            "  Delay      0.00 ms\n"
                            "  Limiter    off, hold 0 ms, attack 10 dB/s, decay 10 dB/s\n"
                            "  Phase      normal\n";

// Every test gets its own temporary folder, so file names such as "in.json" and "out.VKP" can be
// reused across tests without clashing.
class ShowPack : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir_.isValid()); }

    QString Path(const QString &name) const { return dir_.filePath(name); }

    // Starts talvoctl as its own process, always with 30000 as the limit argument to RunTalvoctl.
    CommandRun Binary(const QStringList &args) { return talvo::testsupport::RunTalvoctl(args, 30000); }

    // show --json FILE > FILE.json; pack FILE.json OUT; the bytes of OUT.
    QByteArray ShowThenPack(const QString &file)
    {
        const CommandRun shown = Binary({"show", "--json", file});
        EXPECT_EQ(shown.status, kExitOk) << shown.err.toStdString();
        // show's stdout becomes the JSON file, so any warning on stderr would go unnoticed unless
        // it is checked here.
        EXPECT_TRUE(shown.err.isEmpty());
        // The JSON and the packed file sit next to the input, e.g. "v.VKP.json" and
        // "v.VKP.packed", so the four files in one round-trip test do not overwrite each other.
        const QString json = file + QStringLiteral(".json");
        EXPECT_TRUE(WriteRaw(json, shown.out.toUtf8()));
        const QString out = file + QStringLiteral(".packed");
        const CommandRun packed = Binary({"pack", json, out});
        EXPECT_EQ(packed.status, kExitOk) << packed.err.toStdString();
        return ReadRaw(out);
    }

    QTemporaryDir dir_;
};

TEST_F(ShowPack, ShowsTheDefaultProgramAsText)
{
    // A single program record is 112 bytes, the length show takes as a program file.
    ASSERT_TRUE(WriteRaw(Path("d.VKP"), Bytes(DefaultProgram())));
    const CommandRun r = Binary({"show", Path("d.VKP")});
    EXPECT_EQ(r.status, kExitOk);
    EXPECT_EQ(r.out.toStdString(), kDefaultText);
    EXPECT_TRUE(r.err.isEmpty());
}

TEST_F(ShowPack, ShowsEveryStageOfAVariedProgram)
{
    ASSERT_TRUE(WriteRaw(Path("v.VKP"), Bytes(EncodeProgram(VariedProgram()))));
    const CommandRun r = Direct(RunShowCommand, {Path("v.VKP")});
    EXPECT_EQ(r.status, kExitOk);
    // Substrings only: the varied program checks one line per stage. Its lines are not unique
    // across channels, so these lines do not say which channel each one came from.
    const char *lines[] = {
        "Name       \"Caf\u00E9 \u20AC \u0178!?\"\n",
        "Mode       Mono\n",
        "In use 1, program number 7, header tail 01 02 03\n",
        "  PEQ 1      35.1 Hz, +4.50 dB, Q 1.41, FLAT\n",
        "  PEQ 2      1000 Hz, -11.30 dB, Q 0.50\n",
        "  High pass  12dB/0.7, 35.1 Hz\n",
        "  Low pass   24dB Link-Riley, 16000 Hz\n",
        "  Gain       -12.50 dB\n",
        "  Delay      6.99 ms\n",
        "  Limiter    threshold 0 dB, hold 100 ms, attack 1000 dB/s, decay 257 dB/s\n",
        "  Phase      inverted (180)\n",
        "  PEQ 1      20.1 Hz, -11.50 dB, Q 9.99\n",
        "  Low pass   48dB Link-Riley, 20200 Hz\n",
        "  Gain       +6.00 dB\n",
        "  Limiter    threshold -41 dB, hold 1 ms, attack 10 dB/s, decay 1000 dB/s\n",
    };
    for (const char *line : lines)
        EXPECT_TRUE(r.out.contains(QString::fromUtf8(line))) << line << "\n" << r.out.toStdString();
}

// A mode byte above 2 is shown as the mode the program takes it for and sends: Stereo.
TEST_F(ShowPack, ShowsAModeByteAbove2AsStereo)
{
    Program p = DecodeProgram(DefaultProgram());
    // Any byte above 2 is displayed as Stereo, with the raw byte kept in brackets, so the JSON
    // round trip can still restore 60.
    p.mode = 60;
    ASSERT_TRUE(WriteRaw(Path("m60.VKP"), Bytes(EncodeProgram(p))));
    const CommandRun r = Direct(RunShowCommand, {Path("m60.VKP")});
    EXPECT_EQ(r.status, kExitOk);
    EXPECT_TRUE(r.out.contains(QStringLiteral("Mode       Stereo (byte 60)\n"))) << r.out.toStdString();
}

TEST_F(ShowPack, ShowsAMemoryFileSlotBySlot)
{
    ASSERT_TRUE(WriteRaw(Path("m.DMP"), MemoryImageBytes(MixedImage())));
    const CommandRun r = Direct(RunShowCommand, {Path("m.DMP")});
    EXPECT_EQ(r.status, kExitOk);
    // Slot headers start at column 0 and the program lines move in by two spaces, so a channel
    // stage such as "PEQ 1" ends up four spaces deep (see the check below).
    EXPECT_TRUE(r.out.startsWith(QStringLiteral("Slot 1:\n  Name       \"Caf\u00E9")));
    EXPECT_TRUE(r.out.contains(QStringLiteral("Slot 2: empty (name \"PresetFlat\")\n")));
    EXPECT_TRUE(r.out.contains(QStringLiteral("Slot 3:\n  Name       \" FLAT DF  \"\n")));
    EXPECT_TRUE(r.out.contains(QStringLiteral("Slot 20:\n  Name       \"PresetFlat\"\n")));
    EXPECT_TRUE(r.out.contains(QStringLiteral("    PEQ 1      35.1 Hz")));

    // The JSON of a memory file has only the key "slots", with all 20 slots, blank ones included.
    // toInt(-1) makes a missing inUse key fail the check rather than read as 0.
    const CommandRun json = Direct(RunShowCommand, {"--json", Path("m.DMP")});
    const QJsonObject o = QJsonDocument::fromJson(json.out.toUtf8()).object();
    EXPECT_EQ(o.keys(), QStringList{"slots"});
    const QJsonArray slotArray = o["slots"].toArray();
    ASSERT_EQ(slotArray.size(), 20);
    EXPECT_EQ(slotArray.at(1).toObject()["inUse"].toInt(-1), 0);
    EXPECT_EQ(slotArray.at(0).toObject()["programNumber"].toInt(), 7);
}

TEST_F(ShowPack, ShowThenPackGivesBackTheSameBytes)
{
    // The corner record holds byte patterns the decoded values alone would not reproduce. The
    // round trip must carry them through the JSON as well.
    RecordImage corner = EncodeProgram(VariedProgram());
    corner[16 + 16 + 5] = 0x55;  // left band 3: FLAT -0.00 dB
    corner[64 + 32] = corner[64 + 33] = 0;
    corner[64 + 34] = 0x55;  // right gain: -0.00 dB, a sign byte the value does not imply
    const struct {
        const char *name;
        QByteArray bytes;
    } files[] = {
        {"default.VKP", Bytes(DefaultProgram())},
        {"varied.VKP", Bytes(EncodeProgram(VariedProgram()))},
        {"corner.VKP", Bytes(corner)},
        {"memory.DMP", MemoryImageBytes(MixedImage())},
    };
    // Each file goes through show --json and then pack, and must come back identical. The memory
    // file is 20 × 112 = 2240 bytes.
    for (const auto &f : files) {
        ASSERT_TRUE(WriteRaw(Path(f.name), f.bytes));
        EXPECT_EQ(ShowThenPack(Path(f.name)), f.bytes) << f.name;
    }
}

TEST_F(ShowPack, KindFollowsTheLengthNotTheExtension)
{
    // A 112-byte file named .DMP is still read as one program. The length decides the kind, so the
    // output matches the default program's text exactly.
    ASSERT_TRUE(WriteRaw(Path("odd.DMP"), Bytes(DefaultProgram())));
    const CommandRun r = Direct(RunShowCommand, {Path("odd.DMP")});
    EXPECT_EQ(r.status, kExitOk);
    EXPECT_EQ(r.out.toStdString(), kDefaultText);
}

TEST_F(ShowPack, ControlCharactersInTheNameAreEscaped)
{
    RecordImage record = DefaultProgram();
    // Ten bytes: a letter, a NUL, 0x81, ESC, 0x80 and five spaces. The expected line shows that
    // NUL, 0x81 and ESC come out as \x escapes, while 0x80 comes out as the euro sign.
    const char name[] = "A\0\x81\x1B\x80     ";
    std::copy_n(name, kNameSize, record.begin());
    ASSERT_TRUE(WriteRaw(Path("c.VKP"), Bytes(record)));
    const CommandRun r = Direct(RunShowCommand, {Path("c.VKP")});
    EXPECT_TRUE(r.out.startsWith(QStringLiteral("Name       \"A\\x00\\x81\\x1B\u20AC     \"\n")))
        << r.out.toStdString();
}

TEST_F(ShowPack, RefusesOtherLengthsNamingBothLengths)
{
    const QByteArray record = Bytes(DefaultProgram());
    // 111 bytes (one short), 113 bytes (one extra) and an empty file: each must be refused with a
    // message giving its own length and both valid lengths, 112 and 2240.
    for (const QByteArray &content : {record.left(111), record + 'x', QByteArray()}) {
        ASSERT_TRUE(WriteRaw(Path("bad.VKP"), content));
        const CommandRun r = Binary({"show", Path("bad.VKP")});
        EXPECT_EQ(r.status, kExitRefused);
        EXPECT_TRUE(r.out.isEmpty());
        EXPECT_EQ(r.err.count(u'\n'), 1) << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(QStringLiteral(" is %1 bytes long").arg(content.size()))) << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(QStringLiteral("expected 112"))) << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(QStringLiteral("2240"))) << r.err.toStdString();
    }
}

TEST_F(ShowPack, PackRefusesBadInputAndLeavesTheOldFileAlone)
{
    // The lambda writes d.VKP before the argument list is built, so show --json reads a file that
    // exists. Its JSON is the base that each bad case below is built from.
    QJsonObject record =
        QJsonDocument::fromJson(Direct(RunShowCommand, {"--json",
                                                        [&] {
                                                            WriteRaw(Path("d.VKP"), Bytes(DefaultProgram()));
                                                            return Path("d.VKP");
                                                        }()})
                                    .out.toUtf8())
            .object();
    // Each variant changes one thing: left.hold removed, left.limitThreshold set to 256, or one
    // record wrapped in a one-element "slots" array instead of 20.
    QJsonObject missing = record;
    QJsonObject left = missing["left"].toObject();
    left.remove("hold");
    missing["left"] = left;
    QJsonObject outOfRange = record;
    left = outOfRange["left"].toObject();
    left["limitThreshold"] = 256;
    outOfRange["left"] = left;
    QJsonObject badSlots{{"slots", QJsonArray{record}}};

    const struct {
        QByteArray json;
        const char *mentions;
    } cases[] = {
        {"{\"name\": \"x\",", "not valid JSON"},
        {"[1, 2]", "JSON object"},
        {QJsonDocument(missing).toJson(), "left.hold: missing"},
        {QJsonDocument(outOfRange).toJson(), "left.limitThreshold: 256 is out of range"},
        {QJsonDocument(badSlots).toJson(), "slots: must be an array of 20"},
    };
    // out.VKP is rewritten with this text before every case, so the last check shows that a
    // refused pack never touched the existing output.
    const QByteArray old = QByteArray("the old file");
    for (const auto &c : cases) {
        ASSERT_TRUE(WriteRaw(Path("in.json"), c.json));
        ASSERT_TRUE(WriteRaw(Path("out.VKP"), old));
        const CommandRun r = Binary({"pack", Path("in.json"), Path("out.VKP")});
        EXPECT_EQ(r.status, kExitRefused) << c.mentions;
        EXPECT_EQ(r.err.count(u'\n'), 1) << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(QString::fromUtf8(c.mentions))) << r.err.toStdString();
        EXPECT_EQ(ReadRaw(Path("out.VKP")), old) << c.mentions;

        // The same refusal into a path that does not exist yet must not create an empty or partial
        // file there.
        const CommandRun fresh = Direct(RunPackCommand, {Path("in.json"), Path("new.VKP")});
        EXPECT_EQ(fresh.status, kExitRefused);
        EXPECT_FALSE(QFile::exists(Path("new.VKP")));
    }
}

// Values no editor can produce are refused by key; the edges of each range pack.
TEST_F(ShowPack, PackKeepsChannelValuesInTheEditorsRanges)
{
    ASSERT_TRUE(WriteRaw(Path("d.VKP"), Bytes(DefaultProgram())));
    const QJsonObject record =
        QJsonDocument::fromJson(Direct(RunShowCommand, {"--json", Path("d.VKP")}).out.toUtf8()).object();
    // Edges are paired with values just past them: delay 7.0 packs but 7.01 does not, and hold 100
    // packs but 101 does not. Gain -60.05 is refused, while -60, -60.1, -80 and -100 are accepted.
    const struct {
        const char *key;  // in "left"; "lowPass.slope" reaches into the filter
        double value;
        bool accepted;
    } cases[] = {
        {"delay", 99, false},          {"delay", 7.01, false},
        {"delay", 7.0, true},          {"gain", -60.05, false},
        {"gain", 6.1, false},          {"gain", -100, true},
        {"gain", -60, true},           {"gain", 6, true},
        {"gain", -60.1, true},         {"gain", -80, true},
        {"limitThreshold", 66, true},  {"limitThreshold", 200, true},
        {"limitThreshold", 65, true},  {"attack", 9, false},
        {"attack", 1000, true},        {"decay", 1001, false},
        {"hold", 101, false},          {"hold", 100, true},
        {"phase", 90, false},          {"phase", 180, true},
        {"lowPass.slope", 16, false},  {"lowPass.slope", 255, true},
        {"lowPass.freq", 9.99, false}, {"lowPass.freq", 20200.01, false},
        {"lowPass.freq", 12000, true},
    };
    for (const auto &c : cases) {
        QJsonObject changed = record;
        QJsonObject left = changed["left"].toObject();
        const QString key = QString::fromLatin1(c.key);
        // For "lowPass.slope", section(u'.', 0, 0) gives "lowPass" and section(u'.', 1) gives
        // "slope". The nested filter object is copied, changed and written back, because
        // QJsonObject hands out values, not references.
        if (key.contains(u'.')) {
            QJsonObject filter = left[key.section(u'.', 0, 0)].toObject();
            filter[key.section(u'.', 1)] = c.value;
            left[key.section(u'.', 0, 0)] = filter;
        } else {
            left[key] = c.value;
        }
        changed["left"] = left;
        ASSERT_TRUE(WriteRaw(Path("in.json"), QJsonDocument(changed).toJson()));
        // Removed first so that, for a refused case, "out.VKP does not exist" proves this run
        // wrote nothing, whatever an earlier accepted case left behind.
        QFile::remove(Path("out.VKP"));
        const CommandRun r = Direct(RunPackCommand, {Path("in.json"), Path("out.VKP")});
        // std::to_string prints doubles with six decimals, e.g. "delay = 7.010000", which is
        // enough to tell the cases apart in a failure message.
        const std::string what = std::string(c.key) + " = " + std::to_string(c.value) + ": " + r.err.toStdString();
        if (c.accepted) {
            EXPECT_EQ(r.status, kExitOk) << what;
        } else {
            EXPECT_EQ(r.status, kExitRefused) << what;
            // The refusal names the JSON path, e.g. "talvoctl pack: left.lowPass.slope: ".
            EXPECT_TRUE(r.err.startsWith(QStringLiteral("talvoctl pack: left.") + key + QStringLiteral(": "))) << what;
            EXPECT_TRUE(r.err.contains(QStringLiteral("out of range"))) << what;
            EXPECT_FALSE(QFile::exists(Path("out.VKP"))) << what;
        }
    }
}

// pack refuses what every reader of a file refuses: a band no PEQ editor makes, in a program
// file or in a slot in use of a memory file (a blank slot is never shown or sent).
TEST_F(ShowPack, PackRefusesBandsNoEditorProducesWithTheFilesCheck)
{
    RecordImage garbage = DefaultProgram();
    // show still displays this band (status 0 is asserted below), so the refusal has to come from
    // pack's own check.
    garbage[16 + 3] = 110;  // left band 1 at +110.20 dB
    garbage[16 + 4] = 20;
    MemoryImage image = MixedImage();
    image[3] = garbage;
    MemoryImage blank = image;
    // Clearing byte 11 of the same garbage slot makes it blank. pack then writes its bytes back
    // unchanged instead of checking the band.
    blank[3][11] = 0;
    const struct {
        const char *name;
        QByteArray bytes;
        const char *refusal;  // null: packed back byte for byte
    } files[] = {
        {"g.VKP", Bytes(garbage), "talvoctl pack: left.peq[0].gain: 110.2 is out of range (-12 to 12)\n"},
        {"g.DMP", MemoryImageBytes(image),
         "talvoctl pack: slots[3].left.peq[0].gain: 110.2 is out of range (-12 to 12)\n"},
        {"b.DMP", MemoryImageBytes(blank), nullptr},
    };
    for (const auto &f : files) {
        ASSERT_TRUE(WriteRaw(Path(f.name), f.bytes));
        const CommandRun shown = Direct(RunShowCommand, {"--json", Path(f.name)});
        ASSERT_EQ(shown.status, kExitOk) << f.name;
        ASSERT_TRUE(WriteRaw(Path("in.json"), shown.out.toUtf8()));
        QFile::remove(Path("out.bin"));
        const CommandRun r = Direct(RunPackCommand, {Path("in.json"), Path("out.bin")});
        // A null refusal means the file must pack back byte for byte.
        if (f.refusal) {
            EXPECT_EQ(r.status, kExitRefused) << f.name;
            EXPECT_EQ(r.err, QString::fromLatin1(f.refusal)) << f.name;
            EXPECT_FALSE(QFile::exists(Path("out.bin"))) << f.name;
        } else {
            EXPECT_EQ(r.status, kExitOk) << f.name << ": " << r.err.toStdString();
            EXPECT_EQ(ReadRaw(Path("out.bin")), f.bytes) << f.name;
        }
    }
}

TEST_F(ShowPack, PackRefusesABadSlotNamingIt)
{
    ASSERT_TRUE(WriteRaw(Path("m.DMP"), MemoryImageBytes(MixedImage())));
    QJsonObject o = QJsonDocument::fromJson(Direct(RunShowCommand, {"--json", Path("m.DMP")}).out.toUtf8()).object();
    QJsonArray slotArray = o["slots"].toArray();
    QJsonObject slot = slotArray.at(4).toObject();
    // Eleven bytes where the name field is shorter. The refusal names the slot's JSON path and the
    // length it found.
    slot["name"] = "Eleven char";
    slotArray[4] = slot;
    o["slots"] = slotArray;
    ASSERT_TRUE(WriteRaw(Path("m.json"), QJsonDocument(o).toJson()));
    const CommandRun r = Direct(RunPackCommand, {Path("m.json"), Path("out.DMP")});
    EXPECT_EQ(r.status, kExitRefused);
    EXPECT_TRUE(r.err.startsWith(QStringLiteral("talvoctl pack: slots[4].name: is 11 bytes long")))
        << r.err.toStdString();
    EXPECT_FALSE(QFile::exists(Path("out.DMP")));
}

TEST_F(ShowPack, UsageAndUnreadableInput)
{
    // Wrong arguments are refusals (no file, an unknown option, two files, or pack with only one
    // path). A file that cannot be read is a failure, a separate status.
    EXPECT_EQ(Direct(RunShowCommand, {}).status, kExitRefused);
    EXPECT_EQ(Direct(RunShowCommand, {"--yaml", "x"}).status, kExitRefused);
    EXPECT_EQ(Direct(RunShowCommand, {"a", "b"}).status, kExitRefused);
    EXPECT_EQ(Direct(RunPackCommand, {"only-one"}).status, kExitRefused);
    const CommandRun missing = Direct(RunShowCommand, {Path("missing.VKP")});
    EXPECT_EQ(missing.status, kExitFailed);
    EXPECT_TRUE(missing.err.contains(QStringLiteral("missing.VKP")));
    EXPECT_EQ(Direct(RunPackCommand, {Path("missing.json"), Path("out.VKP")}).status, kExitFailed);
    // A failed read must not leave an output file behind.
    EXPECT_FALSE(QFile::exists(Path("out.VKP")));
}

// A folder given as the file is bad input: refused (2) with a line naming it, not a failed read.
TEST_F(ShowPack, AFolderGivenAsTheFileIsRefused)
{
    // The folder carries a program extension, so it is refused for being a folder, not because of
    // its name.
    ASSERT_TRUE(QDir(Path(".")).mkdir("DIR.VKP"));
    const struct {
        const char *name;
        QStringList args;
    } cases[] = {
        {"show", {"show", Path("DIR.VKP")}},
        {"show --json", {"show", "--json", Path("DIR.VKP")}},
        {"pack", {"pack", Path("DIR.VKP"), Path("out.VKP")}},
    };
    for (const auto &c : cases) {
        const CommandRun r = Binary(c.args);
        EXPECT_EQ(r.status, kExitRefused) << c.name << ": " << r.err.toStdString();
        EXPECT_TRUE(r.out.isEmpty()) << c.name;
        EXPECT_EQ(r.err.count(u'\n'), 1) << c.name << ": " << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(Path("DIR.VKP") + QStringLiteral(" is a folder")))
            << c.name << ": " << r.err.toStdString();
    }
    // The pack case must not create the output even though its input was refused for being a
    // folder.
    EXPECT_FALSE(QFile::exists(Path("out.VKP")));
}

TEST_F(ShowPack, PackReportsAWriteFailure)
{
    ASSERT_TRUE(WriteRaw(Path("d.VKP"), Bytes(DefaultProgram())));
    ASSERT_TRUE(WriteRaw(Path("d.json"), Direct(RunShowCommand, {"--json", Path("d.VKP")}).out.toUtf8()));
    // A folder that does not exist makes the write itself fail. That is kExitFailed, unlike the
    // bad-input refusals above.
    const CommandRun r = Direct(RunPackCommand, {Path("d.json"), Path("no/such/folder/out.VKP")});
    EXPECT_EQ(r.status, kExitFailed);
    EXPECT_TRUE(r.err.contains(QStringLiteral("out.VKP"))) << r.err.toStdString();
}

TEST_F(ShowPack, PackRefusesANamedPipeOrAFolderAsOut)
{
    ASSERT_TRUE(WriteRaw(Path("d.VKP"), Bytes(DefaultProgram())));
    ASSERT_TRUE(WriteRaw(Path("d.json"), Direct(RunShowCommand, {"--json", Path("d.VKP")}).out.toUtf8()));
    ASSERT_TRUE(testsupport::MakeNamedPipe(Path("pipe")));
    ASSERT_TRUE(QDir(Path(".")).mkdir("folder"));

    // The pipe is refused before anything is written to it. The check after the message shows it
    // is still a named pipe and has not been replaced by a regular file.
    const CommandRun pipe = Binary({"pack", Path("d.json"), Path("pipe")});
    EXPECT_EQ(pipe.status, kExitRefused);
    EXPECT_EQ(
        pipe.err,
        QStringLiteral("talvoctl pack: cannot write %1: it is a named pipe, not a regular file\n").arg(Path("pipe")));
    EXPECT_EQ(testsupport::KindOfPath(Path("pipe")), testsupport::PathKind::NamedPipe);

    // A folder as the output is refused the same way and stays a folder.
    EXPECT_EQ(Direct(RunPackCommand, {Path("d.json"), Path("folder")}).status, kExitRefused);
    EXPECT_EQ(testsupport::KindOfPath(Path("folder")), testsupport::PathKind::Folder);
}

}  // namespace
}  // namespace talvo::cli
