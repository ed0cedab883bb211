/*
 * Checks the `venue serve` options and starts the HTTP API and the MQTT bridge beside an existing
 * VenueService. TakeVenueServeOptions fills VenueServeOptions from the command line and stops at
 * the first bad value. VenueServeRun then takes those options and starts HTTP first, printing its
 * pairing pages and keys, and MQTT second. Stop, which the destructor also calls, shuts down only
 * the parts that were created.
 */
#include "VenueServe.h"

#include <QRegularExpression>

#include "venue/VenueHttp.h"
#include "venue/VenueService.h"

namespace talvo::cli {

bool TakeVenueServeOptions(const CommandLine &line, VenueServeOptions &options, QString &problem)
{
    if (const auto listen = line.value("--listen")) {
        // On failure ParseListenAddress leaves its own reason in `problem`, and the next line
        // prefixes that reason with the option name.
        options.listen = ParseListenAddress(*listen, problem);
        if (!options.listen) {
            problem = QStringLiteral("--listen %1").arg(problem);
            return false;
        }
        // The raw text is kept so a later listen error can quote it exactly as the user typed it.
        options.listenText = *listen;
    }
    if (const auto pause = line.value("--round-pause")) {
        bool ok = false;
        const double seconds = pause->toDouble(&ok);
        // The negated range test also rejects NaN, because every comparison with NaN is false.
        if (!ok || !(seconds >= 0.2 && seconds <= 3600)) {
            problem = QStringLiteral("--round-pause '%1' is not a number of seconds in 0.2..3600").arg(*pause);
            return false;
        }
        // For example, "1.5" becomes 1500 ms. Without the option, the default from
        // VenueServeOptions stays in place.
        options.roundPauseMs = seconds * 1000;
    }
    const auto mqtt = line.value("--mqtt");
    const auto prefix = line.value("--mqtt-prefix");
    if (prefix && !mqtt) {
        problem = QStringLiteral("--mqtt-prefix needs --mqtt HOST:PORT");
        return false;
    }
    if (mqtt) {
        static const QRegularExpression hostPort(
            QStringLiteral("^(\\[[0-9A-Fa-f:.]+\\]|[A-Za-z0-9.-]+):([0-9]{1,5})$"));
        const QRegularExpressionMatch m = hostPort.match(*mqtt);
        // The regex accepts any one to five digits, so "0" and "99999" still match and need the
        // range check on the next line.
        const int port = m.hasMatch() ? m.captured(2).toInt() : 0;
        if (!m.hasMatch() || port < 1 || port > 65535) {
            problem =
                QStringLiteral("--mqtt '%1' is not HOST:PORT (PORT 1..65535; the broker's is mostly 1883)").arg(*mqtt);
            return false;
        }
        VenueMqttOptions o;
        o.host = m.captured(1);
        // The brackets only guard an IPv6 address from its port separator. "[::1]:1883" gives the
        // host "::1".
        if (o.host.startsWith(QLatin1Char('[')))
            o.host = o.host.mid(1, o.host.size() - 2);
        o.port = port;
        if (prefix) {
            if (!IsGoodMqttPrefix(*prefix, problem))
                return false;
            o.prefix = *prefix;
        }
        options.mqtt = o;
    }
    return true;
}

VenueServeRun::VenueServeRun(VenueService &service, const VenueServeOptions &options, QTextStream &out,
                             QTextStream &err)
    : service_(service), options_(options), out_(out), err_(err)
{
}

VenueServeRun::~VenueServeRun()
{
    // Stop checks each pointer first, so destroying the object after a failed or skipped Start is
    // fine.
    Stop();
}

bool VenueServeRun::Start()
{
    if (options_.listen) {
        http_ = std::make_unique<VenueHttp>(service_);
        QString error;
        // If MQTT fails later in Start, HTTP is already listening. The caller's Stop or the
        // destructor shuts it down.
        if (!http_->Start(options_.listen->address, options_.listen->port, &error)) {
            err_ << "talvoctl venue: cannot listen on " << options_.listenText << ": " << error << '\n';
            err_.flush();
            return false;
        }
        // Each page address pairs once; the keys are for control systems (and talvoctl).
        out_ << "Engineer page: " << http_->NewPairingUrl(RemoteRole::Engineer) << '\n';
        out_ << "API key: " << http_->EngineerKey() << '\n';
        out_ << "Operator page: " << http_->NewPairingUrl(RemoteRole::Operator) << '\n';
        out_ << "Operator key: " << http_->OperatorKey() << '\n';
        out_.flush();
    }
    if (options_.mqtt) {
        mqtt_ = std::make_unique<VenueMqtt>(service_, *options_.mqtt);
        // The note handler is connected before Start, so notes raised while starting also reach
        // err. Using mqtt_ as the context object drops the connection when mqtt_ is destroyed.
        QObject::connect(mqtt_.get(), &VenueMqtt::note, mqtt_.get(), [this](const QString &line) {
            err_ << "talvoctl venue: " << line << '\n';
            err_.flush();
        });
        QString error;
        if (!mqtt_->Start(&error)) {
            err_ << "talvoctl venue: MQTT: " << error << '\n';
            err_.flush();
            return false;
        }
    }
    return true;
}

void VenueServeRun::Stop()
{
    // MQTT is stopped before HTTP, the reverse of the order Start uses.
    if (mqtt_)
        mqtt_->Stop();
    if (http_)
        http_->Stop();
}

}  // namespace talvo::cli
