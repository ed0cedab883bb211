/*
 * Builds the list of devices a COM number can stand for, and picks the number for a device a user
 * names. Devices the system reports come first, each tagged with its current number. Entries from
 * the settings' port map that the system did not report are then added, marked as network servers
 * or as missing. Both PortOffers and PortForDevice look up a device's number through
 * PortStandingFor, which prefers the settings map over the default numbering. PortForDevice writes
 * a new map entry only when no number stands for the device yet.
 */
#include "link/PortCatalogue.h"

#include <algorithm>

#include <QDir>
#include <QSerialPortInfo>

#include "link/Settings.h"
#include "link/TcpAddress.h"

namespace talvo {

namespace {

// COM1..96 stand for /dev/ttyS*, /dev/ttyUSB* and /dev/ttyACM* unless the settings say otherwise.
constexpr int kFirstUnnumberedPort = 97;

// The maker is left out when it is empty or already appears in the description. For example,
// "FT232R USB UART" with "FTDI" gives "FT232R USB UART (FTDI)".
QString Described(const SerialDeviceInfo &info)
{
    if (info.manufacturer.isEmpty() || info.description.contains(info.manufacturer))
        return info.description;
    if (info.description.isEmpty())
        return info.manufacturer;
    return QStringLiteral("%1 (%2)").arg(info.description, info.manufacturer);
}

// The COM number that stands for `device` now, or 0.
int PortStandingFor(const QString &device)
{
    // A settings entry first: it is what the operator chose, and it overrides the numbering.
    const QMap<int, QString> map = Settings::PortMap();
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        if (it.value() == device)
            return it.key();
    }
    // Only numbers the map leaves free fall back to their default path, so a number the map points
    // elsewhere never claims the device.
    for (int n = kComSetupFirstPort; n <= kComSetupLastPort; ++n) {
        if (!map.contains(n) && Settings::PortDevicePath(n) == device)
            return n;
    }
    return 0;
}

}  // namespace

QList<SerialDeviceInfo> PresentSerialDevices()
{
    QList<SerialDeviceInfo> devices;
    for (const QSerialPortInfo &info : QSerialPortInfo::availablePorts())
        devices.append({info.systemLocation(), info.description(), info.manufacturer(), info.serialNumber()});
    return devices;
}

QList<PortOffer> PortOffers(const QList<SerialDeviceInfo> &present)
{
    QList<PortOffer> offers;
    QStringList listed;
    // A path reported twice is offered once, with the first report's details.
    for (const SerialDeviceInfo &info : present) {
        if (listed.contains(info.path))
            continue;
        listed << info.path;
        offers.append(
            {PortStandingFor(info.path), info.path, Described(info), info.serialNumber, PortOffer::State::Present});
    }
    const QMap<int, QString> map = Settings::PortMap();
    // Map entries whose device was already listed as present are skipped. The rest keep their
    // number even though the system did not report them.
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        if (listed.contains(it.value()))
            continue;
        listed << it.value();
        PortOffer offer{it.key(), it.value(), QString(), QString(), PortOffer::State::Present};
        if (IsTcpPortName(it.value())) {
            offer.state = PortOffer::State::Network;
            offer.description = QStringLiteral("network serial server");
        } else if (!Settings::DeviceExists(it.value())) {
            offer.state = PortOffer::State::Missing;
        }
        offers.append(offer);
    }
    // A port of 0 ranks as 256, so devices without a number sort last. The sort is stable, so
    // among those the listed order stands.
    std::stable_sort(offers.begin(), offers.end(), [](const PortOffer &a, const PortOffer &b) {
        return (a.port == 0 ? 256 : a.port) < (b.port == 0 ? 256 : b.port);
    });
    return offers;
}

std::optional<int> PortForDevice(const QString &device, QString *problem)
{
    // problem may be null; it is written only when given.
    auto refuse = [problem](const QString &why) -> std::optional<int> {
        if (problem)
            *problem = why;
        return std::nullopt;
    };
    const QString name = device.trimmed();
    // Existence is not checked here, so a device absent now can still be given a number.
    if (IsTcpPortName(name)) {
        QString why;
        if (!ParseTcpPortName(name, &why))
            return refuse(QStringLiteral("%1: %2").arg(name, why));
    } else if (name.isEmpty() || !QDir::isAbsolutePath(name)) {
        return refuse(QStringLiteral("'%1' is neither a device path (/dev/...) nor tcp://HOST:PORT").arg(name));
    }
    // A number that already stands for the device is returned without writing the settings.
    if (const int port = PortStandingFor(name))
        return port;
    const QMap<int, QString> map = Settings::PortMap();
    // First the numbers the usual numbering leaves free (97 and up), so that a serial adapter
    // plugged in later still finds its own number.
    QList<int> order;
    // The order tried is 97, 98, … up to the last COM Setup number, then 1 to 96.
    for (int n = kFirstUnnumberedPort; n <= kComSetupLastPort; ++n)
        order << n;
    for (int n = kComSetupFirstPort; n < kFirstUnnumberedPort; ++n)
        order << n;
    for (int n : order) {
        // A number is taken when the map holds it or Settings::PortExists reports it.
        if (map.contains(n) || Settings::PortExists(n))
            continue;
        if (!Settings::SetPortDevice(n, name))
            return refuse(QStringLiteral("cannot write the settings file %1").arg(Settings::FilePath()));
        return n;
    }
    return refuse(QStringLiteral("every COM number of %1..%2 stands for a device already")
                      .arg(kComSetupFirstPort)
                      .arg(kComSetupLastPort));
}

}  // namespace talvo
