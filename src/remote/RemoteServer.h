#pragma once
// The room remote's server: the phone page and the JSON API over HTTP, and the page's
// WebSocket, on one address and port, on the main thread's event loop beside the models. One
// object is one run: its credentials are drawn when it is made, and stopping the server is
// deleting it (RemoteHost does both).
//
// Access (RemoteCredentials says who a request is): every request and every WebSocket presents
// a paired page's session cookie or the API key (`Authorization: Bearer`); without either, 401
// and nothing changes. The page's address carries a pairing code instead, good once, which the
// first visit exchanges for the session cookie. Every request must name this server in its
// Host (421 otherwise; 400 without one), so that a web page reaching the port under another
// name (DNS rebinding) gets nowhere. A wrong credential is answered after a short penalty;
// a right one is answered at once, always. At most eight pages at once (the ninth WebSocket
// is closed), bounds on connections (RemoteListener), request bodies over 64 KiB refused with
// 413, no CORS headers at all (the page is served from the same origin), and requests that
// change something from a page of another origin refused.
//
// Qt HttpServer 6.4 shows a WebSocket's upgrade request to handleRequest, but only to let it
// go ahead or drop the connection unanswered. So the upgrade goes ahead, and the upgraded
// socket is checked at once, before it may send or receive anything, and closed with a code
// the page can explain (4401 no or wrong credential, 4403 another origin or host, 1008 too
// many pages) when the check fails. A request that carries `Upgrade: websocket` but is no
// upgrade by the library's own reading is answered 400 like any other bad request.
//
// The server itself is who may do what: the listener (RemoteListener) bounds the connections,
// the routes (RemoteRoutes) answer what a request asks, the hub (RemotePageHub) keeps the pages
// in step; a request or a WebSocket reaches those two only through the checks here.

#include <vector>

#include <QAbstractHttpServer>
#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QString>
#include <QStringList>

#include "remote/RemoteAccess.h"
#include "remote/RemoteControl.h"
#include "remote/RemoteCredentials.h"
#include "remote/RemoteExchange.h"
#include "remote/RemoteListener.h"
#include "remote/RemotePageHub.h"
#include "remote/RemoteRoutes.h"

class QTcpSocket;
class QWebSocket;

namespace talvo {

struct RemoteServerOptions {
    int maxClients = 8;       // pages (WebSockets) at once
    int maxConnections = 32;  // connections without a credential at once (RemoteListener)
    int maxConnectionsPerAddress = 16;
    double connectionDeadlineMs = 10000;  // for a connection without a credential
    qint64 maxBodyBytes = 64 * 1024;
    int firstPenaltyMs = 250;  // a first wrong credential; doubling from there
    int maxPenaltyMs = 1000;
    int refreshMs = 40;  // how often the pages' view is compared while one is connected
    int pingMs = 20000;  // a page that answers no ping for three of these is closed
};

// A paired page as the Room Remote window lists it.
struct RemotePairedPage {
    QByteArray session;  // its id
    QHostAddress peer;
    double pairedAtMs = 0;
    int pages = 0;  // its WebSockets open now
};

class RemoteServer : public QAbstractHttpServer {
    Q_OBJECT
public:
    explicit RemoteServer(RemoteControl &control, const RemoteServerOptions &options = {}, QObject *parent = nullptr);
    ~RemoteServer() override;

    // Listens on `address` (port 0: any free port). False, with `error` saying why, when it
    // cannot.
    bool Listen(const QHostAddress &address, quint16 port, QString *error);
    QHostAddress address() const { return address_; }
    quint16 port() const { return port_; }
    const QByteArray &apiKey() const { return credentials_.apiKey(); }
    // The host the page's addresses name (the listening address unless told another).
    void setPageHost(const QString &host) { pageHost_ = host; }
    // A new pairing address for a page: http://HOST:PORT/?pair=CODE, good once within ten
    // minutes.
    QString NewPairingUrl();
    // Pages connected now (WebSockets that passed the check).
    int clientCount() const { return hub_ ? hub_->clientCount() : 0; }
    std::vector<RemotePairedPage> pairedPages() const;
    // Ends a paired page's session and closes its WebSockets. False when there is none such.
    bool Disconnect(const QByteArray &session);
    // Wrong credentials counted against an address (forgotten a while after its last).
    int failuresFrom(const QHostAddress &peer) const { return attempts_.FailureCount(peer); }
    // Connections open now without a credential, and trusted (the tests watch these).
    int freshConnections() const { return listener_ ? listener_->freshCount() : 0; }

signals:
    void clientCountChanged(int count);
    // A pairing code was spent (`code`), or a paired page was disconnected.
    void paired(const QByteArray &code);
    void pairedPagesChanged();

protected:
    bool handleRequest(const QHttpServerRequest &request, QTcpSocket *socket) override;
    void missingHandler(const QHttpServerRequest &request, QTcpSocket *socket) override;

private:
    // Whether `host` (a Host header) names this server: its address, localhost or the
    // machine's name, with its port.
    bool hostAllowed(const QByteArray &host) const;
    // A request from a page of another origin (its Origin is not the Host it was sent to).
    static bool foreignOrigin(const QByteArray &origin, const QByteArray &host);
    // A wrong credential: answered 401 after its penalty.
    void refuseWrong(const ExchangePtr &x, const QString &message);
    void pair(const ExchangePtr &x, const QByteArray &code);
    void answerPairing(const ExchangePtr &x, const RemoteCaller &caller);

    // WebSockets, before they are pages.
    void takeWebSockets();
    void vet(QWebSocket *socket);

    RemoteControl &control_;
    RemoteServerOptions options_;
    QHostAddress address_;
    quint16 port_ = 0;
    QString pageHost_;
    QStringList hostNames_;  // what Host may name, besides the port
    RemoteCredentials credentials_;
    RemoteListener *listener_ = nullptr;
    RemoteRoutes *routes_;
    RemotePageHub *hub_;
    FailedAttempts attempts_;
};

}  // namespace talvo
