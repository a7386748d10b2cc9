// The thread's last error, in the old Windows error numbering that the game's
// callers compare against.
#pragma once
#include <cstdint>

namespace plat {

enum : uint32_t {
    ERR_SUCCESS = 0,
    ERR_INVALID_FUNCTION = 1,
    ERR_FILE_NOT_FOUND = 2,
    ERR_PATH_NOT_FOUND = 3,
    ERR_TOO_MANY_OPEN_FILES = 4,
    ERR_ACCESS_DENIED = 5,
    ERR_INVALID_HANDLE = 6,
    ERR_NOT_ENOUGH_MEMORY = 8,
    ERR_INVALID_DRIVE = 15,
    ERR_NO_MORE_FILES = 18,
    ERR_WRITE_PROTECT = 19,
    ERR_NOT_READY = 21,
    ERR_SHARING_VIOLATION = 32,
    ERR_HANDLE_EOF = 38,
    ERR_HANDLE_DISK_FULL = 39,
    ERR_NOT_SUPPORTED = 50,
    ERR_FILE_EXISTS = 80,
    ERR_INVALID_PARAMETER = 87,
    ERR_BROKEN_PIPE = 109,
    ERR_DISK_FULL = 112,
    ERR_INSUFFICIENT_BUFFER = 122,
    ERR_INVALID_NAME = 123,
    ERR_MOD_NOT_FOUND = 126,
    ERR_PROC_NOT_FOUND = 127,
    ERR_NEGATIVE_SEEK = 131,
    ERR_DIR_NOT_EMPTY = 145,
    ERR_BUSY = 170,
    ERR_ALREADY_EXISTS = 183,
    ERR_MORE_DATA = 234,
    ERR_NO_MORE_ITEMS = 259,
    ERR_FILENAME_EXCED_RANGE = 206,
    ERR_IO_PENDING = 997,
    ERR_NOACCESS = 998,
    ERR_CANTWRITE = 1013,
    ERR_KEY_DELETED = 1018,
    ERR_TIMEOUT = 1460,
};

void set_last_error(uint32_t code);
uint32_t get_last_error();
// Maps an errno value to the nearest code above.
uint32_t error_from_errno(int e);
// set_last_error(error_from_errno(errno)).
void set_last_error_from_errno();

}  // namespace plat
