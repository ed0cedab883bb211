#pragma once
// How a fleet's amplifiers and ports are written: ID lists ("1-8,12,5.2"), --port texts
// ("tcp://rack-a:4001=1-30"), a port as a part of a file name, and where a port is opened.
// Plain text work, free of any link: talvoctl checks every argument with these before anything
// goes to a bus.

#include <optional>
#include <vector>

#include <QString>
#include <QStringList>

namespace talvo {

// One amplifier on a bus: its ID and, where several share the ID, its sub-address.
struct FleetAddress {
    int id = 1;              // 1..255
    std::optional<int> sub;  // 1..65535; none: the frames carry sub-address 0

    // "5", or "5.2" with a sub-address.
    QString text() const;
    friend bool operator==(const FleetAddress &, const FleetAddress &) = default;
};

// An ID list as typed: items split by commas, each an ID ("12"), an ID with its sub-address
// ("5.2") or a range of IDs ("1-8", rising). The amplifiers come in the order given. Empty
// items, IDs outside 1..255, sub-addresses outside 1..65535, falling ranges and an amplifier
// named twice are refused: the result is empty and `problem` says which item is wrong.
std::optional<std::vector<FleetAddress>> ParseIdList(const QString &text, QString *problem);

// Whether the text reads as a list rather than one plain ID: it has a comma, a range or a
// sub-address in it.
bool LooksLikeIdList(const QString &text);

// One --port as typed: the port, and the IDs that port holds when given as PORT=LIST
// ("tcp://rack-a:4001=1-30"). Without "=LIST" the IDs are those given for every port.
struct FleetPortSpec {
    QString port;
    std::optional<std::vector<FleetAddress>> ids;
};
std::optional<FleetPortSpec> ParsePortSpec(const QString &text, QString *problem);

// A port as a part of a file name: "COM3"; a device path without "/dev/" and with "-" for the
// other separators ("ttyUSB0", "pts-4"); "HOST-PORT" for tcp://HOST:PORT ("rack-a-4001").
// Any character other than letters, digits, ".", "_" and "-" becomes "_".
QString PortFileName(const QString &port);

// Where a port given as COMn, a device path or tcp://HOST:PORT is opened, and how messages
// name it ("COM9 (/dev/ttyUSB8)", the path, the address). Empty device and `problem` set when
// the text is no port (a COM number outside 1..255, a malformed network address).
struct FleetPortTarget {
    QString device;
    QString display;
};
std::optional<FleetPortTarget> ResolveFleetPort(const QString &port, QString *problem);

// The line a port stands for, the same text for every name of it: a device by the file it
// finally is (two paths to one device, a symbolic link to it, COMn and the device it opens), a
// network address by its host (case ignored, an IP address in one form) and port.
QString FleetLineKey(const QString &port);

// Two of the ports that name one line, which a fleet command must not run as two buses (each
// would take the other's answers): one line naming both, empty when every port is a line of
// its own.
QString SameLineTwice(const QStringList &ports);

}  // namespace talvo
