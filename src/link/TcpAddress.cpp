#include "link/TcpAddress.h"

namespace talvo {

namespace {

constexpr QLatin1StringView kScheme("tcp://");

// Every refusal below goes through here, so a null problem pointer is handled in one place; it
// always returns false, and callers still return nullopt themselves.
bool fail(QString *problem, const QString &words)
{
    if (problem)
        *problem = words;
    return false;
}

// anyPort lowers the smallest accepted port from 1 to 0. The cap of five characters keeps toInt
// within range before the bounds check: "99999" passes the digit loop and is refused there as
// above 65535.
std::optional<quint16> parsePort(const QString &text, bool anyPort)
{
    // Digits only: "+80", " 80" or "0x50" are typing slips, not ports.
    if (text.isEmpty() || text.size() > 5)
        return std::nullopt;
    for (const QChar c : text) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
    }
    const int port = text.toInt();
    if (port < (anyPort ? 0 : 1) || port > 65535)
        return std::nullopt;
    return static_cast<quint16>(port);
}

// Spaces, slashes, brackets and '@' would make the host ambiguous inside the name; an empty host
// is refused as well.
bool plausibleHost(const QString &host)
{
    for (const QChar c : host) {
        if (c.isSpace() || c == u'/' || c == u'[' || c == u']' || c == u'@')
            return false;
    }
    return !host.isEmpty();
}

}  // namespace

bool IsTcpPortName(const QString &name)
{
    return name.startsWith(kScheme, Qt::CaseInsensitive);
}

std::optional<TcpAddress> ParseHostAndPort(const QString &text, const QString &defaultHost, QString *problem,
                                           bool anyPort)
{
    QString host;
    QString portText;
    // For example "[fe80::1]:4001" gives close = 8, host "fe80::1" and port text "4001";
    // "[fe80::1]" with no ":PORT" after it is refused.
    if (text.startsWith(u'[')) {
        // [IPv6]:PORT
        const qsizetype close = text.indexOf(u']');
        if (close < 0 || close + 1 >= text.size() || text.at(close + 1) != u':') {
            fail(problem, QStringLiteral("an IPv6 address is written [ADDRESS]:PORT"));
            return std::nullopt;
        }
        host = text.mid(1, close - 1);
        portText = text.mid(close + 2);
        if (!host.contains(u':')) {
            fail(problem, QStringLiteral("'%1' is no IPv6 address").arg(host));
            return std::nullopt;
        }
    } else {
        // Without brackets only one colon may appear: "host:80" splits into "host" and "80", while
        // "::1:80" leaves colons in the host and is refused. Text with no colon is a bare port for
        // defaultHost, which ParseTcpPortName never supplies, so there it is an error.
        const qsizetype colon = text.lastIndexOf(u':');
        if (colon < 0) {
            if (defaultHost.isEmpty()) {
                fail(problem, QStringLiteral("the port number is missing (HOST:PORT)"));
                return std::nullopt;
            }
            host = defaultHost;
            portText = text;
        } else {
            host = text.left(colon);
            portText = text.mid(colon + 1);
            if (host.contains(u':')) {
                fail(problem, QStringLiteral("an IPv6 address is written [ADDRESS]:PORT"));
                return std::nullopt;
            }
        }
    }
    if (!plausibleHost(host)) {
        fail(problem, host.isEmpty() ? QStringLiteral("the host is missing (HOST:PORT)")
                                     : QStringLiteral("'%1' is no host name or address").arg(host));
        return std::nullopt;
    }
    const std::optional<quint16> port = parsePort(portText, anyPort);
    if (!port) {
        fail(problem, QStringLiteral("'%1' is no TCP port (%2..65535)").arg(portText).arg(anyPort ? 0 : 1));
        return std::nullopt;
    }
    return TcpAddress{host, *port};
}

std::optional<TcpAddress> ParseTcpPortName(const QString &name, QString *problem)
{
    if (!IsTcpPortName(name)) {
        fail(problem, QStringLiteral("a network port is written tcp://HOST:PORT"));
        return std::nullopt;
    }
    return ParseHostAndPort(name.mid(kScheme.size()), QString(), problem);
}

QString TcpPortName(const TcpAddress &address)
{
    // Brackets restore the form ParseHostAndPort demands for IPv6, so parsing the result gives
    // back the same host and port.
    const QString host = address.host.contains(u':') ? u'[' + address.host + u']' : address.host;
    return QStringLiteral("tcp://%1:%2").arg(host).arg(address.port);
}

}  // namespace talvo
