// The venue on a real MQTT broker: Debian's mosquitto started on a free loopback port with a
// generated configuration, the state and availability retained, discovery for Home Assistant,
// zone and amplifier commands checked before anything is sent, the broker lost and back, and
// two services publishing one venue under one prefix.

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include "../support/ClockSpeed.h"
#include "../support/SimLine.h"
#include "venue/VenueMqtt.h"
#include "venue/VenueService.h"

namespace talvo::testing {
namespace {

using testsupport::ClockSpeed;
using testsupport::PatientBus;
using testsupport::SimLine;

// Fixed install paths; SetUp skips every test when any of the three is absent.
constexpr const char *kBroker = "/usr/sbin/mosquitto";
constexpr const char *kSub = "/usr/bin/mosquitto_sub";
constexpr const char *kPub = "/usr/bin/mosquitto_pub";
constexpr int kGuardMs = 20000;  // real ms: only a hang ever waits this long

// Runs the event loop until `done` holds, looked at whenever `sender` signals (and every few
// ms of real time as a fallback); false when the guard ran out first.
template <typename Sender, typename Signal>
bool WaitFor(const std::function<bool()> &done, Sender *sender, Signal signal, int guardMs = kGuardMs)
{
    // A condition that already holds returns at once, without running a loop.
    if (done())
        return true;
    QEventLoop loop;
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, &loop, &QEventLoop::quit);
    // done is checked again on each signal. The connection's context is the loop, so it ends when
    // the loop is destroyed.
    QObject::connect(sender, signal, &loop, [&] {
        if (done())
            loop.quit();
    });
    guard.start(guardMs);
    loop.exec();
    // done is read once more after the loop, so the result is the final state, whether the loop
    // ended by the condition or by the guard.
    return done();
}

// Listens on port 0 to learn a free port, then releases it when probe is destroyed on return, so
// the broker can bind it.
quint16 FreePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

class Broker {
public:
    // With an explicit port the broker comes back where the service last connected; without one a
    // free port is chosen.
    explicit Broker(quint16 port = 0) : port_(port ? port : FreePort()) { start(); }
    ~Broker() { stop(); }

