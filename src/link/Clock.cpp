/*
 * Keeps one process-wide nominal clock behind a single mutex. Each public Clock call locks
 * state(), reads steady real time as nanoseconds since first use, and lets State turn that into
 * nominal milliseconds. Before any value is read, holds whose real-time limit has passed are
 * ended, so a forgotten hold stops the clock only for a while. Removing a hold or changing the
 * speed moves the real/nominal anchor and wakes sleepers on the condition variable, which then
 * work out their deadline again.
 */
#include "link/Clock.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <limits>
#include <map>
#include <mutex>

namespace talvo {
namespace {

using Ns = std::int64_t;

const Clock::RealClock::time_point &epoch()
{
    // Fixed by whichever call reaches it first; every nanosecond count in this file is relative to
    // this point.
    static const Clock::RealClock::time_point start = Clock::RealClock::now();
    return start;
}

Ns realNsSinceEpoch()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::RealClock::now() - epoch()).count();
}

struct Hold {
    double atMs;
    Ns expiresNs;
    const char *who;  // real time after which the hold no longer counts
};

// Nominal time runs at `speed` from the point (baseRealNs, baseNominalMs) on, and never past
// the lowest hold. Whenever a hold that stopped the clock goes, the base moves to that moment,
// so that the clock goes on from where it stood: it never jumps and never runs backwards.
struct State {
    std::mutex mutex;
    std::condition_variable released;
    double speed = 1.0;
    double baseNominalMs = 0.0;
    Ns baseRealNs = 0;
    bool holdsOn = false;
    std::map<Clock::HoldId, Hold> holds;
    Clock::HoldId nextId = 1;

    // Example: base at 1 000 000 000 ns real and 500 ms nominal, speed 2; at 1 010 000 000 ns, 10
    // real ms give 500 + 20 = 520 ms.
    double freeAt(Ns realNs) const { return baseNominalMs + static_cast<double>(realNs - baseRealNs) / 1e6 * speed; }

    double lowestHold() const
    {
        // With no holds this stays infinity, so valueAt is just freeAt.
        double lowest = std::numeric_limits<double>::infinity();
        for (const auto &[id, h] : holds)
            lowest = std::min(lowest, h.atMs);
        return lowest;
    }

    // Holds that outlived their limit end at the moment they expired, the earliest first.
    void expire(Ns realNs)
    {
        // Rescans after each removal and always takes the smallest expiry, so each rebase happens
        // at the earlier expiry before a later one is applied.
        for (;;) {
            auto oldest = holds.end();
            for (auto it = holds.begin(); it != holds.end(); ++it) {
                if (it->second.expiresNs <= realNs &&
                    (oldest == holds.end() || it->second.expiresNs < oldest->second.expiresNs))
                    oldest = it;
            }
            if (oldest == holds.end())
                return;
            std::fprintf(stderr, "talvo clock: a hold at %.3f ms (%s) was never released; the clock runs on\n",
                         oldest->second.atMs, oldest->second.who);
            // Removed at its expiry moment, not at realNs: the clock resumes from where it stood
            // then, and the nominal time since expiry counts at once.
            remove(oldest, oldest->second.expiresNs);
        }
    }

    double valueAt(Ns realNs) const { return std::min(freeAt(realNs), lowestHold()); }
    // True only while the free-running value has reached the lowest hold, that is while the clock
    // stands still.
    bool standingAt(Ns realNs) const { return !holds.empty() && freeAt(realNs) >= lowestHold(); }

    void remove(std::map<Clock::HoldId, Hold>::iterator it, Ns realNs)
    {
        // Taken before the erase. Example: base (0, 0), speed 1, a hold at 100 ms removed at 150
        // ms real: stood 100, free 150, so the base becomes (150 ms real, 100 ms) and the clock
        // goes on from 100.
        const double stood = valueAt(realNs);
        holds.erase(it);
        if (freeAt(realNs) > stood) {
            baseRealNs = realNs;
            baseNominalMs = stood;
        }
        // Sleepers recompute their deadlines against the new base and may now be due.
        released.notify_all();
    }

    double now(Ns realNs)
    {
        if (!holds.empty())
            expire(realNs);
        return valueAt(realNs);
    }
};

State &state()
{
    static State s;
    return s;
}

}  // namespace

double Clock::nowMs()
{
    State &s = state();
    const std::lock_guard lock(s.mutex);
    return s.now(realNsSinceEpoch());
}

