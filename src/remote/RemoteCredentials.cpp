/*
 * Keeps one run's remote credentials in three vectors (API keys by role, pairing codes waiting to
 * be used, paired sessions) and checks what a request presents against them. NewPairingCode adds a
 * code. Pair spends a matching, unexpired code on a new session, and SessionCookie hands that
 * session's secret to the browser. Identify then recognises the cookie, or a bearer API key, on
 * later requests, and Revoke removes a session by its id. The code and session lists are capped,
 * and the oldest entry, at the front, goes first.
 */
#include "remote/RemoteCredentials.h"

#include "link/Clock.h"
#include "remote/RemoteAccess.h"

namespace talvo {

namespace {

// Lengths passed to NewSecret: API keys and session secrets share one, and the session id, which
// is shown rather than used as a credential, is shorter.
constexpr int kApiKeyBytes = 32;
constexpr int kSessionBytes = 32;
constexpr int kSessionIdBytes = 6;

}  // namespace

const char *RoleName(RemoteRole role)
{
    return role == RemoteRole::Engineer ? "engineer" : "operator";
}

RemoteCredentials::RemoteCredentials(QByteArray cookieName, const std::vector<RemoteRole> &keyRoles)
    : cookieName_(std::move(cookieName))
{
    // One key per listed role, in list order, so the first role's key is apiKey(); a role listed
    // twice gets two keys and keyFor returns the earlier one.
    for (RemoteRole role : keyRoles)
        keys_.push_back({NewSecret(kApiKeyBytes), role});
    // An empty list still yields an engineer key, so apiKey() has a front element to return.
    if (keys_.empty())
        keys_.push_back({NewSecret(kApiKeyBytes), RemoteRole::Engineer});
}

QByteArray RemoteCredentials::keyFor(RemoteRole role) const
{
    for (const Key &k : keys_)
        if (k.role == role)
            return k.key;
    return {};
}

QByteArray RemoteCredentials::NewPairingCode(RemoteRole role)
{
    // With 16 codes waiting, the oldest is dropped even if it has not expired yet.
    if (static_cast<int>(codes_.size()) >= kMaxPairingCodes)
        codes_.erase(codes_.begin());
    codes_.push_back({NewSecret(kPairingTokenBytes), Clock::nowMs(), role});
    return codes_.back().code;
}

std::optional<RemoteSession> RemoteCredentials::Pair(const QByteArray &code, const QHostAddress &peer)
{
    const double now = Clock::nowMs();
    // Every code waiting is compared, the one that matches taken out after: the time taken
    // says nothing about which one came close.
    std::optional<std::size_t> match;
    for (std::size_t i = 0; i < codes_.size(); ++i)
        if (TokensEqual(code, codes_[i].code))
            match = i;
    // A matching code aged kPairingLifeMs or more counts as no match; for example, one made
    // exactly 600000 ms ago is refused.
    if (match && now - codes_[*match].madeAtMs >= kPairingLifeMs)
        match.reset();
    // The role is read before the erase below invalidates the element.
    const RemoteRole role = match ? codes_[*match].role : RemoteRole::Operator;
    if (match)
        codes_.erase(codes_.begin() + static_cast<std::ptrdiff_t>(*match));
    // Expired codes are swept on every attempt, matched or not, so the list is trimmed without a
    // timer.
    std::erase_if(codes_, [now](const PairingCode &c) { return now - c.madeAtMs >= kPairingLifeMs; });
    if (!match)
        return std::nullopt;
    if (static_cast<int>(sessions_.size()) >= kMaxSessions)
        sessions_.erase(sessions_.begin());
    RemoteSession s{NewSecret(kSessionIdBytes), NewSecret(kSessionBytes), peer, now, role};
    sessions_.push_back(s);
    return s;
}

QByteArray RemoteCredentials::SessionCookie(const RemoteSession &session) const
{
    // For cookie name "n" and secret "s" this gives "n=s; Path=/; HttpOnly; SameSite=Strict".
    return cookieName_ + '=' + session.secret + "; Path=/; HttpOnly; SameSite=Strict";
}

RemoteCaller RemoteCredentials::Identify(const QByteArray &authorization, const QByteArray &cookie) const
{
    RemoteCaller caller;
    bool presented = false;
    if (!authorization.isEmpty()) {
        presented = true;
        // The prefix is matched case-insensitively, and the length test requires at least one byte
        // after "Bearer ".
        const bool bearer =
            authorization.size() > 7 && authorization.left(7).compare("Bearer ", Qt::CaseInsensitive) == 0;
        // Some other scheme is presented, and wrong. Every key is compared.
        const QByteArray presentedKey = authorization.mid(7).trimmed();
        for (const Key &k : keys_) {
            if (bearer && TokensEqual(presentedKey, k.key)) {
                caller.kind = RemoteCaller::Kind::ControlSystem;
                caller.role = k.role;
            }
        }
    }
    // A cookie left from an earlier run beside the session of this one is no failure.
    for (const QByteArray &piece : cookie.split(';')) {
        const QByteArray c = piece.trimmed();
        const qsizetype eq = c.indexOf('=');
        // indexOf gives -1 when there is no '=', so eq <= 0 skips those pieces and pieces with an
        // empty name.
        if (eq <= 0 || c.left(eq) != cookieName_)
            continue;
        presented = true;
        const QByteArray value = c.mid(eq + 1);
        for (const RemoteSession &s : sessions_) {
            // A caller already identified by an API key stays a control system even if it also
            // carries a valid cookie.
            if (TokensEqual(value, s.secret) && caller.kind != RemoteCaller::Kind::ControlSystem) {
                caller.kind = RemoteCaller::Kind::Page;
                caller.session = s.id;
                caller.role = s.role;
            }
        }
    }
    // A caller who presented a header or a cookie with this name but matched nothing is Wrong, not
    // Nobody.
    if (!caller.known())
        caller.kind = presented ? RemoteCaller::Kind::Wrong : RemoteCaller::Kind::Nobody;
    return caller;
}

bool RemoteCredentials::Revoke(const QByteArray &sessionId)
{
    // erase_if returns how many sessions were removed, so an unknown id gives false.
    return std::erase_if(sessions_, [&sessionId](const RemoteSession &s) { return s.id == sessionId; }) > 0;
}

}  // namespace talvo