    void start()
    {
        // The broker listens on loopback at port_ and allows anonymous clients. It keeps no
        // persistence, so a killed broker loses every retained message, and it logs information to
        // stderr so that its start-up line can be seen.
        const QString conf = dir_.filePath(QStringLiteral("mosquitto.conf"));
        QFile f(conf);
        if (f.open(QIODevice::WriteOnly))
            f.write(QStringLiteral("listener %1 127.0.0.1\nallow_anonymous true\npersistence false\nlog_dest "
                                   "stderr\nlog_type information\n")
                        .arg(port_)
                        .toUtf8());
        f.close();
        // Merged channels let readAll() see stderr, where the log goes.
        process_.setProcessChannelMode(QProcess::MergedChannels);
        process_.start(QString::fromLatin1(kBroker), {QStringLiteral("-c"), conf});
        process_.waitForStarted();
        // It says "running" once its listener is open (on stderr: stdout would sit in its buffer).
        QByteArray said;
        const bool up = WaitFor(
            [&] {
                said += process_.readAll();
                return said.contains(" running");
            },
            &process_, &QProcess::readyRead);
        if (!up)
            ADD_FAILURE() << "mosquitto did not start on " << port_ << ": " << said.toStdString();
    }
    void stop()
    {
        if (process_.state() != QProcess::NotRunning) {
            // kill() rather than a clean stop, because the tests only need the broker gone;
            // waiting is capped at 5000 ms.
            process_.kill();
            process_.waitForFinished(5000);
        }
    }
    quint16 port() const { return port_; }

private:
    // ~Broker kills the process before any member is destroyed, so the directory holding its
    // configuration is removed only after the broker is down.
    QTemporaryDir dir_;
    quint16 port_;
    QProcess process_;
};

// mosquitto_sub on everything, one "TOPIC PAYLOAD" line per message.
class Listener : public QObject {
public:
    // With -v, mosquitto_sub prints the topic, a space, then the payload on each line. A line is
    // split at its first space, since topics here have no spaces but payloads may.
    explicit Listener(quint16 port, const QString &filter = QStringLiteral("#"))
    {
        connect(&process_, &QProcess::readyReadStandardOutput, this, [this] {
            // buffer_ keeps a partial line until its newline arrives.
            buffer_ += QString::fromUtf8(process_.readAllStandardOutput());
            qsizetype nl;
            while ((nl = buffer_.indexOf(QLatin1Char('\n'))) >= 0) {
                const QString line = buffer_.left(nl);
                buffer_ = buffer_.mid(nl + 1);
                const qsizetype space = line.indexOf(QLatin1Char(' '));
                messages_.push_back({line.left(space), line.mid(space + 1)});
            }
        });
        // Retained messages are delivered on subscribing, so a Listener started after the service
        // has published still sees the current state and discovery.
        process_.start(QString::fromLatin1(kSub), {"-h", "127.0.0.1", "-p", QString::number(port), "-v", "-t", filter});
        process_.waitForStarted();
    }
    ~Listener() override
    {
        process_.kill();
        process_.waitForFinished(5000);
    }
    // The last payload seen on the topic; null when none.
    QString last(const QString &topic) const
    {
        // Searched newest first, so the latest payload on the topic is the one returned.
        for (auto it = messages_.rbegin(); it != messages_.rend(); ++it) {
            if (it->first == topic)
                return it->second;
        }
        return QString();
    }
    // An empty object when nothing was seen or the payload is not a JSON object.
    QJsonObject lastJson(const QString &topic) const { return QJsonDocument::fromJson(last(topic).toUtf8()).object(); }
    bool waitFor(const std::function<bool()> &done)
    {
        return WaitFor(done, &process_, &QProcess::readyReadStandardOutput);
    }
    bool waitForPayload(const QString &topic, const QString &payload)
    {
        // Only the latest payload on the topic counts; an earlier match followed by another
        // message does not.
        return waitFor([&] { return last(topic) == payload; });
    }
    // Used to wait for a new message on a topic rather than one already seen.
    int count(const QString &topic) const
    {
        int n = 0;
        for (const auto &m : messages_)
            n += m.first == topic ? 1 : 0;
        return n;
    }
    QStringList topics() const
    {
        QStringList t;
        for (const auto &m : messages_)
            t << m.first;
        return t;
    }

private:
    QProcess process_;
    QString buffer_;
    std::vector<std::pair<QString, QString>> messages_;
};

// A one-shot mosquitto_pub at QoS 1, waited on for up to 10 s.
void Publish(quint16 port, const QString &topic, const QString &payload)
{
    QProcess pub;
    pub.start(QString::fromLatin1(kPub),
              {"-h", "127.0.0.1", "-p", QString::number(port), "-t", topic, "-m", payload, "-q", "1"});
    pub.waitForFinished(10000);
}

sim::AmplifierConfig MqttAmp(int id, int sub = 1)
{
    sim::AmplifierConfig c;
    c.id = static_cast<std::uint8_t>(id);
    c.subAddress = static_cast<std::uint16_t>(sub);
    return c;
}

// The first name gets rack-a ID 1 and the second rack-b 5.2; both are in Mains, and only the
// second is in Subs. The slug of each name becomes its topic segment, as with "main_l".
Venue MakeVenue(const QString &name, const QString &busA, const QString &busB, const QStringList &names)
{
    const QString json = QStringLiteral(R"({"name": "%1", "buses": {"rack-a": "%2", "rack-b": "%3"},
      "amplifiers": [{"name": "%4", "bus": "rack-a", "id": 1, "zones": ["Mains"]},
                     {"name": "%5", "bus": "rack-b", "id": "5.2", "zones": ["Mains", "Subs"]}]})")
                             .arg(name, busA, busB, names[0], names[1]);
    QStringList faults;
    auto venue = ParseVenue(json.toUtf8(), faults);
    EXPECT_TRUE(venue) << faults.join('\n').toStdString();
    return venue.value_or(Venue());
}

VenueBusOptions Watching()
{
    VenueBusOptions o;
    o.roundPauseMs = 3600 * 1000;  // one round, then only what the test asks for (an hour, even on the fast clock)
    return o;
}

// Compares four of the simulated amplifier's live gain entries (indices 0, 2, 3 and 5) with fixed
// values.
bool Muted(sim::Amplifier &amp)
{
    const auto g = amp.liveGains();
    return g[0] == 100 && g[2] == 0x55 && g[3] == 100 && g[5] == 0x55;
}

class VenueMqttTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!QFile::exists(QString::fromLatin1(kBroker)) || !QFile::exists(QString::fromLatin1(kSub)) ||
            !QFile::exists(QString::fromLatin1(kPub)))
            GTEST_SKIP() << "needs Debian's mosquitto and mosquitto-clients (scripts/deps.sh installs them)";
    }
    // Reconnects are tried first after 1000 ms and never more than 4000 ms apart, so the
    // lost-broker test recovers quickly.
    VenueMqttOptions Options(quint16 port) const
    {
        VenueMqttOptions o;
        o.port = port;
        o.reconnectFirstMs = 1000;
        o.reconnectMostMs = 4000;
        return o;
    }
};

