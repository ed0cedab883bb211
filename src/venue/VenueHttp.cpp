#include "venue/VenueHttp.h"

#include <QFile>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QJsonDocument>
#include <QPointer>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrlQuery>

#include "venue/VenueService.h"

// The page is compiled into the library; a static library's resources are set up by hand, and
// only from outside any namespace.
static void InitVenueResources()
{
    Q_INIT_RESOURCE(venue);
}

namespace talvo {

namespace {

constexpr qint64 kMaxBodyBytes = 64 * 1024;
constexpr QByteArrayView kJson = "application/json";

QByteArray DrawKey()
{
    QByteArray bytes(24, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(bytes.data()), bytes.size() / 4);
    return bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

bool SameKey(const QByteArray &a, const QByteArray &b)
{
    // Every byte looked at, whatever differs first: the time says nothing about the key.
    unsigned diff = a.size() == b.size() ? 0 : 1;
    for (qsizetype i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned>(static_cast<unsigned char>(a[i]) ^ static_cast<unsigned char>(i < b.size() ? b[i] : 0));
    return diff == 0;
}

QString Method(QHttpServerRequest::Method m)
{
    switch (m) {
    case QHttpServerRequest::Method::Get:
        return QStringLiteral("GET");
    case QHttpServerRequest::Method::Post:
        return QStringLiteral("POST");
    case QHttpServerRequest::Method::Patch:
        return QStringLiteral("PATCH");
    case QHttpServerRequest::Method::Put:
        return QStringLiteral("PUT");
    case QHttpServerRequest::Method::Delete:
        return QStringLiteral("DELETE");
    case QHttpServerRequest::Method::Head:
        return QStringLiteral("HEAD");
    default:
        return QStringLiteral("OTHER");
    }
}

}  // namespace

struct VenueHttp::Exchange {
    QString method;
    QUrl url;
    QByteArray authorization;
    QByteArray body;
    QPointer<QTcpSocket> socket;
    std::shared_ptr<QHttpServerResponder> responder;
};

VenueHttp::VenueHttp(VenueService &service, QObject *parent)
    : QAbstractHttpServer(parent), service_(service), engineerKey_(DrawKey()), operatorKey_(DrawKey())
{
    InitVenueResources();
    connect(&service_, &VenueService::actionFinished, this, &VenueHttp::takeReport);
}

VenueHttp::~VenueHttp() = default;

bool VenueHttp::Start(const QHostAddress &address, quint16 port, QString *error)
{
    auto *listener = new QTcpServer(this);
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

void VenueHttp::Stop()
{
    if (listener_)
        listener_->close();
    waiting_.clear();
}

QString VenueHttp::BaseUrl() const
{
    QString host = address_ == QHostAddress::Any || address_ == QHostAddress::AnyIPv6 ? QStringLiteral("127.0.0.1") : address_.toString();
    if (host.contains(QLatin1Char(':')))
        host = QLatin1Char('[') + host + QLatin1Char(']');
    return QStringLiteral("http://%1:%2").arg(host).arg(port_);
}

QString VenueHttp::PageUrl(const QByteArray &key) const
{
    return BaseUrl() + QStringLiteral("/?key=") + QString::fromLatin1(key);
}

VenueRole VenueHttp::RoleOf(const QByteArray &key) const
{
    const bool engineer = SameKey(key, engineerKey_);
    const bool op = SameKey(key, operatorKey_);
    return engineer ? VenueRole::Engineer : op ? VenueRole::Operator : VenueRole::None;
}

bool VenueHttp::handleRequest(const QHttpServerRequest &request, QTcpSocket *socket)
{
    auto x = std::make_shared<Exchange>();
    x->method = Method(request.method());
    x->url = request.url();
    x->authorization = request.value(QByteArrayLiteral("authorization"));
    x->body = request.body();
    x->socket = socket;
    x->responder = std::make_shared<QHttpServerResponder>(makeResponder(request, socket));
    if (x->body.size() > kMaxBodyBytes) {
        answerError(x, 413, QStringLiteral("the body is too large: at most %1 bytes").arg(kMaxBodyBytes));
        return true;
    }
    route(x);
    return true;
}

void VenueHttp::missingHandler(const QHttpServerRequest &, QTcpSocket *)
{
    // handleRequest answers every request.
}

void VenueHttp::answer(const ExchangePtr &x, int status, const QByteArray &body, const QByteArray &type)
{
    if (!x->responder || !x->socket || x->socket->state() != QAbstractSocket::ConnectedState) {
        x->responder.reset();
        return;
    }
    QHttpServerResponder &r = *x->responder;
    r.writeStatusLine(static_cast<QHttpServerResponder::StatusCode>(status));
    r.writeHeader("Content-Type", type);
    r.writeHeader("Content-Length", QByteArray::number(body.size()));
    r.writeHeader("Cache-Control", "no-store");
    r.writeHeader("X-Content-Type-Options", "nosniff");
    if (status == 401)
        r.writeHeader("WWW-Authenticate", "Bearer");
    r.writeBody(body);
    x->responder.reset();
}

void VenueHttp::answerJson(const ExchangePtr &x, int status, const QJsonObject &body)
{
    answer(x, status, QJsonDocument(body).toJson(QJsonDocument::Compact), kJson.toByteArray());
}

void VenueHttp::answerError(const ExchangePtr &x, int status, const QString &message)
{
    answerJson(x, status, QJsonObject{{QStringLiteral("error"), message}});
}

void VenueHttp::route(const ExchangePtr &x)
{
    const QString path = x->url.path();
    if (path == QLatin1String("/") || path == QLatin1String("/index.html")) {
        if (x->method != QLatin1String("GET"))
            return answerError(x, 405, QStringLiteral("the page is read with GET"));
        QFile page(QStringLiteral(":/venue/venue.html"));
        if (!page.open(QIODevice::ReadOnly))
            return answerError(x, 500, QStringLiteral("the page is missing from this build"));
        return answer(x, 200, page.readAll(), "text/html; charset=utf-8");
    }
    if (!path.startsWith(QLatin1String("/api/v1/")))
        return answerError(x, 404, QStringLiteral("no such page: %1").arg(path));

    QByteArray key;
    if (x->authorization.size() > 7 && x->authorization.left(7).compare("Bearer ", Qt::CaseInsensitive) == 0)
        key = x->authorization.mid(7).trimmed();
    if (key.isEmpty())
        return answerError(x, 401, QStringLiteral("no key: send Authorization: Bearer KEY"));
    const VenueRole role = RoleOf(key);
    if (role == VenueRole::None)
        return answerError(x, 401, QStringLiteral("the key is not this service's"));

    const QStringList parts = path.mid(QStringLiteral("/api/v1/").size()).split(QLatin1Char('/'));
    const Venue &venue = service_.venue();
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
        if (x->method != QLatin1String("GET"))
            return answerError(x, 405, QStringLiteral("the venue is read with GET"));
        QJsonObject o = service_.Json();
        o.insert(QStringLiteral("role"), role == VenueRole::Engineer ? QStringLiteral("engineer") : QStringLiteral("operator"));
        return answerJson(x, 200, o);
    }
    if (parts.size() == 2 && parts[0] == QLatin1String("venue") && parts[1] == QLatin1String("mute")) {
        if (x->method != QLatin1String("POST"))
            return answerError(x, 405, QStringLiteral("All mute is a POST"));
        if (role != VenueRole::Engineer)
            return answerError(x, 403, QStringLiteral("All mute needs the engineer's key"));
        return whenDone(service_.Act(-1, {VenueActionKind::Mute}), x);
    }
    // POST /api/v1/zones/{zone}/{action}
    if (parts.size() == 3 && parts[0] == QLatin1String("zones")) {
        if (x->method != QLatin1String("POST"))
            return answerError(x, 405, QStringLiteral("zone actions are POSTs"));
        const QString zoneName = QUrl::fromPercentEncoding(parts[1].toUtf8());
        const int zone = venue.ZoneIndex(zoneName);
        if (zone < 0)
            return answerError(x, 404, QStringLiteral("no zone '%1'").arg(zoneName));
        QJsonObject o;
        if (!bodyObject(o))
            return answerError(x, 400, QStringLiteral("the body is not a JSON object"));
        const QString what = parts[2];
        QString value;
        QString problem;
        if (what == QLatin1String("recall") || what == QLatin1String("trim")) {
            const QString field = what == QLatin1String("recall") ? QStringLiteral("slot") : QStringLiteral("db");
            if (o.size() != 1 || !o.value(field).isDouble())
                return answerError(x, 400, QStringLiteral("%1 takes {\"%2\": NUMBER}").arg(what, field));
            value = QString::number(o.value(field).toDouble(), 'g', 12);
        } else if (what == QLatin1String("mute") || what == QLatin1String("unmute")) {
            if (!o.isEmpty())
                return answerError(x, 400, QStringLiteral("%1 takes no body").arg(what));
        } else {
            return answerError(x, 404, QStringLiteral("no zone action '%1' (mute, unmute, recall, trim)").arg(what));
        }
        const auto action = ParseVenueAction(what, value, problem);
        if (!action)
            return answerError(x, 400, problem);
        return whenDone(service_.Act(zone, *action), x);
    }
    // PATCH /api/v1/amplifiers/{amplifier}
    if (parts.size() == 2 && parts[0] == QLatin1String("amplifiers")) {
        const QString name = QUrl::fromPercentEncoding(parts[1].toUtf8());
        const int amplifier = venue.AmplifierIndex(name);
        if (amplifier < 0)
            return answerError(x, 404, QStringLiteral("no amplifier '%1'").arg(name));
        if (x->method == QLatin1String("GET"))
            return answerJson(x, 200, VenueAmplifierJson(venue, amplifier, service_.state(amplifier)));
        if (x->method != QLatin1String("PATCH"))
            return answerError(x, 405, QStringLiteral("an amplifier is read with GET and changed with PATCH"));
        if (role != VenueRole::Engineer)
            return answerError(x, 403, QStringLiteral("changing an amplifier needs the engineer's key"));
        QJsonObject o;
        if (!bodyObject(o))
            return answerError(x, 400, QStringLiteral("the body is not a JSON object"));
        QString problem;
        const auto action = ParseAmplifierCommand(o, problem);
        if (!action)
            return answerError(x, 400, problem);
        return whenDone(service_.ActOnAmplifier(amplifier, *action), x);
    }
    answerError(x, 404, QStringLiteral("no such resource: %1").arg(path));
}

void VenueHttp::whenDone(int actionId, const ExchangePtr &x)
{
    waiting_[actionId] = x;
}

void VenueHttp::takeReport(const VenueActionReport &report)
{
    const auto it = waiting_.find(report.id);
    if (it == waiting_.end())
        return;
    const ExchangePtr x = it->second;
    waiting_.erase(it);
    answerJson(x, 200, report.json(service_.venue()));
}

}  // namespace talvo

#include "moc_VenueHttp.cpp"
