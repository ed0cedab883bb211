#pragma once
// What `talvoctl venue serve` runs beside the venue service: the MQTT bridge and the HTTP API,
// each when asked for, with their options checked before anything starts.

#include <memory>
#include <optional>

#include <QString>
#include <QTextStream>

#include "CliSupport.h"
#include "remote/RemoteHost.h"
#include "venue/VenueBus.h"
#include "venue/VenueMqtt.h"

namespace talvo {
class VenueService;
class VenueHttp;
}  // namespace talvo

namespace talvo::cli {

struct VenueServeOptions {
    std::optional<ListenAddress> listen;
    QString listenText;
    std::optional<VenueMqttOptions> mqtt;
    double roundPauseMs = kVenueRoundPauseMs;
};

// --listen [HOST:]PORT, --mqtt HOST:PORT, --mqtt-prefix PREFIX (only with --mqtt), --round-pause
// SECONDS (0.2..3600 between two status rounds of a bus). False, with
// `problem`, when one is wrong.
bool TakeVenueServeOptions(const CommandLine &line, VenueServeOptions &options, QString &problem);

class VenueServeRun {
public:
    VenueServeRun(VenueService &service, const VenueServeOptions &options, QTextStream &out, QTextStream &err);
    ~VenueServeRun();
    // Starts what was asked for and prints its address and keys. False (said on err) when the
    // address cannot be listened on or the MQTT client cannot be set up.
    bool Start();
    void Stop();

private:
    VenueService &service_;
    VenueServeOptions options_;
    QTextStream &out_;
    QTextStream &err_;
    std::unique_ptr<VenueMqtt> mqtt_;
    std::unique_ptr<VenueHttp> http_;
};

}  // namespace talvo::cli
