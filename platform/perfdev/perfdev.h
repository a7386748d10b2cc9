// The processor performance-counter device. No such kernel device exists here:
// opening it always fails, so callers take their "device absent" path.
#pragma once
#include <cstdint>

namespace plat {

constexpr intptr_t PERFDEV_INVALID = -1;
intptr_t perfdev_open(const char* name);
// A control request: in and out buffers as the device defines them.
bool perfdev_control(intptr_t dev, uint32_t code, const void* in, uint32_t in_size, void* out,
                     uint32_t out_size, uint32_t* returned);
bool perfdev_close(intptr_t dev);

}  // namespace plat
