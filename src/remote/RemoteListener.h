#pragma once
// The room remote's listening socket and the limits on its connections: how many may be open
// at once, how much one may send towards a request, and how long one may sit idle. What comes
// over a connection is the HTTP server's; this only decides which connections it gets to see
// and which are cut off.

#include <vector>

#include <QByteArray>
#include <QPointer>
#include <QString>
#include <QTcpServer>

class QTcpSocket;

namespace talvo {

// Room for a request's head besides its body before a connection is cut off for sending too
// much: the server answers a body over the limit with 413 when it arrives whole below this,
// and ends the connection with 413 as soon as more than this arrives.
inline constexpr qint64 kRequestHeadRoom = 16 * 1024;

struct RemoteListenerLimits {
    int maxConnections = 32;          // TCP connections of any kind at once
    qint64 maxRequestBytes = 80 * 1024;  // a request's head and body together
};

class RemoteListener : public QTcpServer {
public:
    RemoteListener(const RemoteListenerLimits &limits, QObject *parent);

    // A request arrived whole on `socket`: what it sends next counts towards the next one.
    static void RequestTaken(QTcpSocket *socket);
    // `socket` is a WebSocket now: its own limits apply, not the idle sweep.
    static void Upgraded(QTcpSocket *socket);

    // A whole fixed answer written straight to a connection the server will not read any
    // further, which is then closed.
    static void RefuseConnection(QTcpSocket *socket, const char *statusLine, const QString &message);

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    void sweep();

    RemoteListenerLimits limits_;
    std::vector<QPointer<QTcpSocket>> open_;
};

}  // namespace talvo
