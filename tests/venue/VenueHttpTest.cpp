// The venue's HTTP API: the keys and their roles (403 beyond a role, nothing sent), zone
// actions answered with each amplifier's result, bad input refused with nothing sent; a
// credential on every request, the page included, pairing addresses good once with a role of
// their own, and the Host check.

#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTcpSocket>
#include <QTimer>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include "../support/ClockSpeed.h"
#include "../support/CommandRun.h"
#include "../support/SimLine.h"
#include "Commands.h"
#include "venue/VenueHttp.h"
#include "venue/VenueService.h"

namespace talvo::testing {
namespace {

using testsupport::ClockSpeed;
using testsupport::PatientBus;
using testsupport::SimLine;

// A simulated amplifier at the given ID and sub-address; sub defaults to 1, the same sub-address
// the plain IDs in the venue file use.
sim::AmplifierConfig HttpAmp(int id, int sub = 1)
{
    sim::AmplifierConfig c;
    c.id = static_cast<std::uint8_t>(id);
    c.subAddress = static_cast<std::uint16_t>(sub);
    return c;
}

// One reply reduced to what the tests check. json is an empty object when the body is not a JSON
// object, and headers are filled only by raw().
struct Answer {
    int status = 0;
    QJsonObject json;
    QByteArray body;
    QHash<QByteArray, QByteArray> headers;  // names in lower case (raw requests only)
};

// Runs a VenueService for a three-amplifier venue on two simulated lines, with the HTTP front end
// over it. service is declared before http, and members initialise in declaration order, so
// http(service) receives a constructed service.
class HttpRig {
public:
    HttpRig(const QString &a, const QString &b) : service(MakeVenue(a, b), Options()), http(service)
    {
        // The first polling round has to finish before any request, so that /api/v1/venue already
        // reports amplifiers online.
        service.Start();
        EXPECT_TRUE(service.WaitForFirstRound(60000));
        QString error;
        // Port 0 lets the system choose a free port; BaseUrl() and port() report the one chosen.
        EXPECT_TRUE(http.Start(QHostAddress::LocalHost, 0, &error)) << error.toStdString();
    }
    Answer call(const QByteArray &method, const QString &path, const QByteArray &key,
                const QByteArray &body = QByteArray())
    {
        // QNetworkAccessManager writes the Host header from this URL, so requests made through
        // call() pass the server's Host check.
        QNetworkRequest request(QUrl(http.BaseUrl() + path));
        // An empty key sends no Authorization header at all, which the 401 cases rely on.
        if (!key.isEmpty())
            request.setRawHeader("Authorization", "Bearer " + key);
        request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
        // Nothing but what the test gives: no cookies kept, no redirect followed.
        request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
        request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        // sendCustomRequest carries any verb with a body, which PATCH and the 405 cases need.
        QNetworkReply *reply = net.sendCustomRequest(request, method, body);
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        // The connection is made before checking isFinished, so the finished signal cannot be
        // missed. The loop runs only when the reply is still open, so it never waits on a reply
        // that has already ended.
        if (!reply->isFinished())
            loop.exec();
        Answer a;
        // The status is 0 when no HTTP reply came back at all.
        a.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        a.body = reply->readAll();
        a.json = QJsonDocument::fromJson(a.body).object();
        // The reply is owned by net; deleteLater frees it on the next pass of the event loop.
        reply->deleteLater();
        return a;
    }

