/*
 * Serves the venue's page and JSON API over HTTP on a RemoteListener, and answers every request
 * from handleRequest itself. Each request becomes an exchange and goes through the door checks.
 * RemoteCredentials then identifies the caller from the Authorization or Cookie header, and the
 * request is paired, refused, or routed by path and method. Requests that start a venue action are
 * not answered at once: route parks the exchange in waiting_ under the action id, and takeReport
 * answers it when actionFinished arrives with that id. Start must run before anything is accepted,
 * and it also fixes the cookie name and the allowed Host names.
 */
#include "venue/VenueHttp.h"

#include <QFile>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QJsonDocument>
#include <QTcpSocket>
#include <QUrlQuery>
#include <QWebSocket>

#include "venue/VenueService.h"

// The page is compiled into the library; a static library's resources are set up by hand, and
// only from outside any namespace.
static void InitVenueResources()
{
    Q_INIT_RESOURCE(venue);
}

namespace talvo {

namespace {

const char *const kNoCredential =
    "no credential: open a pairing address the venue service printed, or send Authorization: Bearer KEY";

}  // namespace

// The credentials hold keys for both roles. Start sets their cookie name later, once the real port
// is known. The wrong-credential penalty runs between the two option bounds.
VenueHttp::VenueHttp(VenueService &service, const VenueHttpOptions &options, QObject *parent)
    : QAbstractHttpServer(parent), service_(service), options_(options),
      credentials_(QByteArray(), {RemoteRole::Engineer, RemoteRole::Operator}),
      attempts_(options.firstPenaltyMs, options.maxPenaltyMs)
{
    InitVenueResources();
    // Every finished action reaches takeReport, but only ids that this server parked in waiting_
    // are answered.
    connect(&service_, &VenueService::actionFinished, this, &VenueHttp::takeReport);
    connect(this, &QAbstractHttpServer::newWebSocketConnection, this, &VenueHttp::takeWebSockets);
}

VenueHttp::~VenueHttp() = default;

bool VenueHttp::Start(const QHostAddress &address, quint16 port, QString *error)
{
    RemoteListenerLimits limits;
    limits.maxFresh = options_.maxConnections;
    limits.maxFreshPerAddress = options_.maxConnectionsPerAddress;
    // The listener's whole-request limit is the body limit plus kRequestHeadRoom, so the request
    // line and headers do not use up the body allowance.
    limits.maxRequestBytes = options_.maxBodyBytes + kRequestHeadRoom;
    limits.freshDeadlineMs = options_.connectionDeadlineMs;
    // On failure Open returns null and leaves the reason in error, which is passed straight
    // through to the caller.
    RemoteListener *listener = RemoteListener::Open(limits, address, port, this, error);
    if (!listener)
        return false;
    bind(listener);
    listener_ = listener;
    address_ = address;
    // The port is read back from the listener, so a request for port 0 leaves the port the system
    // actually chose.
    port_ = listener->serverPort();
    // One cookie per port: a room remote or another venue on the machine keeps its own.
    credentials_.setCookieName("talvo_venue_" + QByteArray::number(port_));
    // PassesDoorChecks compares each request's Host header against these names and port_.
    hostNames_ = AllowedHostNames(address);
    return true;
}

void VenueHttp::Stop()
{
    if (listener_)
        listener_->close();
    // Parked exchanges are dropped here, so a report that arrives later finds no entry and answers
    // nothing.
    waiting_.clear();
}

QString VenueHttp::BaseUrl() const
{
    const bool any =
        address_ == QHostAddress::Any || address_ == QHostAddress::AnyIPv4 || address_ == QHostAddress::AnyIPv6;
    return QStringLiteral("http://%1:%2").arg(any ? QStringLiteral("127.0.0.1") : HostText(address_)).arg(port_);
}

QString VenueHttp::NewPairingUrl(RemoteRole role)
{
    // Each call asks the credentials for a fresh code, so earlier pairing addresses stay valid
    // until they are spent or expire.
    return BaseUrl() + QStringLiteral("/?pair=") + QString::fromLatin1(credentials_.NewPairingCode(role));
}

bool VenueHttp::handleRequest(const QHttpServerRequest &request, QTcpSocket *socket)
{
    // This request arrived whole: what the connection sends next counts towards the next one.
    RemoteListener::RequestTaken(socket);
    // The header is looked up by its lowercase name, and the value is compared without regard to
    // case, so "WebSocket" also counts.
    const bool upgradeAsked =
        request.value(QByteArrayLiteral("upgrade")).compare("websocket", Qt::CaseInsensitive) == 0;
    // The library asks before it upgrades a connection, and an upgrade can only go ahead or be
    // dropped unanswered: it goes ahead, and the WebSocket (the venue has none) is closed as
    // soon as it exists.
    if (upgradeAsked && socket->isTransactionStarted()) {
        RemoteListener::Upgrading(socket);
        return true;
    }

    // The responder is shared so that the exchange can outlive this call while it waits in
    // waiting_ for an action report.
    const ExchangePtr x =
        TakeExchange(request, socket, std::make_shared<QHttpServerResponder>(makeResponder(request, socket)));
    // When a check fails, nothing more is done here; returning true tells the library that the
    // request has been dealt with.
    if (!PassesDoorChecks(x, upgradeAsked, QStringLiteral("not a WebSocket upgrade, and the venue has no WebSocket"),
                          options_.maxBodyBytes, hostNames_, port_))
        return true;

    const RemoteCaller caller = credentials_.Identify(x->header("authorization"), x->header("cookie"));
    const bool page = x->method == "GET" && x->url.path() == QLatin1String("/");
    // Only GET / can carry a pairing code. A caller whose credential is already known never spends
    // one: GET /?pair=ABC without a cookie goes to pair, while the same request with a valid
    // cookie gets the 303 further down and ABC stays unspent.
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
        // Refuse answers 401 only after a penalty that starts at firstPenaltyMs and doubles up to
        // maxPenaltyMs.
        attempts_.Refuse(x, QStringLiteral("wrong credential: the session or key is not one of this run's"), this);
        return true;
    case RemoteCaller::Kind::ControlSystem:
    case RemoteCaller::Kind::Page:
        break;
    }
    // From here on the connection has shown a credential, so the listener no longer counts it
    // among the fresh connections that are bounded and cut off.
    RemoteListener::Trust(socket);
    // A page of another site may send requests here through the browser; what changes
    // something must come from the venue's own page (or from no page at all).
    if (x->method != "GET" && ForeignOrigin(x->header("origin"), x->header("host"))) {
        AnswerError(x, 403, QStringLiteral("requests from another origin are refused"));
        return true;
    }
    // hasQueryItem also catches an empty "pair=", which the code check above skipped.
    if (page && QUrlQuery(x->url).hasQueryItem(QStringLiteral("pair"))) {
        // Already paired: the address bar loses the code, which stays unspent.
        Answer(x, 303, QByteArray(), "text/plain", {{"Location", "/"}});
        return true;
    }
    route(x, caller);
    return true;
}

