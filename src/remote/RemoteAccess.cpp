#include "remote/RemoteAccess.h"

#include <algorithm>
#include <vector>

#include <QHostInfo>
#include <QNetworkInterface>
#include <QRandomGenerator>
#include <QTimer>
#include <QUrl>

#include "remote/RemoteExchange.h"

namespace talvo {

QByteArray NewSecret(int bytes)
{
    std::vector<quint32> words(static_cast<std::size_t>((bytes + 3) / 4));
    QRandomGenerator::system()->fillRange(words.data(), static_cast<qsizetype>(words.size()));
    const QByteArray raw(reinterpret_cast<const char *>(words.data()), bytes);
    return raw.toHex();
}

bool TokensEqual(QByteArrayView presented, QByteArrayView expected)
{
    // Every byte of the expected token is looked at whatever was presented; a presented token
    // of another length differs, but costs the same time as one that differs in its last byte.
    unsigned difference = presented.size() == expected.size() ? 0U : 1U;
    for (qsizetype i = 0; i < expected.size(); ++i) {
        const unsigned char p = i < presented.size() ? static_cast<unsigned char>(presented[i]) : 0U;
        difference |= p ^ static_cast<unsigned char>(expected[i]);
    }
    return difference == 0 && !expected.isEmpty();
}

QString HostText(const QHostAddress &address)
{
    const QString h = address.toString();
    return address.protocol() == QAbstractSocket::IPv6Protocol ? QLatin1Char('[') + h + QLatin1Char(']') : h;
}

QStringList AllowedHostNames(const QHostAddress &address)
{
    QStringList names{QStringLiteral("localhost"), QHostInfo::localHostName()};
    if (address == QHostAddress::Any || address == QHostAddress::AnyIPv4 || address == QHostAddress::AnyIPv6) {
        for (const QHostAddress &a : QNetworkInterface::allAddresses())
            if (a.scopeId().isEmpty())
                names << HostText(a);
    } else {
        names << HostText(address);
    }
    return names;
}

bool HostAllowed(const QByteArray &host, const QStringList &names, quint16 port)
{
    const QString h = QString::fromLatin1(host).trimmed();
    const QString suffix = QLatin1Char(':') + QString::number(port);
    if (!h.endsWith(suffix))
        return false;
    const QString name = h.left(h.size() - suffix.size());
    for (const QString &allowed : names)
        if (!allowed.isEmpty() && name.compare(allowed, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

bool ForeignOrigin(const QByteArray &origin, const QByteArray &host)
{
    if (origin.isEmpty())
        return false;  // not sent by a page (curl, a control system)
    const QUrl url(QString::fromLatin1(origin));
    return url.authority().compare(QString::fromLatin1(host), Qt::CaseInsensitive) != 0;
}

FailedAttempts::FailedAttempts(int firstPenaltyMs, int maxPenaltyMs, int forgetMs)
    : firstPenaltyMs_(firstPenaltyMs), maxPenaltyMs_(maxPenaltyMs), forgetMs_(forgetMs)
{
}

QString FailedAttempts::keyOf(const QHostAddress &peer)
{
    // An IPv4 client reached through an IPv6 socket is the same client.
    bool v4 = false;
    const quint32 ip4 = peer.toIPv4Address(&v4);
    return v4 ? QHostAddress(ip4).toString() : peer.toString();
}

qint64 FailedAttempts::Failed(const QHostAddress &peer)
{
    const qint64 now = nowMs();
    // Forgotten entries go, so that the table cannot grow with every address that ever failed.
    for (auto it = entries_.begin(); it != entries_.end();) {
        if (now - it->lastFailureMs > forgetMs_)
            it = entries_.erase(it);
        else
            ++it;
    }
    Entry &e = entries_[keyOf(peer)];
    e.failures = std::min(e.failures + 1, 30);
    e.lastFailureMs = now;
    return std::min<qint64>(maxPenaltyMs_, qint64(firstPenaltyMs_) << std::min(e.failures - 1, 20));
}

void FailedAttempts::Refuse(const std::shared_ptr<RemoteExchange> &x, const QString &message, QObject *context)
{
    // Wrong requests from one address that may wait out their penalty at once.
    constexpr int kHeldPerAddress = 16;
    const QString key = keyOf(x->peer);
    if (held_.value(key) >= kHeldPerAddress) {
        AnswerError(x, 429, QStringLiteral("too many wrong attempts: wait and try again"), {{"Retry-After", "1"}});
        return;
    }
    const qint64 penalty = Failed(x->peer);
    ++held_[key];
    QTimer::singleShot(Clock::toRealCeilMs(penalty), Qt::PreciseTimer, context, [this, x, key, message] {
        if (--held_[key] <= 0)
            held_.remove(key);
        AnswerError(x, 401, message, {{"WWW-Authenticate", "Bearer error=\"invalid_token\""}, {"Retry-After", "1"}});
    });
}

int FailedAttempts::FailureCount(const QHostAddress &peer) const
{
    const auto it = entries_.constFind(keyOf(peer));
    return it == entries_.constEnd() ? 0 : it->failures;
}

}  // namespace talvo
