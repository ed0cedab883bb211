#pragma once
// How an editor slider takes a value: positions are whole numbers, and a fractional position
// is taken as the next whole position at or above it (291.55 becomes 292). Values computed
// from typed text carry binary noise (1.1 x 10 is 11.000000000000002), so anything within a
// millionth of a whole number counts as that number.

#include <algorithm>
#include <cmath>

namespace talvo {

inline int SliderPosition(double position, int min, int max)
{
    if (std::isnan(position))
        return min;
    const double nearest = std::nearbyint(position);
    const double whole = std::fabs(position - nearest) < 1e-6 ? nearest : std::ceil(position);
    return static_cast<int>(std::clamp(whole, double(min), double(max)));
}

// One slider's drag state: `dragging` while a mouse button (or, for the gain editors, a key)
// is held on it, and how many timer ticks still resend its value after a drag.
//
// The editors' timers resend a slider's value while it is held and on the next ticks after it
// was let go, so that the last value reaches the amplifier even when the line was busy at the
// release. `keepAbove`: the resends left that the timer leaves alone (the right gain editor
// stops one short).
struct SliderDrag {
    bool dragging = false;
    int resendCount = 0;

    // Whether this tick sends the slider's value; counts the resend off when it does.
    bool TakeTick(int keepAbove = 0)
    {
        if (!dragging && resendCount <= keepAbove)
            return false;
        if (resendCount > 0)
            --resendCount;
        return true;
    }
    // Nothing left for the timer to send.
    bool Idle(int keepAbove = 0) const { return !dragging && resendCount <= keepAbove; }
};

}  // namespace talvo