    // A request as written (`head` without its Host line; `host` empty: none sent), answered
    // over a connection of its own.
    Answer raw(const QByteArray &method, const QByteArray &target, const QByteArray &head = {},
               const QByteArray &body = {}, const QByteArray &host = "default")
    {
        // The request is written by hand so a test can set Host, Origin and Cookie lines as it
        // likes, or leave Host out, which call() cannot do.
        QByteArray request = method + ' ' + target + " HTTP/1.1\r\n";
        if (!host.isEmpty())
            request +=
                "Host: " + (host == "default" ? QByteArray("127.0.0.1:") + QByteArray::number(http.port()) : host) +
                "\r\n";
        request += head;
        // Content-Length is always written, as 0 when there is no body. Connection: close makes
        // the server end the connection after its answer, and the disconnected signal then ends
        // the loop too.
        request += "Content-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
        QTcpSocket socket;
        QByteArray got;
        QEventLoop loop;
        // A reply is whole once the blank line after the headers has arrived and Content-Length
        // bytes follow it; for example, headers ending at 100 with Content-Length 20 need 124
        // bytes. A match found past the headers lies in the body and counts as no length. 15 is
        // the length of "content-length:".
        const auto whole = [&got] {
            const qsizetype end = got.indexOf("\r\n\r\n");
            if (end < 0)
                return false;
            const qsizetype at = got.toLower().indexOf("content-length:");
            const qsizetype length =
                at < 0 || at > end ? 0 : got.mid(at + 15, got.indexOf("\r\n", at) - at - 15).trimmed().toLongLong();
            return got.size() >= end + 4 + length;
        };
        // Writing waits for the connected signal, because writing to a socket that is still
        // connecting would be lost.
        QObject::connect(&socket, &QTcpSocket::connected, &loop, [&] { socket.write(request); });
        QObject::connect(&socket, &QTcpSocket::readyRead, &loop, [&] {
            got += socket.readAll();
            if (whole())
                loop.quit();
        });
        QObject::connect(&socket, &QTcpSocket::disconnected, &loop, &QEventLoop::quit);
        // With no answer at all, got stays empty and the status below stays 0.
        QTimer::singleShot(30000, &loop, &QEventLoop::quit);  // a hang guard only
        socket.connectToHost(QHostAddress::LocalHost, http.port());
        loop.exec();
        Answer a;
        const qsizetype end = got.indexOf("\r\n\r\n");
        const QList<QByteArray> lines = got.left(end).split('\n');
        if (!lines.isEmpty())
            a.status = lines[0].split(' ').value(1).toInt();
        for (qsizetype i = 1; i < lines.size(); ++i) {
            // The lines are split on '\n', so trimmed() removes the trailing '\r'. Names are
            // lower-cased so lookups like "set-cookie" match, and a header given twice keeps its
            // last value.
            const qsizetype colon = lines[i].indexOf(':');
            if (colon > 0)
                a.headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
        }
        a.body = end < 0 ? QByteArray() : got.mid(end + 4);
        a.json = QJsonDocument::fromJson(a.body).object();
        return a;
    }
    // The session cookie a pairing address gives, as a Cookie header line; empty when it
    // gives none.
    QByteArray pairCookie(const QString &url)
    {
        // A pairing address is opened on "/" with its query and no credential; a good code answers
        // 303 with a Set-Cookie.
        const Answer a = raw("GET", "/?" + QUrl(url).query().toLatin1());
        // Only the name=value part before the first ';' is kept; the cookie's attributes are
        // dropped.
        const QByteArray cookie = a.headers.value("set-cookie").split(';').value(0);
        // The result is a ready Cookie line to pass as raw()'s head, or empty when no cookie was
        // given.
        return a.status == 303 && !cookie.isEmpty() ? "Cookie: " + cookie + "\r\n" : QByteArray();
    }

