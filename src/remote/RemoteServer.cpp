#include "remote/RemoteServer.h"

#include <cstdio>
#include <utility>

#include <QHostInfo>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QJsonObject>
#include <QNetworkInterface>
#include <QTcpSocket>
#include <QTimer>
#include <QUrlQuery>
#include <QWebSocket>

#include "link/Clock.h"

namespace talvo {

namespace {

// WebSocket close codes of the page's own (4000..4999 are the application's).
constexpr int kCloseUnauthorized = 4401;
constexpr int kCloseForbidden = 4403;
constexpr int kCloseNotFound = 4404;

const char *const kNoCredential = "no credential: open a pairing address the room remote shows (its QR code), or send "
                                  "Authorization: Bearer API_KEY";

// Qt WebSockets 6.4 reads a socket in a queued call; when the other end closed in between (a
// page that went, a socket closed for want of a credential) that call peeks into the closed
// socket and Qt warns "QIODevice::peek (QTcpSocket): device not open" though nothing is
// wrong. That one warning is dropped; every other message goes where it went before.
QtMessageHandler g_previousHandler = nullptr;

void DropClosedSocketPeeks(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (type == QtWarningMsg && message == QLatin1String("QIODevice::peek (QTcpSocket): device not open"))
        return;
    if (g_previousHandler) {
        g_previousHandler(type, context, message);
        return;
    }
    const QString line = qFormatLogMessage(type, context, message);
    std::fprintf(stderr, "%s\n", line.toLocal8Bit().constData());
    std::fflush(stderr);
}

void QuietClosedSocketPeeks()
{
    static const bool installed = [] {
        g_previousHandler = qInstallMessageHandler(DropClosedSocketPeeks);
        return true;
    }();
    (void)installed;
}

}  // namespace

RemoteServer::RemoteServer(RemoteControl &control, const RemoteServerOptions &options, QObject *parent)
    : QAbstractHttpServer(parent), control_(control), options_(options), credentials_(QByteArray()),
      routes_(new RemoteRoutes(control, this)),
      hub_(new RemotePageHub(control, {options.maxClients, options.refreshMs, options.pingMs}, this)),
      attempts_(options.firstPenaltyMs, options.maxPenaltyMs)
{
    QuietClosedSocketPeeks();
    connect(hub_, &RemotePageHub::clientCountChanged, this, &RemoteServer::clientCountChanged);
    connect(hub_, &RemotePageHub::clientCountChanged, this, &RemoteServer::pairedPagesChanged);
    connect(this, &QAbstractHttpServer::newWebSocketConnection, this, &RemoteServer::takeWebSockets);
}

RemoteServer::~RemoteServer()
{
    // The pages are told before their sockets go with the server.
    delete std::exchange(hub_, nullptr);
}

bool RemoteServer::Listen(const QHostAddress &address, quint16 port, QString *error)
{
    RemoteListenerLimits limits;
    limits.maxFresh = options_.maxConnections;
    limits.maxFreshPerAddress = options_.maxConnectionsPerAddress;
    limits.maxRequestBytes = options_.maxBodyBytes + kRequestHeadRoom;
    limits.freshDeadlineMs = options_.connectionDeadlineMs;
    RemoteListener *listener = RemoteListener::Open(limits, address, port, this, error);
    if (!listener)
        return false;
    bind(listener);
    listener_ = listener;
    address_ = address;
    port_ = listener->serverPort();
    // One cookie per port: two servers on one machine would otherwise overwrite each other's.
    credentials_.setCookieName("talvo_remote_" + QByteArray::number(port_));
    hostNames_ = AllowedHostNames(address);
    return true;
}

QString RemoteServer::NewPairingUrl()
{
    const QString host = pageHost_.isEmpty() ? HostText(address_) : pageHost_;
    return QStringLiteral("http://%1:%2/?pair=%3")
        .arg(host)
        .arg(port_)
        .arg(QString::fromLatin1(credentials_.NewPairingCode()));
}

std::vector<RemotePairedPage> RemoteServer::pairedPages() const
{
    std::vector<RemotePairedPage> out;
    for (const RemoteSession &s : credentials_.sessions())
        out.push_back({s.id, s.peer, s.pairedAtMs, hub_ ? hub_->pagesOf(s.id) : 0});
    return out;
}

bool RemoteServer::Disconnect(const QByteArray &session)
{
    if (!credentials_.Revoke(session))
        return false;
    if (hub_)
        hub_->CloseSession(session, kCloseUnauthorized, QStringLiteral("disconnected in the Room Remote window"));
    emit pairedPagesChanged();
    return true;
}

bool RemoteServer::hostAllowed(const QByteArray &host) const
{
    return HostAllowed(host, hostNames_, port_);
}

bool RemoteServer::foreignOrigin(const QByteArray &origin, const QByteArray &host)
{
    return ForeignOrigin(origin, host);
}

bool RemoteServer::handleRequest(const QHttpServerRequest &request, QTcpSocket *socket)
{
    // This request arrived whole: what the connection sends next counts towards the next one.
    RemoteListener::RequestTaken(socket);
    const bool upgradeAsked =
        request.value(QByteArrayLiteral("upgrade")).compare("websocket", Qt::CaseInsensitive) == 0;
    // The library asks here before it upgrades a connection, with the request still unread
    // (its transaction open); any other request it has taken off the connection before asking.
    // An upgrade goes ahead when this returns true having written nothing; the WebSocket is
    // checked as soon as it exists (vet).
    if (upgradeAsked && socket->isTransactionStarted()) {
        RemoteListener::Upgrading(socket);
        return true;
    }

    const ExchangePtr x =
        TakeExchange(request, socket, std::make_shared<QHttpServerResponder>(makeResponder(request, socket)));
    // `Upgrade: websocket` without the rest of an upgrade is a bad request.
    if (!PassesDoorChecks(x, upgradeAsked,
                          QStringLiteral("not a WebSocket upgrade: an upgrade also sends Connection: Upgrade"),
                          options_.maxBodyBytes, hostNames_, port_))
        return true;

    const RemoteCaller caller = credentials_.Identify(x->header("authorization"), x->header("cookie"));
    const bool page = x->method == "GET" && x->url.path() == QLatin1String("/");
    const QByteArray code = page ? QUrlQuery(x->url).queryItemValue(QStringLiteral("pair")).toLatin1() : QByteArray();
    if (!code.isEmpty() && !caller.known()) {
        pair(x, code);
        return true;
    }
    switch (caller.kind) {
    case RemoteCaller::Kind::Nobody:
        AnswerError(x, 401, QString::fromLatin1(kNoCredential), {{"WWW-Authenticate", "Bearer"}});
        return true;
    case RemoteCaller::Kind::Wrong:
        refuseWrong(x, QStringLiteral("wrong credential: the session or API key is not one of this run's"));
        return true;
    case RemoteCaller::Kind::ControlSystem:
    case RemoteCaller::Kind::Page:
        break;
    }
    RemoteListener::Trust(socket);
    // A page of another site may send requests here through the phone's browser; what changes
    // something must come from the remote's own page (or from no page at all).
    if (x->method != "GET" && foreignOrigin(x->header("origin"), x->header("host"))) {
        AnswerError(x, 403, QStringLiteral("requests from another origin are refused"));
        return true;
    }
    if (page && QUrlQuery(x->url).hasQueryItem(QStringLiteral("pair"))) {
        // Already paired: the address bar loses the code, which stays unspent.
        Answer(x, 303, QByteArray(), "text/plain", {{"Location", "/"}});
        return true;
    }
    if (x->url.path() == QLatin1String("/api/v1/pairing")) {
        answerPairing(x, caller);
        return true;
    }
    routes_->Route(x);
    return true;
}

void RemoteServer::missingHandler(const QHttpServerRequest &request, QTcpSocket *socket)
{
    // handleRequest takes every request and every upgrade, so nothing comes here.
    (void)request;
    (void)socket;
}

void RemoteServer::refuseWrong(const ExchangePtr &x, const QString &message)
{
    attempts_.Refuse(x, message, this);
}

void RemoteServer::pair(const ExchangePtr &x, const QByteArray &code)
{
    const std::optional<RemoteSession> session = credentials_.Pair(code, x->peer);
    if (!session) {
        refuseWrong(x, QStringLiteral("this pairing address was used already, has expired or is wrong: make a new one "
                                      "in the Room Remote window"));
        return;
    }
    RemoteListener::Trust(x->socket);
    // The session goes into a cookie, and the code out of the address bar.
    Answer(x, 303, QByteArray(), "text/plain",
           {{"Location", "/"}, {"Set-Cookie", credentials_.SessionCookie(*session)}});
    emit paired(code);
    emit pairedPagesChanged();
}

void RemoteServer::answerPairing(const ExchangePtr &x, const RemoteCaller &caller)
{
    if (x->method != "POST")
        return AnswerError(x, 405, QStringLiteral("/api/v1/pairing takes POST"), {{"Allow", "POST"}});
    if (!caller.mayMakePairingAddresses())
        return AnswerError(x, 403, QStringLiteral("pairing addresses are made with the API key"));
    AnswerJson(x, 200, QJsonObject{{"url", NewPairingUrl()}});
}

// ---- WebSockets.

void RemoteServer::takeWebSockets()
{
    while (std::unique_ptr<QWebSocket> ws = nextPendingWebSocketConnection()) {
        QWebSocket *socket = ws.release();
        socket->setParent(this);
        if (listener_)
            listener_->HandshakeRead(socket->peerAddress(), socket->peerPort());
        socket->setMaxAllowedIncomingMessageSize(static_cast<quint64>(options_.maxBodyBytes));
        socket->setMaxAllowedIncomingFrameSize(static_cast<quint64>(options_.maxBodyBytes));
        connect(socket, &QWebSocket::disconnected, this, [this, socket] {
            if (hub_)
                hub_->Drop(socket);
            socket->deleteLater();
        });
        vet(socket);
    }
}

void RemoteServer::vet(QWebSocket *socket)
{
    // Decided at once: a socket without a place is closed before it got or took anything, and
    // never waits where it could hold a place.
    const QNetworkRequest &request = socket->request();
    const auto close = [socket](int code, const QString &why) {
        socket->close(static_cast<QWebSocketProtocol::CloseCode>(code), why);
    };
    if (request.url().path() != QLatin1String("/ws"))
        return close(kCloseNotFound, QStringLiteral("no such WebSocket"));
    if (!hostAllowed(request.rawHeader("Host")))
        return close(kCloseForbidden, QStringLiteral("the Host is not this server"));
    const RemoteCaller caller = credentials_.Identify(request.rawHeader("Authorization"), request.rawHeader("Cookie"));
    if (caller.kind == RemoteCaller::Kind::Nobody)
        return close(kCloseUnauthorized, QStringLiteral("no credential"));
    if (caller.kind == RemoteCaller::Kind::Wrong) {
        attempts_.Failed(socket->peerAddress());
        return close(kCloseUnauthorized, QStringLiteral("wrong credential"));
    }
    if (foreignOrigin(socket->origin().toLatin1(), request.rawHeader("Host")))
        return close(kCloseForbidden, QStringLiteral("another origin"));
    if (hub_->full())
        return close(QWebSocketProtocol::CloseCodePolicyViolated,
                     QStringLiteral("too many pages: at most %1 at once").arg(hub_->maxClients()));
    if (listener_)
        listener_->TrustPage(socket->peerAddress(), socket->peerPort());
    hub_->Admit(socket, caller.session);
}

}  // namespace talvo

#include "moc_RemoteServer.cpp"
