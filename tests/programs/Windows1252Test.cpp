/*
 * Tests the conversion between Windows-1252 bytes and QString text in both directions. The strict
 * form reports the first character without a byte, and the lossy form writes '?' for it. The tests
 * also cover the fixed-width program name built on these conversions.
 */
#include "programs/Windows1252.h"

#include <gtest/gtest.h>

namespace talvo {
namespace {

// Bytes such as 0x81, 0x8D, 0x8F, 0x90 and 0x9D map to the code point of the same number, which
// lets all 256 bytes come back unchanged.
TEST(Windows1252, EveryByteSurvivesTextAndBack)
{
    QByteArray all;
    for (int b = 0; b < 256; ++b)
        all.append(static_cast<char>(b));
    const QString text = Windows1252ToString(all);
    ASSERT_EQ(text.size(), 256);
    const std::optional<QByteArray> back = StringToWindows1252(text);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back, all);
}

TEST(Windows1252, CharactersOfTheHighControlRange)
{
    struct Case {
        unsigned char byte;
        char16_t code;
    };
    const Case cases[] = {
        {0x80, 0x20AC}, {0x81, 0x0081}, {0x8A, 0x0160}, {0x8D, 0x008D}, {0x8F, 0x008F}, {0x90, 0x0090},
        {0x92, 0x2019}, {0x9D, 0x009D}, {0x9F, 0x0178}, {0xE9, 0x00E9}, {0xA0, 0x00A0}, {0x41, 0x0041},
    };
    for (const Case &c : cases) {
        const QString text = Windows1252ToString(QByteArray(1, static_cast<char>(c.byte)));
        EXPECT_EQ(text, QString(QChar(c.code))) << int(c.byte);
        EXPECT_EQ(StringToWindows1252(QString(QChar(c.code))), QByteArray(1, static_cast<char>(c.byte)));
    }
}

TEST(Windows1252, CharactersWithoutAByteAreRefusedOrReplaced)
{
    // U+0080 is not byte 80 (that is the euro sign), and CJK or emoji have no byte at all.
    const QString text = QStringLiteral("ab\u0080c");
    qsizetype bad = -1;
    EXPECT_FALSE(StringToWindows1252(text, &bad).has_value());
    // bad receives the index of the first refused character, 2 for U+0080.
    EXPECT_EQ(bad, 2);
    EXPECT_FALSE(StringToWindows1252(QStringLiteral("\u4E2D")).has_value());
    // The emoji is two UTF-16 units in a QString yet gives a single '?', like the CJK character
    // before it.
    EXPECT_EQ(StringToWindows1252Lossy(QStringLiteral("a\u4E2D\U0001F600b")), QByteArray("a??b"));
}

TEST(Windows1252, ProgramNameBytesPadsAndCuts)
{
    const auto bytes = [](const char *s) {
        std::array<std::uint8_t, kNameSize> a;
        std::copy_n(s, kNameSize, a.begin());
        return a;
    };
    // Names are cut or space-padded to ten bytes, and ProgramNameText keeps the trailing spaces.
    EXPECT_EQ(ProgramNameBytes(QStringLiteral("Bass")), bytes("Bass      "));
    EXPECT_EQ(ProgramNameBytes(QString()), bytes("          "));
    EXPECT_EQ(ProgramNameBytes(QStringLiteral("Subwoofer 12")), bytes("Subwoofer "));
    EXPECT_EQ(ProgramNameBytes(QStringLiteral("Caf\u00E9 \u20AC")), bytes("Caf\xE9 \x80    "));
    EXPECT_EQ(ProgramNameText(bytes("Caf\xE9 \x80    ")), QStringLiteral("Caf\u00E9 \u20AC    "));
}

}  // namespace
}  // namespace talvo
