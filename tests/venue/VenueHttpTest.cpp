// The venue's HTTP API: the keys and their roles (403 beyond a role, nothing sent), zone
// actions answered with each amplifier's result, bad input refused with nothing sent.

#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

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

sim::AmplifierConfig HttpAmp(int id, int sub = 1)
{
    sim::AmplifierConfig c;
    c.id = static_cast<std::uint8_t>(id);
    c.subAddress = static_cast<std::uint16_t>(sub);
    return c;
}

struct Answer {
    int status = 0;
    QJsonObject json;
    QByteArray body;
};

class HttpRig {
public:
    HttpRig(const QString &a, const QString &b)
        : service(MakeVenue(a, b), Options()), http(service)
    {
        service.Start();
        EXPECT_TRUE(service.WaitForFirstRound(60000));
        QString error;
        EXPECT_TRUE(http.Start(QHostAddress::LocalHost, 0, &error)) << error.toStdString();
    }
    Answer call(const QByteArray &method, const QString &path, const QByteArray &key, const QByteArray &body = QByteArray())
    {
        QNetworkRequest request(QUrl(http.BaseUrl() + path));
        if (!key.isEmpty())
            request.setRawHeader("Authorization", "Bearer " + key);
        request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
        QNetworkReply *reply = net.sendCustomRequest(request, method, body);
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        if (!reply->isFinished())
            loop.exec();
        Answer a;
        a.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        a.body = reply->readAll();
        a.json = QJsonDocument::fromJson(a.body).object();
        reply->deleteLater();
        return a;
    }

    VenueService service;
    VenueHttp http;
    QNetworkAccessManager net;

private:
    static Venue MakeVenue(const QString &a, const QString &b)
    {
        const QString json = QStringLiteral(R"({"name": "Hall", "buses": {"rack-a": "%1", "rack-b": "%2"},
          "amplifiers": [{"name": "Main L", "bus": "rack-a", "id": 1, "zones": ["Mains"]},
                         {"name": "Foyer", "bus": "rack-a", "id": 3, "zones": ["Foyer"]},
                         {"name": "Sub 1", "bus": "rack-b", "id": "5.2", "zones": ["Mains"]}]})")
                                 .arg(a, b);
        QStringList faults;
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
    ASSERT_NE(engineer, op);

    EXPECT_EQ(rig.call("GET", "/api/v1/venue", {}).status, 401);
    EXPECT_EQ(rig.call("GET", "/api/v1/venue", "nonsense").status, 401);
    const Answer venue = rig.call("GET", "/api/v1/venue", op);
    EXPECT_EQ(venue.status, 200);
    EXPECT_EQ(venue.json["role"].toString(), QStringLiteral("operator"));
    EXPECT_EQ(venue.json["amplifiers"].toArray().size(), 3);
    EXPECT_TRUE(venue.json["amplifiers"].toArray()[2].toObject()["online"].toBool());
    EXPECT_EQ(rig.call("GET", "/api/v1/venue", engineer).json["role"].toString(), QStringLiteral("engineer"));

    // Beyond the operator's role: 403, and not a frame.
    const std::size_t framesA = a.frames().size();
    EXPECT_EQ(rig.call("POST", "/api/v1/venue/mute", op).status, 403);
    EXPECT_EQ(rig.call("PATCH", "/api/v1/amplifiers/main_l", op, R"({"left.gain": -10})").status, 403);
    EXPECT_EQ(rig.call("POST", "/api/v1/venue/mute", {}).status, 401);
    EXPECT_EQ(a.frames().size(), framesA);

    // A zone's action is the operator's, answered once every bus has done its part.
    const Answer mute = rig.call("POST", "/api/v1/zones/Mains/mute", op);
    EXPECT_EQ(mute.status, 200) << mute.body.toStdString();
    EXPECT_TRUE(mute.json["done"].toBool());
    const QJsonArray results = mute.json["results"].toArray();
    ASSERT_EQ(results.size(), 2);
    EXPECT_EQ(results[0].toObject()["amplifier"].toString(), QStringLiteral("Main L"));
    EXPECT_EQ(results[1].toObject()["said"].toString(), QStringLiteral("muted"));
    EXPECT_TRUE(rig.service.state(2).channels[0].muted);
    EXPECT_FALSE(rig.service.state(1).channels[0].muted);

    // The engineer's: All mute, and one amplifier's gain.
    const Answer all = rig.call("POST", "/api/v1/venue/mute", engineer);
    EXPECT_EQ(all.status, 200);
    EXPECT_EQ(all.json["results"].toArray().size(), 3);
    const Answer gain = rig.call("PATCH", "/api/v1/amplifiers/Foyer", engineer, R"({"left.gain": -12.5, "right.mute": false})");
    EXPECT_EQ(gain.status, 200) << gain.body.toStdString();
    EXPECT_EQ(gain.json["results"].toArray()[0].toObject()["said"].toString(), QStringLiteral("left -12.5dB, right 0.0dB"));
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
        EXPECT_FALSE(answer.json["error"].toString().isEmpty());
    }
    EXPECT_EQ(rig.call("POST", "/api/v1/zones/Mains/mute", key, QByteArray(70 * 1024, ' ')).status, 413);
    EXPECT_EQ(a.frames().size(), framesA);
    EXPECT_EQ(b.frames().size(), framesB);
    const Answer page = rig.call("GET", "/", {});
    EXPECT_EQ(page.status, 200);
    EXPECT_TRUE(page.body.contains("All mute"));
}

TEST(VenueHttp, TalvoctlActsThroughARunningService)
{
    ClockSpeed speed(10);
    SimLine a({HttpAmp(1), HttpAmp(3)}, PatientBus());
    SimLine b({HttpAmp(5, 2)}, PatientBus());
    HttpRig rig(a.devicePath(), b.devicePath());
    const QString base = rig.http.BaseUrl();
    const QString op = QString::fromLatin1(rig.http.OperatorKey());
    auto run = testsupport::RunCommand(cli::RunVenueCommand, {"mute", "--service", base, "--key", op, "mains"});
    EXPECT_EQ(run.status, 0) << run.err.toStdString();
    EXPECT_EQ(run.out, QStringLiteral("Main L: muted\nSub 1: muted\nmute on zone Mains: 2 of 2 amplifiers done\n"));
    const std::size_t framesA = a.frames().size();
    run = testsupport::RunCommand(cli::RunVenueCommand, {"mute", "--service", base, "--key", op, "--all"});
    EXPECT_EQ(run.status, 2);
    EXPECT_TRUE(run.err.contains(QLatin1String("answered 403: All mute needs the engineer's key"))) << run.err.toStdString();
    EXPECT_EQ(a.frames().size(), framesA);
    run = testsupport::RunCommand(cli::RunVenueCommand, {"status", "--service", base, "--key", op});
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(run.out.startsWith(QStringLiteral("Main L (rack-a 1): ONLINE, program 1, muted\nFoyer (rack-a 3): ONLINE, program 1\n")))
        << run.out.toStdString();
    run = testsupport::RunCommand(cli::RunVenueCommand, {"mute", "--service", base, "--key", "wrong", "Mains"});
    EXPECT_EQ(run.status, 2);
}

}  // namespace
}  // namespace talvo::testing
