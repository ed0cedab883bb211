// The fleet runner's lists as typed: ID lists with ranges and sub-addresses, a port with the
// IDs it holds, and a port as a part of a file name.

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "devices/Fleet.h"

namespace talvo::testing {
namespace {

// Joins each address's text with single spaces, so a parsed list can be compared to a string such
// as 1 2 3 12.
QString Listed(const std::vector<FleetAddress> &list)
{
    QStringList parts;
    for (const FleetAddress &a : list)
        parts << a.text();
    return parts.join(QLatin1Char(' '));
}

struct ListCase {
    const char *name;
    const char *text;
    const char *listed;  // the amplifiers in order, or null when the list is refused
    const char *says;    // part of the refusal
};

class IdList : public ::testing::TestWithParam<ListCase> {};

TEST_P(IdList, TakesWhatIsMeantAndRefusesTheRest)
{
    QString problem;
    const auto list = ParseIdList(QString::fromUtf8(GetParam().text), &problem);
    if (GetParam().listed) {
        ASSERT_TRUE(list) << problem.toStdString();
        EXPECT_EQ(Listed(*list), QString::fromUtf8(GetParam().listed));
    } else {
        // The streamed list is only built when this check fails, which is when a list came back.
        EXPECT_FALSE(list) << Listed(*list).toStdString();
        EXPECT_TRUE(problem.contains(QString::fromUtf8(GetParam().says))) << problem.toStdString();
    }
}

// Ranges are expanded in place and the given order is kept. IDs run 1..255 and sub-addresses
// 1..65535, and a repeat refuses the whole list, even one hidden inside a range as in 1-3,2. The
// lambda turns each row's name into the test name.
INSTANTIATE_TEST_SUITE_P(
    Fleet, IdList,
    ::testing::Values(ListCase{"RangesAndSingles", "1-3,12,20-22", "1 2 3 12 20 21 22", nullptr},
                      ListCase{"OrderAsGiven", "9, 4,1-2", "9 4 1 2", nullptr},
                      ListCase{"SubAddress", "5.2,5,7.65535", "5.2 5 7.65535", nullptr},
                      ListCase{"OneIdRange", "255-255", "255", nullptr}, ListCase{"Empty", "", nullptr, "empty"},
                      ListCase{"EmptyItem", "1,,2", nullptr, "empty item"},
                      ListCase{"IdZero", "0", nullptr, "'0' is not an ID in 1..255"},
                      ListCase{"Id256", "3,256", nullptr, "'256'"}, ListCase{"FallingRange", "8-1", nullptr, "falls"},
                      ListCase{"OpenRange", "4-", nullptr, "'4-' is not a range"},
                      ListCase{"RangeOfSubAddresses", "5.1-5.3", nullptr, "not a range"},
                      ListCase{"NamedTwice", "1-3,2", nullptr, "ID 2 is named twice"},
                      ListCase{"SubNamedTwice", "5.2,5.2", nullptr, "ID 5.2 is named twice"},
                      ListCase{"SubZero", "5.0", nullptr, "sub-address"},
                      ListCase{"SubTooLarge", "5.65536", nullptr, "sub-address"},
                      ListCase{"TwoDots", "5.2.1", nullptr, "sub-address"}, ListCase{"Hex", "0x10", nullptr, "'0x10'"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(Fleet, APortTakesTheIdsAfterItsLastEqualsSign)
{
    QString problem;
    // Without an equals sign the whole text is the port and ids stays empty.
    const auto plain = ParsePortSpec(QStringLiteral("tcp://rack-a:4001"), &problem);
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->port, QStringLiteral("tcp://rack-a:4001"));
    EXPECT_FALSE(plain->ids);

    // The part after the equals sign goes through the ID list rules, so 1-30 yields 30 addresses.
    const auto listed = ParsePortSpec(QStringLiteral("tcp://rack-a:4001=1-30"), &problem);
    ASSERT_TRUE(listed);
    EXPECT_EQ(listed->port, QStringLiteral("tcp://rack-a:4001"));
    ASSERT_TRUE(listed->ids);
    EXPECT_EQ(listed->ids->size(), 30u);

    // An equals sign with nothing after it, or with no port before it, is refused.
    EXPECT_FALSE(ParsePortSpec(QStringLiteral("/dev/ttyUSB0="), &problem));
    EXPECT_TRUE(problem.contains(QLatin1String("empty"))) << problem.toStdString();
    EXPECT_FALSE(ParsePortSpec(QStringLiteral("=1-3"), &problem));
}

TEST(Fleet, APortAsAFileNameKeepsOnlyPlainCharacters)
{
    EXPECT_EQ(PortFileName(QStringLiteral("com7")), QStringLiteral("COM7"));
    EXPECT_EQ(PortFileName(QStringLiteral("/dev/ttyUSB0")), QStringLiteral("ttyUSB0"));
    EXPECT_EQ(PortFileName(QStringLiteral("/dev/pts/4")), QStringLiteral("pts-4"));
    EXPECT_EQ(PortFileName(QStringLiteral("/home/me/my bus")), QStringLiteral("home-me-my_bus"));
    EXPECT_EQ(PortFileName(QStringLiteral("tcp://rack-a:4001")), QStringLiteral("rack-a-4001"));
    EXPECT_EQ(PortFileName(QStringLiteral("../..")), QStringLiteral("..-.."));
}

// One line named twice, however it is named, is found before anything is sent, and both
// names are given; lines of their own pass.
TEST(Fleet, OneLineNamedTwiceIsFoundWhateverItsNames)
{
    QTemporaryDir dir;
    // A real file, a symlink to it and a path through sub/.. all name the same line, and sub must
    // exist for the detour to resolve.
    const QString device = dir.filePath(QStringLiteral("ttyBUS"));
    QFile made(device);
    ASSERT_TRUE(made.open(QIODevice::WriteOnly));
    made.close();
    const QString link = dir.filePath(QStringLiteral("bus-link"));
    ASSERT_TRUE(QFile::link(device, link));
    const QString detour = dir.filePath(QStringLiteral("sub/../ttyBUS"));
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("sub")));

    // Host names compare without case and the two IPv6 spellings of the loopback address match,
    // while COM3 and com3 are reported as one port given twice. The last row mixes a file, two
    // ports on one host and a path to a file that was never created, and none of them collide.
    const struct {
        QStringList ports;
        QString named;  // empty: accepted
    } cases[] = {
        {{device, link}, QStringLiteral("--port %1 and --port %2 are the same line").arg(device, link)},
        {{device, detour}, QStringLiteral("--port %1 and --port %2 are the same line").arg(device, detour)},
        {{QStringLiteral("tcp://rack-a:4001"), QStringLiteral("tcp://Rack-A:4001")},
         QStringLiteral("--port tcp://rack-a:4001 and --port tcp://Rack-A:4001 are the same line")},
        {{QStringLiteral("tcp://[::1]:4001"), QStringLiteral("tcp://[0:0::1]:4001")},
         QStringLiteral("--port tcp://[::1]:4001 and --port tcp://[0:0::1]:4001 are the same line")},
        {{QStringLiteral("COM3"), QStringLiteral("com3")}, QStringLiteral("--port com3 given more than once")},
        {{device, QStringLiteral("tcp://rack-a:4001"), QStringLiteral("tcp://rack-a:4002"),
          dir.filePath(QStringLiteral("other"))},
         QString()},
    };
    for (const auto &c : cases) {
        const QString same = SameLineTwice(c.ports);
        // Only the start of the message is checked, so text after the two names may vary.
        if (c.named.isEmpty())
            EXPECT_TRUE(same.isEmpty()) << same.toStdString();
        else
            EXPECT_TRUE(same.startsWith(c.named)) << same.toStdString() << "\n" << c.named.toStdString();
    }
}

TEST(Fleet, OnlyAListLooksLikeOne)
{
    // A bare number or hex text is not taken for a list, while a dot, dash or comma makes it one.
    EXPECT_FALSE(LooksLikeIdList(QStringLiteral("5")));
    EXPECT_FALSE(LooksLikeIdList(QStringLiteral("0x10")));
    EXPECT_TRUE(LooksLikeIdList(QStringLiteral("5.2")));
    EXPECT_TRUE(LooksLikeIdList(QStringLiteral("1-8")));
    EXPECT_TRUE(LooksLikeIdList(QStringLiteral("1,2")));
}

}  // namespace
}  // namespace talvo::testing
