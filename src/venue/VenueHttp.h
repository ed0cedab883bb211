#pragma once
// The venue's HTTP API and its page, served by `talvoctl venue serve --listen`: the whole venue
// as JSON, zone actions answered with each amplifier's result once every bus has done its part,
// All mute, and one amplifier's gains and mutes.
//
//   GET   /                                 the page: every amplifier and zone (the key comes
//                                           in the address: /?key=KEY)
//   GET   /api/v1/venue                     the venue (as `talvoctl venue status --json`)
//   POST  /api/v1/zones/{zone}/mute         mute every amplifier of the zone
//   POST  /api/v1/zones/{zone}/unmute
//   POST  /api/v1/zones/{zone}/recall       {"slot": 3}
//   POST  /api/v1/zones/{zone}/trim         {"db": -3}
//   POST  /api/v1/venue/mute                All mute (engineer)
//   PATCH /api/v1/amplifiers/{amplifier}    {"left.gain": -12.5, "right.mute": true} (engineer)
//
// Access: every API request presents a key as `Authorization: Bearer KEY`; without one (or
// with a wrong one) 401 and nothing is sent. Two keys are drawn at start: the engineer's, for
// everything, and the operator's, which reads everything and acts on zones; a request beyond
// the key's role gets 403 and nothing is sent. Bodies over 64 KiB are refused with 413; bad
// input is answered 400 (404 for a zone or amplifier the venue does not have), nothing sent.
// The server is off until started, on loopback unless told otherwise.

#include <memory>

#include <QAbstractHttpServer>
#include <QByteArray>
#include <QHostAddress>
#include <QJsonObject>

class QTcpServer;
class QHttpServerResponder;

namespace talvo {

class VenueService;
struct VenueActionReport;

enum class VenueRole { None, Operator, Engineer };

class VenueHttp : public QAbstractHttpServer {
    Q_OBJECT
public:
    explicit VenueHttp(VenueService &service, QObject *parent = nullptr);
    ~VenueHttp() override;

    // Listens on `address` (port 0: any free port). False, with `error`, when it cannot.
    bool Start(const QHostAddress &address, quint16 port, QString *error = nullptr);
    void Stop();
    quint16 port() const { return port_; }
    // http://HOST:PORT
    QString BaseUrl() const;
    // The page's address for a key: http://HOST:PORT/?key=KEY
    QString PageUrl(const QByteArray &key) const;
    const QByteArray &EngineerKey() const { return engineerKey_; }
    const QByteArray &OperatorKey() const { return operatorKey_; }

    // The role a key stands for (constant time over the keys).
    VenueRole RoleOf(const QByteArray &key) const;

protected:
    bool handleRequest(const QHttpServerRequest &request, QTcpSocket *socket) override;
    void missingHandler(const QHttpServerRequest &request, QTcpSocket *socket) override;

private:
    struct Exchange;
    using ExchangePtr = std::shared_ptr<Exchange>;
    void answer(const ExchangePtr &x, int status, const QByteArray &body, const QByteArray &type);
    void answerJson(const ExchangePtr &x, int status, const QJsonObject &body);
    void answerError(const ExchangePtr &x, int status, const QString &message);
    void route(const ExchangePtr &x);
    void whenDone(int actionId, const ExchangePtr &x);
    void takeReport(const VenueActionReport &report);

    VenueService &service_;
    QByteArray engineerKey_;
    QByteArray operatorKey_;
    QTcpServer *listener_ = nullptr;
    QHostAddress address_;
    quint16 port_ = 0;
    std::map<int, ExchangePtr> waiting_;
};

}  // namespace talvo
