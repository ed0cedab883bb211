#pragma once
// The room remote's listening socket and the limits on its connections. What comes over a
// connection is the HTTP server's; this only decides which connections it gets to see and
// which are cut off.
//
// Anyone who can reach the port can open connections, so those are kept apart from the
// connections of callers who showed a credential (trusted: a request with a right credential
// came over it, or it is a page's WebSocket). A connection without one is closed
// `freshDeadlineMs` after it opened; at most `maxFresh` are open at once and `maxFreshPerAddress`
// from one address, and a new connection beyond either takes the place of the oldest such one
// (of its own address first). So connections without a credential can never keep out the
// operator, whose new connection always gets in and is trusted with its first request. Trusted
// connections have a bound of their own, and are closed after `idleMs` without a request.

#include <vector>

#include <QByteArray>
#include <QHostAddress>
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
    int maxFresh = 32;                   // connections without a credential at once
    int maxFreshPerAddress = 16;         // of those, from one address
    int maxTrusted = 64;                 // connections of callers with a credential
    qint64 maxRequestBytes = 80 * 1024;  // a request's head and body together
    double freshDeadlineMs = 10000;      // the program's clock
    double idleMs = 60000;
};

class RemoteListener : public QTcpServer {
public:
    RemoteListener(const RemoteListenerLimits &limits, QObject *parent);
    // A listener with `limits` on `address`:`port` (0: any free port), or null with `error`
    // saying why it could not listen.
    static RemoteListener *Open(const RemoteListenerLimits &limits, const QHostAddress &address, quint16 port,
                                QObject *parent, QString *error);

    // A request arrived whole on `socket`: what it sends next counts towards the next one.
    static void RequestTaken(QTcpSocket *socket);
    // A caller with a right credential is on `socket`.
    static void Trust(QTcpSocket *socket);
    // `socket` is being upgraded to a WebSocket: the library reads its handshake a moment
    // later (a queued call), so it is not closed to make room before then.
    static void Upgrading(QTcpSocket *socket);
    // The WebSocket handshake on the connection from `peer`:`port` was read: it may be closed
    // to make room again like any other connection without a credential.
    void HandshakeRead(const QHostAddress &peer, quint16 port);
    // The connection from `peer`:`port` is a page's WebSocket now, let in: trusted, and left to
    // the page's pings rather than the idle sweep.
    void TrustPage(const QHostAddress &peer, quint16 port);

    // A whole fixed answer written straight to a connection the server will not read any
    // further, which is then closed.
    static void RefuseConnection(QTcpSocket *socket, const char *statusLine, const QString &message);

    // Connections open now: without a credential, and trusted.
    int freshCount() const;
    int trustedCount() const;

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    void sweep();
    void prune();

    RemoteListenerLimits limits_;
    std::vector<QPointer<QTcpSocket>> open_;  // oldest first
};

}  // namespace talvo
