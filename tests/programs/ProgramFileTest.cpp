/*
 * Checks how program records move between files and memory: taking the base name out of a Windows
 * or POSIX path, stamping the saved header from it, reading the name shown for a file, reading
 * exactly one 112-byte record with or without a value check, and writing one. The fixture gives
 * each test a fresh temporary folder, arranged with WriteRaw and checked with ReadRaw. The writer
 * tests require that a failed or refused write leaves the target and its folder exactly as they
 * were, and that symbolic links are followed to the file they end at.
 */
#include "programs/ProgramFile.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include <map>

#include <QDir>
#include <QTemporaryDir>

#include "TestRecords.h"
#include "tests/support/NonRegularPaths.h"

namespace talvo {
namespace {

using testing::Bytes;
using testing::ReadRaw;
using testing::VariedProgram;
using testing::WriteRaw;
using testsupport::KindOfPath;
using testsupport::MakeNamedPipe;
using testsupport::MakeSymbolicLink;
using testsupport::PathKind;

// Each test gets its own QTemporaryDir, so names such as "p.VKP" never clash between tests; Path
// joins a name onto that folder.
class ProgramFileTest : public ::testing::Test {
protected:
    QString Path(const QString &name) const { return dir_.filePath(name); }
    QTemporaryDir dir_;
};

// The base name is the text after the last backslash or slash and before the last dot that follows
// it, with no dot giving an empty result: "a.b.VKP" gives "a.b", and "C:\my.dir\file" gives ""
// because its only dot lies in a folder name.
TEST(FileBaseName, Examples)
{
    struct Case {
        const char *path;
        const char *base;
    };
    const Case cases[] = {
        {"C:\\shows\\Main Hall.VKP", "Main Hall"},
        {"C:\\p\\Bass.VKP", "Bass"},
        {"C:\\p\\Long program name.VKP", "Long program name"},
        {"C:\\p\\a.b.VKP", "a.b"},
        {"C:\\p\\.VKP", ""},
        {"C:\\p\\stage", ""},      // no dot: no base name
        {"C:\\my.dir\\file", ""},  // the last dot belongs to a folder
        {"/home/op/shows/Main Hall.VKP", "Main Hall"},
        {"C:/p/Bass.VKP", "Bass"},
        {"Bass.VKP", "Bass"},  // no folder at all
        {"", ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(FileBaseName(QString::fromUtf8(c.path)), QString::fromUtf8(c.base)) << c.path;
}

// The first ten bytes become the base name cut or padded with spaces to ten characters: "Subwoofer
// 12" keeps "Subwoofer ", "Bass" gains six spaces, and no base name gives ten spaces. Byte 10 is
// kept, bytes 11 and 12 become 1 and 255, bytes 13 to 15 become 0x20, and every byte from 16 on is
// untouched.
TEST(StampSavedHeader, NameFromTheBaseNameAndTheSaveHeader)
{
    struct Case {
        const char *path;
        const char *name;
    };
    const Case cases[] = {
        {"C:\\shows\\Main Hall.VKP", "Main Hall "},
        {"C:\\p\\Bass.VKP", "Bass      "},
        {"C:\\p\\Subwoofer 12.VKP", "Subwoofer "},
        {"C:\\p\\stage", "          "},
    };
    for (const Case &c : cases) {
        // A fresh record for each case is copied to before, so each stamp is compared with that
        // case's unstamped bytes.
        RecordImage record = EncodeProgram(VariedProgram());
        const RecordImage before = record;
        StampSavedHeader(record, QString::fromUtf8(c.path));
        EXPECT_EQ(QByteArray(reinterpret_cast<const char *>(record.data()), 10), QByteArray(c.name)) << c.path;
        EXPECT_EQ(record[10], before[10]);
        EXPECT_EQ(record[11], 1);
        EXPECT_EQ(record[12], 255);
        EXPECT_EQ(record[13], 0x20);
        EXPECT_EQ(record[14], 0x20);
        EXPECT_EQ(record[15], 0x20);
        EXPECT_TRUE(std::equal(record.begin() + 16, record.end(), before.begin() + 16));
    }
}

// Only a name ending in upper-case .VKP is read: x.vkp and x give an empty string. A .VKP file
// that is empty, one byte too long or missing gives "Default   " rather than an error.
TEST_F(ProgramFileTest, ReadProgramNameExamples)
{
    const QByteArray record = Bytes(EncodeProgram(VariedProgram()));
    ASSERT_TRUE(WriteRaw(Path("x.VKP"), record));
    ASSERT_TRUE(WriteRaw(Path("x.vkp"), record));
    ASSERT_TRUE(WriteRaw(Path("empty.VKP"), QByteArray()));
    ASSERT_TRUE(WriteRaw(Path("long.VKP"), record + 'x'));

    EXPECT_EQ(ReadProgramName(Path("x.VKP")), QStringLiteral("Caf\u00E9 \u20AC \u0178!?"));
    EXPECT_EQ(ReadProgramName(Path("x.vkp")), QString());
    EXPECT_EQ(ReadProgramName(Path("empty.VKP")), QStringLiteral("Default   "));
    EXPECT_EQ(ReadProgramName(Path("long.VKP")), QStringLiteral("Default   "));
    EXPECT_EQ(ReadProgramName(Path("missing.VKP")), QStringLiteral("Default   "));
    EXPECT_EQ(ReadProgramName(Path("x")), QString());
}

// A 112-byte file is copied into the caller's record byte for byte.
TEST_F(ProgramFileTest, ReadsExactlyOneRecord)
{
    const RecordImage written = EncodeProgram(VariedProgram());
    ASSERT_TRUE(WriteRaw(Path("p.VKP"), Bytes(written)));
    RecordImage read{};
    const FileResult result = ReadRecordFile(Path("p.VKP"), read);
    EXPECT_TRUE(result.ok()) << result.message.toStdString();
    EXPECT_EQ(read, written);
}

TEST_F(ProgramFileTest, WrongLengthNamesBothLengthsAndLeavesTheRecordAlone)
{
    const QByteArray record = Bytes(DefaultProgram());
    // Lengths 111, 113, 0 and 224 must each give WrongLength, with the found size and 112 in the
    // fields and in the message.
    for (const QByteArray &content : {record.left(111), record + '\0', QByteArray(), record + record}) {
        ASSERT_TRUE(WriteRaw(Path("odd.VKP"), content));
        // The record starts as NewSlotRecord, so any partial copy from a refused file would show
        // in the last check.
        RecordImage read = NewSlotRecord();
        const FileResult result = ReadRecordFile(Path("odd.VKP"), read);
        EXPECT_EQ(result.status, FileResult::Status::WrongLength);
        EXPECT_EQ(result.lengthFound, content.size());
        EXPECT_EQ(result.lengthExpected, 112);
        EXPECT_TRUE(result.message.contains(QString::number(content.size())));
        EXPECT_TRUE(result.message.contains(QStringLiteral("112")));
        EXPECT_EQ(read, NewSlotRecord());
    }
}

// The read for showing or sending refuses a value no editor produces, naming the file and the
// field, whether or not the record is in use; the caller's record stays as it was.
TEST_F(ProgramFileTest, CheckedReadRefusesAValueNoEditorProduces)
{
    ASSERT_TRUE(WriteRaw(Path("p.VKP"), Bytes(EncodeProgram(VariedProgram()))));
    RecordImage read{};
    EXPECT_TRUE(ReadCheckedRecordFile(Path("p.VKP"), read).ok());
    EXPECT_EQ(read, EncodeProgram(VariedProgram()));

    // Byte 11 is the in-use flag, and the check must refuse in both states. Byte 16 + 35 is the
    // left channel's delay whole byte, which the message gives as allowed from 0 to 7.
    for (const std::uint8_t inUse : {1, 0}) {
        RecordImage garbage = DefaultProgram();
        garbage[11] = inUse;
        garbage[16 + 35] = 220;  // left delay 220 ms
        ASSERT_TRUE(WriteRaw(Path("bad.VKP"), Bytes(garbage)));
        // Reset before each checked read, so the comparison proves the refusal wrote nothing into
        // the caller's record.
        read = NewSlotRecord();
        const FileResult result = ReadCheckedRecordFile(Path("bad.VKP"), read);
        EXPECT_EQ(result.status, FileResult::Status::ValueOutOfRange);
        EXPECT_EQ(result.message,
                  Path("bad.VKP") + QStringLiteral(" is refused: left.delay: 220 is out of range (0 to 7)"));
        EXPECT_EQ(read, NewSlotRecord());
        // Read as it is, for showing its bytes, it still comes whole.
        EXPECT_TRUE(ReadRecordFile(Path("bad.VKP"), read).ok());
    }
    // A missing file is reported as CannotRead, as the unchecked read does, not as a range
    // failure.
    EXPECT_EQ(ReadCheckedRecordFile(Path("missing.VKP"), read).status, FileResult::Status::CannotRead);
}

TEST_F(ProgramFileTest, MissingFileIsAReadError)
{
    RecordImage read = NewSlotRecord();
    const FileResult result = ReadRecordFile(Path("missing.VKP"), read);
    EXPECT_EQ(result.status, FileResult::Status::CannotRead);
    EXPECT_TRUE(result.message.contains(QStringLiteral("missing.VKP")));
    EXPECT_EQ(read, NewSlotRecord());
    // A folder is not a readable record either.
    EXPECT_EQ(ReadRecordFile(dir_.path(), read).status, FileResult::Status::CannotRead);
}

TEST_F(ProgramFileTest, WriteReplacesTheFileWithExactlyTheRecord)
{
    // The old file is 500 bytes, longer than a record, so a write that overwrote only the start
    // without shortening the file would leave a tail and fail the comparison.
    ASSERT_TRUE(WriteRaw(Path("p.VKP"), QByteArray(500, 'z')));
    const RecordImage record = EncodeProgram(VariedProgram());
    EXPECT_TRUE(WriteRecordFile(Path("p.VKP"), record).ok());
    EXPECT_EQ(ReadRaw(Path("p.VKP")), Bytes(record));
    EXPECT_EQ(QDir(dir_.path()).entryList(QDir::Files), QStringList{"p.VKP"});  // no temporary left
}

TEST_F(ProgramFileTest, FailedWriteLeavesTheOldFileUntouched)
{
    const QByteArray old = Bytes(DefaultProgram());
    ASSERT_TRUE(WriteRaw(Path("p.VKP"), old));
    FileResult result;
    {
        testing::FileSizeLimit limit(50);  // the new content cannot be written in full
        // If the limit cannot be set, the test stops here instead of passing without a forced
        // failure.
        ASSERT_TRUE(limit.active());
        // The block ends the limit's lifetime before the checks below, which read and list the
        // folder.
        result = WriteRecordFile(Path("p.VKP"), EncodeProgram(VariedProgram()));
    }
    EXPECT_EQ(result.status, FileResult::Status::CannotWrite);
    EXPECT_TRUE(result.message.contains(QStringLiteral("p.VKP")));
    // The cause is named (EFBIG, as a full disk would name ENOSPC), not "Unknown error".
    EXPECT_TRUE(result.message.endsWith(QString::fromLocal8Bit(std::strerror(EFBIG)))) << result.message.toStdString();
    // The old bytes survive whole, and no partial or temporary file is left beside them.
    EXPECT_EQ(ReadRaw(Path("p.VKP")), old);
    EXPECT_EQ(QDir(dir_.path()).entryList(QDir::Files), QStringList{"p.VKP"});
}

TEST_F(ProgramFileTest, WriteIntoAMissingFolderFails)
{
    // The parent folders do not exist, and the result must be CannotWrite with a message.
    const FileResult result = WriteRecordFile(Path("no/such/folder/p.VKP"), DefaultProgram());
    EXPECT_EQ(result.status, FileResult::Status::CannotWrite);
    EXPECT_FALSE(result.message.isEmpty());
}

// What stands at the name a file is written to, made in the test's folder: the writer must refuse
// it and leave it as it was.
struct SpecialTargetCase {
    // Used as the instance name by INSTANTIATE_TEST_SUITE_P below, so it must be a valid test
    // name.
    const char *name;
    bool (*make)(const QDir &dir);  // makes "out.VKP" (and what it links to)
    PathKind kind;                  // what "out.VKP" is, before and after
    const char *why;                // in the message
};

// LinkToANamedPipe links by the relative name "pipe", which is resolved from the link's own
// folder. LoopOfLinks makes out.VKP point at itself, so following it never reaches a file, and the
// message must say "symbolic links".
const SpecialTargetCase kSpecialTargets[] = {
    {"NamedPipe", [](const QDir &d) { return MakeNamedPipe(d.filePath("out.VKP")); }, PathKind::NamedPipe,
     "named pipe"},
    {"Folder", [](const QDir &d) { return d.mkdir("out.VKP"); }, PathKind::Folder, "folder"},
    {"LinkToANamedPipe",
     [](const QDir &d) { return MakeNamedPipe(d.filePath("pipe")) && MakeSymbolicLink("pipe", d.filePath("out.VKP")); },
     PathKind::SymbolicLink, "named pipe"},
    {"LinkToAFolder",
     [](const QDir &d) { return d.mkdir("sub") && MakeSymbolicLink(d.filePath("sub"), d.filePath("out.VKP")); },
     PathKind::SymbolicLink, "folder"},
    {"LoopOfLinks", [](const QDir &d) { return MakeSymbolicLink("out.VKP", d.filePath("out.VKP")); },
     PathKind::SymbolicLink, "symbolic links"},
};

// Each case makes its own QTemporaryDir, since this parameterised suite does not use the fixture.
class WriteToASpecialFile : public ::testing::TestWithParam<SpecialTargetCase> {};

TEST_P(WriteToASpecialFile, IsRefusedAndLeavesItInPlace)
{
    const SpecialTargetCase &c = GetParam();
    QTemporaryDir tmp;
    const QDir dir(tmp.path());
    ASSERT_TRUE(c.make(dir));
    const QString out = dir.filePath("out.VKP");
    // Checks that the setup made what the case describes, so a platform that cannot make a pipe or
    // link fails here and not in the writer's checks.
    ASSERT_EQ(KindOfPath(out), c.kind);
    // Every name in the folder with what it is: nothing replaced, no temporary file left.
    const auto entries = [&dir] {
        std::map<QString, PathKind> kinds;
        // QDir::System makes entryList include named pipes and broken links. Recording each
        // entry's kind means that a link or pipe swapped for a regular file of the same name would
        // also show.
        for (const QString &name : dir.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot))
            kinds[name] = KindOfPath(dir.filePath(name));
        return kinds;
    };
    const auto before = entries();

    const FileResult result = WriteRecordFile(out, DefaultProgram());

    EXPECT_EQ(result.status, FileResult::Status::NotRegularFile);
    EXPECT_TRUE(result.message.contains(out)) << result.message.toStdString();
    // why describes what stands there after links are followed, so a link to a folder must still
    // say "folder".
    EXPECT_TRUE(result.message.contains(QLatin1String(c.why))) << result.message.toStdString();
    EXPECT_EQ(entries(), before);
}

// The empty first argument gives no prefix, and the lambda names each instance after its case,
// e.g. WriteToASpecialFile.IsRefusedAndLeavesItInPlace/Folder.
INSTANTIATE_TEST_SUITE_P(, WriteToASpecialFile, ::testing::ValuesIn(kSpecialTargets),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(ProgramFileTest, WriteThroughASymbolicLinkReplacesTheFileItPointsTo)
{
    // out.VKP -> mid.VKP -> shows/real.VKP, the first link relative, the second absolute.
    ASSERT_TRUE(QDir(dir_.path()).mkdir("shows"));
    // The real file starts as 112 'x' bytes, so the comparison shows it was rewritten.
    ASSERT_TRUE(WriteRaw(Path("shows/real.VKP"), QByteArray(112, 'x')));
    ASSERT_TRUE(MakeSymbolicLink(Path("shows/real.VKP"), Path("mid.VKP")));
    ASSERT_TRUE(MakeSymbolicLink("mid.VKP", Path("out.VKP")));
    const RecordImage record = EncodeProgram(VariedProgram());

    ASSERT_TRUE(WriteRecordFile(Path("out.VKP"), record).ok());

    // The new bytes land in real.VKP, both links stay links, and no temporary is left in shows,
    // the folder where the replacement happens.
    EXPECT_EQ(ReadRaw(Path("shows/real.VKP")), Bytes(record));
    EXPECT_EQ(KindOfPath(Path("out.VKP")), PathKind::SymbolicLink);
    EXPECT_EQ(KindOfPath(Path("mid.VKP")), PathKind::SymbolicLink);
    EXPECT_EQ(KindOfPath(Path("shows/real.VKP")), PathKind::RegularFile);
    EXPECT_EQ(QDir(Path("shows")).entryList(QDir::Files), QStringList{"real.VKP"});
}

TEST_F(ProgramFileTest, ALinkToAFileNotYetThereCreatesThatFile)
{
    // later.VKP does not exist yet, so out.VKP is a dangling relative link; the write must create
    // later.VKP beside it and keep the link.
    ASSERT_TRUE(MakeSymbolicLink("later.VKP", Path("out.VKP")));
    ASSERT_TRUE(WriteRecordFile(Path("out.VKP"), DefaultProgram()).ok());
    EXPECT_EQ(KindOfPath(Path("out.VKP")), PathKind::SymbolicLink);
    EXPECT_EQ(ReadRaw(Path("later.VKP")), Bytes(DefaultProgram()));
}

}  // namespace
}  // namespace talvo
