// The room remote's server against the simulated amplifier: who gets in, what is refused
// before anything is sent, what reaches the wire, and pages kept in step with each other and
// with the desktop's models.

#include <QHostInfo>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include "editors/CrossoverModel.h"
#include "editors/CrossoverTable.h"
#include "editors/DelayModel.h"
#include "editors/GainModel.h"
#include "editors/ModeController.h"
#include "peq/PeqEditorModel.h"
#include "peq/PeqResponse.h"
#include "tests/memory/MemorySupport.h"
#include "tests/remote/RemoteRig.h"

namespace talvo::testing {
namespace {

struct Route {
    const char *method;
    const char *path;
    const char *body;
};

// Every route the server has, with a body it would take.
const Route kRoutes[] = {
    {"GET", "/", ""},
    {"GET", "/remote.js", ""},
    {"GET", "/remote.css", ""},
    {"GET", "/icon.svg", ""},
    {"GET", "/api/v1/state", ""},
    {"PATCH", "/api/v1/channels", R"({"left.gain": -6})"},
    {"GET", "/api/v1/memory", ""},
    {"POST", "/api/v1/memory/recall", R"({"slot": 2})"},
    {"POST", "/api/v1/memory/refresh", "{}"},
    {"POST", "/api/v1/mute", R"({"channel": "left"})"},
    {"POST", "/api/v1/unmute", R"({"channel": "left"})"},
    {"GET", "/ws", ""},
    {"POST", "/api/v1/pairing", "{}"},
    {"GET", "/no/such/route", ""},
};

TEST(RemoteAccess, WithoutACredentialEveryRouteIsRefusedAndNothingIsSent)
{
    RemoteRig rig;
    for (const Route &r : kRoutes) {
        SCOPED_TRACE(std::string(r.method) + " " + r.path);
        const HttpReply reply = Http(rig.url(QString::fromLatin1(r.path)), r.method, QByteArray(r.body));
        EXPECT_EQ(reply.status, 401);
        EXPECT_TRUE(reply.error().startsWith(QStringLiteral("no credential"))) << reply.body.toStdString();
        EXPECT_EQ(reply.header("Access-Control-Allow-Origin"), QByteArray());
        // The API key in a cookie of another server's name is no credential either.
        const HttpReply other = Http(rig.url(QString::fromLatin1(r.path)), r.method, QByteArray(r.body),
                                     {{"Cookie", "talvo_remote_1=" + rig.apiKey()}});
        EXPECT_EQ(other.status, 401);
    }
    // The API key is no session and no pairing code: not in the page's cookie, not in its address.
    const QByteArray cookieName = "talvo_remote_" + QByteArray::number(rig.server->port());
    EXPECT_EQ(rig.get(QStringLiteral("/api/v1/state"), {{"Cookie", cookieName + "=" + rig.apiKey()}}).status, 401);
    QUrl withKey = rig.url(QStringLiteral("/"));
    withKey.setQuery(QStringLiteral("pair=") + QString::fromLatin1(rig.apiKey()));
    EXPECT_EQ(Http(withKey, "GET").status, 401);

    // The WebSocket is closed before it gets or takes anything.
    auto page = std::make_unique<PageSocket>(rig.pageRequest({}));
    ASSERT_TRUE(PumpUntil([&] { return page->closed; }));
    EXPECT_EQ(page->closeCode, 4401);
    EXPECT_TRUE(page->messages.empty());
    EXPECT_EQ(rig.server->clientCount(), 0);

    EXPECT_EQ(rig.editorFrames(), (std::vector<std::vector<int>>{}));
}

TEST(RemoteAccess, APairingAddressMakesASessionOnceAndTheApiKeyOpensEveryRoute)
{
    RemoteRig rig;
    // The API key.
    EXPECT_EQ(rig.get(QStringLiteral("/api/v1/state"), rig.bearer()).status, 200);
    // The QR code's address: a session of its own goes into a cookie, the code leaves the
    // address bar.
    const QUrl address(rig.server->NewPairingUrl());
    EXPECT_TRUE(address.toString().startsWith(QStringLiteral("http://127.0.0.1:%1/?pair=").arg(rig.server->port())));
    const HttpReply first = Http(address, "GET");
    ASSERT_EQ(first.status, 303);
    EXPECT_EQ(first.header("Location"), QByteArray("/"));
    const QByteArray cookie = first.header("Set-Cookie");
    EXPECT_TRUE(cookie.contains("HttpOnly")) << cookie.toStdString();
    EXPECT_TRUE(cookie.contains("SameSite=Strict")) << cookie.toStdString();
    const QByteArray pair = cookie.left(cookie.indexOf(';'));
    const QByteArray secret = pair.mid(pair.indexOf('=') + 1);
    EXPECT_FALSE(address.toString().contains(QString::fromLatin1(secret))) << "the session is the pairing code";
    EXPECT_NE(secret, rig.apiKey());
    const HttpReply pageHtml = rig.get(QStringLiteral("/"), {{"Cookie", "other=1; " + pair}});
    EXPECT_EQ(pageHtml.status, 200);
    EXPECT_TRUE(pageHtml.header("Content-Type").startsWith("text/html"));
    EXPECT_TRUE(pageHtml.header("Content-Security-Policy").contains("default-src 'none'"));
    EXPECT_EQ(rig.get(QStringLiteral("/api/v1/state"), {{"Cookie", pair}}).status, 200);

    // Used once: the same address (a browser's history, a second phone) opens nothing.
    const HttpReply again = Http(address, "GET");
    EXPECT_EQ(again.status, 401);
    EXPECT_TRUE(again.error().contains(QStringLiteral("used already"))) << again.body.toStdString();
    EXPECT_TRUE(again.header("Set-Cookie").isEmpty());
    // A second page pairs through an address of its own, and gets a session of its own.
    const QByteArray second = rig.pairedCookie();
    ASSERT_FALSE(second.isEmpty());
    EXPECT_NE(second, pair);
    ASSERT_EQ(rig.server->pairedPages().size(), 2U);

    // The WebSocket with the cookie, and with the API key.
    auto byCookie = std::make_unique<PageSocket>(rig.pageRequest({{"Cookie", pair}}));
    auto byKey = rig.page();
    ASSERT_TRUE(PumpUntil([&] { return byCookie->count("state") && byKey->count("state"); }));
    EXPECT_EQ(byCookie->last("hello").value("maxClients").toInt(), 8);
    EXPECT_EQ(rig.server->clientCount(), 2);
    EXPECT_EQ(rig.server->pairedPages().front().pages, 1);

    // A paired page disconnected: its WebSocket is closed and its cookie opens nothing more;
    // the other page stays.
    ASSERT_TRUE(rig.server->Disconnect(rig.server->pairedPages().front().session));
    ASSERT_TRUE(PumpUntil([&] { return byCookie->closed; }));
    EXPECT_EQ(byCookie->closeCode, 4401);
    EXPECT_EQ(rig.get(QStringLiteral("/api/v1/state"), {{"Cookie", pair}}).status, 401);
    EXPECT_EQ(rig.get(QStringLiteral("/api/v1/state"), {{"Cookie", second}}).status, 200);
    EXPECT_FALSE(byKey->closed);
}

TEST(RemoteAccess, NewPairingAddressesAreMadeWithTheApiKeyOnly)
{
    RemoteRig rig;
    const HttpReply made = rig.call("POST", QStringLiteral("/api/v1/pairing"), {});
    ASSERT_EQ(made.status, 200) << made.body.toStdString();
    const QString url = made.json().value("url").toString();
    EXPECT_TRUE(url.startsWith(QStringLiteral("http://127.0.0.1:%1/?pair=").arg(rig.server->port())))
        << url.toStdString();
    EXPECT_EQ(Http(QUrl(url), "GET").status, 303);
    // A paired page cannot make more pages.
    const QByteArray cookie = rig.pairedCookie();
    EXPECT_EQ(Http(rig.url(QStringLiteral("/api/v1/pairing")), "POST", "{}", {{"Cookie", cookie}}).status, 403);
    EXPECT_EQ(rig.get(QStringLiteral("/api/v1/pairing"), rig.bearer()).status, 405);
}

TEST(RemoteAccess, TheHostMustNameThisServer)
{
    RemoteRig rig;
    const QByteArray port = QByteArray::number(rig.server->port());
    const auto status = [&](const QByteArray &hostLine) {
        return RawStatus(rig.server->port(), "GET /api/v1/state HTTP/1.1\r\n" + hostLine + "Authorization: Bearer " +
                                                 rig.apiKey() + "\r\n\r\n");
    };
    const struct {
        QByteArray hostLine;
        QByteArray expected;
    } cases[] = {
        {"Host: 127.0.0.1:" + port + "\r\n", "HTTP/1.1 200"},
        {"Host: localhost:" + port + "\r\n", "HTTP/1.1 200"},
        {"Host: LOCALHOST:" + port + "\r\n", "HTTP/1.1 200"},
        {"Host: " + QHostInfo::localHostName().toLatin1() + ":" + port + "\r\n", "HTTP/1.1 200"},
        // A name of another site (DNS rebinding), another port, no port, no Host at all.
        {"Host: evil.example:" + port + "\r\n", "HTTP/1.1 421"},
        {"Host: 127.0.0.1:1\r\n", "HTTP/1.1 421"},
        {"Host: 127.0.0.1\r\n", "HTTP/1.1 421"},
        {"Host: 127.0.0.2:" + port + "\r\n", "HTTP/1.1 421"},
        {"", "HTTP/1.1 400"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(status(c.hostLine), c.expected) << c.hostLine.toStdString();
    // A WebSocket under another name is closed at once.
    RawHeaders headers = rig.bearer();
    headers.push_back({"Host", "evil.example:" + port});
    auto page = std::make_unique<PageSocket>(rig.pageRequest(headers));
    ASSERT_TRUE(PumpUntil([&] { return page->closed; }));
    EXPECT_EQ(page->closeCode, 4403);
    EXPECT_TRUE(page->messages.empty());
    EXPECT_EQ(rig.editorFrames(), (std::vector<std::vector<int>>{}));
}

TEST(RemoteAccess, AskingWithoutACredentialIsNoFailure)
{
    // Asking without a credential is no guess: it is not counted against the address.
    RemoteServerOptions options;
    options.firstPenaltyMs = 600000;
    options.maxPenaltyMs = 600000;
    RemoteRig rig(options);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(rig.get(QStringLiteral("/api/v1/state"), {}).status, 401);
    EXPECT_EQ(rig.server->failuresFrom(QHostAddress(QHostAddress::LocalHost)), 0);
    EXPECT_EQ(Http(rig.url(QStringLiteral("/api/v1/state")), "GET", {}, rig.bearer(), 120000).status, 200);
}

TEST(RemoteAccess, ThePageOfAnotherOriginChangesNothing)
{
    RemoteRig rig;
    const QByteArray body = R"({"channel": "left"})";
    RawHeaders headers = rig.bearer();
    headers.push_back({"Origin", "http://evil.example"});
    EXPECT_EQ(Http(rig.url(QStringLiteral("/api/v1/mute")), "POST", body, headers).status, 403);
    auto page = std::make_unique<PageSocket>(rig.pageRequest(headers));
    ASSERT_TRUE(PumpUntil([&] { return page->closed; }));
    EXPECT_EQ(page->closeCode, 4403);
    // The remote's own page may.
    RawHeaders own = rig.bearer();
    own.push_back({"Origin", QStringLiteral("http://127.0.0.1:%1").arg(rig.server->port()).toLatin1()});
    EXPECT_EQ(Http(rig.url(QStringLiteral("/api/v1/mute")), "POST", body, own).status, 200);
    EXPECT_EQ(rig.editorFrames(), (std::vector<std::vector<int>>{{2, 100, 0, 85}}));
}

TEST(RemoteAccess, TheNinthPageIsRefused)
{
    RemoteRig rig;
    std::vector<std::unique_ptr<PageSocket>> pages;
    for (int i = 0; i < 8; ++i)
        pages.push_back(rig.admittedPage());
    EXPECT_EQ(rig.server->clientCount(), 8);
    auto ninth = rig.page();
    ASSERT_TRUE(PumpUntil([&] { return ninth->closed; }));
    EXPECT_EQ(ninth->closeCode, int(QWebSocketProtocol::CloseCodePolicyViolated));
    EXPECT_TRUE(ninth->closeReason.contains(QStringLiteral("at most 8"))) << ninth->closeReason.toStdString();
    EXPECT_TRUE(ninth->messages.empty());
    // A place that frees up is taken again.
    pages.front()->ws.close();
    ASSERT_TRUE(PumpUntil([&] { return rig.server->clientCount() == 7; }));
    auto again = rig.admittedPage();
    EXPECT_EQ(rig.server->clientCount(), 8);
}

TEST(RemoteAccess, OnlyThePagesOwnFilesAreServed)
{
    RemoteRig rig;
    const char *paths[] = {"/../remote.js",       "/%2e%2e/remote.js",
                           "/%2E%2E%2Fremote.js", "/remote.js/../index.html",
                           "/./remote.js",        "//remote.js",
                           "/index.html",         "/remote.qrc",
                           "/web/remote.js",      "/..%2f..%2fetc%2fpasswd",
                           "/remote.js%00",       "/%2e%2e/%2e%2e/etc/passwd"};
    for (const char *path : paths) {
        SCOPED_TRACE(path);
        EXPECT_EQ(RawStatus(rig.server->port(), QByteArray("GET ") + path + " HTTP/1.1\r\nHost: " + rig.host() +
                                                    "\r\n" + "Authorization: Bearer " + rig.apiKey() + "\r\n\r\n"),
                  QByteArray("HTTP/1.1 404"));
    }
    EXPECT_EQ(RawStatus(rig.server->port(), "GET /remote.js HTTP/1.1\r\nHost: " + rig.host() +
                                                "\r\nAuthorization: Bearer " + rig.apiKey() + "\r\n\r\n"),
              QByteArray("HTTP/1.1 200"));
}

TEST(RemoteAccess, BodiesOverTheLimitAreRefused)
{
    RemoteRig rig;
    // Just below the limit the body is read and judged: an unknown key.
    const QByteArray key(60 * 1024, 'k');
    const HttpReply below =
        Http(rig.url(QStringLiteral("/api/v1/channels")), "PATCH", "{\"" + key + "\": 1}", rig.bearer());
    EXPECT_EQ(below.status, 400);
    EXPECT_TRUE(below.error().contains(QStringLiteral("unknown key"))) << below.body.left(200).toStdString();
    // Above it, whole or far above, 413 without a look inside; nor does a body that only says
    // it is huge get far.
    for (qsizetype size : {qsizetype(64 * 1024 + 1), qsizetype(70 * 1024), qsizetype(8 * 1024 * 1024)}) {
        SCOPED_TRACE(size);
        const QByteArray body = "{\"left.gain\": -6, \"x\": \"" + QByteArray(size, 'x') + "\"}";
        const QByteArray head =
            "PATCH /api/v1/channels HTTP/1.1\r\nHost: " + rig.host() + "\r\nAuthorization: Bearer " + rig.apiKey() +
            "\r\nContent-Type: application/json\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n";
        EXPECT_EQ(RawStatus(rig.server->port(), head, body), QByteArray("HTTP/1.1 413"));
    }
    // A client that says its body is 8 MiB and stops after 200 KiB is answered as soon as it
    // passed the limit, not once the rest arrives (it never will): the server does not gather
    // such a body.
    const QByteArray head = "PATCH /api/v1/channels HTTP/1.1\r\nHost: " + rig.host() + "\r\nAuthorization: Bearer " +
                            rig.apiKey() + "\r\nContent-Type: application/json\r\nContent-Length: 8388608\r\n\r\n";
    EXPECT_EQ(RawStatus(rig.server->port(), head, QByteArray(200 * 1024, ' ')), QByteArray("HTTP/1.1 413"));
    // The server still answers, and nothing was sent.
    EXPECT_EQ(rig.get(QStringLiteral("/api/v1/state"), rig.bearer()).status, 200);
    EXPECT_EQ(rig.editorFrames(), (std::vector<std::vector<int>>{}));
}

TEST(RemoteApi, BadChangesAreRefusedWholeAndNothingIsSent)
{
    RemoteRig rig;
    struct Case {
        const char *name;
        QByteArray body;
        const char *said;
    };
    const Case cases[] = {
        {"not JSON", "{\"left.gain\": ", "not JSON"},
        {"not an object", "[1, 2]", "not a JSON object"},
        {"empty", "{}", "nothing to set"},
        {"unknown key", R"({"left.gain": -6, "left.gian": -6})", "unknown key 'left.gian'"},
        {"unknown side", R"({"centre.gain": -6})", "unknown key 'centre.gain'"},
        {"gain out of range", R"({"left.gain": 7})", "'left.gain=7': 7 is outside -60..6"},
        {"gain not a number", R"({"left.gain": "loud"})", "'left.gain=loud': 'loud' is not a number or muted"},
        {"gain nan", R"({"left.gain": "nan"})", "'left.gain=nan'"},
        {"delay inf", R"({"left.delay": "inf"})", "'left.delay=inf'"},
        {"gain as an exponent", R"({"right.gain": "1e0"})", "'right.gain=1e0'"},
        {"band gain -inf", R"({"right.peq.1.gain": "-inf"})", "'right.peq.1.gain=-inf'"},
        {"frequency as an exponent", R"({"left.lowPass.freq": "2e3"})", "'left.lowPass.freq=2e3'"},
        {"array value", R"({"left.delay": [1]})", "'left.delay': the value is a number or a text"},
        {"band out of range", R"({"right.peq.2.q": 200})", "'right.peq.2.q=200': 200 is outside 0.4..128"},
        {"no band 4", R"({"right.peq.4.freq": 1000})", "unknown key 'right.peq.4.freq'"},
        {"crossing filters", R"({"left.highPass.freq": 16000, "left.lowPass.freq": 100})", "would be above"},
        {"phase", R"({"right.phase": 90})", "the phase is 0 or 180"},
        {"mode", R"({"mode": "bridge"})", "'mode' is not a channel value"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const HttpReply r = Http(rig.url(QStringLiteral("/api/v1/channels")), "PATCH", c.body, rig.bearer());
        EXPECT_EQ(r.status, 400);
        EXPECT_TRUE(r.error().contains(QLatin1String(c.said))) << r.body.toStdString();
    }
    const struct {
        const char *path;
        QByteArray body;
    } others[] = {{"/api/v1/memory/recall", R"({"slot": 21})"},
                  {"/api/v1/memory/recall", R"({"slot": 2.5})"},
                  {"/api/v1/memory/recall", R"({})"},
                  {"/api/v1/mute", R"({"channel": "centre"})"},
                  {"/api/v1/unmute", R"({})"}};
    for (const auto &o : others) {
        SCOPED_TRACE(o.body.toStdString());
        EXPECT_EQ(Http(rig.url(QString::fromLatin1(o.path)), "POST", o.body, rig.bearer()).status, 400);
    }
    EXPECT_EQ(Http(rig.url(QStringLiteral("/api/v1/state")), "DELETE", {}, rig.bearer()).status, 405);
    // Nothing of the above went out, not even the good first half of a bad request.
    EXPECT_EQ(rig.editorFrames(), (std::vector<std::vector<int>>{}));
}

TEST(RemoteApi, APatchReachesTheWireAsTheEditorsOwnFramesAndTheDesktopFollows)
{
    RemoteRig rig;
    const PeqBand before = rig.state.peq.rightBands[1];
    const HttpReply r = rig.call("PATCH", QStringLiteral("/api/v1/channels"),
                                 QJsonObject{{"left.gain", -12.5},
                                             {"right.peq.2.freq", 1000},
                                             {"left.delay", 3.5},
                                             {"right.lowPass.slope", 3},
                                             {"right.peq.2.flat", false}});
    ASSERT_EQ(r.status, 200) << r.body.toStdString();
    const QJsonArray sent = r.json().value("sent").toArray();
    ASSERT_EQ(sent.size(), 4);  // the band's two keys make one frame
    EXPECT_EQ(sent[1].toObject().value("shown").toString(), QStringLiteral("-12.5dB"));
    // The desktop's models hold what was sent.
    EXPECT_EQ(rig.models.gain(kLeftChannel).position(), -125);
    EXPECT_FALSE(rig.models.gain(kLeftChannel).muted());
    EXPECT_EQ(rig.models.delay(kLeftChannel).position(), 350);
    EXPECT_EQ(rig.models.crossover(kRightChannel).filter(XoverFilter::LowPass).slope, 3);
    const double grid1000 = PeqFrequencyTable()[static_cast<std::size_t>(FreqToColumn(1000))];
    EXPECT_EQ(rig.state.peq.rightBands[1].freq, grid1000);
    // The state says so too.
    const QJsonObject state = rig.get(QStringLiteral("/api/v1/state"), rig.bearer()).json();
    EXPECT_EQ(state.value("channels").toObject().value("left").toObject().value("gain").toDouble(), -12.5);

    // The band's other values go out as the amplifier had them (its Q 1.41 too).
    const PeqBand band{grid1000, before.gain, before.q};
    const auto b = PeqBandBytes(band);
    const auto lowPass = rig.models.crossover(kRightChannel).filter(XoverFilter::LowPass);
    const auto x = CrossoverFilterBytes(3, CrossoverTable()[static_cast<std::size_t>(lowPass.position)]);
    // In the order of their keys, each as its editor sends it.
    EXPECT_EQ(rig.editorFrames(), (std::vector<std::vector<int>>{
                                      {60, 3, 50},
                                      {2, 12, 50, 85},
                                      {116, x[0], x[1], x[2], x[3]},
                                      {106, b[0], b[1], b[2], b[3], b[4], b[5], b[6], b[7]},
                                  }));
}

TEST(RemoteApi, MuteAndUnmuteGoThroughTheMuteButton)
{
    RemoteRig rig;
    GainModel &left = rig.models.gain(kLeftChannel);
    const int position = left.position();
    EXPECT_EQ(rig.call("POST", QStringLiteral("/api/v1/mute"), {{"channel", "both"}}).status, 200);
    EXPECT_TRUE(left.muted());
    EXPECT_TRUE(rig.models.gain(kRightChannel).muted());
    // Muting what is muted presses nothing.
    EXPECT_EQ(rig.call("POST", QStringLiteral("/api/v1/mute"), {{"channel", "left"}}).status, 200);
    const HttpReply unmuted = rig.call("POST", QStringLiteral("/api/v1/unmute"), {{"channel", "left"}});
    EXPECT_EQ(unmuted.status, 200);
    EXPECT_FALSE(left.muted());
    EXPECT_EQ(left.position(), position);
    const auto g = GainBytes(position);
    EXPECT_EQ(rig.editorFrames(),
              (std::vector<std::vector<int>>{{2, 100, 0, 85}, {98, 100, 0, 85}, {2, g[0], g[1], g[2]}}));
}

TEST(RemoteApi, OfflineAnswersConflictWithTheReason)
{
    RemoteRig rig({}, sim::AmplifierConfig(), false);
    const HttpReply r = rig.call("PATCH", QStringLiteral("/api/v1/channels"), {{"left.gain", -6}});
    EXPECT_EQ(r.status, 409);
    EXPECT_EQ(r.error(), QStringLiteral("OFFLINE: no amplifier is connected"));
    EXPECT_EQ(rig.call("POST", QStringLiteral("/api/v1/memory/recall"), {{"slot", 1}}).status, 409);
    const QJsonObject link = rig.get(QStringLiteral("/api/v1/state"), rig.bearer()).json().value("link").toObject();
    EXPECT_EQ(link.value("status").toString(), QStringLiteral("OFFLINE"));
    EXPECT_EQ(rig.editorFrames(), (std::vector<std::vector<int>>{}));
}

TEST(RemoteApi, WhileAModeChangeRunsChangesAreHeld)
{
    RemoteRig rig;
    std::unique_ptr<PendingHttp> during;
    QString busySeen;
    // Asked once the change is under way (the panel disabled), answered from inside its waits.
    QObject::connect(&rig.models.modes(), &ModeController::panelEnabledChanged, [&](bool enabled) {
        if (enabled || during)
            return;
        busySeen = rig.control->View().busy;
        during = std::make_unique<PendingHttp>(rig.url(QStringLiteral("/api/v1/channels")), "PATCH",
                                               QByteArray(R"({"left.delay": 1})"), rig.bearer());
    });
    rig.models.modes().ChangeMode(Mode::Mono);
    ASSERT_TRUE(during);
    ASSERT_TRUE(PumpUntil([&] { return during->finished(); }));
    const HttpReply r = during->take();
    EXPECT_EQ(busySeen, QStringLiteral("mode change"));
    EXPECT_EQ(r.status, 409);
    EXPECT_TRUE(r.error().startsWith(QStringLiteral("busy: a mode change is running"))) << r.body.toStdString();
    for (const auto &f : rig.editorFrames())
        EXPECT_NE(f.front(), 60) << "the delay went out during the mode change";
}

TEST(RemoteApi, RecallRunsTheSlotAndTheEditorsShowIt)
{
    RemoteRig rig({}, AmplifierWith({{1, NamedProgram("Main Hall", 1)}, {3, NamedProgram("<b>XSS</b>", 3, -9.5)}}));
    const HttpReply refreshed = rig.call("POST", QStringLiteral("/api/v1/memory/refresh"), {});
    ASSERT_EQ(refreshed.status, 200) << refreshed.body.toStdString();
    const QJsonArray slotList = rig.get(QStringLiteral("/api/v1/memory"), rig.bearer()).json().value("slots").toArray();
    ASSERT_EQ(slotList.size(), 20);
    EXPECT_EQ(slotList[0].toObject().value("name").toString(), QStringLiteral("Main Hall"));
    EXPECT_EQ(slotList[2].toObject().value("name").toString(), QStringLiteral("<b>XSS</b>"));
    EXPECT_FALSE(slotList[1].toObject().value("inUse").toBool());
    const HttpReply recalled = rig.call("POST", QStringLiteral("/api/v1/memory/recall"), {{"slot", 3}});
    ASSERT_EQ(recalled.status, 200) << recalled.body.toStdString();
    EXPECT_EQ(recalled.json().value("recalled").toInt(), 3);
    EXPECT_EQ(rig.state.currentProgram, 3);
    EXPECT_EQ(rig.models.delay(kLeftChannel).position(), 125);  // the recalled program's delay
    EXPECT_TRUE(rig.told.empty()) << "the desktop was asked or told about the remote's recall";
    // An empty slot is said, and nothing is recalled.
    const HttpReply empty = rig.call("POST", QStringLiteral("/api/v1/memory/recall"), {{"slot", 2}});
    EXPECT_EQ(empty.status, 409);
    EXPECT_EQ(rig.state.currentProgram, 3);
}

TEST(RemotePages, TwoPagesAndTheDesktopStayInStep)
{
    RemoteRig rig;
    auto a = rig.admittedPage();
    auto b = rig.admittedPage();
    const auto leftGain = [](const PageSocket &p) {
        return p.last("state").value("channels").toObject().value("left").toObject().value("gain").toDouble();
    };
    a->send({{"type", "mute"}, {"channel", "left"}, {"muted", false}});
    // A's slider let go at -20 dB: the desktop's model and page B follow.
    a->send({{"type", "edit"}, {"phase", "end"}, {"values", QJsonObject{{"left.gain", -20}}}});
    ASSERT_TRUE(PumpUntil([&] { return leftGain(*b) == -20.0; })) << "page B did not follow page A";
    EXPECT_EQ(rig.models.gain(kLeftChannel).position(), -200);
    EXPECT_EQ(a->count("error"), 0) << QJsonDocument(a->last("error")).toJson().toStdString();
    // The desktop's own change reaches both pages.
    rig.models.gain(kLeftChannel).CommitPosition(-300);
    ASSERT_TRUE(PumpUntil([&] { return leftGain(*a) == -30.0 && leftGain(*b) == -30.0; }));
    // A PEQ marker dragged on page B: the band in the desktop's model and on page A, with its
    // curve from the desktop's own response code.
    b->send({{"type", "edit"},
             {"phase", "end"},
             {"values", QJsonObject{{"right.peq.1.freq", 100}, {"right.peq.1.gain", 6}}}});
    const auto band1 = [](const PageSocket &p) {
        return p.last("state")
            .value("channels")
            .toObject()
            .value("right")
            .toObject()
            .value("peq")
            .toArray()[0]
            .toObject();
    };
    ASSERT_TRUE(PumpUntil([&] { return band1(*a).value("gain").toDouble() == 6.0; }));
    EXPECT_EQ(rig.state.peq.rightBands[0].gain, 6.0);
    const QJsonArray curve =
        a->last("state").value("channels").toObject().value("right").toObject().value("curve").toArray();
    ASSERT_EQ(curve.size(), kPeqCurvePoints);
    const PeqCurve rows = CurveRows(rig.state.peq.rightBands, rig.state.peq.flatRight);
    const int at = FreqToColumn(rig.state.peq.rightBands[0].freq);
    EXPECT_NEAR(curve[at].toDouble(), (76 - rows[static_cast<std::size_t>(at)]) * 12.0 / 50.0, 0.01);
    EXPECT_EQ(a->count("error") + b->count("error"), 0);
}

TEST(RemotePages, ADragGoesOutAsTheSliderSendsAndItsLastValueIsResent)
{
    RemoteRig rig;
    auto page = rig.admittedPage();
    page->send({{"type", "mute"}, {"channel", "left"}, {"muted", false}});
    for (int db = -40; db <= -30; ++db)
        page->send({{"type", "edit"}, {"phase", "move"}, {"values", QJsonObject{{"left.gain", db}}}});
    page->send({{"type", "edit"}, {"phase", "end"}, {"values", QJsonObject{{"left.gain", -29.5}}}});
    GainModel &gain = rig.models.gain(kLeftChannel);
    // The window is closed: the timer runs for the resends of the value let go, then stops.
    bool resending = false;
    ASSERT_TRUE(PumpUntil([&] {
        resending = gain.position() == -295 && gain.timerActive();
        return gain.position() == -295;
    }));
    EXPECT_TRUE(resending);
    ASSERT_TRUE(PumpUntil([&] { return !gain.timerActive(); }));
    EXPECT_FALSE(gain.isShown());
    const auto frames = rig.editorFrames();
    const auto last = GainBytes(-295);
    int finals = 0;
    int moves = 0;
    for (const auto &f : frames) {
        if (f.front() != 2)
            continue;
        ++moves;
        finals += f == std::vector<int>{2, last[0], last[1], last[2]} ? 1 : 0;
    }
    ASSERT_FALSE(frames.empty());
    EXPECT_EQ(frames.back(), (std::vector<int>{2, last[0], last[1], last[2]}));
    // Moves made while a frame was pending were dropped, as the slider's are, and so may be any
    // of the resends (whether a frame is still on the line when one falls due depends on the
    // timer's phase); the value let go is queued: it goes out at least once, and last. At most:
    // the unmute, 11 moves, the let-go's move and its queued frame, two resends.
    EXPECT_LT(moves, 1 + 11 + 2 + 2);
    EXPECT_GE(finals, 1);
}

// A page holds a control it let go until the state after its last value's result: that state
// comes even when the value let go changed nothing (else the control would stay held).
TEST(RemotePages, AControlLetGoGetsTheStateAfterItsResultEvenUnchanged)
{
    RemoteRig rig;
    auto page = rig.admittedPage();
    page->send({{"type", "mute"}, {"channel", "left"}, {"muted", false}});
    const auto resultAt = [&](int id) {
        for (std::size_t i = 0; i < page->messages.size(); ++i)
            if (page->messages[i].value("type").toString() == QLatin1String("result") &&
                page->messages[i].value("id").toInt() == id)
                return std::optional<std::size_t>(i);
        return std::optional<std::size_t>();
    };
    page->send({{"type", "edit"}, {"phase", "end"}, {"values", QJsonObject{{"left.gain", -20}}}, {"id", 1}});
    ASSERT_TRUE(PumpUntil([&] { return resultAt(1).has_value(); }));
    ASSERT_TRUE(PumpUntil([&] {
        return page->last("state").value("channels").toObject().value("left").toObject().value("gain").toDouble() ==
               -20.0;
    }));
    // The same value let go again: nothing changes in the program.
    page->send({{"type", "edit"}, {"phase", "end"}, {"values", QJsonObject{{"left.gain", -20}}}, {"id", 2}});
    ASSERT_TRUE(PumpUntil([&] { return resultAt(2).has_value(); }));
    ASSERT_TRUE(PumpUntil(
        [&] {
            for (std::size_t j = *resultAt(2) + 1; j < page->messages.size(); ++j)
                if (page->messages[j].value("type").toString() == QLatin1String("state"))
                    return true;
            return false;
        },
        5000))
        << "no state after the result: the page would hold the slider for good";
}

TEST(RemotePages, AMuteMessageSaysWhichWay)
{
    RemoteRig rig;
    auto page = rig.admittedPage();
    GainModel &left = rig.models.gain(kLeftChannel);
    page->send({{"type", "mute"}, {"channel", "left"}, {"muted", true}, {"id", 1}});
    ASSERT_TRUE(PumpUntil([&] { return page->count("result") == 1; }));
    ASSERT_TRUE(left.muted());
    // Without a boolean, nothing changes: each is an error.
    const QJsonValue notBooleans[] = {QJsonValue(QJsonValue::Undefined), QJsonValue(QJsonValue::Null), QJsonValue(0),
                                      QJsonValue(QStringLiteral("false")), QJsonValue(QJsonObject{})};
    int id = 10;
    for (const QJsonValue &v : notBooleans) {
        QJsonObject m{{"type", "mute"}, {"channel", "left"}, {"id", ++id}};
        if (!v.isUndefined())
            m.insert(QLatin1String("muted"), v);
        page->send(m);
    }
    ASSERT_TRUE(PumpUntil([&] { return page->count("error") == 5; }));
    EXPECT_EQ(page->last("error").value("error").toString(), QStringLiteral("'muted' is true or false"));
    EXPECT_TRUE(left.muted()) << "a mute message without a boolean unmuted the channel";
    page->send({{"type", "mute"}, {"channel", "left"}, {"muted", false}, {"id", 2}});
    ASSERT_TRUE(PumpUntil([&] { return page->count("result") == 2; }));
    EXPECT_FALSE(left.muted());
}

TEST(RemoteApi, AnswersOnOneConnectionGoOutInRequestOrder)
{
    RemoteRig rig;
    // A wrong credential (answered after its penalty) and then a right one, sent together on one
    // connection: the second answer waits for the first.
    const QByteArray head = "GET /api/v1/state HTTP/1.1\r\nHost: " + rig.host() + "\r\nAuthorization: Bearer ";
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, rig.server->port());
    ASSERT_TRUE(PumpUntil([&] { return socket.state() == QAbstractSocket::ConnectedState; }));
    socket.write(head + "0123456789abcdef\r\n\r\n" + head + rig.apiKey() + "\r\n\r\n");
    QByteArray got;
    ASSERT_TRUE(PumpUntil(
        [&] {
            got += socket.readAll();
            return got.count("HTTP/1.1 ") >= 2 || socket.state() == QAbstractSocket::UnconnectedState;
        },
        20000));
    ASSERT_TRUE(got.startsWith("HTTP/1.1 401")) << got.left(200).toStdString();
    const qsizetype second = got.indexOf("HTTP/1.1 ", 1);
    ASSERT_GT(second, 0) << got.toStdString();
    EXPECT_TRUE(got.mid(second).startsWith("HTTP/1.1 200")) << got.mid(second, 40).toStdString();
}

TEST(RemotePages, APageCannotMoveWhatTheWindowHolds)
{
    RemoteRig rig;
    auto page = rig.admittedPage();
    page->send({{"type", "mute"}, {"channel", "right"}, {"muted", true}, {"id", 7}});
    ASSERT_TRUE(PumpUntil([&] { return page->count("result") == 1; }));
    EXPECT_EQ(page->last("result").value("id").toInt(), 7);
    page->send({{"type", "edit"}, {"phase", "move"}, {"values", QJsonObject{{"right.gain", -10}}}, {"id", 8}});
    page->send({{"type", "edit"}, {"phase", "move"}, {"values", QJsonObject{{"left.gain", -10}, {"left.delay", 1}}}});
    page->send({{"type", "edit"}, {"phase", "end"}, {"values", QJsonObject{{"left.phase", 180}}}});
    page->send({{"type", "launch"}});
    ASSERT_TRUE(PumpUntil([&] { return page->count("error") == 4; }));
    EXPECT_EQ(page->messages[page->messages.size() - 4].value("error").toString(),
              QStringLiteral("the right gain is muted: unmute it first"));
    EXPECT_TRUE(rig.models.gain(kRightChannel).muted());
    const auto frames = rig.editorFrames();
    EXPECT_EQ(frames, (std::vector<std::vector<int>>{{98, 100, 0, 85}}));
}

}  // namespace
}  // namespace talvo::testing
namespace talvo::testing {
namespace {

// The desktop's PEQ window open on the channel a page changes: the window shows the band, and
// closing it keeps the page's band instead of writing back its own copy.
TEST(RemotePages, TheOpenPeqWindowFollowsAndKeepsTheChange)
{
    RemoteRig rig;
    rig.peq.Open(kRightChannel);
    rig.peq.Shown();
    const HttpReply r = rig.call("PATCH", QStringLiteral("/api/v1/channels"), {{"right.peq.1.gain", 6}});
    ASSERT_EQ(r.status, 200) << r.body.toStdString();
    EXPECT_EQ(rig.peq.bands()[0].gain, 6.0);
    EXPECT_EQ(rig.peq.rowGainText(1), QStringLiteral("6.00dB"));
    auto page = rig.admittedPage();
    page->send({{"type", "edit"}, {"phase", "end"}, {"values", QJsonObject{{"right.peq.1.gain", -3}}}});
    ASSERT_TRUE(PumpUntil([&] { return rig.peq.bands()[0].gain == -3.0; }));
    rig.peq.Closed();
    EXPECT_EQ(rig.state.peq.rightBands[0].gain, -3.0);
}

}  // namespace
}  // namespace talvo::testing
