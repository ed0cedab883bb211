// The remote's secrets, who a request is, and the penalties of wrong credentials, on their own.

#include <set>
#include <vector>

#include <gtest/gtest.h>

#include "link/Clock.h"
#include "remote/RemoteAccess.h"
#include "remote/RemoteCredentials.h"
#include "remote/RemoteHost.h"

namespace talvo::testing {
namespace {

TEST(PairingToken, IsFreshAndLongEnough)
{
    std::set<QByteArray> seen;
    for (int i = 0; i < 50; ++i) {
        const QByteArray t = NewPairingToken();
        EXPECT_EQ(t.size(), 2 * kPairingTokenBytes);
        EXPECT_GE(kPairingTokenBytes * 8, 128);
        EXPECT_EQ(QByteArray::fromHex(t).toHex(), t) << t.toStdString();
        seen.insert(t);
    }
    EXPECT_EQ(seen.size(), 50U);
}

TEST(PairingToken, ComparesWholeTokensOnly)
{
    const QByteArray token = "0123456789abcdef0123456789abcdef01234567";
    struct Case {
        const char *name;
        QByteArray presented;
        bool equal;
    };
    const Case cases[] = {
        {"same", token, true},
        {"last byte differs", token.left(39) + '8', false},
        {"first byte differs", '1' + token.mid(1), false},
        {"prefix", token.left(39), false},
        {"longer", token + '0', false},
        {"empty", QByteArray(), false},
        {"upper case", token.toUpper(), false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(TokensEqual(c.presented, token), c.equal) << c.name;
    EXPECT_FALSE(TokensEqual(QByteArray(), QByteArray())) << "no token is never a right one";
}

TEST(FailedAttempts, DoubleUpToTheCeilingPerAddressAndNeverAddUp)
{
    FailedAttempts attempts(100, 700);
    const QHostAddress phone(QStringLiteral("192.168.1.20"));
    const QHostAddress other(QStringLiteral("192.168.1.21"));
    // Each wrong request waits its own penalty, not the sum of those before it.
    const std::vector<qint64> expected{100, 200, 400, 700, 700, 700};
    for (qint64 e : expected)
        EXPECT_EQ(attempts.Failed(phone), e);
    EXPECT_EQ(attempts.FailureCount(phone), 6);
    // Another address starts from the first penalty.
    EXPECT_EQ(attempts.Failed(other), 100);
    // The same client over an IPv6 socket is the same address.
    EXPECT_EQ(attempts.FailureCount(QHostAddress(QStringLiteral("::ffff:192.168.1.20"))), 6);
}

// The program's clock, fast enough that ten minutes pass in a blink; nothing else is timed here.
struct FastClock {
    FastClock() { Clock::setSpeed(100000); }
    ~FastClock() { Clock::setSpeed(1.0); }
};

TEST(RemoteCredentials, APairingCodeIsGoodOnceForTenMinutes)
{
    if (!Clock::holdsEnabled())
        GTEST_SKIP() << "needs the clock's holds";
    FastClock fast;
    RemoteCredentials credentials("talvo_remote_1");
    const QHostAddress phone(QStringLiteral("192.168.1.20"));
    // The clock stands while the codes are made: each is made at `made`.
    const Clock::HoldId still = Clock::hold(Clock::nowMs(), "pairing test");
    const double made = Clock::nowMs();
    const QByteArray first = credentials.NewPairingCode();
    const QByteArray second = credentials.NewPairingCode();
    const QByteArray third = credentials.NewPairingCode();
    EXPECT_NE(first, second);
    // Once: the session is new and is neither the code nor the API key.
    const std::optional<RemoteSession> s = credentials.Pair(first, phone);
    ASSERT_TRUE(s.has_value());
    EXPECT_NE(s->secret, first);
    EXPECT_NE(s->secret, credentials.apiKey());
    EXPECT_GE(s->secret.size(), 2 * kPairingTokenBytes);
    EXPECT_FALSE(credentials.Pair(first, phone).has_value()) << "a code was good twice";
    EXPECT_FALSE(credentials.Pair(first.left(39) + (first.endsWith('0') ? '1' : '0'), phone).has_value());
    EXPECT_FALSE(credentials.Pair(credentials.apiKey(), phone).has_value());
    // Still good a second before ten minutes on the program's clock, not a second after. The
    // clock is held at each point, so that however late this thread wakes it looks there.
    const Clock::HoldId before = Clock::hold(made + kPairingLifeMs - 1000, "pairing test");
    Clock::release(still);
    Clock::sleepUntilMs(made + kPairingLifeMs - 1000);
    EXPECT_TRUE(credentials.Pair(second, phone).has_value());
    const Clock::HoldId after = Clock::hold(made + kPairingLifeMs + 1000, "pairing test");
    Clock::release(before);
    Clock::sleepUntilMs(made + kPairingLifeMs + 1000);
    EXPECT_FALSE(credentials.Pair(third, phone).has_value()) << "an expired code was good";
    Clock::release(after);
    EXPECT_EQ(credentials.sessions().size(), 2U);
}

TEST(RemoteCredentials, SaysWhoARequestIs)
{
    RemoteCredentials credentials("talvo_remote_8480");
    const std::optional<RemoteSession> s = credentials.Pair(credentials.NewPairingCode(), QHostAddress::LocalHost);
    ASSERT_TRUE(s.has_value());
    using Kind = RemoteCaller::Kind;
    const QByteArray key = credentials.apiKey();
    const struct {
        const char *name;
        QByteArray authorization;
        QByteArray cookie;
        Kind kind;
    } cases[] = {
        {"nothing", {}, {}, Kind::Nobody},
        {"API key", "Bearer " + key, {}, Kind::ControlSystem},
        {"API key, scheme in lower case", "bearer " + key, {}, Kind::ControlSystem},
        {"another scheme", "Basic " + key, {}, Kind::Wrong},
        {"wrong key", "Bearer " + key.left(key.size() - 1), {}, Kind::Wrong},
        {"session", {}, "talvo_remote_8480=" + s->secret, Kind::Page},
        {"session beside an old one", {}, "talvo_remote_8480=0123; a=b; talvo_remote_8480=" + s->secret, Kind::Page},
        {"old session", {}, "talvo_remote_8480=0123", Kind::Wrong},
        {"API key as the cookie", {}, "talvo_remote_8480=" + key, Kind::Wrong},
        {"another server's cookie", {}, "talvo_remote_1=" + s->secret, Kind::Nobody},
    };
    for (const auto &c : cases) {
        const RemoteCaller caller = credentials.Identify(c.authorization, c.cookie);
        EXPECT_EQ(caller.kind, c.kind) << c.name;
        // The API key is the engineer's; a page paired by default is the operator's.
        EXPECT_EQ(caller.role, c.kind == Kind::ControlSystem ? RemoteRole::Engineer : RemoteRole::Operator) << c.name;
    }
    EXPECT_EQ(credentials.Identify({}, "talvo_remote_8480=" + s->secret).session, s->id);
    // Revoked: the cookie opens nothing more.
    EXPECT_TRUE(credentials.Revoke(s->id));
    EXPECT_EQ(credentials.Identify({}, "talvo_remote_8480=" + s->secret).kind, Kind::Wrong);
}

TEST(ListenAddress, TakesHostAndPort)
{
    struct Case {
        const char *text;
        const char *address;  // null: refused
        int port;
    };
    const Case cases[] = {
        {"8480", "127.0.0.1", 8480},
        {"0", "127.0.0.1", 0},
        {"localhost:9000", "127.0.0.1", 9000},
        {"192.168.1.5:8480", "192.168.1.5", 8480},
        {"[::1]:8480", "::1", 8480},
        {"any:8480", "0.0.0.0", 8480},
        {"::1:8480", nullptr, 0},
        {"[192.168.1.5]:80", nullptr, 0},
        {"host.example:80", nullptr, 0},
        {"65536", nullptr, 0},
        {"80x", nullptr, 0},
        {"", nullptr, 0},
    };
    for (const Case &c : cases) {
        QString problem;
        const std::optional<ListenAddress> a = ParseListenAddress(QString::fromLatin1(c.text), problem);
        if (!c.address) {
            EXPECT_FALSE(a.has_value()) << c.text;
            EXPECT_FALSE(problem.isEmpty()) << c.text;
            continue;
        }
        ASSERT_TRUE(a.has_value()) << c.text << ": " << problem.toStdString();
        EXPECT_EQ(a->port, c.port) << c.text;
        if (QByteArrayView(c.address) == "0.0.0.0")
            EXPECT_EQ(a->address, QHostAddress(QHostAddress::Any)) << c.text;
        else
            EXPECT_EQ(a->address, QHostAddress(QString::fromLatin1(c.address))) << c.text;
    }
}

}  // namespace
}  // namespace talvo::testing
