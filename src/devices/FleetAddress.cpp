/*
 * Turns the text forms a fleet command takes into values: ID lists into ordered amplifier lists
 * with no repeats, PORT=LIST texts into a port and its IDs, a port into a part of a file name,
 * into the device to open, and into a key for the line it stands for. Every parser that can refuse
 * returns nullopt and writes why into `problem` only when the caller passed one. SameLineTwice
 * stands on FleetLineKey, which stands on ResolveFleetPort.
 */
#include "devices/FleetAddress.h"

#include <QDir>
#include <QFileInfo>
#include <QHostAddress>
#include <QRegularExpression>

#include "link/Settings.h"
#include "link/TcpAddress.h"

namespace talvo {

namespace {

// Only 1 to 6 ASCII digits pass, with no sign or spaces, so toInt cannot overflow and "+5" or " 5"
// are refused before the range check. For example, "0012" gives 12, and "300" with max 255 gives
// nullopt.
std::optional<int> Whole(const QString &text, int min, int max)
{
    static const QRegularExpression digits(QStringLiteral("^[0-9]{1,6}$"));
    if (!digits.match(text).hasMatch())
        return std::nullopt;
    const int value = text.toInt();
    if (value < min || value > max)
        return std::nullopt;
    return value;
}

}  // namespace

QString FleetAddress::text() const
{
    // {5, 2} gives "5.2" and {5, none} gives "5".
    return sub ? QStringLiteral("%1.%2").arg(id).arg(*sub) : QString::number(id);
}

bool LooksLikeIdList(const QString &text)
{
    // One dash or dot is enough, so "1-8" and "5.2" read as lists as well as "1,2" does, while
    // "12" does not.
    return text.contains(QLatin1Char(',')) || text.contains(QLatin1Char('-')) || text.contains(QLatin1Char('.'));
}

std::optional<std::vector<FleetAddress>> ParseIdList(const QString &text, QString *problem)
{
    // Every refusal goes through here, so `problem` is written once and the whole list is dropped;
    // no partial list is returned.
    const auto refuse = [problem](const QString &why) -> std::optional<std::vector<FleetAddress>> {
        if (problem)
            *problem = why;
        return std::nullopt;
    };
    std::vector<FleetAddress> list;
    // The scan keeps the order of first mention, and it compares ID and sub-address together, so
    // "5" and "5.2" are two amplifiers and both are kept.
    const auto add = [&list](const FleetAddress &a) {
        for (const FleetAddress &b : list) {
            if (b == a)
                return false;
        }
        list.push_back(a);
        return true;
    };
    // Blank text is caught before splitting; otherwise it would be reported as an empty item.
    if (text.trimmed().isEmpty())
        return refuse(QStringLiteral("the ID list is empty"));
    for (const QString &raw : text.split(QLatin1Char(','))) {
        const QString item = raw.trimmed();
        // A doubled or trailing comma ("1,,2", "1,") refuses the whole list.
        if (item.isEmpty())
            return refuse(QStringLiteral("'%1' has an empty item").arg(text));
        // A dash makes the item a range. "1-5.2" fails because "5.2" is not all digits, and "-3"
        // fails because its first part is empty.
        const qsizetype dash = item.indexOf(QLatin1Char('-'));
        if (dash >= 0) {
            const auto first = Whole(item.left(dash), 1, 255);
            const auto last = Whole(item.mid(dash + 1), 1, 255);
            if (!first || !last)
                return refuse(QStringLiteral("'%1' is not a range of IDs in 1..255 (like 1-8)").arg(item));
            // "8-1" is refused with the rising form "1-8" suggested, since %2 is `last` and %3 is
            // `first`.
            if (*first > *last)
                return refuse(
                    QStringLiteral("the range '%1' falls; write it rising (%2-%3)").arg(item).arg(*last).arg(*first));
            // A range that overlaps an earlier item is refused at the first repeat: "1-4,3" names
            // 3 when the "3" item is reached, and "3,1-4" names it inside the range.
            for (int id = *first; id <= *last; ++id) {
                if (!add(FleetAddress{id, std::nullopt}))
                    return refuse(QStringLiteral("ID %1 is named twice").arg(id));
            }
            continue;
        }
        const qsizetype dot = item.indexOf(QLatin1Char('.'));
        FleetAddress a;
        // With a dot, only the part before it is the ID. In "5.2.1", the part after the first dot
        // is "2.1", which fails as a sub-address.
        const auto id = Whole(dot < 0 ? item : item.left(dot), 1, 255);
        if (!id)
            return refuse(QStringLiteral("'%1' is not an ID in 1..255").arg(item));
        a.id = *id;
        if (dot >= 0) {
            const auto sub = Whole(item.mid(dot + 1), 1, 65535);
            if (!sub)
                return refuse(
                    QStringLiteral("'%1': the sub-address after the dot is not a number in 1..65535").arg(item));
            a.sub = *sub;
        }
        if (!add(a))
            return refuse(QStringLiteral("ID %1 is named twice").arg(a.text()));
    }
    return list;
}

std::optional<FleetPortSpec> ParsePortSpec(const QString &text, QString *problem)
{
    FleetPortSpec spec;
    // A port's own name holds no "=", so the list is whatever follows the last one.
    const qsizetype eq = text.lastIndexOf(QLatin1Char('='));
    spec.port = eq < 0 ? text : text.left(eq);
    if (spec.port.isEmpty()) {
        if (problem)
            *problem = QStringLiteral("--port '%1' names no port").arg(text);
        return std::nullopt;
    }
    if (eq >= 0) {
        QString why;
        spec.ids = ParseIdList(text.mid(eq + 1), &why);
        if (!spec.ids) {
            if (problem)
                *problem = QStringLiteral("--port '%1': %2").arg(text, why);
            return std::nullopt;
        }
    }
    return spec;
}

QString PortFileName(const QString &port)
{
    static const QRegularExpression comName(QStringLiteral("^[Cc][Oo][Mm]([0-9]{1,3})$"));
    QString name;
    // COM names match in any case and are written in upper case: "com3" becomes "COM3".
    if (const QRegularExpressionMatch com = comName.match(port); com.hasMatch()) {
        name = QStringLiteral("COM") + com.captured(1);
    } else if (IsTcpPortName(port)) {
        name = port.mid(port.indexOf(QLatin1String("://")) + 3);
        name.replace(QLatin1Char(':'), QLatin1Char('-'));
    } else {
        name = port;
        if (name.startsWith(QLatin1String("/dev/")))
            name = name.mid(5);
        // Leading slashes are stripped so that a path outside /dev does not start with a dash:
        // "/tmp/x" becomes "tmp-x".
        while (name.startsWith(QLatin1Char('/')))
            name = name.mid(1);
        name.replace(QLatin1Char('/'), QLatin1Char('-'));
    }
    // This runs after every branch, so any character not allowed in the name, such as a space or a
    // letter outside ASCII, becomes "_".
    for (QChar &c : name) {
        const bool plain = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') ||
                           c == u'.' || c == u'_' || c == u'-';
        if (!plain)
            c = u'_';
    }
    return name;
}

std::optional<FleetPortTarget> ResolveFleetPort(const QString &port, QString *problem)
{
    static const QRegularExpression comName(QStringLiteral("^[Cc][Oo][Mm]([0-9]{1,3})$"));
    FleetPortTarget target;
    // The pattern allows 1 to 3 digits. "COM0" and "COM300" are refused here, while "COM1234" does
    // not match and falls through to be taken as a path as written.
    if (const QRegularExpressionMatch com = comName.match(port); com.hasMatch()) {
        const int number = com.captured(1).toInt();
        if (number < 1 || number > 255) {
            if (problem)
                *problem = QStringLiteral("port '%1' is not COM1..COM255").arg(port);
            return std::nullopt;
        }
        target.device = Settings::PortDevicePath(number);
        target.display = QStringLiteral("COM%1").arg(number);
        // The device is added to the display only when it tells the reader something beyond the
        // COM name.
        if (!target.device.isEmpty() && target.device != target.display)
            target.display += QStringLiteral(" (%1)").arg(target.device);
        return target;
    }
    if (IsTcpPortName(port)) {
        QString why;
        if (!ParseTcpPortName(port, &why)) {
            if (problem)
                *problem = QStringLiteral("port '%1': %2").arg(port, why);
            return std::nullopt;
        }
    }
    // Network names are only checked, and any other text is taken as a path unchanged, whether or
    // not it exists.
    target.device = port;
    target.display = port;
    return target;
}

QString FleetLineKey(const QString &port)
{
    if (IsTcpPortName(port)) {
        const std::optional<TcpAddress> address = ParseTcpPortName(port);
        if (!address)
            return port;
        // The host is lower-cased. A host that parses as an IP address is rewritten in
        // QHostAddress's one form, so different spellings of one address give one key.
        QString host = address->host.toLower();
        if (const QHostAddress ip(address->host); !ip.isNull())
            host = ip.toString();
        return QStringLiteral("tcp://%1:%2").arg(host).arg(address->port);
    }
    const std::optional<FleetPortTarget> target = ResolveFleetPort(port, nullptr);
    // COMn is keyed by the device it opens.
    const QFileInfo file(target && !target->device.isEmpty() ? target->device : port);
    const QString canonical = file.canonicalFilePath();
    // canonicalFilePath follows symbolic links but is empty for a file that does not exist. The
    // cleaned absolute path then stands in, so two spellings of one missing path still give one
    // key.
    return canonical.isEmpty() ? QDir::cleanPath(file.absoluteFilePath()) : canonical;
}

QString SameLineTwice(const QStringList &ports)
{
    QStringList keys;
    for (const QString &port : ports)
        keys << FleetLineKey(port);
    // Each pair is compared once, in the order given, and only the first clash is reported.
    for (qsizetype i = 0; i < ports.size(); ++i) {
        for (qsizetype j = i + 1; j < ports.size(); ++j) {
            if (keys[i] != keys[j])
                continue;
            // The same text given twice (case ignored for COM names) is worded as a repeat. Two
            // different names for one line, such as a device and a symbolic link to it, are worded
            // with the key they share.
            const bool com = ports[i].startsWith(QLatin1String("com"), Qt::CaseInsensitive);
            if (ports[i].compare(ports[j], com ? Qt::CaseInsensitive : Qt::CaseSensitive) == 0)
                return QStringLiteral("--port %1 given more than once").arg(ports[j]);
            return QStringLiteral("--port %1 and --port %2 are the same line (%3): name it once")
                .arg(ports[i], ports[j], keys[i]);
        }
    }
    return QString();
}

}  // namespace talvo
