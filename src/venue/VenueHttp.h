#pragma once
// The venue's HTTP API and its page, served by `talvoctl venue serve --listen`: the whole venue
// as JSON, zone actions answered with each amplifier's result once every bus has done its part,
// All mute, and one amplifier's gains and mutes.
//
//   GET   /                                 the page: every amplifier and zone (/?pair=CODE
//                                           pairs it first)
//   GET   /api/v1/venue                     the venue (as `talvoctl venue status --json`)
//   POST  /api/v1/zones/{zone}/mute         mute every amplifier of the zone
//   POST  /api/v1/zones/{zone}/unmute
//   POST  /api/v1/zones/{zone}/recall       {"slot": 3}
//   POST  /api/v1/zones/{zone}/trim         {"db": -3}
//   POST  /api/v1/venue/mute                All mute (engineer)
//   PATCH /api/v1/amplifiers/{amplifier}    {"left.gain": -12.5, "right.mute": true} (engineer)
//   POST  /api/v1/pairing                   a new pairing address (the engineer's API key)
//
// Access, held as the room remote holds it (the same credentials, listener and checks):
//   - every request, the page included, presents a credential: a paired page's session cookie
//     or an API key (`Authorization: Bearer KEY`); without one, 401 and nothing is sent; a
//     wrong one is answered 401 after a short penalty, a right one at once, always;
//   - two API keys are drawn at start: the engineer's, for everything, and the operator's,
//     which reads everything and acts on zones; a request beyond its role gets 403 and nothing
//     is sent;
//   - a page pairs with a role of its own: its address carries a pairing code (/?pair=CODE),
//     good once within ten minutes, which the first visit exchanges for a session cookie of
//     that role; `POST /api/v1/pairing` with the engineer's key (body `{"role": "operator"}`
//     for an operator's page) makes a new one;
//   - the Host must name this server (421 otherwise, 400 without one); what changes something
//     must not come from a page of another origin (403);
//   - connections without a credential are bounded and cut off after a short deadline
//     (RemoteListener), so they never keep out a caller with one.
// Bodies over 64 KiB are refused with 413; bad input is answered 400 (404 for a zone or
// amplifier the venue does not have), nothing sent. The server is off until started, on
// loopback unless told otherwise.

#include <map>

#include <QAbstractHttpServer>
#include <QByteArray>
#include <QHostAddress>
#include <QStringList>

#include "remote/RemoteAccess.h"
#include "remote/RemoteCredentials.h"
#include "remote/RemoteExchange.h"
#include "remote/RemoteListener.h"

namespace talvo {

class VenueService;
struct VenueActionReport;

struct VenueHttpOptions {
    int maxConnections = 32;  // connections without a credential at once (RemoteListener)
    int maxConnectionsPerAddress = 16;
    double connectionDeadlineMs = 10000;  // for a connection without a credential
    qint64 maxBodyBytes = 64 * 1024;
    int firstPenaltyMs = 250;  // a first wrong credential; doubling from there
    int maxPenaltyMs = 1000;
};

class VenueHttp : public QAbstractHttpServer {
    Q_OBJECT
public:
    explicit VenueHttp(VenueService &service, const VenueHttpOptions &options = {}, QObject *parent = nullptr);
    ~VenueHttp() override;

    // Listens on `address` (port 0: any free port). False, with `error`, when it cannot.
    bool Start(const QHostAddress &address, quint16 port, QString *error = nullptr);
    void Stop();
    quint16 port() const { return port_; }
    // http://HOST:PORT
    QString BaseUrl() const;
    // A new pairing address for a page of `role`: http://HOST:PORT/?pair=CODE, good once
    // within ten minutes.
    QString NewPairingUrl(RemoteRole role);
    QByteArray EngineerKey() const { return credentials_.keyFor(RemoteRole::Engineer); }
    QByteArray OperatorKey() const { return credentials_.keyFor(RemoteRole::Operator); }
    // Connections open now without a credential (the tests watch these).
    int freshConnections() const { return listener_ ? listener_->freshCount() : 0; }

protected:
    bool handleRequest(const QHttpServerRequest &request, QTcpSocket *socket) override;
    void missingHandler(const QHttpServerRequest &request, QTcpSocket *socket) override;

private:
    void pair(const ExchangePtr &x, const QByteArray &code);
    void answerPairing(const ExchangePtr &x, const RemoteCaller &caller);
    void route(const ExchangePtr &x, const RemoteCaller &caller);
    void whenDone(int actionId, const ExchangePtr &x);
    void takeReport(const VenueActionReport &report);
    void takeWebSockets();

    VenueService &service_;
    VenueHttpOptions options_;
    RemoteCredentials credentials_;
    FailedAttempts attempts_;
    RemoteListener *listener_ = nullptr;
    QHostAddress address_;
    quint16 port_ = 0;
    QStringList hostNames_;  // what Host may name, besides the port
    std::map<int, ExchangePtr> waiting_;
};

}  // namespace talvo
