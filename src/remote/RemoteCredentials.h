#pragma once
// Who a request to the room remote is, and what it may do: the one place the remote's
// credentials are kept and checked.
//
// Three secrets, each drawn from the system's random source and compared in a time that does
// not depend on where a difference lies, all forgotten when the server stops (a restart makes
// new ones):
//   - API keys, for control systems (`Authorization: Bearer KEY`), good for the whole run: one
//     per role the server offers (the room remote has one, the engineer's; the venue has the
//     engineer's and the operator's);
//   - pairing codes, carried by the page's address (the QR code): each good for one use within
//     kPairingLifeMs, exchanged for a session of its own with the code's role;
//   - sessions, one per paired page, carried by a cookie (HttpOnly, SameSite=Strict); a session
//     ends when the operator disconnects it or the server stops.

#include <optional>
#include <vector>

#include <QByteArray>
#include <QHostAddress>
#include <QString>

namespace talvo {

// How long a pairing code is good for, in the program's clock's milliseconds.
inline constexpr double kPairingLifeMs = 10 * 60 * 1000;
// Pairing codes waiting to be used, and sessions, kept at most; the oldest go first.
inline constexpr int kMaxPairingCodes = 16;
inline constexpr int kMaxSessions = 64;

// What a caller may do. The engineer does everything; the operator (the venue's) reads
// everything and acts on zones. The room remote asks for a role only to make pairing addresses.
enum class RemoteRole { Operator, Engineer };

// "operator" / "engineer", as the API names them.
const char *RoleName(RemoteRole role);

struct RemoteCaller {
    enum class Kind {
        Nobody,         // no credential at all
        Wrong,          // a credential, but not one of this run's
        ControlSystem,  // the API key
        Page,           // a paired page's session
    };
    Kind kind = Kind::Nobody;
    RemoteRole role = RemoteRole::Operator;
    QByteArray session;  // a page's session id (not its secret)
    bool known() const { return kind == Kind::ControlSystem || kind == Kind::Page; }
    // What the caller may do beyond using the remote. Decided here, beside who it is, so that
    // a role of its own changes one place.
    bool mayMakePairingAddresses() const { return kind == Kind::ControlSystem && role == RemoteRole::Engineer; }
};

struct RemoteSession {
    QByteArray id;      // shown and named in the window: not a credential
    QByteArray secret;  // the cookie's value
    QHostAddress peer;  // where it was paired from
    double pairedAtMs = 0;
    RemoteRole role = RemoteRole::Operator;  // the pairing code's
};

class RemoteCredentials {
public:
    // `cookieName`: the session cookie's name (one per server, so that two on one machine do
    // not overwrite each other's). `keyRoles`: an API key is drawn for each; the first is
    // apiKey().
    explicit RemoteCredentials(QByteArray cookieName, const std::vector<RemoteRole> &keyRoles = {RemoteRole::Engineer});

    const QByteArray &apiKey() const { return keys_.front().key; }
    // The API key of `role`; empty when there is none for it.
    QByteArray keyFor(RemoteRole role) const;
    const QByteArray &cookieName() const { return cookieName_; }
    void setCookieName(const QByteArray &name) { cookieName_ = name; }

    // A new pairing code, good once within kPairingLifeMs, for a session of `role`.
    QByteArray NewPairingCode(RemoteRole role = RemoteRole::Operator);
    // Spends `code` on a new session for `peer`; nothing when the code is not one waiting to
    // be used (wrong, used or expired).
    std::optional<RemoteSession> Pair(const QByteArray &code, const QHostAddress &peer);
    // The Set-Cookie value that hands `session` to a browser.
    QByteArray SessionCookie(const RemoteSession &session) const;

    // Who presents these headers.
    RemoteCaller Identify(const QByteArray &authorization, const QByteArray &cookie) const;

    const std::vector<RemoteSession> &sessions() const { return sessions_; }
    // Ends a session: its cookie opens nothing from now on. False when there is no such session.
    bool Revoke(const QByteArray &sessionId);

private:
    struct PairingCode {
        QByteArray code;
        double madeAtMs = 0;
        RemoteRole role = RemoteRole::Operator;
    };
    struct Key {
        QByteArray key;
        RemoteRole role;
    };

    QByteArray cookieName_;
    std::vector<Key> keys_;
    std::vector<PairingCode> codes_;
    std::vector<RemoteSession> sessions_;
};

}  // namespace talvo