void VenueHttp::missingHandler(const QHttpServerRequest &, QTcpSocket *)
{
    // handleRequest answers every request.
}

void VenueHttp::pair(const ExchangePtr &x, const QByteArray &code)
{
    // Pair yields nothing for a code that is spent, expired or unknown. On success the code is
    // used up, and the session is tied to the peer address.
    const std::optional<RemoteSession> session = credentials_.Pair(code, x->peer);
    if (!session) {
        attempts_.Refuse(
            x, QStringLiteral("this pairing address was used already, has expired or is wrong: ask for a new one"),
            this);
        return;
    }
    RemoteListener::Trust(x->socket);
    // The session goes into a cookie, and the code out of the address bar.
    Answer(x, 303, QByteArray(), "text/plain",
           {{"Location", "/"}, {"Set-Cookie", credentials_.SessionCookie(*session)}});
}

void VenueHttp::answerPairing(const ExchangePtr &x, const RemoteCaller &caller)
{
    if (x->method != "POST")
        return AnswerError(x, 405, QStringLiteral("/api/v1/pairing takes POST"), {{"Allow", "POST"}});
    if (!caller.mayMakePairingAddresses())
        return AnswerError(x, 403, QStringLiteral("pairing addresses are made with the engineer's key"));
    // An empty or whitespace-only body pairs an engineer's page. Otherwise the body must be an
    // object with exactly one key, "role": {"role": "operator"} gives an operator, while {"role":
    // "operator", "x": 1} gets 400.
    RemoteRole role = RemoteRole::Engineer;
    if (!x->body.trimmed().isEmpty()) {
        QJsonParseError error;
        const QJsonDocument doc = QJsonDocument::fromJson(x->body, &error);
        const QJsonObject o = doc.object();
        const QString name = o.value(QStringLiteral("role")).toString();
        if (error.error != QJsonParseError::NoError || !doc.isObject() || o.size() != 1 ||
            (name != QLatin1String("engineer") && name != QLatin1String("operator")))
            return AnswerError(x, 400,
                               QStringLiteral("pairing takes no body or {\"role\": \"engineer\"|\"operator\"}"));
        role = name == QLatin1String("operator") ? RemoteRole::Operator : RemoteRole::Engineer;
    }
    AnswerJson(x, 200,
               QJsonObject{{QStringLiteral("url"), NewPairingUrl(role)},
                           {QStringLiteral("role"), QString::fromLatin1(RoleName(role))}});
}

