/*
 * Parses listen addresses and runs the room remote's server, one RemoteServer at a time. Start
 * replaces any running server with a new one, forwards its signals and builds the first pairing
 * URL and its QR matrix; Stop hands the server to deleteLater and clears both. pageHost chooses
 * the host written into that URL, and a pairing whose code ends the shown URL produces a fresh
 * one. Every accessor answers empty or zero while no server runs.
 */
#include "remote/RemoteHost.h"

#include <QNetworkInterface>
#include <QRegularExpression>

#include "remote/RemoteControl.h"

namespace talvo {

std::optional<ListenAddress> ParseListenAddress(const QString &text, QString &problem)
{
    static const QRegularExpression form(QStringLiteral("^(?:(\\[[0-9A-Fa-f:.]+\\]|[^:\\[\\]]+):)?([0-9]{1,5})$"));
    const QRegularExpressionMatch m = form.match(text);
    if (!m.hasMatch()) {
        problem = QStringLiteral("'%1' is not [HOST:]PORT").arg(text);
        return std::nullopt;
    }
    ListenAddress a;
    const int port = m.captured(2).toInt();
    // Five digits allow up to 99999, so the port's range is checked here: "99999" is refused.
    if (port > 65535) {
        problem = QStringLiteral("'%1': the port is 0..65535").arg(text);
        return std::nullopt;
    }
    a.port = static_cast<quint16>(port);
    QString host = m.captured(1);
    // No host, or "localhost", keeps the default loopback address.
    if (host.isEmpty() || host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return a;
    if (host.compare(QLatin1String("any"), Qt::CaseInsensitive) == 0) {
        a.address = QHostAddress(QHostAddress::Any);
        return a;
    }
    const bool bracketed = host.startsWith(QLatin1Char('['));
    if (bracketed)
        host = host.mid(1, host.size() - 2);
    QHostAddress address;
    if (!address.setAddress(host) || (bracketed != (address.protocol() == QAbstractSocket::IPv6Protocol))) {
        problem = QStringLiteral("'%1': the host is an IPv4 address, an IPv6 address in brackets, localhost or any")
                      .arg(text);
        return std::nullopt;
    }
    a.address = address;
    return a;
}

RemoteHost::RemoteHost(RemoteControl &control, const RemoteServerOptions &options, QObject *parent)
    : QObject(parent), control_(control), options_(options)
{
}

RemoteHost::~RemoteHost() = default;

QList<QHostAddress> RemoteHost::OfferedAddresses()
{
    // Loopback always comes first; the loop skips it along with link-local, null and scoped
    // addresses.
    QList<QHostAddress> out{QHostAddress(QHostAddress::LocalHost)};
    for (const QHostAddress &a : QNetworkInterface::allAddresses()) {
        if (a.isLoopback() || a.isLinkLocal() || a.isNull() || !a.scopeId().isEmpty())
            continue;
        if (!out.contains(a))
            out << a;
    }
    return out;
}

bool RemoteHost::Start(const QHostAddress &address, quint16 port, QString *error)
{
    // Stopping first means a failed Listen leaves the remote stopped, and the new server is
    // destroyed when the unique_ptr leaves scope.
    Stop();
    auto server = std::make_unique<RemoteServer>(control_, options_);
    if (!server->Listen(address, port, error))
        return false;
    connect(server.get(), &RemoteServer::clientCountChanged, this, &RemoteHost::clientCountChanged);
    connect(server.get(), &RemoteServer::pairedPagesChanged, this, &RemoteHost::pairedPagesChanged);
    // The address shown was used: the next phone gets a fresh one.
    connect(server.get(), &RemoteServer::paired, this, [this](const QByteArray &code) {
        // Only a pairing with the code in the URL being shown renews it; codes from older
        // addresses leave it alone.
        if (pageUrl_.endsWith(QLatin1Char('=') + QString::fromLatin1(code)))
            NewPairingAddress();
    });
    // server_ must be set before pageHost(), which dereferences it.
    server_ = std::move(server);
    server_->setPageHost(pageHost());
    pageUrl_ = server_->NewPairingUrl();
    qr_ = EncodeQr(pageUrl_.toUtf8());
    emit runningChanged(true);
    emit clientCountChanged(0);
    return true;
}

void RemoteHost::Stop()
{
    if (!server_)
        return;
    // Deleted later: a request being answered from inside the server's own handling may be
    // what stops it.
    RemoteServer *server = server_.release();
    // Cuts the forwarded signals, so nothing from the dying server reaches this object.
    server->disconnect(this);
    server->deleteLater();
    pageUrl_.clear();
    qr_ = {};
    emit clientCountChanged(0);
    emit runningChanged(false);
}

QHostAddress RemoteHost::address() const
{
    return server_ ? server_->address() : QHostAddress();
}

quint16 RemoteHost::port() const
{
    return server_ ? server_->port() : 0;
}

QString RemoteHost::pageHost() const
{
    const QHostAddress a = server_->address();
    QHostAddress shown = a;
    if (a == QHostAddress::Any || a == QHostAddress::AnyIPv4 || a == QHostAddress::AnyIPv6) {
        const QList<QHostAddress> offered = OfferedAddresses();
        // The first address of the machine: loopback only when there is no other.
        shown = offered.value(offered.size() > 1 ? 1 : 0);
        for (const QHostAddress &o : offered) {
            if (!o.isLoopback() && o.protocol() == QAbstractSocket::IPv4Protocol) {
                shown = o;
                break;
            }
        }
    }
    const QString h = shown.toString();
    // IPv6 is bracketed so the host can be followed by ":port" in the URL.
    return shown.protocol() == QAbstractSocket::IPv6Protocol ? QLatin1Char('[') + h + QLatin1Char(']') : h;
}

void RemoteHost::NewPairingAddress()
{
    // Nothing to renew while stopped.
    if (!server_)
        return;
    pageUrl_ = server_->NewPairingUrl();
    qr_ = EncodeQr(pageUrl_.toUtf8());
    emit pairingChanged();
}

QByteArray RemoteHost::apiKey() const
{
    return server_ ? server_->apiKey() : QByteArray();
}

std::vector<RemotePairedPage> RemoteHost::pairedPages() const
{
    return server_ ? server_->pairedPages() : std::vector<RemotePairedPage>{};
}

void RemoteHost::Disconnect(const QByteArray &session)
{
    if (server_)
        server_->Disconnect(session);
}

int RemoteHost::clientCount() const
{
    return server_ ? server_->clientCount() : 0;
}

}  // namespace talvo

#include "moc_RemoteHost.cpp"