std::chrono::nanoseconds Clock::toReal(double nominalMs)
{
    // Zero or negative spans need no wait; at speed 4, 10 nominal ms become 2.5 ms real.
    if (nominalMs <= 0)
        return std::chrono::nanoseconds(0);
    return std::chrono::nanoseconds(static_cast<std::int64_t>(nominalMs * 1e6 / speed()));
}

std::chrono::milliseconds Clock::toRealCeilMs(double nominalMs)
{
    return std::chrono::ceil<std::chrono::milliseconds>(toReal(nominalMs));
}

Clock::RealClock::time_point Clock::realDeadline(double deadlineMs)
{
    State &s = state();
    const std::lock_guard lock(s.mutex);
    const Ns realNs = realNsSinceEpoch();
    const double left = std::max(0.0, deadlineMs - s.now(realNs));
    Ns wait = static_cast<Ns>(left * 1e6 / s.speed);
    // While standing at a hold the converted wait can be tiny; the floor keeps a waiter from
    // rechecking at once. Example: 0.01 ms left at speed 1 gives 10 000 ns, raised to 200 000 ns.
    if (left > 0 && s.standingAt(realNs))
        wait = std::max<Ns>(wait, std::chrono::duration_cast<std::chrono::nanoseconds>(kHeldRecheck).count());
    return epoch() + std::chrono::nanoseconds(realNs + wait);
}

void Clock::sleepUntilMs(double deadlineMs)
{
    State &s = state();
    std::unique_lock lock(s.mutex);
    for (;;) {
        const Ns realNs = realNsSinceEpoch();
        // Recomputed on every wake, since a notify, a spurious wake or a speed change may leave
        // time still to go.
        const double left = deadlineMs - s.now(realNs);
        if (left <= 0)
            return;
        // Woken early when a hold goes; otherwise when the clock would get there unheld.
        const auto until = epoch() + std::chrono::nanoseconds(realNs + static_cast<Ns>(left * 1e6 / s.speed) + 1);
        // The added nanosecond covers the truncating cast, so the wait does not end just short of
        // the deadline.
        s.released.wait_until(lock, until);
    }
}

void Clock::setSpeed(double speed)
{
    State &s = state();
    const std::lock_guard lock(s.mutex);
    const Ns realNs = realNsSinceEpoch();
    const double now = s.now(realNs);
    // Rebasing at the current value keeps nowMs continuous: only time after this call runs at the
    // new speed.
    s.baseRealNs = realNs;
    s.baseNominalMs = now;
    // A non-positive speed falls back to 1.0, so the divisions by speed elsewhere never divide by
    // zero.
    s.speed = speed > 0 ? speed : 1.0;
    s.released.notify_all();
}

double Clock::speed()
{
    State &s = state();
    const std::lock_guard lock(s.mutex);
    return s.speed;
}

void Clock::enableHolds(bool on)
{
    State &s = state();
    const std::lock_guard lock(s.mutex);
    s.holdsOn = on;
    if (!on) {
        // Each hold goes through remove, so the clock resumes from where it stood rather than
        // jumping.
        while (!s.holds.empty())
            s.remove(s.holds.begin(), realNsSinceEpoch());
    }
}

bool Clock::holdsEnabled()
{
    State &s = state();
    const std::lock_guard lock(s.mutex);
    return s.holdsOn;
}

Clock::HoldId Clock::hold(double atMs, const char *who)
{
    State &s = state();
    const std::lock_guard lock(s.mutex);
    if (!s.holdsOn)
        return 0;
    const Ns realNs = realNsSinceEpoch();
    const double now = s.now(realNs);
    // The limit counts from when the clock would reach the hold.
    const double ahead = std::max(0.0, atMs - now);
    const Ns expires = realNs + static_cast<Ns>(ahead * 1e6 / s.speed) +
                       std::chrono::duration_cast<std::chrono::nanoseconds>(kHoldLimit).count();
    const HoldId id = s.nextId++;
    // A hold behind now is stored at now, so adding one never moves the clock back.
    s.holds.emplace(id, Hold{std::max(atMs, now), expires, who});
    return id;
}

void Clock::release(HoldId id)
{
    if (id == 0)
        return;
    State &s = state();
    const std::lock_guard lock(s.mutex);
    const auto it = s.holds.find(id);
    // An id that already expired or was released is ignored.
    if (it != s.holds.end())
        s.remove(it, realNsSinceEpoch());
}

}  // namespace talvo
