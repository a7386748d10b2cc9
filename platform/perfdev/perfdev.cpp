/*
 * Each call fails at once with a fixed error code and no device behind it, and a control request
 * also reports zero bytes returned.
 */
#include "platform/perfdev/perfdev.h"

#include "platform/error/error.h"

namespace plat {

intptr_t perfdev_open(const char*) {
    set_last_error(ERR_FILE_NOT_FOUND);
    return PERFDEV_INVALID;
}

bool perfdev_control(intptr_t, uint32_t, const void*, uint32_t, void*, uint32_t, uint32_t* returned) {
    if (returned) *returned = 0;
    set_last_error(ERR_INVALID_HANDLE);
    return false;
}

bool perfdev_close(intptr_t) {
    set_last_error(ERR_INVALID_HANDLE);
    return false;
}

}  // namespace plat
