/*
 * Keeps one last-error code per thread and translates errno values into the same set of codes.
 */
#include "platform/error/error.h"

#include <cerrno>

namespace plat {

static thread_local uint32_t t_last_error = ERR_SUCCESS;

void set_last_error(uint32_t code) { t_last_error = code; }
uint32_t get_last_error() { return t_last_error; }

// Several errno values share a code, so the mapping cannot be reversed. Values not listed become
// ERR_INVALID_FUNCTION. The stored code is not touched.
uint32_t error_from_errno(int e) {
    switch (e) {
    case 0: return ERR_SUCCESS;
    case ENOENT: return ERR_FILE_NOT_FOUND;
    case ENOTDIR: return ERR_PATH_NOT_FOUND;
    case EMFILE:
    case ENFILE: return ERR_TOO_MANY_OPEN_FILES;
    case EACCES:
    case EPERM:
    case EISDIR: return ERR_ACCESS_DENIED;
    case EBADF: return ERR_INVALID_HANDLE;
    case ENOMEM: return ERR_NOT_ENOUGH_MEMORY;
    case EROFS: return ERR_WRITE_PROTECT;
    case EBUSY:
    case ETXTBSY: return ERR_SHARING_VIOLATION;
    case EEXIST: return ERR_FILE_EXISTS;
    case EINVAL: return ERR_INVALID_PARAMETER;
    case EPIPE: return ERR_BROKEN_PIPE;
    case ENOSPC:
    case EDQUOT: return ERR_DISK_FULL;
    case ENAMETOOLONG: return ERR_FILENAME_EXCED_RANGE;
    case ENOTEMPTY: return ERR_DIR_NOT_EMPTY;
    case EAGAIN: return ERR_BUSY;
    case ETIMEDOUT: return ERR_TIMEOUT;
    case EFAULT: return ERR_NOACCESS;
    case ENOSYS:
    case EOPNOTSUPP: return ERR_NOT_SUPPORTED;
    default: return ERR_INVALID_FUNCTION;
    }
}

// Call it right after the failing call, before another library call can change errno. An errno of
// 0 stores ERR_SUCCESS.
void set_last_error_from_errno() { t_last_error = error_from_errno(errno); }

}  // namespace plat
