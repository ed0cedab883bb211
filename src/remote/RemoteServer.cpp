#include "remote/RemoteServer.h"

#include <utility>

#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QTcpSocket>
#include <QTimer>
#include <QUrlQuery>
#include <QWebSocket>

namespace talvo {

namespace {

// Requests from one address that may wait out its penalty at once; more are refused (429).
constexpr int kHeldPerAddress = 16;
// WebSocket close codes of the page's own (4000..4999 are the application's).
constexpr int kCloseUnauthorized = 4401;
constexpr int kCloseForbidden = 4403;
constexpr int kCloseNotFound = 4404;

QByteArray MethodName(QHttpServerRequest::Method m)
{
    switch (m) {
    case QHttpServerRequest::Method::Get:
        return "GET";
    case QHttpServerRequest::Method::Put:
        return "PUT";
    case QHttpServerRequest::Method::Delete:
        return "DELETE";
    case QHttpServerRequest::Method::Post:
        return "POST";
    case QHttpServerRequest::Method::Head:
        return "HEAD";
    case QHttpServerRequest::Method::Options:
        return "OPTIONS";
    case QHttpServerRequest::Method::Patch:
        return "PATCH";
    default:
        return "OTHER";
    }
}

}  // namespace

RemoteServer::RemoteServer(RemoteControl &control, const RemoteServerOptions &options, QObject *parent)
    : QAbstractHttpServer(parent),
      control_(control),
      options_(options),
      token_(NewPairingToken()),
      routes_(new RemoteRoutes(control, this)),
      hub_(new RemotePageHub(control, {options.maxClients, options.refreshMs, options.pingMs}, this)),
      attempts_(options.firstPenaltyMs, options.maxPenaltyMs)
{
    connect(hub_, &RemotePageHub::clientCountChanged, this, &RemoteServer::clientCountChanged);
    connect(this, &QAbstractHttpServer::newWebSocketConnection, this, &RemoteServer::takeWebSockets);
}

RemoteServer::~RemoteServer()
{
    // The pages are told before their sockets go with the server.
    delete std::exchange(hub_, nullptr);
}

bool RemoteServer::Listen(const QHostAddress &address, quint16 port, QString *error)
{
    auto *listener = new RemoteListener({options_.maxConnections, options_.maxBodyBytes + kRequestHeadRoom}, this);
    if (!listener->listen(address, port)) {
        if (error)
            *error = listener->errorString();
        delete listener;
        return false;
    }
    bind(listener);
    listener_ = listener;
    address_ = address;
    port_ = listener->serverPort();
    return true;
}

QString RemoteServer::pageUrl(const QString &host) const
{
    QString h = host.isEmpty() ? address_.toString() : host;
    if (h.contains(QLatin1Char(':')) && !h.startsWith(QLatin1Char('[')))
        h = QLatin1Char('[') + h + QLatin1Char(']');
    return QStringLiteral("http://%1:%2/?token=%3").arg(h).arg(port_).arg(QString::fromLatin1(token_));
}

QByteArray RemoteServer::cookieName() const
{
    // One per port: two servers on one machine would otherwise overwrite each other's.
    return "talvo_remote_" + QByteArray::number(port_);
}

bool RemoteServer::handleRequest(const QHttpServerRequest &request, QTcpSocket *socket)
{
    // This request arrived whole: what the connection sends next counts towards the next one.
    RemoteListener::RequestTaken(socket);
    // A WebSocket's upgrade goes ahead when this returns true having written nothing (Qt
    // HttpServer 6.4 asks here, but gives the handler no way to delay or word a refusal); the
    // upgraded socket is then checked before it may send or receive anything (vet).
    if (request.value(QByteArrayLiteral("upgrade")).compare("websocket", Qt::CaseInsensitive) == 0) {
        RemoteListener::Upgraded(socket);
        return true;
    }
    auto x = std::make_shared<RemoteExchange>();
    x->method = MethodName(request.method());
    x->url = request.url();
    for (const auto &[name, value] : request.headers())
        x->headers.insert(name.toLower(), value);
    x->body = request.body();
    x->peer = request.remoteAddress();
    x->socket = socket;
    x->responder = std::make_shared<QHttpServerResponder>(makeResponder(request, socket));

    if (x->body.size() > options_.maxBodyBytes) {
        AnswerError(x, 413, QStringLiteral("the body is too large: at most %1 bytes").arg(options_.maxBodyBytes));
        return true;
    }
    const qint64 wait = attempts_.WaitFor(x->peer);
    const bool presentsToken = !x->header("authorization").isEmpty() || !x->header("cookie").isEmpty() ||
                               QUrlQuery(x->url).hasQueryItem(QStringLiteral("token"));
    if (wait > 0 && presentsToken) {
        if (!holdUntilAllowed(x, wait))
            AnswerError(x, 429, QStringLiteral("too many attempts: wait and try again"),
                        {{"Retry-After", QByteArray::number((wait + 999) / 1000)}});
        return true;
    }
    handle(x);
    return true;
}

void RemoteServer::missingHandler(const QHttpServerRequest &request, QTcpSocket *socket)
{
    // handleRequest takes every request and every upgrade, so nothing comes here.
    (void)request;
    (void)socket;
}

bool RemoteServer::holdUntilAllowed(const ExchangePtr &x, qint64 waitMs)
{
    const QString key = x->peer.toString();
    int &held = held_[key];
    if (held >= kHeldPerAddress)
        return false;
    ++held;
    QTimer::singleShot(Clock::toRealCeilMs(waitMs), Qt::PreciseTimer, this, [this, x, key] {
        --held_[key];
        if (held_[key] <= 0)
            held_.remove(key);
        // Another wrong token from the address may have made it wait longer meanwhile.
        const qint64 more = attempts_.WaitFor(x->peer);
        if (more > 0 && holdUntilAllowed(x, more))
            return;
        handle(x);
    });
    return true;
}

RemoteServer::Presented RemoteServer::presented(const QByteArray &authorization, const QByteArray &cookie,
                                                const QString &queryToken) const
{
    std::vector<QByteArray> offered;
    if (authorization.size() > 7 && authorization.left(7).compare("Bearer ", Qt::CaseInsensitive) == 0)
        offered.push_back(authorization.mid(7).trimmed());
    else if (!authorization.isEmpty())
        offered.push_back(QByteArray());  // some other scheme: presented, and wrong
    const QByteArray name = cookieName();
    for (const QByteArray &piece : cookie.split(';')) {
        const QByteArray c = piece.trimmed();
        const qsizetype eq = c.indexOf('=');
        if (eq > 0 && c.left(eq) == name)
            offered.push_back(c.mid(eq + 1));
    }
    if (!queryToken.isEmpty())
        offered.push_back(queryToken.toLatin1());
    // A cookie left from an earlier run beside the token of this one is no failure.
    bool any = false;
    bool right = false;
    for (const QByteArray &t : offered) {
        any = true;
        right = TokensEqual(t, token_) || right;
    }
    return right ? Presented::Right : any ? Presented::Wrong : Presented::None;
}

bool RemoteServer::foreignOrigin(const QByteArray &origin, const QByteArray &host)
{
    if (origin.isEmpty())
        return false;  // not sent by a page (curl, a control system)
    const QUrl url(QString::fromLatin1(origin));
    return url.authority().compare(QString::fromLatin1(host), Qt::CaseInsensitive) != 0;
}

void RemoteServer::handle(const ExchangePtr &x)
{
    const bool page = x->method == "GET" && x->url.path() == QLatin1String("/");
    const QString queryToken = page ? QUrlQuery(x->url).queryItemValue(QStringLiteral("token")) : QString();
    switch (presented(x->header("authorization"), x->header("cookie"), queryToken)) {
    case Presented::None:
        AnswerError(x, 401,
                    QStringLiteral("no pairing token: open the address the room remote shows (its QR code), or send "
                                   "Authorization: Bearer TOKEN"),
                    {{"WWW-Authenticate", "Bearer"}});
        return;
    case Presented::Wrong: {
        const qint64 penalty = attempts_.Failed(x->peer);
        QTimer::singleShot(Clock::toRealCeilMs(penalty), Qt::PreciseTimer, this, [this, x, penalty] {
            AnswerError(x, 401, QStringLiteral("wrong pairing token"),
                        {{"WWW-Authenticate", "Bearer error=\"invalid_token\""},
                         {"Retry-After", QByteArray::number((penalty + 999) / 1000)}});
        });
        return;
    }
    case Presented::Right:
        break;
    }
    // A page of another site may send requests here through the phone's browser; what changes
    // something must come from the remote's own page (or from no page at all).
    if (x->method != "GET" && foreignOrigin(x->header("origin"), x->header("host"))) {
        AnswerError(x, 403, QStringLiteral("requests from another origin are refused"));
        return;
    }
    if (page && !queryToken.isEmpty()) {
        // The QR code's address: the token goes into a cookie and out of the address bar.
        Answer(x, 303, QByteArray(), "text/plain",
               {{"Location", "/"},
                {"Set-Cookie", cookieName() + '=' + token_ + "; Path=/; HttpOnly; SameSite=Strict"}});
        return;
    }
    routes_->Route(x);
}

// ---- WebSockets.

void RemoteServer::takeWebSockets()
{
    while (std::unique_ptr<QWebSocket> ws = nextPendingWebSocketConnection()) {
        QWebSocket *socket = ws.release();
        socket->setParent(this);
        socket->setMaxAllowedIncomingMessageSize(static_cast<quint64>(options_.maxBodyBytes));
        socket->setMaxAllowedIncomingFrameSize(static_cast<quint64>(options_.maxBodyBytes));
        connect(socket, &QWebSocket::disconnected, this, [this, socket] {
            if (hub_)
                hub_->Drop(socket);
            socket->deleteLater();
        });
        // Nothing is read from it or sent to it before its request passed the check.
        const qint64 wait = attempts_.WaitFor(socket->peerAddress());
        if (wait > 0)
            QTimer::singleShot(Clock::toRealCeilMs(wait), Qt::PreciseTimer, socket, [this, socket] { vet(socket); });
        else
            vet(socket);
    }
}

void RemoteServer::vet(QWebSocket *socket)
{
    const qint64 more = attempts_.WaitFor(socket->peerAddress());
    if (more > 0) {
        QTimer::singleShot(Clock::toRealCeilMs(more), Qt::PreciseTimer, socket, [this, socket] { vet(socket); });
        return;
    }
    const QNetworkRequest &request = socket->request();
    const auto close = [socket](int code, const QString &why) {
        socket->close(static_cast<QWebSocketProtocol::CloseCode>(code), why);
    };
    if (request.url().path() != QLatin1String("/ws"))
        return close(kCloseNotFound, QStringLiteral("no such WebSocket"));
    const QString queryToken = QUrlQuery(request.url()).queryItemValue(QStringLiteral("token"));
    switch (presented(request.rawHeader("Authorization"), request.rawHeader("Cookie"), queryToken)) {
    case Presented::None:
        return close(kCloseUnauthorized, QStringLiteral("no pairing token"));
    case Presented::Wrong: {
        const qint64 penalty = attempts_.Failed(socket->peerAddress());
        QTimer::singleShot(Clock::toRealCeilMs(penalty), Qt::PreciseTimer, socket,
                           [close] { close(kCloseUnauthorized, QStringLiteral("wrong pairing token")); });
        return;
    }
    case Presented::Right:
        break;
    }
    if (foreignOrigin(socket->origin().toLatin1(), request.rawHeader("Host")))
        return close(kCloseForbidden, QStringLiteral("another origin"));
    if (hub_->full())
        return close(QWebSocketProtocol::CloseCodePolicyViolated,
                     QStringLiteral("too many pages: at most %1 at once").arg(options_.maxClients));
    hub_->Admit(socket);
}

}  // namespace talvo

#include "moc_RemoteServer.cpp"