void VenueHttp::takeWebSockets()
{
    // The loop drains every pending socket, since one signal may cover several upgrades.
    while (std::unique_ptr<QWebSocket> ws = nextPendingWebSocketConnection()) {
        // The library's owner is released and the server becomes the Qt parent. Deletion then
        // comes through deleteLater once the socket reports that it has disconnected.
        QWebSocket *socket = ws.release();
        socket->setParent(this);
        if (listener_)
            listener_->HandshakeRead(socket->peerAddress(), socket->peerPort());
        connect(socket, &QWebSocket::disconnected, socket, &QObject::deleteLater);
        socket->close(static_cast<QWebSocketProtocol::CloseCode>(4404), QStringLiteral("the venue has no WebSocket"));
    }
}

void VenueHttp::route(const ExchangePtr &x, const RemoteCaller &caller)
{
    const QString path = x->url.path();
    if (path == QLatin1String("/") || path == QLatin1String("/index.html")) {
        if (x->method != "GET")
            return AnswerError(x, 405, QStringLiteral("the page is read with GET"));
        // The page comes from the resource compiled in by InitVenueResources.
        QFile page(QStringLiteral(":/venue/venue.html"));
        if (!page.open(QIODevice::ReadOnly))
            return AnswerError(x, 500, QStringLiteral("the page is missing from this build"));
        return Answer(
            x, 200, page.readAll(), "text/html; charset=utf-8",
            {{"Content-Security-Policy", "default-src 'none'; script-src 'unsafe-inline'; style-src 'unsafe-inline'; "
                                         "connect-src 'self'; form-action 'none'; frame-ancestors 'none'"}});
    }
    if (!path.startsWith(QLatin1String("/api/v1/")))
        return AnswerError(x, 404, QStringLiteral("no such page: %1").arg(path));
    if (path == QLatin1String("/api/v1/pairing"))
        return answerPairing(x, caller);
    // Any other caller here is the operator. Reads stay open to the operator, while the all-mute
    // and amplifier changes check this flag.
    const bool engineer = caller.role == RemoteRole::Engineer;

    // For example, /api/v1/zones/Bar/mute splits into ["zones", "Bar", "mute"].
    const QStringList parts = path.mid(QStringLiteral("/api/v1/").size()).split(QLatin1Char('/'));
    const Venue &venue = service_.venue();
    // An empty or whitespace-only body counts as {}. Anything that is not a JSON object makes the
    // caller answer 400.
    const auto bodyObject = [&](QJsonObject &o) {
        if (x->body.trimmed().isEmpty()) {
            o = QJsonObject();
            return true;
        }
        QJsonParseError error;
        const QJsonDocument doc = QJsonDocument::fromJson(x->body, &error);
        if (error.error != QJsonParseError::NoError || !doc.isObject())
            return false;
        o = doc.object();
        return true;
    };

    // GET /api/v1/venue, POST /api/v1/venue/mute
    if (parts.size() == 1 && parts[0] == QLatin1String("venue")) {
        if (x->method != "GET")
            return AnswerError(x, 405, QStringLiteral("the venue is read with GET"));
        QJsonObject o = service_.Json();
        // The role is added so the page can tell which controls its own credential may use.
        o.insert(QStringLiteral("role"), QString::fromLatin1(RoleName(caller.role)));
        return AnswerJson(x, 200, o);
    }
    if (parts.size() == 2 && parts[0] == QLatin1String("venue") && parts[1] == QLatin1String("mute")) {
        if (x->method != "POST")
            return AnswerError(x, 405, QStringLiteral("All mute is a POST"));
        if (!engineer)
            return AnswerError(x, 403, QStringLiteral("All mute needs the engineer's key"));
        // Zone -1 asks the service to act on every amplifier. The answer waits for the action's
        // report.
        return whenDone(service_.Act(-1, {VenueActionKind::Mute}), x);
    }
    // POST /api/v1/zones/{zone}/{action}
    if (parts.size() == 3 && parts[0] == QLatin1String("zones")) {
        if (x->method != "POST")
            return AnswerError(x, 405, QStringLiteral("zone actions are POSTs"));
        // Names arrive percent-encoded in the path, so "Main%20Hall" is looked up as "Main Hall".
        const QString zoneName = QUrl::fromPercentEncoding(parts[1].toUtf8());
        const int zone = venue.ZoneIndex(zoneName);
        if (zone < 0)
            return AnswerError(x, 404, QStringLiteral("no zone '%1'").arg(zoneName));
        QJsonObject o;
        if (!bodyObject(o))
            return AnswerError(x, 400, QStringLiteral("the body is not a JSON object"));
        const QString what = parts[2];
        QString value;
        QString problem;
        if (what == QLatin1String("recall") || what == QLatin1String("trim")) {
            // recall reads "slot" and trim reads "db", and the number is passed on as text with 12
            // significant digits: {"db": -3.5} becomes "-3.5".
            const QString field = what == QLatin1String("recall") ? QStringLiteral("slot") : QStringLiteral("db");
            if (o.size() != 1 || !o.value(field).isDouble())
                return AnswerError(x, 400, QStringLiteral("%1 takes {\"%2\": NUMBER}").arg(what, field));
            value = QString::number(o.value(field).toDouble(), 'g', 12);
        } else if (what == QLatin1String("mute") || what == QLatin1String("unmute")) {
            if (!o.isEmpty())
                return AnswerError(x, 400, QStringLiteral("%1 takes no body").arg(what));
        } else {
            return AnswerError(x, 404, QStringLiteral("no zone action '%1' (mute, unmute, recall, trim)").arg(what));
        }
        // ParseVenueAction checks the action and its value further, and names the problem for the
        // 400 answer.
        const auto action = ParseVenueAction(what, value, problem);
        if (!action)
            return AnswerError(x, 400, problem);
        return whenDone(service_.Act(zone, *action), x);
    }
    // PATCH /api/v1/amplifiers/{amplifier}
    if (parts.size() == 2 && parts[0] == QLatin1String("amplifiers")) {
        const QString name = QUrl::fromPercentEncoding(parts[1].toUtf8());
        const int amplifier = venue.AmplifierIndex(name);
        // An unknown amplifier is answered 404 before the method is checked, so even a DELETE to a
        // missing name gets 404.
        if (amplifier < 0)
            return AnswerError(x, 404, QStringLiteral("no amplifier '%1'").arg(name));
        if (x->method == "GET")
            return AnswerJson(x, 200, VenueAmplifierJson(venue, amplifier, service_.state(amplifier)));
        if (x->method != "PATCH")
            return AnswerError(x, 405, QStringLiteral("an amplifier is read with GET and changed with PATCH"));
        if (!engineer)
            return AnswerError(x, 403, QStringLiteral("changing an amplifier needs the engineer's key"));
        QJsonObject o;
        if (!bodyObject(o))
            return AnswerError(x, 400, QStringLiteral("the body is not a JSON object"));
        QString problem;
        const auto action = ParseAmplifierCommand(o, problem);
        if (!action)
            return AnswerError(x, 400, problem);
        return whenDone(service_.ActOnAmplifier(amplifier, *action), x);
    }
    AnswerError(x, 404, QStringLiteral("no such resource: %1").arg(path));
}

void VenueHttp::whenDone(int actionId, const ExchangePtr &x)
{
    // Nothing is sent yet: the exchange stays open until takeReport sees a report with this id.
    waiting_[actionId] = x;
}

void VenueHttp::takeReport(const VenueActionReport &report)
{
    const auto it = waiting_.find(report.id);
    if (it == waiting_.end())
        return;
    // The exchange is copied out before the entry is erased, so it stays alive while it is
    // answered.
    const ExchangePtr x = it->second;
    waiting_.erase(it);
    AnswerJson(x, 200, report.json(service_.venue()));
}

}  // namespace talvo

#include "moc_VenueHttp.cpp"
