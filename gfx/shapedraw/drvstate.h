// Render states changed around one 2D draw through the driver: each is read
// before it is set, and all are put back afterwards, last first.
#pragma once
#include "gfx/vortel/vortel.h"

#include <cstdint>

namespace drvstate {

class Saved {
  public:
    Saved() = default;
    Saved(const Saved&) = delete;
    Saved& operator=(const Saved&) = delete;
    ~Saved() { restore(); }

    intptr_t set(uint32_t state, intptr_t value) {
        if (!VORTEL.setstate) return 0;
        if (count_ < MAXSTATES) {
            old_[count_] = {state, VORTEL.getstate ? VORTEL.getstate(state) : 0};
            ++count_;
        }
        return last_ = VORTEL.setstate(state, value);
    }
    // Puts every state back; the result of the last setting.
    intptr_t restore() {
        while (count_ > 0) {
            --count_;
            if (VORTEL.setstate) last_ = VORTEL.setstate(old_[count_].state, old_[count_].value);
        }
        return last_;
    }

  private:
    static constexpr int MAXSTATES = 8;
    struct Entry {
        uint32_t state;
        intptr_t value;
    };
    Entry old_[MAXSTATES] = {};
    int count_ = 0;
    intptr_t last_ = 0;
};

} // namespace drvstate
