#pragma once
// The program's clock at a speed for the holder's lifetime, back to real time after it.

#include "link/Clock.h"

namespace talvo::testsupport {

class ClockSpeed {
public:
    explicit ClockSpeed(double speed) { Clock::setSpeed(speed); }
    ~ClockSpeed() { Clock::setSpeed(1.0); }
    ClockSpeed(const ClockSpeed &) = delete;
    ClockSpeed &operator=(const ClockSpeed &) = delete;
};

}  // namespace talvo::testsupport
