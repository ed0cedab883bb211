/*
 * Checks how IniDocument reads hand-written files, round-trips values, handles inline comments,
 * refuses bad edits, rewrites without disturbing the rest of the layout and decodes text, and how
 * ReadAtMost limits a read. Parse turns bytes into a document whose Value lookups ignore the case
 * of section and key names. SetValue edits the document in place, and Serialize writes it back,
 * returning untouched lines byte for byte. The InlineComments mode, passed to the constructor or
 * to Parse, decides whether a ';' ends a value.
 */
#include <gtest/gtest.h>

#include <QBuffer>

#include "programs/IniDocument.h"

namespace talvo {
namespace {

TEST(IniDocument, ReadsHandWrittenFilesLikeTheProfileFunctions)
{
    // BOM, LF and CRLF mixed, spaces around names and '=', comments, odd case, duplicates.
    const QByteArray text = "\xEF\xBB\xBF; device list\n"
                            "[Count]\r\n"
                            "NO = 0\n"
                            "\n"
                            "  [ 7 ]  \n"
                            "Name =  Stage left  \r\n"
                            "id=12\n"
                            "junk line without equals\n"
                            "id=99\n"
                            "# comment=ignored\n"
                            "subid=\"  256 \"\n"
                            "[7]\n"
                            "name=second section loses\n";
    // Parse is called without a mode here, so a ';' after '=' is not read as a comment.
    const IniDocument doc = IniDocument::Parse(text);
    EXPECT_TRUE(doc.HasSection("count"));
    // The header "  [ 7 ]  " is found as "7": spaces around the brackets and around the name are
    // trimmed.
    EXPECT_TRUE(doc.HasSection("7"));
    EXPECT_FALSE(doc.HasSection("8"));
    EXPECT_EQ(doc.Value("count", "no"), "0");
    // The lookup finds "Name" through "NAME", and the spaces around the value are cut.
    EXPECT_EQ(doc.Value("7", "NAME"), "Stage left");
    // The repeated [7] section does not override the first one either, so its name line is never
    // returned.
    EXPECT_EQ(doc.Value("7", "id"), "12");  // the first occurrence wins
    // The double quotes are removed, and the spaces inside them are kept.
    EXPECT_EQ(doc.Value("7", "subid"), "  256 ");
    // A line starting with '#' is a comment, so no "# comment" key exists.
    EXPECT_EQ(doc.Value("7", "# comment"), std::nullopt);
    EXPECT_EQ(doc.Value("7", "vi"), std::nullopt);
    EXPECT_EQ(doc.Value("8", "name"), std::nullopt);
}

class IniDocumentRoundTrip : public ::testing::TestWithParam<IniDocument::InlineComments> {};

TEST_P(IniDocumentRoundTrip, ValuesSurviveTheText)
{
    const QString values[] = {"",
                              "plain",
                              "a=b=c",
                              " leading",
                              "trailing ",
                              "  both  ",
                              "\"quoted\"",
                              "'single'",
                              "\"",
                              "\"\"",
                              "'",
                              "\"mixed'",
                              "[5]",
                              ";semicolon",
                              "#hash",
                              "back\\slash",
                              "Ünïcødé ä € 漢字",
                              "\"half",
                              "half'",
                              "x \"y\" z",
                              "a ; b",
                              "/dev/ttyUSB0;x",
                              "\";\""};
    // Each mode starts from an empty document and writes the values as keys k0 to k22 of one
    // section.
    IniDocument doc(GetParam());
    for (int i = 0; i < static_cast<int>(std::size(values)); ++i)
        ASSERT_TRUE(doc.SetValue("s", QString("k%1").arg(i), values[i])) << i;
    // Values with quotes, ';', '#', brackets, edge spaces or non-ASCII text must all come back
    // exactly once reread in the same mode.
    const IniDocument reread = IniDocument::Parse(doc.Serialize(), GetParam());
    for (int i = 0; i < static_cast<int>(std::size(values)); ++i)
        EXPECT_EQ(reread.Value("s", QString("k%1").arg(i)), values[i]) << values[i].toStdString();
}

// The name generator turns the mode into the suite's readable suffix.
INSTANTIATE_TEST_SUITE_P(, IniDocumentRoundTrip,
                         ::testing::Values(IniDocument::InlineComments::NotAllowed,
                                           IniDocument::InlineComments::Allowed),
                         [](const auto &info) {
                             return info.param == IniDocument::InlineComments::Allowed
                                        ? std::string("WithInlineComments")
                                        : std::string("WithoutInlineComments");
                         });

TEST(IniDocument, InlineCommentsEndTheValueAndStayWhereTheyStoodOnARewrite)
{
    const QByteArray text = "[deziro232]\n"
                            "RS232=3                      ; the remembered COM port number\n"
                            "[ports]\n"
                            "COM7=\"/dev/odd;name\"   ; quoted, so the first ';' is the device's\n"
                            "COM8=/dev/ttyUSB1;no space\n";
    IniDocument doc = IniDocument::Parse(text, IniDocument::InlineComments::Allowed);
    // In Allowed mode the value ends at the ';', and the spaces before it are trimmed.
    EXPECT_EQ(doc.Value("deziro232", "RS232"), "3");
    // Inside quotes the ';' belongs to the value.
    EXPECT_EQ(doc.Value("ports", "COM7"), "/dev/odd;name");
    // A ';' with no space before it still ends the value.
    EXPECT_EQ(doc.Value("ports", "COM8"), "/dev/ttyUSB1");

    ASSERT_TRUE(doc.SetValue("deziro232", "RS232", "120"));
    ASSERT_TRUE(doc.SetValue("ports", "COM7", "/dev/a-much-longer-device-name-than-before"));
    // The comments keep their column: "120" fills part of the padding. A value longer than the gap
    // is followed by a single space, and COM7's new value is written without quotes.
    EXPECT_EQ(doc.Serialize(u"\n"),
              "[deziro232]\n"
              "RS232=120                    ; the remembered COM port number\n"
              "[ports]\n"
              "COM7=/dev/a-much-longer-device-name-than-before ; quoted, so the first ';' is the device's\n"
              "COM8=/dev/ttyUSB1;no space\n");

    // The device list reads a ';' after '=' as part of the value.
    EXPECT_EQ(IniDocument::Parse(text).Value("deziro232", "RS232"),
              "3                      ; the remembered COM port number");
}

TEST(IniDocument, RefusesWhatWouldBreakTheFile)
{
    IniDocument doc;
    ASSERT_TRUE(doc.SetValue("1", "name", "ok"));
    const QByteArray before = doc.Serialize();
    // LF, CR, tab and NUL in a value are refused.
    for (const QString &value :
         {QString("two\nlines"), QString("cr\rhere"), QString("tab\there"), QString(QChar(0)) + "nul"})
        EXPECT_FALSE(doc.SetValue("1", "name", value));
    // Refused are an empty section name, a ']' in a section name, and a key with '=', a leading
    // space or a leading '['.
    EXPECT_FALSE(doc.SetValue("", "name", "x"));
    EXPECT_FALSE(doc.SetValue("a]b", "name", "x"));
    EXPECT_FALSE(doc.SetValue("1", "na=me", "x"));
    EXPECT_FALSE(doc.SetValue("1", " name", "x"));
    EXPECT_FALSE(doc.SetValue("1", "[name", "x"));
    // A refused SetValue leaves the serialized text exactly as it was.
    EXPECT_EQ(doc.Serialize(), before);
}

TEST(IniDocument, RewritingKeepsEverythingElseAsItWas)
{
    const QByteArray text = "; kept comment\r\n"
                            "[count]\r\n"
                            "no=0\r\n"
                            "\r\n"
                            "[2]\r\n"
                            "VI=0\r\n"
                            "extra=kept\r\n"
                            "\r\n"
                            "; trailing comment of section 2\r\n"
                            "[1]\r\n"
                            "name=x\r\n";
    IniDocument doc = IniDocument::Parse(text);
    // The CRLF ends, blank lines and comments come back byte for byte.
    EXPECT_EQ(doc.Serialize(), text);               // untouched text comes back byte for byte
    // The key matches "VI" regardless of case, and the file's spelling is kept.
    ASSERT_TRUE(doc.SetValue("2", "vi", "1"));      // existing key, the file's spelling kept
    // The new key goes right after "extra=kept", ahead of the blank line and the comment that
    // follow it.
    ASSERT_TRUE(doc.SetValue("2", "name", "Amp"));  // new key after the section's last key
    // A new section is appended at the end, after a blank line, with CRLF line ends.
    ASSERT_TRUE(doc.SetValue("9", "id", "4"));      // new section at the end
    EXPECT_EQ(doc.Serialize(), "; kept comment\r\n"
                               "[count]\r\n"
                               "no=0\r\n"
                               "\r\n"
                               "[2]\r\n"
                               "VI=1\r\n"
                               "extra=kept\r\n"
                               "name=Amp\r\n"
                               "\r\n"
                               "; trailing comment of section 2\r\n"
                               "[1]\r\n"
                               "name=x\r\n"
                               "\r\n"
                               "[9]\r\n"
                               "id=4\r\n");
}

TEST(IniDocument, BytesThatAreNotUtf8ReadAsLatin1)
{
    // 0xFC is not valid UTF-8, so the bytes are read as Latin-1 and give ü.
    const IniDocument doc = IniDocument::Parse("[1]\r\nname=Mischpult S\xfc"
                                               "d\r\n");
    EXPECT_EQ(doc.Value("1", "name"), QString::fromUtf8("Mischpult Süd"));
    IniDocument written;
    ASSERT_TRUE(written.SetValue("1", "name", QString::fromUtf8("Süd")));
    // Writing always produces UTF-8, so ü becomes C3 BC.
    EXPECT_EQ(written.Serialize(), QByteArray("[1]\r\nname=S\xc3\xbc"
                                              "d\r\n"));
}

}  // namespace
}  // namespace talvo

namespace talvo {
namespace {

// A caller tells a file over the limit by getting limit + 1 bytes; pieces must not lose or
// repeat bytes at their seams.
TEST(ReadAtMost, ReadsUpToOneByteOverTheLimit)
{
    struct Case {
        qsizetype size;
        qint64 limit;
        qsizetype expected;
    };
    const Case cases[] = {{0, 10, 0},
                          {5, 10, 5},
                          {10, 10, 10},
                          {11, 10, 11},
                          {500, 10, 11},
                          {200000, 1 << 20, 200000},
                          {200000, 100000, 100001}};
    for (const Case &c : cases) {
        QByteArray data(c.size, '\0');
        for (qsizetype i = 0; i < c.size; ++i)
            data[i] = static_cast<char>(i * 7 + i / 256);
        QBuffer buffer(&data);
        ASSERT_TRUE(buffer.open(QIODevice::ReadOnly));
        // The result must equal the first expected bytes of the data, the limit + 1 bytes when the
        // data is longer.
        EXPECT_EQ(ReadAtMost(buffer, c.limit), data.left(c.expected)) << c.size << " bytes, limit " << c.limit;
    }
}

}  // namespace
}  // namespace talvo
