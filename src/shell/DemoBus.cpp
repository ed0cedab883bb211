/*
 * Starts a simulated bus with amplifiers 1 and 3 and serves it, over a pseudo-terminal or a local
 * TCP port, on a thread of its own; the destructor stops and joins that thread.
 */
#include "shell/DemoBus.h"

#include "sim/Bus.h"
#include "sim/SerialServer.h"

namespace talvo {

std::unique_ptr<DemoBus> DemoBus::Start(QString *error, bool overTcp)
{
    std::unique_ptr<DemoBus> demo(new DemoBus);
    demo->bus_ = std::make_unique<sim::Bus>();
    sim::AmplifierConfig first;
    first.id = 1;
    demo->bus_->addAmplifier(first);
    sim::AmplifierConfig second;
    // The second amplifier differs from the first: firmware minor 6 and no bridge.
    second.id = 3;
    second.firmwareMinor = 6;
    second.bridgeAvailable = false;
    demo->bus_->addAmplifier(second);

    demo->server_ = overTcp ? sim::SerialServer::listenTcp(QStringLiteral("127.0.0.1"), 0, error)
                            : sim::SerialServer::openPseudoTerminal(error);
    // When the server cannot open, the partly built demo is dropped; filling error is left to the
    // server's open call.
    if (!demo->server_)
        return nullptr;
    // The server sleeps in poll() until bytes arrive or a reply is due; it costs nothing idle.
    demo->thread_ = std::thread([server = demo->server_.get(), bus = demo->bus_.get()] { server->serve(*bus); });
    return demo;
}

DemoBus::~DemoBus()
{
    // The stop is requested before the join, because join waits for serve() to return.
    if (server_)
        server_->requestStop();
    if (thread_.joinable())
        thread_.join();
}

QString DemoBus::devicePath() const
{
    return server_ ? server_->devicePath() : QString();
}

}  // namespace talvo