TEST_F(VenueMqttTest, PublishesStateAndDiscoveryAndTakesCheckedCommands)
{
    ClockSpeed speed(10);
    Broker broker;
    SimLine a({MqttAmp(1)}, PatientBus());
    SimLine b({MqttAmp(5, 2)}, PatientBus());
    VenueService service(MakeVenue("Hall", a.devicePath(), b.devicePath(), {"Main L", "Sub 1"}), Watching());
    VenueMqtt mqtt(service, Options(broker.port()));
    service.Start();
    ASSERT_TRUE(mqtt.Start());
    ASSERT_TRUE(service.WaitForFirstRound(60000));
    // IsConnected() is checked again each time connectedChanged is emitted.
    ASSERT_TRUE(WaitFor([&] { return mqtt.IsConnected(); }, &mqtt, &VenueMqtt::connectedChanged));

    Listener listen(broker.port());
    ASSERT_TRUE(listen.waitForPayload("talvo/sub_1/availability", "online"))
        << listen.topics().join('\n').toStdString();
    // The service's availability topic carries the slug of the venue name, "hall".
    ASSERT_TRUE(listen.waitForPayload("talvo/service/hall/availability", "online"));
    ASSERT_TRUE(listen.waitFor([&] { return listen.lastJson("talvo/main_l/state")["online"].toBool(); }));
    const QJsonObject state = listen.lastJson("talvo/main_l/state");
    EXPECT_EQ(state["program"].toInt(), 1);
    EXPECT_EQ(state["left"].toObject()["gain"].toDouble(), 0.0);
    EXPECT_FALSE(state["left"].toObject()["muted"].toBool());

    // Home Assistant: one device per amplifier, its entities with their topics.
    ASSERT_TRUE(listen.waitFor(
        [&] { return !listen.last("homeassistant/binary_sensor/talvo_talvo_sub_1/online/config").isNull(); }));
    // The device identifier is "talvo_talvo_main_l", and each entity's unique_id adds its own
    // suffix to it.
    const QJsonObject sw = listen.lastJson("homeassistant/switch/talvo_talvo_main_l/left_mute/config");
    EXPECT_EQ(sw["command_topic"].toString(), QStringLiteral("talvo/main_l/set"));
    EXPECT_EQ(sw["state_topic"].toString(), QStringLiteral("talvo/main_l/state"));
    EXPECT_EQ(sw["unique_id"].toString(), QStringLiteral("talvo_talvo_main_l_left_mute"));
    EXPECT_EQ(sw["payload_on"].toString(), QStringLiteral("{\"left.mute\": true}"));
    EXPECT_EQ(sw["device"].toObject()["identifiers"].toArray()[0].toString(), QStringLiteral("talvo_talvo_main_l"));
    // Availability lists more than one topic; the second is the service's own.
    EXPECT_EQ(sw["availability"].toArray()[1].toObject()["topic"].toString(),
              QStringLiteral("talvo/service/hall/availability"));
    const QJsonObject gain = listen.lastJson("homeassistant/number/talvo_talvo_main_l/right_gain/config");
    EXPECT_EQ(gain["command_template"].toString(), QStringLiteral("{\"right.gain\": {{ value }}}"));
    EXPECT_EQ(gain["min"].toDouble(), -60.0);
    // The program select offers 20 options.
    EXPECT_EQ(listen.lastJson("homeassistant/select/talvo_talvo_sub_1/program/config")["options"].toArray().size(), 20);
    EXPECT_EQ(listen.lastJson("homeassistant/binary_sensor/talvo_talvo_sub_1/online/config")["state_topic"].toString(),
              QStringLiteral("talvo/sub_1/availability"));

    // A zone spanning both buses, muted from MQTT.
    Publish(broker.port(), "talvo/zone/mains/set", R"({"mute": true})");
    ASSERT_TRUE(listen.waitFor([&] { return !listen.last("talvo/zone/mains/result").isNull(); }));
    const QJsonObject result = listen.lastJson("talvo/zone/mains/result");
    EXPECT_TRUE(result["done"].toBool()) << listen.last("talvo/zone/mains/result").toStdString();
    EXPECT_EQ(result["results"].toArray().size(), 2);
    // Sub 1's state carries a top-level "muted" as well as per-channel values.
    ASSERT_TRUE(listen.waitFor([&] { return listen.lastJson("talvo/sub_1/state")["muted"].toBool(); }));

    // Commands checked as the PATCH checks them: a refusal, and nothing sent.
    const struct {
        const char *topic;
        const char *payload;
        const char *refused;
    } refusals[] = {
        {"talvo/main_l/set", R"({"left.gain": 9})", "left.gain=9"},
        {"talvo/main_l/set", R"({"left.delay": 2})", "gains and mutes"},
        {"talvo/main_l/set", R"({"left.mute": "yes"})", "left.mute is true or false"},
        {"talvo/main_l/set", R"({"recall": 3, "left.mute": true})", "recall goes on its own"},
        {"talvo/main_l/set", "not json", "not a JSON object"},
        {"talvo/zone/mains/set", R"({"recall": 30})", "slot '30'"},
        {"talvo/zone/mains/set", R"({"mute": true, "trim": 1})", "one of mute, recall or trim"},
        {"talvo/all/set", R"({"trim": 1})", "mute only"},
    };
    const std::size_t framesA = a.frames().size();
    // The result topic is the command topic with "/set" replaced by "/result". The count is taken
    // before publishing, so only a new answer satisfies the wait.
    for (const auto &r : refusals) {
        SCOPED_TRACE(r.payload);
        QString resultTopic = QString::fromLatin1(r.topic);
        resultTopic.replace(QStringLiteral("/set"), QStringLiteral("/result"));
        const int before = listen.count(resultTopic);
        Publish(broker.port(), r.topic, r.payload);
        ASSERT_TRUE(listen.waitFor([&] { return listen.count(resultTopic) > before; }));
        const QJsonObject refused = listen.lastJson(resultTopic);
        EXPECT_FALSE(refused["done"].toBool());
        EXPECT_TRUE(refused["refused"].toString().contains(QLatin1String(r.refused)))
            << refused["refused"].toString().toStdString();
    }
    // No refused command put a frame on rack-a.
    EXPECT_EQ(a.frames().size(), framesA);

    // One amplifier's channel from its own topic (as Home Assistant's switch sends it).
    Publish(broker.port(), "talvo/main_l/set", R"({"left.mute": false})");
    ASSERT_TRUE(
        listen.waitFor([&] { return !listen.lastJson("talvo/main_l/state")["left"].toObject()["muted"].toBool(); }));
    EXPECT_TRUE(listen.lastJson("talvo/main_l/state")["right"].toObject()["muted"].toBool());

    // A bus unplugged: its amplifier shows offline on the broker, the other bus's stays online.
    a.hangUp();
    ASSERT_TRUE(listen.waitForPayload("talvo/main_l/availability", "offline"));
    EXPECT_FALSE(listen.lastJson("talvo/main_l/state")["problem"].toString().isEmpty());
    EXPECT_EQ(listen.last("talvo/sub_1/availability"), QStringLiteral("online"));

    // Stopping the MQTT side publishes the service offline, and every amplifier with it, Sub 1
    // included, although its bus still works.
    mqtt.Stop();
    ASSERT_TRUE(listen.waitForPayload("talvo/service/hall/availability", "offline"));
    EXPECT_EQ(listen.last("talvo/sub_1/availability"), QStringLiteral("offline"));
    service.Stop();
    // Waits until the service has emitted stopped.
    WaitFor([&] { return service.IsStopped(); }, &service, &VenueService::stopped);
    b.stop();
    // Sub 1's amplifier is left in the state Muted() checks after the service has stopped.
    EXPECT_TRUE(Muted(b.bus().amplifier(0)));
}

