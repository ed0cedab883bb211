#include "remote/RemoteListener.h"

#include <algorithm>

#include <sys/socket.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpSocket>
#include <QTimer>

#include "link/Clock.h"

namespace talvo {

namespace {

constexpr const char *kPendingProperty = "talvoRemotePending";
constexpr const char *kActivityProperty = "talvoRemoteActivity";
constexpr const char *kTrustedProperty = "talvoRemoteTrusted";
constexpr const char *kPageProperty = "talvoRemotePage";
constexpr const char *kUpgradingProperty = "talvoRemoteUpgrading";
// Looked at every few seconds only: the limit is a minute, and an idle program should sleep.
constexpr qint64 kSweepMs = 5000;

bool Trusted(const QTcpSocket *socket)
{
    return socket->property(kTrustedProperty).toBool();
}

bool Gone(const QPointer<QTcpSocket> &p)
{
    return p.isNull() || p->state() == QAbstractSocket::UnconnectedState;
}

}  // namespace

RemoteListener *RemoteListener::Open(const RemoteListenerLimits &limits, const QHostAddress &address, quint16 port,
                                     QObject *parent, QString *error)
{
    auto *listener = new RemoteListener(limits, parent);
    if (listener->listen(address, port))
        return listener;
    if (error)
        *error = listener->errorString();
    delete listener;
    return nullptr;
}

RemoteListener::RemoteListener(const RemoteListenerLimits &limits, QObject *parent)
    : QTcpServer(parent), limits_(limits)
{
    auto *timer = new QTimer(this);
    timer->setInterval(static_cast<int>(kSweepMs));
    timer->setTimerType(Qt::CoarseTimer);
    connect(timer, &QTimer::timeout, this, &RemoteListener::sweep);
    timer->start();
}

void RemoteListener::RequestTaken(QTcpSocket *socket)
{
    socket->setProperty(kPendingProperty, qint64(0));
    socket->setProperty(kActivityProperty, Clock::nowMs());
}

void RemoteListener::Trust(QTcpSocket *socket)
{
    socket->setProperty(kTrustedProperty, true);
}

// What the client still sends is read and dropped until it has the answer and closes (or for
// a few seconds): closing with its bytes unread would reset the connection, and the client
// could lose the answer.
void RemoteListener::RefuseConnection(QTcpSocket *socket, const char *statusLine, const QString &message)
{
    const QByteArray body = QJsonDocument(QJsonObject{{"error", message}}).toJson(QJsonDocument::Compact);
    QByteArray out = QByteArray("HTTP/1.1 ") + statusLine + "\r\n";
    out += "Content-Type: application/json\r\nContent-Length: " + QByteArray::number(body.size()) +
           "\r\nConnection: close\r\nCache-Control: no-store\r\n\r\n" + body;
    QObject::disconnect(socket, &QTcpSocket::readyRead, nullptr, nullptr);
    QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket] { socket->readAll(); });
    QObject::connect(socket, &QTcpSocket::bytesWritten, socket, [socket] {
        if (socket->bytesToWrite() == 0 && socket->socketDescriptor() >= 0)
            ::shutdown(static_cast<int>(socket->socketDescriptor()), SHUT_WR);
    });
    QTimer::singleShot(std::chrono::seconds(3), socket, [socket] { socket->abort(); });
    socket->readAll();
    socket->write(out);
}

void RemoteListener::Upgrading(QTcpSocket *socket)
{
    socket->setProperty(kUpgradingProperty, true);
}

void RemoteListener::HandshakeRead(const QHostAddress &peer, quint16 port)
{
    for (const QPointer<QTcpSocket> &s : open_)
        if (!Gone(s) && s->peerPort() == port && s->peerAddress().isEqual(peer, QHostAddress::TolerantConversion))
            s->setProperty(kUpgradingProperty, QVariant());
}

void RemoteListener::TrustPage(const QHostAddress &peer, quint16 port)
{
    for (const QPointer<QTcpSocket> &s : open_) {
        if (!Gone(s) && s->peerPort() == port && s->peerAddress().isEqual(peer, QHostAddress::TolerantConversion)) {
            Trust(s);
            s->setProperty(kPageProperty, true);
        }
    }
}

void RemoteListener::prune()
{
    open_.erase(std::remove_if(open_.begin(), open_.end(), Gone), open_.end());
}

int RemoteListener::freshCount() const
{
    return static_cast<int>(std::count_if(open_.begin(), open_.end(),
                                          [](const QPointer<QTcpSocket> &p) { return !Gone(p) && !Trusted(p); }));
}

int RemoteListener::trustedCount() const
{
    return static_cast<int>(std::count_if(open_.begin(), open_.end(),
                                          [](const QPointer<QTcpSocket> &p) { return !Gone(p) && Trusted(p); }));
}

void RemoteListener::sweep()
{
    // Trusted connections that sent nothing for a while; a page's WebSocket has its pings, and
    // the deadline of a connection without a credential is its own timer.
    const double now = Clock::nowMs();
    for (const QPointer<QTcpSocket> &s : open_) {
        if (!Gone(s) && Trusted(s) && !s->property(kPageProperty).toBool() &&
            now - s->property(kActivityProperty).toDouble() > limits_.idleMs)
            s->abort();
    }
}

void RemoteListener::incomingConnection(qintptr descriptor)
{
    auto *socket = new QTcpSocket(this);
    if (!socket->setSocketDescriptor(descriptor)) {
        delete socket;
        return;
    }
    // Counted by what is still there (a page's WebSocket keeps its socket), not by signals:
    // the HTTP server hands an upgraded socket on.
    prune();
    const QHostAddress peer = socket->peerAddress();
    std::vector<QTcpSocket *> fresh;
    std::vector<QTcpSocket *> freshHere;
    for (const QPointer<QTcpSocket> &p : open_) {
        if (Trusted(p) || p->property(kUpgradingProperty).toBool())
            continue;
        fresh.push_back(p);
        if (p->peerAddress().isEqual(peer, QHostAddress::TolerantConversion))
            freshHere.push_back(p);
    }
    // The newcomer takes the place of the oldest connection without a credential.
    if (static_cast<int>(freshHere.size()) >= limits_.maxFreshPerAddress)
        freshHere.front()->abort();
    else if (static_cast<int>(fresh.size()) >= limits_.maxFresh)
        fresh.front()->abort();
    prune();
    if (freshCount() >= limits_.maxFresh || static_cast<int>(open_.size()) >= limits_.maxFresh + limits_.maxTrusted) {
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        RefuseConnection(socket, "503 Service Unavailable",
                         QStringLiteral("too many connections: at most %1 at once").arg(limits_.maxTrusted));
        return;
    }
    open_.emplace_back(socket);
    // Connected before the HTTP server's own handler, so it sees the bytes first. The server
    // reads everything that arrives, so what is available is what is new; handling a request
    // starts the count afresh.
    RequestTaken(socket);
    connect(socket, &QTcpSocket::readyRead, socket, [socket, limit = limits_.maxRequestBytes] {
        const qint64 pending = socket->property(kPendingProperty).toLongLong() + socket->bytesAvailable();
        socket->setProperty(kPendingProperty, pending);
        if (pending > limit)
            RefuseConnection(
                socket, "413 Payload Too Large",
                QStringLiteral("the request is too large: bodies of at most %1 bytes").arg(limit - kRequestHeadRoom));
    });
    QTimer::singleShot(Clock::toRealCeilMs(limits_.freshDeadlineMs), Qt::CoarseTimer, socket, [socket] {
        if (!Trusted(socket))
            socket->abort();
    });
    addPendingConnection(socket);
}

}  // namespace talvo
