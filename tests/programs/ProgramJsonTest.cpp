/*
 * Checks the conversion between a 112-byte program record and a JSON object, mostly by printing
 * the object as text, parsing it again, converting back and requiring the same bytes. Fixed cases
 * pin the default program's keys and the corner cases of sign bytes and of bytes no encoder
 * writes, which the JSON carries in gainSign and "<key>Bytes" entries. Two seeded random tests
 * cover records in the editors' ranges and arbitrary band bytes. A last group changes one value at
 * a time and expects RecordFromJson to refuse, naming the key path after a given prefix.
 */
#include "programs/ProgramJson.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include <QJsonArray>
#include <QJsonDocument>

#include "TestRecords.h"

namespace talvo {
namespace {

using testing::VariedProgram;

// Through JSON text, as show and pack use it: numbers are printed and parsed again.
std::optional<RecordImage> ThroughText(const RecordImage &record, QString *error)
{
    // Printing and parsing again matters: any value that does not survive being written as a
    // decimal number and read back shows up as a byte difference, which an in-memory round trip
    // would miss.
    const QByteArray text = QJsonDocument(RecordToJson(record)).toJson();
    // On a parse error fromJson gives a null document whose object() is empty, so RecordFromJson
    // would then refuse and fill error.
    return RecordFromJson(QJsonDocument::fromJson(text).object(), error);
}

TEST(ProgramJson, KeysAndValuesOfTheDefaultProgram)
{
    // Band 1 is the second of the left channel's three peq bands. headerTail and channelTail are
    // hex byte pairs, and gainSign is absent wherever the sign byte follows from the gain. The
    // right channel is compared whole with the left at the end.
    const QJsonObject o = RecordToJson(DefaultProgram());
    EXPECT_EQ(o["name"].toString(), QStringLiteral(" FLAT DF  "));
    EXPECT_EQ(o["mode"].toInt(), 0);
    EXPECT_EQ(o["inUse"].toInt(), 1);
    EXPECT_EQ(o["programNumber"].toInt(), 255);
    EXPECT_EQ(o["headerTail"].toString(), QStringLiteral("14 14 14"));
    const QJsonObject left = o["left"].toObject();
    const QJsonObject band = left["peq"].toArray().at(1).toObject();
    EXPECT_EQ(band["freq"].toDouble(), 270.0);
    EXPECT_EQ(band["gain"].toDouble(), 0.0);
    EXPECT_EQ(band["q"].toDouble(), 3.0);
    EXPECT_EQ(band["flat"].toBool(true), false);
    EXPECT_FALSE(band.contains("gainSign"));
    EXPECT_EQ(left["lowPass"].toObject()["freq"].toDouble(), 20200.0);
    EXPECT_EQ(left["highPass"].toObject()["slope"].toInt(-1), 0);
    EXPECT_EQ(left["gain"].toDouble(), -100.0);
    EXPECT_FALSE(left.contains("gainSign"));
    EXPECT_EQ(left["limitThreshold"].toInt(), 65);
    EXPECT_EQ(left["channelTail"].toString(), QStringLiteral("20 20 20"));
    EXPECT_EQ(o["right"].toObject(), left);
}

TEST(ProgramJson, DefaultAndVariedRecordsRoundTripByteForByte)
{
    // The default record, the blank slot record and the varied program each go through text.
    for (const RecordImage &record : {DefaultProgram(), BlankSlotRecord(), EncodeProgram(VariedProgram())}) {
        QString error;
        const std::optional<RecordImage> back = ThroughText(record, &error);
        ASSERT_TRUE(back.has_value()) << error.toStdString();
        EXPECT_EQ(*back, record);
    }
}

TEST(ProgramJson, SignCornerCasesUseGainSign)
{
    // Bands sit at channel offset 8 * band, with the gain whole, hundredths and sign bytes at 3, 4
    // and 5; the channel gain takes bytes 32 to 34 in the same order.
    RecordImage record = DefaultProgram();
    // A zero gain under 0x55 reads as -0.00, so the gain alone does not give the sign byte, and
    // gainSign 85 (0x55) must be written.
    record[16 + 5] = 0x55;      // left band 1: -0.00 dB
    // A sign byte of 0 is neither 0x55 nor 0xAA, so it appears as gainSign 0 beside a gain of 3.0.
    record[16 + 8 + 5] = 0x00;  // left band 2: odd sign byte, 0 dB
    record[16 + 8 + 3] = 0x03;  // ... 3 dB
    // Right channel gain 0.00 under 0x55, the same corner at channel level.
    record[64 + 32] = 0x00;     // right gain -0.00 dB
    record[64 + 33] = 0x00;
    record[64 + 34] = 0x55;
    const QJsonObject o = RecordToJson(record);
    const QJsonArray peq = o["left"].toObject()["peq"].toArray();
    EXPECT_EQ(peq.at(0).toObject()["gainSign"].toInt(), 85);
    EXPECT_EQ(peq.at(1).toObject()["gainSign"].toInt(), 0);
    EXPECT_EQ(peq.at(1).toObject()["gain"].toDouble(), 3.0);
    EXPECT_FALSE(peq.at(2).toObject().contains("gainSign"));
    EXPECT_EQ(o["right"].toObject()["gainSign"].toInt(), 85);
    EXPECT_FALSE(o["left"].toObject().contains("gainSign"));  // -100 with 55 needs nothing

    QString error;
    const std::optional<RecordImage> back = ThroughText(record, &error);
    ASSERT_TRUE(back.has_value()) << error.toStdString();
    EXPECT_EQ(*back, record);
}

// Every record whose values lie in the ranges the editors produce (the bands and the header in
// their byte ranges) comes back unchanged through JSON text.
TEST(ProgramJson, RandomInRangeRecordsRoundTrip)
{
    // The fixed seed makes every run test the same 3000 records, so a failure can be reproduced;
    // each record is built field by field within the ranges below.
    std::mt19937 rng(20240611);
    const auto any = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    // Stores a 16-bit value high byte first, as the freqBytes example below reads, e.g. 20200
    // gives 0x4E then 0xE8.
    const auto put16 = [](std::uint8_t *p, int v) {
        p[0] = static_cast<std::uint8_t>(v >> 8);
        p[1] = static_cast<std::uint8_t>(v & 0xFF);
    };
    for (int round = 0; round < 3000; ++round) {
        RecordImage r{};
        for (int i = 0; i < 16; ++i)
            r[i] = static_cast<std::uint8_t>(any(0, 255));
        for (const int base : {16, 64}) {
            std::uint8_t *c = r.data() + base;
            for (int b = 0; b < 3; ++b) {
                std::uint8_t *band = c + 8 * b;
                put16(band, any(0, 65535));
                // Each band is a 16-bit whole frequency, then its hundredths (0 to 99), the gain
                // whole, hundredths and sign bytes, and a q byte with its hundredths.
                band[2] = static_cast<std::uint8_t>(any(0, 99));
                const bool flat = any(0, 1);
                // A flat band's gain whole byte lies from 200 up and a non-flat one from 0 to 150;
                // at 150 the hundredths must be 0, since 150.00 is the top.
                band[3] = static_cast<std::uint8_t>(flat ? any(200, 255) : any(0, 150));
                band[4] = static_cast<std::uint8_t>(band[3] == 150 ? 0 : any(0, 99));
                // Three times in four the sign is 0x55 or 0xAA; otherwise it is any byte, which
                // the JSON must then carry as gainSign.
                band[5] = static_cast<std::uint8_t>(any(0, 3) ? (any(0, 1) ? 0x55 : 0xAA) : any(0, 255));
                if (any(0, 5) == 0)
                    band[3] = flat ? 200 : 0, band[4] = 0;  // zero magnitudes
                band[6] = static_cast<std::uint8_t>(any(0, 255));
                band[7] = static_cast<std::uint8_t>(any(0, 99));
            }
            // A value with hundredths up to top.00 inclusive.
            const auto pair = [&](std::uint8_t *whole, std::uint8_t *hundredths, int top) {
                // For example, top 7 draws from 0 to 700: 523 gives whole 5 and hundredths 23, and
                // 700 gives 7 and 0.
                const int v = any(0, top * 100);
                *whole = static_cast<std::uint8_t>(v / 100);
                *hundredths = static_cast<std::uint8_t>(v % 100);
            };
            // Each filter block is a slope byte (255 one time in nine, else 0 to 15), then a
            // frequency from 10.00 to 20200.00 Hz in hundredths, split into a 16-bit whole and a
            // hundredths byte. Offset 28 is the high-pass block, as a case below names it.
            for (const int f : {24, 28}) {
                c[f] = static_cast<std::uint8_t>(any(0, 8) ? any(0, 15) : 255);
                const int hz = any(1000, 2020000);
                put16(c + f + 1, hz / 100);
                c[f + 3] = static_cast<std::uint8_t>(hz % 100);
            }
            // The channel gain may reach 60 under 0x55 but only 6 under 0xAA; any other sign byte
            // also gets at most 6.
            c[34] = static_cast<std::uint8_t>(any(0, 3) ? (any(0, 1) ? 0x55 : 0xAA) : any(0, 255));
            if (c[34] == 0x55 && any(0, 3) == 0)
                c[32] = 100, c[33] = 0;  // muted
            else
                pair(&c[32], &c[33], c[34] == 0x55 ? 60 : 6);
            // Bytes 35 and 36 are the delay, 0.00 to 7.00, matching the 0 to 7 range the checked
            // file read enforces.
            pair(&c[35], &c[36], 7);
            // Byte 37 is the limit threshold, 0 to 65. Bytes 38 to 44 hold two 16-bit values from
            // 10 to 1000 and one from 0 to 100 around byte 40, which is only 0 or 180.
            c[37] = static_cast<std::uint8_t>(any(0, 65));
            put16(c + 38, any(10, 1000));
            c[40] = static_cast<std::uint8_t>(any(0, 1) ? 180 : 0);
            put16(c + 41, any(0, 100));
            put16(c + 43, any(10, 1000));
            // Bytes 45 to 47 are the channel tail, carried as hex pairs, so any values pass.
            for (int t = 45; t < 48; ++t)
                c[t] = static_cast<std::uint8_t>(any(0, 255));
        }
        QString error;
        const std::optional<RecordImage> back = ThroughText(r, &error);
        ASSERT_TRUE(back.has_value()) << "round " << round << ": " << error.toStdString();
        // ASSERT ends the loop at the first bad round and prints that record's JSON, rather than
        // repeating similar failures.
        ASSERT_EQ(*back, r) << "round " << round << "\n" << QJsonDocument(RecordToJson(r)).toJson().toStdString();
    }
}

// Bytes that no encoder writes for their value (a hundredths byte of 100 or more, a band gain
// whole byte between 151 and 199) still come back exactly, through the "<key>Bytes" shown beside
// the value.
TEST(ProgramJson, BytesNoEncoderWritesComeBackExactly)
{
    struct Case {
        const char *name;
        // bytesKey is the key whose "<key>Bytes" entry must appear in the text.
        int offset;  // in the record
        std::vector<std::uint8_t> bytes;
        const char *bytesKey;
    };
    // Each raw pair reads as a different value: delay 3 with hundredths 150 would read as 4.50, so
    // only the raw bytes can restore them.
    const Case cases[] = {
        {"band frequency hundredths 150", 16 + 2, {150}, "freq"},
        {"band gain whole byte 151", 16 + 8 + 3, {151, 0}, "gain"},
        {"band gain hundredths 255", 16 + 8 + 4, {255}, "gain"},
        {"band q hundredths 100", 64 + 16 + 7, {100}, "q"},
        {"high-pass frequency hundredths 199", 16 + 28 + 3, {199}, "freq"},
        {"channel gain 0 and 150 hundredths", 64 + 32, {0, 150, 0xAA}, "gain"},
        {"delay 3 and 150 hundredths", 16 + 35, {3, 150}, "delay"},
    };
    for (const Case &c : cases) {
        RecordImage record = DefaultProgram();
        // Only the listed bytes differ from the default; the text must show the Bytes key before
        // the round trip is checked.
        std::copy(c.bytes.begin(), c.bytes.end(), record.begin() + c.offset);
        const QByteArray text = QJsonDocument(RecordToJson(record)).toJson();
        EXPECT_TRUE(text.contains(QByteArray(c.bytesKey) + "Bytes")) << c.name;
        QString error;
        const std::optional<RecordImage> back = ThroughText(record, &error);
        ASSERT_TRUE(back.has_value()) << c.name << ": " << error.toStdString();
        EXPECT_EQ(*back, record) << c.name;
    }
}

// Any bytes at all in the bands (which pack leaves in their byte ranges) come back exactly.
TEST(ProgramJson, RandomBandBytesRoundTrip)
{
    // A different seed from the in-range test; the first 24 bytes of each channel, its three
    // 8-byte bands, take any values, including gain whole bytes 151 to 199 and stray sign bytes.
    std::mt19937 rng(20261210);
    std::uniform_int_distribution<int> byte(0, 255);
    for (int round = 0; round < 2000; ++round) {
        RecordImage record = DefaultProgram();
        for (const int base : {16, 64})
            for (int i = 0; i < 24; ++i)
                record[base + i] = static_cast<std::uint8_t>(byte(rng));
        QString error;
        const std::optional<RecordImage> back = ThroughText(record, &error);
        ASSERT_TRUE(back.has_value()) << "round " << round << ": " << error.toStdString();
        ASSERT_EQ(*back, record) << "round " << round << "\n"
                                 << QJsonDocument(RecordToJson(record)).toJson().toStdString();
    }
}

// Each case changes one value of the default program's JSON and expects a refusal naming it.
TEST(ProgramJson, RefusesBadValuesNamingTheKey)
{
    struct Case {
        // The key path the error must name after the prefix.
        const char *key;
        std::function<void(QJsonObject &)> change;
    };
    // QJsonObject values are copies, so each helper takes the nested object out, changes it and
    // stores it back; without the store-back the change would be lost.
    const auto inLeft = [](QJsonObject &o, const std::function<void(QJsonObject &)> &f) {
        QJsonObject left = o["left"].toObject();
        f(left);
        o["left"] = left;
    };
    // The same for one band of the left peq array, going through inLeft.
    const auto inBand = [inLeft](QJsonObject &o, int i, const std::function<void(QJsonObject &)> &f) {
        inLeft(o, [&](QJsonObject &left) {
            QJsonArray peq = left["peq"].toArray();
            QJsonObject band = peq.at(i).toObject();
            f(band);
            peq[i] = band;
            left["peq"] = peq;
        });
    };
    // A name must fit ten one-byte characters; byte fields take integers only, and numbers carry
    // at most hundredths (30.125 is refused). Unknown keys, including the wrongly cased gainsign,
    // are refused. A gainSign that contradicts the gain's own sign is refused, and a flat band's
    // gain stops at 55.
    const Case cases[] = {
        {"name", [](QJsonObject &o) { o["name"] = "Eleven char"; }},
        {"name", [](QJsonObject &o) { o["name"] = QStringLiteral("\u4E2D"); }},
        {"name", [](QJsonObject &o) { o["name"] = 5; }},
        {"mode", [](QJsonObject &o) { o.remove("mode"); }},
        {"mode", [](QJsonObject &o) { o["mode"] = 256; }},
        {"mode", [](QJsonObject &o) { o["mode"] = 1.5; }},
        {"inUse", [](QJsonObject &o) { o["inUse"] = "1"; }},
        {"programNumber", [](QJsonObject &o) { o["programNumber"] = -1; }},
        {"headerTail", [](QJsonObject &o) { o["headerTail"] = "20 20"; }},
        {"headerTail", [](QJsonObject &o) { o["headerTail"] = "20 2G 20"; }},
        {"extra", [](QJsonObject &o) { o["extra"] = 1; }},
        {"right", [](QJsonObject &o) { o.remove("right"); }},
        {"left.peq", [inLeft](QJsonObject &o) { inLeft(o, [](QJsonObject &l) { l["peq"] = QJsonArray{}; }); }},
        {"left.peq[1].q", [inBand](QJsonObject &o) { inBand(o, 1, [](QJsonObject &b) { b.remove("q"); }); }},
        {"left.peq[1].q", [inBand](QJsonObject &o) { inBand(o, 1, [](QJsonObject &b) { b["q"] = 256.0; }); }},
        {"left.peq[0].freq", [inBand](QJsonObject &o) { inBand(o, 0, [](QJsonObject &b) { b["freq"] = -1.0; }); }},
        {"left.peq[0].freq", [inBand](QJsonObject &o) { inBand(o, 0, [](QJsonObject &b) { b["freq"] = 65536.0; }); }},
        {"left.peq[0].freq", [inBand](QJsonObject &o) { inBand(o, 0, [](QJsonObject &b) { b["freq"] = 30.125; }); }},
        {"left.peq[2].gain", [inBand](QJsonObject &o) { inBand(o, 2, [](QJsonObject &b) { b["gain"] = 150.01; }); }},
        {"left.peq[2].gain",
         [inBand](QJsonObject &o) {
             inBand(o, 2, [](QJsonObject &b) {
                 b["flat"] = true;
                 b["gain"] = 56.0;
             });
         }},
        {"left.peq[2].flat", [inBand](QJsonObject &o) { inBand(o, 2, [](QJsonObject &b) { b["flat"] = 1; }); }},
        {"left.peq[2].gainSign",
         [inBand](QJsonObject &o) {
             inBand(o, 2, [](QJsonObject &b) {
                 b["gain"] = -3.0;
                 b["gainSign"] = 170;
             });
         }},
        {"left.peq[2].gainSign",
         [inBand](QJsonObject &o) {
             inBand(o, 2, [](QJsonObject &b) {
                 b["gain"] = 3.0;
                 b["gainSign"] = 85;
             });
         }},
        {"left.peq[2].gainsign",
         [inBand](QJsonObject &o) { inBand(o, 2, [](QJsonObject &b) { b["gainsign"] = 85; }); }},
        {"left.peq[0].freqBytes",
         [inBand](QJsonObject &o) {
             // freqBytes must agree with freq: 0x001E is 30 and 0x96 is 150 hundredths, together
             // 31.50.
             inBand(o, 0, [](QJsonObject &b) { b["freqBytes"] = "00 1E 96"; });  // 31.50, not 30
         }},
        {"left.peq[0].qBytes", [inBand](QJsonObject &o) { inBand(o, 0, [](QJsonObject &b) { b["qBytes"] = "03"; }); }},
        {"left.peq[1].gainBytes",
         [inBand](QJsonObject &o) {
             inBand(o, 1, [](QJsonObject &b) {
                 b["gain"] = -49.0;
                 b["gainBytes"] = "97 00";
             });  // 151 under 85
         }},
        {"left.peq[1].flat",
         [inBand](QJsonObject &o) {
             inBand(o, 1, [](QJsonObject &b) {
                 b["gain"] = 49.0;
                 b["gainSign"] = 85;
                 b["gainBytes"] = "97 00";
             });
         }},
        {"left.delayBytes", [inLeft](QJsonObject &o) { inLeft(o, [](QJsonObject &l) { l["delayBytes"] = "00 96"; }); }},
        {"left.lowPass.freqBytes",
         [inLeft](QJsonObject &o) {
             inLeft(o, [](QJsonObject &l) {
                 // 00 63 C8 is 99 with 200 hundredths, 101.00 as a value, not the 100 beside it.
                 l["lowPass"] = QJsonObject{{"slope", 0}, {"freq", 100}, {"freqBytes", "00 63 C8"}};
             });
         }},
        {"left.lowPass.slope",
         [inLeft](QJsonObject &o) {
             // A slope of 256 does not fit its byte.
             inLeft(o, [](QJsonObject &l) { l["lowPass"] = QJsonObject{{"slope", 256}, {"freq", 100}}; });
         }},
        {"left.highPass", [inLeft](QJsonObject &o) { inLeft(o, [](QJsonObject &l) { l["highPass"] = 3; }); }},
        {"left.gain", [inLeft](QJsonObject &o) { inLeft(o, [](QJsonObject &l) { l["gain"] = -256.0; }); }},
        {"left.delay", [inLeft](QJsonObject &o) { inLeft(o, [](QJsonObject &l) { l["delay"] = -0.01; }); }},
        {"left.limitThreshold",
         [inLeft](QJsonObject &o) { inLeft(o, [](QJsonObject &l) { l["limitThreshold"] = 300; }); }},
        {"left.attack", [inLeft](QJsonObject &o) { inLeft(o, [](QJsonObject &l) { l["attack"] = 65536; }); }},
        {"left.hold", [inLeft](QJsonObject &o) { inLeft(o, [](QJsonObject &l) { l["hold"] = 0.5; }); }},
        {"left.decay", [inLeft](QJsonObject &o) { inLeft(o, [](QJsonObject &l) { l.remove("decay"); }); }},
        {"left.phase", [inLeft](QJsonObject &o) { inLeft(o, [](QJsonObject &l) { l["phase"] = QJsonValue::Null; }); }},
        {"left.channelTail",
         [inLeft](QJsonObject &o) { inLeft(o, [](QJsonObject &l) { l["channelTail"] = "2020202"; }); }},
    };
    // Each case starts from a fresh default object, so only one value is wrong at a time. The
    // prefix "slots[3]." checks that RecordFromJson puts it before the key path in the message.
    for (const Case &c : cases) {
        QJsonObject o = RecordToJson(DefaultProgram());
        c.change(o);
        QString error;
        EXPECT_FALSE(RecordFromJson(o, &error, QStringLiteral("slots[3].")).has_value()) << c.key;
        EXPECT_TRUE(error.startsWith(QStringLiteral("slots[3].") + c.key + QStringLiteral(":")))
            << c.key << " -> " << error.toStdString();
    }
}

TEST(ProgramJson, ShortNamesAreFilledWithSpacesAndValuesNearAHundredthAccepted)
{
    QJsonObject o = RecordToJson(DefaultProgram());
    // Four letters, to be padded with spaces to the ten name bytes.
    o["name"] = "Bass";
    QJsonObject left = o["left"].toObject();
    left["gain"] = 0.1 + 0.2 - 6.0;  // -5.7 give or take the last bit
    o["left"] = left;
    QString error;
    const std::optional<RecordImage> record = RecordFromJson(o, &error);
    ASSERT_TRUE(record.has_value()) << error.toStdString();
    EXPECT_EQ(QByteArray(reinterpret_cast<const char *>(record->data()), 10), QByteArray("Bass      "));
    // The decoded gain equals -5.7 exactly, so the stored hundredths are the nearest to the
    // slightly-off double, not 569 cut toward zero.
    EXPECT_EQ(DecodeProgram(*record).left.gain, -5.7);
}

}  // namespace
}  // namespace talvo