TEST_F(VenueMqttTest, ALostBrokerIsReconnectedAndEverythingRetainedIsPublishedAgain)
{
    ClockSpeed speed(10);
    auto broker = std::make_unique<Broker>();
    const quint16 port = broker->port();
    SimLine a({MqttAmp(1)}, PatientBus());
    SimLine b({MqttAmp(5, 2)}, PatientBus());
    VenueService service(MakeVenue("Hall", a.devicePath(), b.devicePath(), {"Main L", "Sub 1"}), Watching());
    VenueMqtt mqtt(service, Options(port));
    service.Start();
    ASSERT_TRUE(mqtt.Start());
    ASSERT_TRUE(WaitFor([&] { return mqtt.IsConnected(); }, &mqtt, &VenueMqtt::connectedChanged));
    // Without persistence, the new broker starts with nothing retained, so anything the Listener
    // sees below was published again after the reconnect.
    broker.reset();  // gone, with everything it retained (no persistence)
    ASSERT_TRUE(WaitFor([&] { return !mqtt.IsConnected(); }, &mqtt, &VenueMqtt::connectedChanged));
    // Same port, so the service's reconnect attempts reach the new broker.
    broker = std::make_unique<Broker>(port);
    ASSERT_TRUE(WaitFor([&] { return mqtt.IsConnected(); }, &mqtt, &VenueMqtt::connectedChanged));
    Listener listen(port);
    EXPECT_TRUE(listen.waitForPayload("talvo/service/hall/availability", "online"));
    EXPECT_TRUE(listen.waitFor([&] { return !listen.last("talvo/sub_1/state").isNull(); }));
    EXPECT_TRUE(listen.waitFor(
        [&] { return !listen.last("homeassistant/switch/talvo_talvo_sub_1/left_mute/config").isNull(); }));
}