    VenueService service;
    VenueHttp http;
    QNetworkAccessManager net;

private:
    // rack-a holds Main L (ID 1) and Foyer (ID 3), and rack-b holds Sub 1 (5.2). Zone Mains spans
    // both buses. Amplifier indices follow this order, which state(i) relies on.
    static Venue MakeVenue(const QString &a, const QString &b)
    {
        const QString json = QStringLiteral(R"({"name": "Hall", "buses": {"rack-a": "%1", "rack-b": "%2"},
          "amplifiers": [{"name": "Main L", "bus": "rack-a", "id": 1, "zones": ["Mains"]},
                         {"name": "Foyer", "bus": "rack-a", "id": 3, "zones": ["Foyer"]},
                         {"name": "Sub 1", "bus": "rack-b", "id": "5.2", "zones": ["Mains"]}]})")
                                 .arg(a, b);
        QStringList faults;
        // The faults are not checked here; a venue that fails to parse gives a default Venue.
        return ParseVenue(json.toUtf8(), faults).value_or(Venue());
    }
    static VenueBusOptions Options()
    {
        VenueBusOptions o;
        o.roundPauseMs = 3600 * 1000;  // one round, then only what the test asks for (an hour, even on the fast clock)
        return o;
    }
};

TEST(VenueHttp, KeysAndRolesDecideWhatARequestMayDo)
{
    ClockSpeed speed(10);
    SimLine a({HttpAmp(1), HttpAmp(3)}, PatientBus());
    SimLine b({HttpAmp(5, 2)}, PatientBus());
    HttpRig rig(a.devicePath(), b.devicePath());
    const QByteArray engineer = rig.http.EngineerKey();
    const QByteArray op = rig.http.OperatorKey();
    // If the two keys were equal, the role checks below could not tell operator from engineer.
    ASSERT_NE(engineer, op);

    // A missing key and an unknown key both give 401.
    EXPECT_EQ(rig.call("GET", "/api/v1/venue", {}).status, 401);
    EXPECT_EQ(rig.call("GET", "/api/v1/venue", "nonsense").status, 401);
    const Answer venue = rig.call("GET", "/api/v1/venue", op);
    EXPECT_EQ(venue.status, 200);
    EXPECT_EQ(venue.json["role"].toString(), QStringLiteral("operator"));
    EXPECT_EQ(venue.json["amplifiers"].toArray().size(), 3);
    // Index 2 is Sub 1 on rack-b, already online after the first round.
    EXPECT_TRUE(venue.json["amplifiers"].toArray()[2].toObject()["online"].toBool());
    EXPECT_EQ(rig.call("GET", "/api/v1/venue", engineer).json["role"].toString(), QStringLiteral("engineer"));

    // Beyond the operator's role: 403, and not a frame.
    const std::size_t framesA = a.frames().size();
    EXPECT_EQ(rig.call("POST", "/api/v1/venue/mute", op).status, 403);
    EXPECT_EQ(rig.call("PATCH", "/api/v1/amplifiers/main_l", op, R"({"left.gain": -10})").status, 403);
    // Without a key the answer is 401, not 403: the credential is checked before the role.
    EXPECT_EQ(rig.call("POST", "/api/v1/venue/mute", {}).status, 401);
    EXPECT_EQ(a.frames().size(), framesA);

    // A zone's action is the operator's, answered once every bus has done its part.
    const Answer mute = rig.call("POST", "/api/v1/zones/Mains/mute", op);
    // Mains covers Main L and Sub 1, one on each bus, so the answer waits for both buses.
    EXPECT_EQ(mute.status, 200) << mute.body.toStdString();
    EXPECT_TRUE(mute.json["done"].toBool());
    const QJsonArray results = mute.json["results"].toArray();
    ASSERT_EQ(results.size(), 2);
    // Results follow amplifier order: Main L first, then Sub 1.
    EXPECT_EQ(results[0].toObject()["amplifier"].toString(), QStringLiteral("Main L"));
    EXPECT_EQ(results[1].toObject()["said"].toString(), QStringLiteral("muted"));
    // Sub 1 (index 2) is now muted, and Foyer (index 1), outside Mains, is untouched.
    EXPECT_TRUE(rig.service.state(2).channels[0].muted);
    EXPECT_FALSE(rig.service.state(1).channels[0].muted);

    // The engineer's: All mute, and one amplifier's gain.
    const Answer all = rig.call("POST", "/api/v1/venue/mute", engineer);
    EXPECT_EQ(all.status, 200);
    EXPECT_EQ(all.json["results"].toArray().size(), 3);
    // The amplifier is named here as written, "Foyer"; elsewhere the slug "main_l" or the encoded
    // "Main%20L" reach it as well.
    const Answer gain =
        rig.call("PATCH", "/api/v1/amplifiers/Foyer", engineer, R"({"left.gain": -12.5, "right.mute": false})");
    EXPECT_EQ(gain.status, 200) << gain.body.toStdString();
    // The "said" text reports both channels after the change: left at -12.5 dB, and right at 0.0
    // dB after its unmute.
    EXPECT_EQ(gain.json["results"].toArray()[0].toObject()["said"].toString(),
              QStringLiteral("left -12.5dB, right 0.0dB"));
}

TEST(VenueHttp, BadInputIsRefusedAndNothingSent)
{
    ClockSpeed speed(10);
    SimLine a({HttpAmp(1), HttpAmp(3)}, PatientBus());
    SimLine b({HttpAmp(5, 2)}, PatientBus());
    HttpRig rig(a.devicePath(), b.devicePath());
    const QByteArray key = rig.http.EngineerKey();
    const std::size_t framesA = a.frames().size();
    const std::size_t framesB = b.frames().size();
    // Unknown zone or action give 404. An out-of-range slot, a slot given as text, a trim of 1.25,
    // an unknown key, an unknown channel field and a gain of 7 give 400. GET on an action gives
    // 405. "Main%20L" is decoded to "Main L", so the 400 there comes from the body, not the name.
    const struct {
        const char *method;
        const char *path;
        const char *body;
        int status;
    } cases[] = {
        {"POST", "/api/v1/zones/Nowhere/mute", "", 404},
        {"POST", "/api/v1/zones/Mains/dance", "", 404},
        {"POST", "/api/v1/zones/Mains/recall", R"({"slot": 30})", 400},
        {"POST", "/api/v1/zones/Mains/recall", R"({"slot": "3"})", 400},
        {"POST", "/api/v1/zones/Mains/trim", R"({"db": 1.25})", 400},
        {"POST", "/api/v1/zones/Mains/trim", "not json", 400},
        {"POST", "/api/v1/zones/Mains/mute", R"({"now": true})", 400},
        {"GET", "/api/v1/zones/Mains/mute", "", 405},
        {"GET", "/api/v1/venue/mute", "", 405},
        {"PATCH", "/api/v1/amplifiers/Main%20L", R"({"left.delay": 1})", 400},
        {"PATCH", "/api/v1/amplifiers/Main%20L", R"({"left.gain": 7})", 400},
        {"PATCH", "/api/v1/amplifiers/Nobody", R"({"left.gain": 1})", 404},
        {"GET", "/api/v1/nothing", "", 404},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.method) + " " + c.path + " " + c.body);
        const Answer answer = rig.call(c.method, QString::fromLatin1(c.path), key, c.body);
        EXPECT_EQ(answer.status, c.status) << answer.body.toStdString();
        // Every refusal explains itself in an "error" field.
        EXPECT_FALSE(answer.json["error"].toString().isEmpty());
    }
    // A 70 KiB body is refused with 413 for its size, not with the 400 an unparsable body gets.
    EXPECT_EQ(rig.call("POST", "/api/v1/zones/Mains/mute", key, QByteArray(70 * 1024, ' ')).status, 413);
    EXPECT_EQ(a.frames().size(), framesA);
    EXPECT_EQ(b.frames().size(), framesB);
    // The engineer's key also opens the page, which holds the All mute control.
    const Answer page = rig.call("GET", "/", key);
    EXPECT_EQ(page.status, 200);
    EXPECT_TRUE(page.body.contains("All mute"));
}

