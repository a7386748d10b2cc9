// What a controller reads of a clock: its time now and the clock units of
// one simulation tick. The game clock's tick and display clocks are read
// through this (units of 1/9900 s, 330 to a tick).
#pragma once
#include <cstdint>

class CTrajClock {
  public:
    virtual ~CTrajClock() = default;
    virtual int32_t Now() const = 0;
    virtual int32_t UnitsPerTick() const = 0;
};

using TrajClock = CTrajClock;
