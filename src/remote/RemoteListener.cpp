#include "remote/RemoteListener.h"

#include <algorithm>

#include <sys/socket.h>

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpSocket>
#include <QTimer>

namespace talvo {

namespace {

constexpr const char *kPendingProperty = "talvoRemotePending";
constexpr const char *kActivityProperty = "talvoRemoteActivity";
constexpr const char *kUpgradedProperty = "talvoRemoteUpgraded";
// An HTTP connection that sends nothing for this long is closed, and so is one whose request
// is still not whole after this long, so that idle or trickling clients cannot hold every
// place; WebSockets have their pings.
constexpr qint64 kIdleMs = 60000;
constexpr qint64 kSweepMs = 5000;

qint64 SinceStartMs()
{
    static QElapsedTimer clock = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return clock.elapsed();
}

}  // namespace

RemoteListener::RemoteListener(const RemoteListenerLimits &limits, QObject *parent)
    : QTcpServer(parent), limits_(limits)
{
    auto *timer = new QTimer(this);
    timer->setInterval(static_cast<int>(kSweepMs));
    connect(timer, &QTimer::timeout, this, &RemoteListener::sweep);
    timer->start();
}

void RemoteListener::RequestTaken(QTcpSocket *socket)
{
    socket->setProperty(kPendingProperty, qint64(0));
    socket->setProperty(kActivityProperty, SinceStartMs());
}

void RemoteListener::Upgraded(QTcpSocket *socket)
{
    socket->setProperty(kUpgradedProperty, true);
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

void RemoteListener::sweep()
{
    const qint64 now = SinceStartMs();
    for (const QPointer<QTcpSocket> &s : open_) {
        if (s && !s->property(kUpgradedProperty).toBool() && now - s->property(kActivityProperty).toLongLong() > kIdleMs)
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
    // Counted by what is still there (an upgraded WebSocket keeps its socket), not by
    // signals: the server takes an upgraded socket's connections away.
    open_.erase(std::remove_if(open_.begin(), open_.end(),
                               [](const QPointer<QTcpSocket> &p) {
                                   return p.isNull() || p->state() == QAbstractSocket::UnconnectedState;
                               }),
                open_.end());
    if (static_cast<int>(open_.size()) >= limits_.maxConnections) {
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        RefuseConnection(socket, "503 Service Unavailable",
                         QStringLiteral("too many connections: at most %1 at once").arg(limits_.maxConnections));
        return;
    }
    open_.emplace_back(socket);
    // Connected before the HTTP server's own handler, so it sees the bytes first. The server
    // reads everything that arrives, so what is available is what is new; handling a request
    // starts the count afresh. An upgraded WebSocket leaves this behind (its own limits
    // apply).
    RequestTaken(socket);
    connect(socket, &QTcpSocket::readyRead, socket, [socket, limit = limits_.maxRequestBytes] {
        const qint64 pending = socket->property(kPendingProperty).toLongLong() + socket->bytesAvailable();
        socket->setProperty(kPendingProperty, pending);
        if (pending > limit)
            RefuseConnection(socket, "413 Payload Too Large",
                             QStringLiteral("the request is too large: bodies of at most %1 bytes")
                                 .arg(limit - kRequestHeadRoom));
    });
    addPendingConnection(socket);
}

}  // namespace talvo