TEST(VenueHttp, EveryRequestNeedsACredentialAndThisServersHost)
{
    ClockSpeed speed(10);
    SimLine a({HttpAmp(1), HttpAmp(3)}, PatientBus());
    SimLine b({HttpAmp(5, 2)}, PatientBus());
    HttpRig rig(a.devicePath(), b.devicePath());
    // A ready header line carrying the engineer's key, for raw().
    const QByteArray bearer = "Authorization: Bearer " + rig.http.EngineerKey() + "\r\n";
    const std::size_t framesA = a.frames().size();
    const struct {
        const char *method;
        const char *target;
    } routes[] = {
        {"GET", "/"},
        {"GET", "/index.html"},
        {"GET", "/?key="},
        {"GET", "/api/v1/venue"},
        {"POST", "/api/v1/zones/Mains/mute"},
        {"POST", "/api/v1/venue/mute"},
        {"PATCH", "/api/v1/amplifiers/Foyer"},
        {"POST", "/api/v1/pairing"},
        {"GET", "/nothing"},
    };
    for (const auto &r : routes) {
        SCOPED_TRACE(std::string(r.method) + " " + r.target);
        // No credential gives 401 on every route, the page and the unknown /nothing included, and
        // "/?key=" with an empty value opens nothing.
        EXPECT_EQ(rig.raw(r.method, r.target).status, 401);
        // The right key under a name that is not this server's (a web page reaching the port
        // through a name of its own): 421.
        EXPECT_EQ(
            rig.raw(r.method, r.target, bearer, {}, "attacker.example:" + QByteArray::number(rig.http.port())).status,
            421);
        // The right key with a Host that names another server, or the right address on another
        // port, is answered 421.
        EXPECT_EQ(rig.raw(r.method, r.target, bearer, {}, "127.0.0.1:1").status, 421);
    }
    EXPECT_EQ(a.frames().size(), framesA);
    // "localhost" with this server's port is accepted as well as the loopback address.
    EXPECT_EQ(rig.raw("GET", "/api/v1/venue", bearer, {}, "localhost:" + QByteArray::number(rig.http.port())).status,
              200);
    const Answer page = rig.raw("GET", "/", bearer);
    EXPECT_EQ(page.status, 200);
    EXPECT_TRUE(page.body.contains("All mute"));
    // A request with no Host line at all is answered 400.
    EXPECT_EQ(rig.raw("GET", "/api/v1/venue", bearer, {}, {}).status, 400);
}

