#pragma once
// The venue on an MQTT broker, for building control: every amplifier's state (retained JSON)
// and availability ("online" / "offline", retained), the service's own availability with a last
// will, commands taken from set topics (checked before anything is sent), and Home Assistant's
// MQTT discovery. A lost broker is reconnected with a growing pause and everything retained is
// published anew.
//
// The client is libmosquitto, driven from the Qt event loop of the thread that made the bridge:
// the socket's reads and writes through socket notifiers (the write one only while the library
// has something to write), its keep-alive on a timer of a few seconds while connected. Every
// callback of the library therefore runs on that thread.
//
// Topics, with PREFIX (default "talvo") and the slugs of the venue file's names:
//   PREFIX/<amplifier>/state           retained JSON: the amplifier as GET /api/v1/venue lists it
//   PREFIX/<amplifier>/availability    retained "online" / "offline"
//   PREFIX/<amplifier>/set             JSON: {"left.gain": -12.5, "right.gain": "muted",
//                                      "left.mute": true, "recall": 3}
//   PREFIX/zone/<zone>/set             JSON: {"mute": true}, {"mute": false}, {"recall": 3},
//                                      {"trim": -3}
//   PREFIX/all/set                     JSON: {"mute": true}: every amplifier of this service
//   PREFIX/zone/<zone>/result, PREFIX/<amplifier>/result, PREFIX/all/result
//                                      JSON (not retained): what became of a command
//   PREFIX/service/<venue>/availability  retained "online"; the last will sets "offline"
//   homeassistant/<component>/<node>/<object>/config   retained discovery

#include <memory>

#include <QObject>
#include <QString>

class QSocketNotifier;
class QTimer;
struct mosquitto;
struct mosquitto_message;

namespace talvo {

class VenueService;
struct VenueActionReport;

struct VenueMqttOptions {
    QString host = QStringLiteral("127.0.0.1");
    int port = 1883;
    QString prefix = QStringLiteral("talvo");
    QString discoveryPrefix = QStringLiteral("homeassistant");
    int keepAliveSeconds = 30;
    // Nominal ms (Clock) before the first try after a lost broker; doubled after each failed
    // try up to the most.
    double reconnectFirstMs = 1000;
    double reconnectMostMs = 60000;
};

// "PREFIX": letters, digits, "_", "-" and "/" between parts; no wildcards, no empty part.
bool IsGoodMqttPrefix(const QString &prefix, QString &problem);

class VenueMqtt : public QObject {
    Q_OBJECT
public:
    VenueMqtt(VenueService &service, VenueMqttOptions options, QObject *parent = nullptr);
    // A connected bridge says "offline" for itself first, as a clean stop does.
    ~VenueMqtt() override;

    // Starts connecting. False, with `error`, when the client cannot even be set up (a host
    // that does not resolve); a broker not there yet is tried again and again.
    bool Start(QString *error = nullptr);
    // Publishes "offline" for the service and every amplifier, then disconnects.
    void Stop();
    bool IsConnected() const { return connected_; }
    const VenueMqttOptions &options() const { return options_; }
    QString ServiceTopic() const;

signals:
    void connectedChanged(bool connected);
    // A line worth logging: connected, lost, a command refused and why.
    void note(const QString &line);

private:
    void connectNow();
    void lost(const QString &why);
    void scheduleReconnect();
    void watchSocket();
    void dropSocket();
    void pump();
    void updateWriteWatch();
    void onConnect(int rc);
    void onDisconnect(int rc);
    void onMessage(const mosquitto_message *message);
    void publish(const QString &topic, const QByteArray &payload, bool retain);
    void publishAmplifier(int amplifier);
    void publishDiscovery();
    void publishAll();
    void takeCommand(const QString &topic, const QByteArray &payload);
    void answer(const QString &topic, const QJsonObject &result);
    void report(const VenueActionReport &report);

    static void OnConnect(mosquitto *, void *self, int rc);
    static void OnDisconnect(mosquitto *, void *self, int rc);
    static void OnMessage(mosquitto *, void *self, const mosquitto_message *message);

    VenueService &service_;
    VenueMqttOptions options_;
    mosquitto *client_ = nullptr;
    std::unique_ptr<QSocketNotifier> readWatch_;
    std::unique_ptr<QSocketNotifier> writeWatch_;
    QTimer *misc_ = nullptr;
    QTimer *retry_ = nullptr;
    bool started_ = false;
    bool stopping_ = false;
    bool connected_ = false;
    double nextPauseMs_ = 0;
    QString lastProblem_;
    // Action ids this bridge asked for, and where their results go.
    std::map<int, QString> pending_;
};

}  // namespace talvo