TEST_F(VenueMqttTest, TwoServicesMakeOneVenueForAThirdParty)
{
    ClockSpeed speed(10);
    Broker broker;
    SimLine a1({MqttAmp(1)}, PatientBus());
    SimLine b1({MqttAmp(5, 2)}, PatientBus());
    SimLine a2({MqttAmp(1)}, PatientBus());
    SimLine b2({MqttAmp(5, 2)}, PatientBus());
    // Different venue names give separate service topics (hall_rack_a, hall_rack_b), while the
    // amplifier and zone topics share the default prefix.
    VenueService left(MakeVenue("Hall rack A", a1.devicePath(), b1.devicePath(), {"Main L", "Sub L"}), Watching());
    VenueService right(MakeVenue("Hall rack B", a2.devicePath(), b2.devicePath(), {"Main R", "Sub R"}), Watching());
    VenueMqtt leftMqtt(left, Options(broker.port()));
    VenueMqtt rightMqtt(right, Options(broker.port()));
    left.Start();
    right.Start();
    ASSERT_TRUE(leftMqtt.Start() && rightMqtt.Start());
    ASSERT_TRUE(left.WaitForFirstRound(60000) && right.WaitForFirstRound(60000));
    Listener listen(broker.port());
    for (const char *amp : {"main_l", "sub_l", "main_r", "sub_r"})
        EXPECT_TRUE(listen.waitForPayload(QStringLiteral("talvo/%1/availability").arg(QLatin1String(amp)), "online"))
            << amp;
    EXPECT_TRUE(listen.waitForPayload("talvo/service/hall_rack_a/availability", "online"));
    EXPECT_TRUE(listen.waitForPayload("talvo/service/hall_rack_b/availability", "online"));
    // One zone command reaches the zone's amplifiers of both services.
    Publish(broker.port(), "talvo/zone/subs/set", R"({"mute": true})");
    EXPECT_TRUE(listen.waitFor([&] {
        return listen.lastJson("talvo/sub_l/state")["muted"].toBool() &&
               listen.lastJson("talvo/sub_r/state")["muted"].toBool();
    }));
    EXPECT_FALSE(listen.lastJson("talvo/main_l/state")["muted"].toBool());
}

// The service's own availability is its last will: a service that dies says so by the broker.
TEST_F(VenueMqttTest, AServiceThatDiesIsReportedOfflineByItsLastWill)
{
    // No ClockSpeed here: the service runs as a separate talvoctl process, at real time.
    Broker broker;
    SimLine a({MqttAmp(1)}, PatientBus());
    SimLine b({MqttAmp(5, 2)}, PatientBus());
    QTemporaryDir dir;
    QFile f(dir.filePath(QStringLiteral("venue.json")));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QStringLiteral(R"({"name": "Hall", "buses": {"rack-a": "%1", "rack-b": "%2"},
      "amplifiers": [{"name": "Main L", "bus": "rack-a", "id": 1}, {"name": "Sub 1", "bus": "rack-b", "id": "5.2"}]})")
                .arg(a.devicePath(), b.devicePath())
                .toUtf8());
    f.close();
    Listener listen(broker.port());
    QProcess serve;
    // TALVOCTL_PATH is the built binary. --mqtt-prefix replaces the "talvo" prefix, giving topics
    // under "building/hall".
    serve.start(QStringLiteral(TALVOCTL_PATH),
                {"venue", "serve", f.fileName(), "--mqtt", QStringLiteral("127.0.0.1:%1").arg(broker.port()),
                 "--mqtt-prefix", "building/hall"});
    ASSERT_TRUE(serve.waitForStarted());
    ASSERT_TRUE(listen.waitForPayload("building/hall/service/hall/availability", "online"))
        << listen.topics().join('\n').toStdString();
    serve.kill();  // no clean stop: the broker tells
    serve.waitForFinished(5000);
    // The offline payload comes from the broker alone, since the killed process sent nothing.
    EXPECT_TRUE(listen.waitForPayload("building/hall/service/hall/availability", "offline"));
}

}  // namespace
}  // namespace talvo::testing
