// Nobody without a credential can keep the operator out: with each attack running (bounded:
// at most 64 connections, at most ten seconds of the program's clock), the operator's request
// with the right credential is answered 200. Times here are hang guards only.

#include <QTcpSocket>

#include <gtest/gtest.h>

#include "tests/remote/RemoteRig.h"

namespace talvo::testing {
namespace {

// A client that writes its request by hand and keeps what comes back.
struct RawClient {
    QTcpSocket socket;
    QByteArray got;
    RawClient(quint16 port, const QByteArray &request)
    {
        QObject::connect(&socket, &QTcpSocket::readyRead, [this] { got += socket.readAll(); });
        QObject::connect(&socket, &QTcpSocket::connected, [this, request] {
            if (!request.isEmpty())
                socket.write(request);
        });
        socket.connectToHost(QHostAddress::LocalHost, port);
    }
    bool closed() const { return socket.state() == QAbstractSocket::UnconnectedState; }
};

// The operator's request, made while `attacking` holds (when given): each is answered 200.
void ExpectOperatorServed(RemoteRig &rig, const RawHeaders &credential, const std::function<bool()> &attacking,
                          int times)
{
    for (int i = 0; i < times; ++i) {
        if (attacking)
            ASSERT_TRUE(attacking()) << "the attack ended before the operator's request " << i;
        const HttpReply r = Http(rig.url(QStringLiteral("/api/v1/state")), "GET", {}, credential, 20000);
        EXPECT_EQ(r.status, 200) << "request " << i << ": " << r.body.toStdString();
    }
}

TEST(RemoteLockOut, UpgradeHeadersWithoutAnUpgradeAreAnsweredAndClosed)
{
    // Room for all of them from one address: none is closed to make room before it is answered.
    RemoteServerOptions options;
    options.maxConnectionsPerAddress = 32;
    RemoteRig rig(options);
    const QByteArray request = "GET /ws HTTP/1.1\r\nHost: " + rig.host() +
                               "\r\nUpgrade: websocket\r\nSec-WebSocket-Version: 13\r\n"
                               "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n";
    std::vector<std::unique_ptr<RawClient>> attack;
    for (int i = 0; i < 32; ++i)
        attack.push_back(std::make_unique<RawClient>(rig.server->port(), request));
    ASSERT_TRUE(PumpUntil([&] {
        return std::all_of(attack.begin(), attack.end(), [](const auto &c) {
            return c->closed() ||
                   (c->socket.state() == QAbstractSocket::ConnectedState && c->socket.bytesToWrite() == 0);
        });
    }));
    // The burst is in the server's hands (read, or answered and closed): the operator comes now.
    ExpectOperatorServed(rig, rig.bearer(), {}, 3);
    // Every one of them is answered, 400, and closed (the operator's first connection may have
    // taken the place of one already answered).
    ASSERT_TRUE(PumpUntil(
        [&] { return std::all_of(attack.begin(), attack.end(), [](const auto &c) { return c->closed(); }); }, 20000))
        << "requests left unanswered and open";
    int answered = 0;
    for (const auto &c : attack) {
        EXPECT_TRUE(c->got.isEmpty() || c->got.startsWith("HTTP/1.1 400")) << c->got.left(200).toStdString();
        answered += c->got.startsWith("HTTP/1.1 400") ? 1 : 0;
    }
    EXPECT_GE(answered, 31);
    EXPECT_EQ(rig.server->clientCount(), 0);
}

TEST(RemoteLockOut, WebSocketsWithoutTheRightCredentialAreClosedAtOnceAndTakeNoPlace)
{
    StderrCapture stderrText;
    // Room for the whole burst from one address: every one of its handshakes is read.
    RemoteServerOptions options;
    options.maxConnectionsPerAddress = 32;
    RemoteRig rig(options);
    const QByteArray cookie = rig.pairedCookie();
    ASSERT_FALSE(cookie.isEmpty());
    const RawHeaders page{{"Cookie", cookie}};
    auto own = std::make_unique<PageSocket>(rig.pageRequest(page));
    ASSERT_TRUE(PumpUntil([&] { return own->count("state") >= 1; }));
    const QByteArray name = cookie.left(cookie.indexOf('='));
    // A burst of 32 handshakes without a credential, and 32 with a wrong one opened one after
    // another as each is closed (a page of another site opening sockets in a loop).
    std::vector<std::unique_ptr<PageSocket>> burst;
    for (int i = 0; i < 32; ++i)
        burst.push_back(std::make_unique<PageSocket>(rig.pageRequest({})));
    std::vector<std::unique_ptr<PageSocket>> loop;
    const auto next = [&] {
        if (loop.size() < 32 && (loop.empty() || loop.back()->closed))
            loop.push_back(std::make_unique<PageSocket>(rig.pageRequest({{"Cookie", name + "=0123456789abcdef"}})));
        return loop.size() < 32 || !loop.back()->closed;
    };
    // Every handshake of the burst was read and answered before the operator comes.
    ASSERT_TRUE(PumpUntil([&] {
        return std::all_of(burst.begin(), burst.end(), [](const auto &p) { return p->connected || p->closed; });
    }));
    // The loop of wrong handshakes goes on until its 32nd is closed.
    ExpectOperatorServed(
        rig, page, [&] { return loop.size() < 32 || !loop.back()->closed; }, 3);
    ASSERT_TRUE(PumpUntil(
        [&] { return !next() && std::all_of(burst.begin(), burst.end(), [](const auto &p) { return p->closed; }); },
        30000));
    // None of them got or took anything; those of the burst the operator's connections took
    // the places of were cut off, the others closed with the reason.
    for (const auto &p : burst)
        EXPECT_TRUE(p->messages.empty());
    for (const auto &p : loop) {
        EXPECT_EQ(p->closeCode, 4401);
        EXPECT_TRUE(p->messages.empty());
    }
    // Then the operator opens another page: it gets its place.
    auto second = std::make_unique<PageSocket>(rig.pageRequest(page));
    ASSERT_TRUE(PumpUntil([&] { return second->count("state") >= 1 || second->closed; }));
    EXPECT_FALSE(second->closed) << second->closeReason.toStdString();
    EXPECT_FALSE(own->closed);
    EXPECT_EQ(rig.server->clientCount(), 2);
    // Sockets closed and cut off, and not a word of it on stderr.
    own.reset();
    burst.clear();
    loop.clear();
    PumpUntil([&] { return rig.server->clientCount() == 1; }, 5000);
    EXPECT_EQ(stderrText.take().toStdString(), "");
}

TEST(RemoteLockOut, WrongCredentialsSlowOnlyThemselves)
{
    RemoteRig rig;
    const QByteArray cookie = rig.pairedCookie();
    ASSERT_FALSE(cookie.isEmpty());
    // Sixteen clients on the operator's own address, each sending a wrong key again as soon
    // as it is answered.
    const RawHeaders wrong{{"Authorization", "Bearer 0123456789abcdef0123456789abcdef01234567"}};
    std::vector<std::unique_ptr<PendingHttp>> attack;
    std::vector<int> statuses;
    for (int i = 0; i < 16; ++i)
        attack.push_back(
            std::make_unique<PendingHttp>(rig.url(QStringLiteral("/api/v1/state")), "GET", QByteArray(), wrong));
    QTimer again;
    again.setInterval(1);
    QObject::connect(&again, &QTimer::timeout, [&] {
        for (auto &a : attack) {
            if (!a->finished())
                continue;
            statuses.push_back(a->take().status);
            a = std::make_unique<PendingHttp>(rig.url(QStringLiteral("/api/v1/state")), "GET", QByteArray(), wrong);
        }
    });
    again.start();
    // The attack is under way: its first answers came, and it is being counted.
    ASSERT_TRUE(PumpUntil([&] { return statuses.size() >= 16; }));
    const auto attacking = [&] { return again.isActive(); };
    ExpectOperatorServed(rig, rig.bearer(), attacking, 3);
    ExpectOperatorServed(rig, {{"Cookie", cookie}}, attacking, 3);
    again.stop();
    EXPECT_GE(rig.server->failuresFrom(QHostAddress(QHostAddress::LocalHost)), 16);
    // Each wrong request is refused, or its connection was cut off to make room for the
    // operator's (no answer: status 0); none got in.
    for (int s : statuses)
        EXPECT_TRUE(s == 401 || s == 429 || s == 0) << s;
}

TEST(RemoteLockOut, ConnectionsWithoutACredentialGiveWayToTheOperator)
{
    // No deadline gets them out of the way here: only the operator's coming does.
    RemoteServerOptions options;
    options.connectionDeadlineMs = 3600000;
    RemoteRig rig(options);
    // Thirty-two connections from the operator's own address that send nothing, and as many
    // that send a request without a credential and stay open.
    std::vector<std::unique_ptr<RawClient>> attack;
    for (int i = 0; i < 32; ++i) {
        attack.push_back(std::make_unique<RawClient>(rig.server->port(), QByteArray()));
        attack.push_back(std::make_unique<RawClient>(rig.server->port(),
                                                     "GET /api/v1/state HTTP/1.1\r\nHost: " + rig.host() + "\r\n\r\n"));
    }
    ASSERT_TRUE(PumpUntil([&] {
        return std::all_of(attack.begin(), attack.end(), [](const auto &c) {
            return c->socket.state() == QAbstractSocket::ConnectedState || c->closed();
        });
    }));
    // The burst is in the server's hands (read, or answered and closed): the operator comes now.
    ExpectOperatorServed(rig, rig.bearer(), {}, 3);
    EXPECT_LE(rig.server->freshConnections(), 32);
}

TEST(RemoteLockOut, ConnectionsWithoutACredentialAreClosedAfterAShortWhile)
{
    RemoteRig rig;
    std::vector<std::unique_ptr<RawClient>> idle;
    for (int i = 0; i < 4; ++i)
        idle.push_back(std::make_unique<RawClient>(rig.server->port(), QByteArray()));
    idle.push_back(std::make_unique<RawClient>(rig.server->port(),
                                               "GET /api/v1/state HTTP/1.1\r\nHost: " + rig.host() + "\r\n\r\n"));
    // Ten seconds of the program's clock; the bound is a hang guard.
    ASSERT_TRUE(PumpUntil(
        [&] { return std::all_of(idle.begin(), idle.end(), [](const auto &c) { return c->closed(); }); }, 20000))
        << "connections without a credential stayed open";
    EXPECT_TRUE(idle.back()->got.startsWith("HTTP/1.1 401"));
}

}  // namespace
}  // namespace talvo::testing
