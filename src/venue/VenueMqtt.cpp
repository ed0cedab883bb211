/*
 * Bridges the venue to an MQTT broker through libmosquitto, driving the library from the Qt event
 * loop rather than from a thread of its own. Socket notifiers call the library's read and write
 * steps, a periodic timer runs its housekeeping, and a single-shot timer retries lost connections
 * with a pause that doubles up to a limit. Once connected, the bridge subscribes to the set
 * topics, then publishes discovery configs plus retained state and availability for every
 * amplifier. It republishes one amplifier whenever the service reports a change to it. Commands on
 * set topics become service actions, and pending_ maps their ids to result topics so that each
 * finished action's report is published where its command came from.
 */
#include "venue/VenueMqtt.h"

#include <cerrno>
#include <cmath>
#include <cstring>

#include <mosquitto.h>

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSocketNotifier>
#include <QTimer>

#include "link/Clock.h"
#include "remote/LiveKeys.h"
#include "venue/VenueService.h"

namespace talvo {

namespace {

// Every subscription and publish uses QoS 1, so the broker delivers at least once.
constexpr int kQos = 1;
constexpr int kMiscSeconds = 2;  // the keep-alive's own timer while connected

// Compact JSON keeps the payloads on one line with no spaces.
QByteArray Json(const QJsonObject &o)
{
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

// The library is set up once per process and never torn down: other bridges may follow.
void InitLibrary()
{
    // A function-local static is set up once, even with several bridges, and is never torn down.
    static const bool done = [] {
        mosquitto_lib_init();
        return true;
    }();
    (void)done;
}

}  // namespace

// An empty prefix is refused, and so is any part between slashes that is empty or holds other
// characters. "talvo/venue_1" passes, while "talvo/" and "a//b" fail on the empty part, and "a/+"
// fails on the wildcard.
bool IsGoodMqttPrefix(const QString &prefix, QString &problem)
{
    static const QRegularExpression part(QStringLiteral("^[A-Za-z0-9_-]+$"));
    if (prefix.isEmpty()) {
        problem = QStringLiteral("the MQTT prefix is empty");
        return false;
    }
    for (const QString &p : prefix.split(QLatin1Char('/'))) {
        if (!part.match(p).hasMatch()) {
            problem = QStringLiteral("MQTT prefix '%1': each part between slashes is letters, digits, '_' or '-'")
                          .arg(prefix);
            return false;
        }
    }
    return true;
}

VenueMqtt::VenueMqtt(VenueService &service, VenueMqttOptions options, QObject *parent)
    : QObject(parent), service_(service), options_(std::move(options))
{
    misc_ = new QTimer(this);
    misc_->setInterval(kMiscSeconds * 1000);
    // While connected, the timer gives the library its periodic housekeeping, then re-checks
    // whether the write watch is needed.
    connect(misc_, &QTimer::timeout, this, [this] {
        if (client_)
            mosquitto_loop_misc(client_);
        pump();
    });
    retry_ = new QTimer(this);
    retry_->setSingleShot(true);
    // Each retry is one connection attempt; a failure schedules the next one through lost.
    connect(retry_, &QTimer::timeout, this, &VenueMqtt::connectNow);
    connect(&service_, &VenueService::amplifierChanged, this, &VenueMqtt::publishAmplifier);
    connect(&service_, &VenueService::actionFinished, this, &VenueMqtt::report);
}

// Stop runs first so that offline notices go out before the client is destroyed.
VenueMqtt::~VenueMqtt()
{
    Stop();
    if (client_)
        mosquitto_destroy(client_);
}

QString VenueMqtt::ServiceTopic() const
{
    // For prefix "talvo" and a venue slug "hall", this gives talvo/service/hall/availability.
    return QStringLiteral("%1/service/%2/availability").arg(options_.prefix, VenueSlug(service_.venue().name));
}

bool VenueMqtt::Start(QString *error)
{
    // A second call does nothing and reports success.
    if (started_)
        return true;
    InitLibrary();
    // One client id per venue and machine process: two services may share a broker.
    const QByteArray id = QStringLiteral("talvo-venue-%1-%2")
                              .arg(VenueSlug(service_.venue().name))
                              .arg(QCoreApplication::applicationPid())
                              .toUtf8();
    // The client uses a clean session, and this object is the userdata that the static callbacks
    // cast back.
    client_ = mosquitto_new(id.constData(), true, this);
    if (!client_) {
        if (error)
            *error = QStringLiteral("cannot make an MQTT client");
        return false;
    }
    mosquitto_int_option(client_, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
    mosquitto_connect_callback_set(client_, &VenueMqtt::OnConnect);
    mosquitto_disconnect_callback_set(client_, &VenueMqtt::OnDisconnect);
    mosquitto_message_callback_set(client_, &VenueMqtt::OnMessage);
    const QByteArray will = ServiceTopic().toUtf8();
    // The will is a retained "offline" (7 bytes) on the service topic, which the broker publishes
    // if the connection ends without a clean disconnect.
    mosquitto_will_set(client_, will.constData(), 7, "offline", kQos, true);
    started_ = true;
    nextPauseMs_ = options_.reconnectFirstMs;
    connectNow();
    return true;
}

void VenueMqtt::connectNow()
{
    if (!client_ || stopping_)
        return;
    dropSocket();
    const QByteArray host = options_.host.toUtf8();
    // The very first attempt connects with host, port and keep-alive. Once a problem has been
    // recorded, or while a connection is up, the library's reconnect reuses the stored settings.
    const int rc = lastProblem_.isNull() && !connected_
                       ? mosquitto_connect_async(client_, host.constData(), options_.port, options_.keepAliveSeconds)
                       : mosquitto_reconnect_async(client_);
    if (rc != MOSQ_ERR_SUCCESS) {
        // MOSQ_ERR_ERRNO means the reason sits in errno rather than in the library's own error
        // text.
        const QString why = rc == MOSQ_ERR_ERRNO ? QString::fromLocal8Bit(std::strerror(errno))
                                                 : QString::fromUtf8(mosquitto_strerror(rc));
        lost(QStringLiteral("cannot reach the broker at %1:%2: %3").arg(options_.host).arg(options_.port).arg(why));
        return;
    }
    watchSocket();
    // A socket exists now even before the broker answers. The library's connect callback fires
    // later from a read.
    pump();
}

void VenueMqtt::watchSocket()
{
    const int fd = mosquitto_socket(client_);
    if (fd < 0)
        return;
    readWatch_ = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
    // A failed read counts as a loss here only while not connected and not stopping; for a
    // connected client this handler reports nothing.
    connect(readWatch_.get(), &QSocketNotifier::activated, this, [this] {
        if (client_ && mosquitto_loop_read(client_, 1) != MOSQ_ERR_SUCCESS && !connected_ && !stopping_)
            lost(QStringLiteral("the broker at %1:%2 closed the connection").arg(options_.host).arg(options_.port));
        updateWriteWatch();
    });
    // A write notifier fires whenever the socket is writable, so updateWriteWatch keeps it enabled
    // only while the library has data queued.
    writeWatch_ = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Write);
    connect(writeWatch_.get(), &QSocketNotifier::activated, this, [this] {
        if (client_)
            mosquitto_loop_write(client_, 1);
        updateWriteWatch();
    });
    updateWriteWatch();
}

void VenueMqtt::dropSocket()
{
    readWatch_.reset();
    writeWatch_.reset();
}

void VenueMqtt::updateWriteWatch()
{
    if (writeWatch_)
        writeWatch_->setEnabled(client_ && mosquitto_want_write(client_));
}

void VenueMqtt::pump()
{
    // Queued packets go out when the socket can take them; the write watch is on only then.
    updateWriteWatch();
}

void VenueMqtt::lost(const QString &why)
{
    // connected_ is cleared before connectedChanged is emitted, so listeners already see the
    // bridge as disconnected.
    const bool was = connected_;
    connected_ = false;
    misc_->stop();
    dropSocket();
    if (was)
        emit connectedChanged(false);
    // The note is emitted only when the reason changes, so a broker that stays unreachable is
    // reported once rather than on every retry.
    if (why != lastProblem_)
        emit note(why);
    lastProblem_ = why;
    scheduleReconnect();
}

void VenueMqtt::scheduleReconnect()
{
    // An active timer is left alone, so several losses in a row schedule only one retry.
    if (stopping_ || retry_->isActive())
        return;
    retry_->start(Clock::toRealCeilMs(nextPauseMs_));
    // With a first pause of 500 ms and a most of 4000 ms, the retries wait 500, 1000, 2000, 4000,
    // 4000 ms. A successful connect resets the pause to the first value.
    nextPauseMs_ = std::min(options_.reconnectMostMs, nextPauseMs_ * 2);
}

// These static trampolines turn the library's C callbacks back into member calls through the
// userdata.
void VenueMqtt::OnConnect(mosquitto *, void *self, int rc)
{
    static_cast<VenueMqtt *>(self)->onConnect(rc);
}

void VenueMqtt::OnDisconnect(mosquitto *, void *self, int rc)
{
    static_cast<VenueMqtt *>(self)->onDisconnect(rc);
}

void VenueMqtt::OnMessage(mosquitto *, void *self, const mosquitto_message *message)
{
    static_cast<VenueMqtt *>(self)->onMessage(message);
}

void VenueMqtt::onConnect(int rc)
{
    // A nonzero code is the broker refusing the connection, and mosquitto_connack_string describes
    // it.
    if (rc != 0) {
        lost(QStringLiteral("the broker at %1:%2 refused the connection: %3")
                 .arg(options_.host)
                 .arg(options_.port)
                 .arg(QString::fromUtf8(mosquitto_connack_string(rc))));
        return;
    }
    connected_ = true;
    lastProblem_ = QString();
    nextPauseMs_ = options_.reconnectFirstMs;
    misc_->start();
    // prefix/+/set covers each amplifier and all/set, while prefix/zone/+/set covers zones. The
    // clean session forgets subscriptions, so they are made again on every connect.
    for (const QString &t : {QStringLiteral("%1/+/set"), QStringLiteral("%1/zone/+/set")}) {
        const QByteArray topic = t.arg(options_.prefix).toUtf8();
        mosquitto_subscribe(client_, nullptr, topic.constData(), kQos);
    }
    // This must follow setting connected_, because publish drops everything while disconnected.
    publishAll();
    emit note(QStringLiteral("MQTT: connected to %1:%2, prefix %3")
                  .arg(options_.host)
                  .arg(options_.port)
                  .arg(options_.prefix));
    emit connectedChanged(true);
}

void VenueMqtt::onDisconnect(int rc)
{
    // A disconnect during Stop is expected and must not schedule a reconnect.
    if (stopping_) {
        connected_ = false;
        return;
    }
    lost(rc == 0 ? QStringLiteral("disconnected from the broker")
                 : QStringLiteral("the broker at %1:%2 was lost").arg(options_.host).arg(options_.port));
}

void VenueMqtt::publish(const QString &topic, const QByteArray &payload, bool retain)
{
    // Messages are dropped while disconnected rather than queued; publishAll restores every
    // retained topic after the next connect.
    if (!client_ || !connected_)
        return;
    const QByteArray t = topic.toUtf8();
    mosquitto_publish(client_, nullptr, t.constData(), static_cast<int>(payload.size()), payload.constData(), kQos,
                      retain);
    updateWriteWatch();
}

void VenueMqtt::publishAmplifier(int amplifier)
{
    if (!connected_)
        return;  // everything is published anew once the broker is back
    const Venue &venue = service_.venue();
    // amplifier must be a valid index into venue.amplifiers, since it is used unchecked.
    const VenueAmplifier &a = venue.amplifiers[static_cast<std::size_t>(amplifier)];
    const VenueAmplifierState &s = service_.state(amplifier);
    // Both topics are retained, so a subscriber that arrives later sees the current state at once.
    publish(QStringLiteral("%1/%2/state").arg(options_.prefix, a.slug), Json(VenueAmplifierJson(venue, amplifier, s)),
            true);
    publish(QStringLiteral("%1/%2/availability").arg(options_.prefix, a.slug), s.online ? "online" : "offline", true);
}

void VenueMqtt::publishAll()
{
    publish(ServiceTopic(), "online", true);
    publishDiscovery();
    for (std::size_t i = 0; i < service_.venue().amplifiers.size(); ++i)
        publishAmplifier(static_cast<int>(i));
}

void VenueMqtt::publishDiscovery()
{
    const Venue &venue = service_.venue();
    const QString p = options_.prefix;
    // The node comes from the prefix, so the same amplifier under two prefixes gets two distinct
    // ids of the form talvo_NODE_SLUG.
    const QString node = VenueSlug(p);  // ids stay apart under another prefix
    for (std::size_t i = 0; i < venue.amplifiers.size(); ++i) {
        const VenueAmplifier &a = venue.amplifiers[i];
        const VenueAmplifierState &s = service_.state(static_cast<int>(i));
        const QString base = QStringLiteral("%1/%2").arg(p, a.slug);
        const QString uid = QStringLiteral("talvo_%1_%2").arg(node, a.slug);
        QJsonObject device;
        device.insert(QStringLiteral("identifiers"), QJsonArray{uid});
        device.insert(QStringLiteral("name"), a.name);
        device.insert(QStringLiteral("manufacturer"), QStringLiteral("TALVO"));
        device.insert(QStringLiteral("model"), QStringLiteral("two-channel DSP amplifier"));
        // The software version is given only when the major firmware number is nonzero.
        if (s.firmwareMajor)
            device.insert(QStringLiteral("sw_version"),
                          QStringLiteral("%1.%2").arg(s.firmwareMajor).arg(s.firmwareMinor));
        device.insert(QStringLiteral("suggested_area"), venue.name);
        // With availability_mode "all", an entity counts as available only while both its
        // amplifier's topic and the service topic say online.
        const QJsonArray availability{QJsonObject{{QStringLiteral("topic"), base + QStringLiteral("/availability")}},
                                      QJsonObject{{QStringLiteral("topic"), ServiceTopic()}}};
        // Entities marked own follow both availability topics. The online sensor follows only the
        // service topic, since it reports the amplifier's availability itself.
        const auto entity = [&](const QString &component, const QString &object, const QString &name,
                                QJsonObject config, bool own) {
            config.insert(QStringLiteral("name"), name);
            config.insert(QStringLiteral("unique_id"), uid + QLatin1Char('_') + object);
            config.insert(QStringLiteral("object_id"), uid + QLatin1Char('_') + object);
            config.insert(QStringLiteral("device"), device);
            if (own) {
                config.insert(QStringLiteral("availability"), availability);
                config.insert(QStringLiteral("availability_mode"), QStringLiteral("all"));
            } else {
                config.insert(QStringLiteral("availability_topic"), ServiceTopic());
            }
            // Each config is retained at discoveryPrefix/component/uid/object/config.
            publish(QStringLiteral("%1/%2/%3/%4/config").arg(options_.discoveryPrefix, component, uid, object),
                    Json(config), true);
        };
        for (const char *side : {"left", "right"}) {
            const QString ch = QLatin1String(side);
            const QString title = ch == QLatin1String("left") ? QStringLiteral("Left") : QStringLiteral("Right");
            // The switch commands use the same "left.mute"/"right.mute" bodies that
            // ParseAmplifierCommand reads for PATCH.
            entity(QStringLiteral("switch"), ch + QStringLiteral("_mute"), title + QStringLiteral(" mute"),
                   QJsonObject{{QStringLiteral("command_topic"), base + QStringLiteral("/set")},
                               {QStringLiteral("state_topic"), base + QStringLiteral("/state")},
                               {QStringLiteral("payload_on"), QStringLiteral("{\"%1.mute\": true}").arg(ch)},
                               {QStringLiteral("payload_off"), QStringLiteral("{\"%1.mute\": false}").arg(ch)},
                               {QStringLiteral("state_on"), QStringLiteral("ON")},
                               {QStringLiteral("state_off"), QStringLiteral("OFF")},
                               {QStringLiteral("value_template"),
                                QStringLiteral("{{ 'ON' if value_json.%1.muted else 'OFF' }}").arg(ch)},
                               {QStringLiteral("icon"), QStringLiteral("mdi:volume-off")}},
                   true);
            // The slider spans -60 to 6 dB in 0.1 dB steps, and each value is sent as
            // {"left.gain": VALUE} or {"right.gain": VALUE}.
            entity(
                QStringLiteral("number"), ch + QStringLiteral("_gain"), title + QStringLiteral(" gain"),
                QJsonObject{{QStringLiteral("command_topic"), base + QStringLiteral("/set")},
                            {QStringLiteral("command_template"), QStringLiteral("{\"%1.gain\": {{ value }}}").arg(ch)},
                            {QStringLiteral("state_topic"), base + QStringLiteral("/state")},
                            {QStringLiteral("value_template"), QStringLiteral("{{ value_json.%1.gain }}").arg(ch)},
                            {QStringLiteral("min"), -60},
                            {QStringLiteral("max"), 6},
                            {QStringLiteral("step"), 0.1},
                            {QStringLiteral("mode"), QStringLiteral("slider")},
                            {QStringLiteral("unit_of_measurement"), QStringLiteral("dB")}},
                true);
        }
        // The program select offers the slots "1" to "20", and a choice is sent as {"recall": N}.
        QJsonArray slotNames;
        for (int n = 1; n <= 20; ++n)
            slotNames.append(QString::number(n));
        entity(QStringLiteral("select"), QStringLiteral("program"), QStringLiteral("Program"),
               QJsonObject{{QStringLiteral("command_topic"), base + QStringLiteral("/set")},
                           {QStringLiteral("command_template"), QStringLiteral("{\"recall\": {{ value }}}")},
                           {QStringLiteral("state_topic"), base + QStringLiteral("/state")},
                           {QStringLiteral("value_template"), QStringLiteral("{{ value_json.program | string }}")},
                           {QStringLiteral("options"), slotNames}},
               true);
        entity(QStringLiteral("binary_sensor"), QStringLiteral("online"), QStringLiteral("Online"),
               QJsonObject{{QStringLiteral("state_topic"), base + QStringLiteral("/availability")},
                           {QStringLiteral("payload_on"), QStringLiteral("online")},
                           {QStringLiteral("payload_off"), QStringLiteral("offline")},
                           {QStringLiteral("device_class"), QStringLiteral("connectivity")}},
               false);
    }
}

void VenueMqtt::onMessage(const mosquitto_message *message)
{
    if (!message || !message->topic)
        return;
    const QString topic = QString::fromUtf8(message->topic);
    const QByteArray payload(static_cast<const char *>(message->payload), message->payloadlen);
    // Retained commands are old news (a set topic someone published retained): never acted on.
    if (message->retain)
        return;
    // Only live commands get this far; topic filtering and parsing happen in takeCommand.
    takeCommand(topic, payload);
}

void VenueMqtt::answer(const QString &topic, const QJsonObject &result)
{
    // Results are not retained, since each one answers a single command.
    publish(topic, Json(result), false);
}

void VenueMqtt::takeCommand(const QString &topic, const QByteArray &payload)
{
    const Venue &venue = service_.venue();
    const QString p = options_.prefix + QLatin1Char('/');
    // Topics outside the prefix or not ending in /set are ignored without any answer.
    if (!topic.startsWith(p) || !topic.endsWith(QLatin1String("/set")))
        return;
    const QStringList parts = topic.mid(p.size()).split(QLatin1Char('/'));
    // <amplifier>/set, all/set or zone/<zone>/set
    int zone = -2;
    int amplifier = -1;
    QString resultTopic;
    if (parts.size() == 3 && parts[0] == QLatin1String("zone")) {
        zone = venue.ZoneIndex(parts[1]);
        // The lookup result is kept only when that zone's slug equals the topic part exactly;
        // otherwise the command is left silent for whichever service owns it.
        if (zone < 0 || venue.zones[static_cast<std::size_t>(zone)].slug != parts[1])
            return;  // another service's zone
        // With prefix "talvo", a command on talvo/zone/bar/set is answered on
        // talvo/zone/bar/result.
        resultTopic = QStringLiteral("%1zone/%2/result").arg(p, parts[1]);
    } else if (parts.size() == 2 && parts[0] == QLatin1String("all")) {
        zone = -1;
        resultTopic = p + QStringLiteral("all/result");
    } else if (parts.size() == 2) {
        amplifier = venue.AmplifierIndex(parts[0]);
        if (amplifier < 0 || venue.amplifiers[static_cast<std::size_t>(amplifier)].slug != parts[0])
            return;  // another service's amplifier
        resultTopic = QStringLiteral("%1%2/result").arg(p, parts[0]);
    } else {
        return;
    }
    // A refusal is both noted locally and published as {"done": false, "refused": WHY} on the
    // result topic.
    const auto refuse = [&](const QString &why) {
        emit note(QStringLiteral("MQTT: %1 refused: %2").arg(topic, why));
        answer(resultTopic, QJsonObject{{QStringLiteral("done"), false}, {QStringLiteral("refused"), why}});
    };
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(payload, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return refuse(QStringLiteral("not a JSON object"));
    const QJsonObject o = doc.object();

    QString problem;
    if (amplifier < 0) {
        const auto parsed = ParseZoneCommand(o, problem);
        if (!parsed)
            return refuse(problem);
        // all/set accepts only mute and unmute; recall or trim across the whole venue is refused.
        if (zone == -1 && parsed->kind != VenueActionKind::Mute && parsed->kind != VenueActionKind::Unmute)
            return refuse(QStringLiteral("every amplifier at once takes mute only"));
        // The result topic waits under the action id until report publishes the outcome.
        pending_[service_.Act(zone, *parsed)] = resultTopic;
        return;
    }
    const auto parsed = ParseAmplifierCommand(o, problem);
    if (!parsed)
        return refuse(problem);
    pending_[service_.ActOnAmplifier(amplifier, *parsed)] = resultTopic;
}

void VenueMqtt::report(const VenueActionReport &r)
{
    const auto it = pending_.find(r.id);
    if (it == pending_.end())
        return;
    const QString topic = it->second;
    pending_.erase(it);
    answer(topic, r.json(service_.venue()));
}

void VenueMqtt::Stop()
{
    // Stop does nothing without a client or on a second call.
    if (!client_ || stopping_)
        return;
    retry_->stop();
    if (connected_) {
        // Said before going: a clean stop is no lost service, and its amplifiers are not
        // watched any more.
        for (const VenueAmplifier &a : service_.venue().amplifiers)
            publish(QStringLiteral("%1/%2/availability").arg(options_.prefix, a.slug), "offline", true);
        publish(ServiceTopic(), "offline", true);
        // stopping_ is set before disconnecting, so the disconnect callback does not reconnect.
        stopping_ = true;
        mosquitto_disconnect(client_);
        // What is queued goes out before the socket closes: a few writes, no wait for the broker.
        for (int i = 0; i < 10 && mosquitto_want_write(client_); ++i)
            mosquitto_loop_write(client_, 1);
    }
    // Without a live connection, no offline notices are sent; the retained will covers an unclean
    // end.
    stopping_ = true;
    connected_ = false;
    misc_->stop();
    dropSocket();
}

}  // namespace talvo

#include "moc_VenueMqtt.cpp"