TEST(VenueHttp, APairingAddressGivesAPageItsRoleOnce)
{
    ClockSpeed speed(10);
    SimLine a({HttpAmp(1), HttpAmp(3)}, PatientBus());
    SimLine b({HttpAmp(5, 2)}, PatientBus());
    HttpRig rig(a.devicePath(), b.devicePath());

    // A pairing address is BaseUrl() followed by "/?pair=" and a code.
    const QString operatorUrl = rig.http.NewPairingUrl(RemoteRole::Operator);
    ASSERT_TRUE(operatorUrl.startsWith(rig.http.BaseUrl() + QStringLiteral("/?pair="))) << operatorUrl.toStdString();
    const QByteArray op = rig.pairCookie(operatorUrl);
    ASSERT_FALSE(op.isEmpty());
    // The cookie is neither the code nor a key.
    EXPECT_FALSE(op.contains(QUrlQuery(QUrl(operatorUrl)).queryItemValue(QStringLiteral("pair")).toLatin1()));
    EXPECT_FALSE(op.contains(rig.http.OperatorKey()));
    // The cookie alone opens the page and the API with the operator's role.
    EXPECT_EQ(rig.raw("GET", "/", op).status, 200);
    EXPECT_EQ(rig.raw("GET", "/api/v1/venue", op).json["role"].toString(), QStringLiteral("operator"));

    // The operator's page: All mute and an amplifier's gain are beyond it, nothing sent; a
    // zone's mute is its own.
    const std::size_t framesA = a.frames().size();
    const std::size_t framesB = b.frames().size();
    EXPECT_EQ(rig.raw("POST", "/api/v1/venue/mute", op).status, 403);
    EXPECT_EQ(rig.raw("PATCH", "/api/v1/amplifiers/Foyer", op, R"({"left.gain": -10})").status, 403);
    // An operator cookie can make no new pairing address.
    EXPECT_EQ(rig.raw("POST", "/api/v1/pairing", op).status, 403);
    EXPECT_EQ(a.frames().size(), framesA);
    EXPECT_EQ(b.frames().size(), framesB);
    // Sent from a page of another site through the browser: refused.
    EXPECT_EQ(rig.raw("POST", "/api/v1/zones/Foyer/mute", op + "Origin: http://attacker.example\r\n").status, 403);
    // Foyer (index 1) stays unmuted after the cross-site request was refused.
    EXPECT_FALSE(rig.service.state(1).channels[0].muted);
    // The same request with an Origin equal to BaseUrl() is accepted.
    const Answer zone =
        rig.raw("POST", "/api/v1/zones/Foyer/mute", op + "Origin: " + rig.http.BaseUrl().toLatin1() + "\r\n");
    EXPECT_EQ(zone.status, 200) << zone.body.toStdString();
    EXPECT_TRUE(rig.service.state(1).channels[0].muted);

    // A used code opens nothing: no cookie, 401 (after the penalty of a wrong credential).
    const Answer again = rig.raw("GET", "/?" + QUrl(operatorUrl).query().toLatin1());
    EXPECT_EQ(again.status, 401);
    EXPECT_FALSE(again.headers.contains("set-cookie"));

    // A new pairing address, by the engineer's key only; its page is the engineer's.
    const QByteArray engineerKey = "Authorization: Bearer " + rig.http.EngineerKey() + "\r\n";
    const QByteArray operatorKey = "Authorization: Bearer " + rig.http.OperatorKey() + "\r\n";
    EXPECT_EQ(rig.raw("POST", "/api/v1/pairing", operatorKey).status, 403);
    // An unknown role in the body gives 400.
    EXPECT_EQ(rig.raw("POST", "/api/v1/pairing", engineerKey, R"({"role": "chief"})").status, 400);
    // Without a body the new address gives the engineer's role.
    const Answer made = rig.raw("POST", "/api/v1/pairing", engineerKey);
    ASSERT_EQ(made.status, 200) << made.body.toStdString();
    const QByteArray engineer = rig.pairCookie(made.json["url"].toString());
    ASSERT_FALSE(engineer.isEmpty());
    EXPECT_EQ(rig.raw("GET", "/api/v1/venue", engineer).json["role"].toString(), QStringLiteral("engineer"));
    const Answer madeOp = rig.raw("POST", "/api/v1/pairing", engineerKey, R"({"role": "operator"})");
    ASSERT_EQ(madeOp.status, 200);
    const QByteArray op2 = rig.pairCookie(madeOp.json["url"].toString());
    EXPECT_EQ(rig.raw("GET", "/api/v1/venue", op2).json["role"].toString(), QStringLiteral("operator"));
    EXPECT_EQ(rig.raw("POST", "/api/v1/venue/mute", op2).status, 403);
    EXPECT_EQ(rig.raw("POST", "/api/v1/venue/mute", engineer).status, 200);
}

