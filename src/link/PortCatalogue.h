#pragma once
// What COM Setup offers beside the bare COM numbers: the serial devices present on this
// machine (the device path, and for a USB adapter its description and serial number, as the
// system gives them), the network serial servers the settings name already, and the devices
// the settings name that are gone. Choosing one keeps it for the COM number it stands for, so
// that files and settings that name COM numbers keep working.

#include <functional>
#include <optional>

#include <QList>
#include <QString>

namespace talvo {

// One serial device as the system describes it.
struct SerialDeviceInfo {
    QString path;          // /dev/ttyUSB0
    QString description;   // "FT232R USB UART"
    QString manufacturer;  // "FTDI"
    QString serialNumber;  // "A10KZP3Q"
};
// The serial devices the system knows now.
QList<SerialDeviceInfo> PresentSerialDevices();
using SerialDeviceLister = std::function<QList<SerialDeviceInfo>()>;

struct PortOffer {
    enum class State { Present, Missing, Network };
    int port = 0;         // the COM number that stands for it; 0 while none does
    QString device;       // a device path, or tcp://HOST:PORT
    QString description;  // the system's description and maker, "network serial server", ...
    QString serialNumber;
    State state = State::Present;
};

// Every device a COM number may stand for: the ones present, then those the settings name that
// are not (gone, or on the network); ordered by COM number, those without one last.
QList<PortOffer> PortOffers(const QList<SerialDeviceInfo> &present);

// The COM number that stands for `device`: the one that does already, or else a free one (the
// lowest of 97..120, then of 1..96, that stands for no device now: none in the settings, none
// present), which is then kept in the settings' `ports` group. Empty, with `problem` saying why, for a name that is
// neither an absolute device path nor a well-formed tcp://HOST:PORT, when every number is
// taken, or when the settings cannot be written.
std::optional<int> PortForDevice(const QString &device, QString *problem);

}  // namespace talvo
