#pragma once
// The room remote's secrets and the slowing down of a client that presents wrong ones.
//
// Secrets are drawn from the system's random source; comparing takes the same time wherever
// the first difference lies. A wrong credential is answered only after a penalty that doubles
// with every failure in a row from its address, up to a ceiling of about a second: enough to
// make guessing pointless, too little to keep anyone out (a right credential is never held).

#include <memory>

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QHostAddress>
#include <QStringList>

#include "link/Clock.h"

class QObject;

namespace talvo {

struct RemoteExchange;

// Bytes drawn for a token: 160 bits, written as 40 hexadecimal digits.
inline constexpr int kPairingTokenBytes = 20;

// A fresh secret of `bytes` random bytes from the system's random source
// (QRandomGenerator::system()), written in hexadecimal.
QByteArray NewSecret(int bytes);
inline QByteArray NewPairingToken()
{
    return NewSecret(kPairingTokenBytes);
}

// Whether `presented` is `expected`, in a time that depends on the expected length only.
bool TokensEqual(QByteArrayView presented, QByteArrayView expected);

// An address as a URL's host names it (IPv6 in brackets).
QString HostText(const QHostAddress &address);
// The names a request's Host may give a server listening on `address` (besides the port):
// localhost, the machine's name, and the listening address (every address of the machine's
// when it listens on all of them). Anything else is a web page reaching the port under
// another name (DNS rebinding), refused.
QStringList AllowedHostNames(const QHostAddress &address);
// Whether `host` (a Host header) is one of `names` with `port`.
bool HostAllowed(const QByteArray &host, const QStringList &names, quint16 port);
// A request from a page of another origin: its Origin (when it sends one) is not the Host it
// was sent to.
bool ForeignOrigin(const QByteArray &origin, const QByteArray &host);

class FailedAttempts {
public:
    // `firstPenaltyMs`: the wait before a first wrong credential is answered; each further one
    // from the address doubles it, up to `maxPenaltyMs`. A client that stays away `forgetMs`
    // after its last failure starts afresh. Only the wrong request waits: the address is never
    // held, so a right credential from it is answered at once.
    explicit FailedAttempts(int firstPenaltyMs = 250, int maxPenaltyMs = 1000, int forgetMs = 600000);

    // A wrong credential from `peer`: how long (milliseconds) its answer waits.
    qint64 Failed(const QHostAddress &peer);
    // Failures in a row counted against `peer`.
    int FailureCount(const QHostAddress &peer) const;
    // Answers `x`, which presented a wrong credential, 401 with `message` after its penalty
    // (timed on `context`, which outlives this); more than a few such answers waiting from one
    // address at once are answered 429 at once instead, so that they hold nothing.
    void Refuse(const std::shared_ptr<RemoteExchange> &x, const QString &message, QObject *context);

private:
    struct Entry {
        int failures = 0;
        qint64 lastFailureMs = 0;
    };
    // The program's clock, which the tests run faster: a penalty is a wait like any other.
    static qint64 nowMs() { return static_cast<qint64>(Clock::nowMs()); }
    static QString keyOf(const QHostAddress &peer);

    int firstPenaltyMs_;
    int maxPenaltyMs_;
    int forgetMs_;
    QHash<QString, Entry> entries_;
    QHash<QString, int> held_;  // wrong requests waiting out their penalty, by address
};

}  // namespace talvo