TEST(VenueHttp, NobodyWithoutACredentialKeepsTheOperatorOut)
{
    ClockSpeed speed(10);
    SimLine a({HttpAmp(1), HttpAmp(3)}, PatientBus());
    SimLine b({HttpAmp(5, 2)}, PatientBus());
    HttpRig rig(a.devicePath(), b.devicePath());
    const QByteArray op = "Authorization: Bearer " + rig.http.OperatorKey() + "\r\n";

    // 48 connections that never send a whole request, more than the listener keeps without a
    // credential (from one address, or at all): the oldest make room, and the operator's
    // request is answered.
    std::vector<std::unique_ptr<QTcpSocket>> idle;
    // 48 requests whose headers never end with the blank line, all from the loopback address.
    for (int i = 0; i < 48; ++i) {
        auto socket = std::make_unique<QTcpSocket>();
        socket->connectToHost(QHostAddress::LocalHost, rig.http.port());
        ASSERT_TRUE(socket->waitForConnected(5000));
        socket->write("GET /api/v1/venue HTTP/1.1\r\nHost: 127.0.0.1\r\n");
        socket->flush();
        idle.push_back(std::move(socket));
    }
    // The operator's full request is still answered while the partial ones are held.
    EXPECT_EQ(rig.raw("GET", "/api/v1/venue", op).status, 200);
    // All from one address: at most its share stays open.
    EXPECT_LE(rig.http.freshConnections(), 16);
}

TEST(VenueHttp, TalvoctlActsThroughARunningService)
{
    ClockSpeed speed(10);
    SimLine a({HttpAmp(1), HttpAmp(3)}, PatientBus());
    SimLine b({HttpAmp(5, 2)}, PatientBus());
    HttpRig rig(a.devicePath(), b.devicePath());
    const QString base = rig.http.BaseUrl();
    const QString op = QString::fromLatin1(rig.http.OperatorKey());
    // RunCommand runs the venue command in-process. "mains" in lower case finds zone Mains, and
    // the output is one line per amplifier followed by a summary.
    auto run = testsupport::RunCommand(cli::RunVenueCommand, {"mute", "--service", base, "--key", op, "mains"});
    EXPECT_EQ(run.status, 0) << run.err.toStdString();
    EXPECT_EQ(run.out, QStringLiteral("Main L: muted\nSub 1: muted\nmute on zone Mains: 2 of 2 amplifiers done\n"));
    const std::size_t framesA = a.frames().size();
    run = testsupport::RunCommand(cli::RunVenueCommand, {"mute", "--service", base, "--key", op, "--all"});
    // Exit status 2, with the server's 403 message quoted on stderr, and no frame reaches rack-a.
    EXPECT_EQ(run.status, 2);
    EXPECT_TRUE(run.err.contains(QLatin1String("answered 403: All mute needs the engineer's key")))
        << run.err.toStdString();
    EXPECT_EQ(a.frames().size(), framesA);
    run = testsupport::RunCommand(cli::RunVenueCommand, {"status", "--service", base, "--key", op});
    EXPECT_EQ(run.status, 0);
    // Each status line reads "Name (bus ID): ONLINE, program N", with ", muted" for Main L after
    // the zone mute. startsWith is used because Sub 1's line follows.
    EXPECT_TRUE(run.out.startsWith(
        QStringLiteral("Main L (rack-a 1): ONLINE, program 1, muted\nFoyer (rack-a 3): ONLINE, program 1\n")))
        << run.out.toStdString();
    // A wrong key also ends with status 2.
    run = testsupport::RunCommand(cli::RunVenueCommand, {"mute", "--service", base, "--key", "wrong", "Mains"});
    EXPECT_EQ(run.status, 2);
}

}  // namespace
}  // namespace talvo::testing
