// Whole-file calls: each runs open, size, transfer and close under
// FILESYS_atomic on the name's device, its operations one step more urgent.
#include "sys/fileload/fileload.h"

#include "sys/abort/abort.h"
#include "sys/archive/archive.h"
#include "sys/file/file.h"
#include "sys/mem/mem.h"
#include "platform/error/error.h"
#include "platform/fs/playerfile.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace {

// Carries the arguments and results of a call in a JOB on the caller's stack. A helper fills it
// in, run passes its address through FILESYS_atomic to one of the bodies, and the body leaves its
// block, byte count and outcome there. Once run has returned, the helper turns the outcome into
// the return value and, for the reporting forms, into a call of the abort hook. The try forms
// share the same helpers and bodies but ask for no report.
constexpr int WHOLE_PRIORITY = 100;

// DONE says that the body ran to its end, not that there is something to return: bigdir_body ends
// so with a null block for a file that is no archive, and many_body even when some names did not
// load.
enum Outcome { REFUSED = 0, DONE, NOOPEN, NOMEMORY, BADDATA, SHORTWRITE };

// Callers value-initialise it, so block, bytes and failed read as null or 0 when the body never
// ran or stopped early. It holds plain pointers to the caller's name and buffers, which must stay
// valid until run returns.
struct JOB {
    const char* name;
    int flags;
    void* buffer;    // loadat: destination; save: source
    int length;      // loadat: maximum; save: bytes
    int size;        // the file's size
    int bytes;       // moved
    void* block;     // loaded
    Outcome outcome; // stays REFUSED when FILESYS_atomic refused the call
    int count;       // loadmany
    const char* const* names;
    void** blocks;
    const char* failed; // loadmany: the first name that did not load
    std::string why;    // save: the cause of a failure
    std::string opened; // save: the native path written
};

// A null name is settled here as NOOPEN, before a device is looked up, so the bodies may use the
// name unchecked.
intptr_t run(FILEATOMICFUNC body, const char* name, JOB* job) {
    job->outcome = REFUSED;
    if (!name) {
        job->outcome = NOOPEN;
        return 0;
    }
    return FILESYS_atomic(body, FILESYS_namedevice(name), WHOLE_PRIORITY, reinterpret_cast<intptr_t>(job));
}

// Opens the name read-only and measures it; 0 with NOOPEN.
int open_sized(JOB* j, int priority, int* handle) {
    if (!FILE_open(j->name, FILE_OPEN_READONLY, priority, handle)) {
        j->outcome = NOOPEN;
        return 0;
    }
    // A negative answer counts as 0, so the allocations and reads that follow never get a negative
    // length.
    j->size = std::max(FILE_getsize(*handle, priority), 0);
    return 1;
}

// Like the other bodies that queue operations, it gives them the priority it was passed less one.
// Every path after a successful open must close the handle.
intptr_t size_body(int priority, intptr_t arg) {
    auto* j = reinterpret_cast<JOB*>(arg);
    int h;
    if (!open_sized(j, priority - 1, &h)) return 0;
    FILE_close(h, priority - 1);
    j->outcome = DONE;
    return 1;
}

// The block is sized from the measured size, while bytes keeps what was really read; load reports
// the latter as the size. From DONE on the block belongs to the caller.
intptr_t load_body(int priority, intptr_t arg) {
    auto* j = reinterpret_cast<JOB*>(arg);
    int h;
    if (!open_sized(j, priority - 1, &h)) return 0;
    j->block = FILE_allocblock(j->name, j->size, j->flags);
    if (!j->block) {
        FILE_close(h, priority - 1);
        j->outcome = NOMEMORY;
        return 0;
    }
    // A file cut short meanwhile gives what it still holds.
    j->bytes = FILE_read(h, 0, j->block, j->size, priority - 1);
    FILE_close(h, priority - 1);
    j->outcome = DONE;
    return 1;
}

intptr_t loadat_body(int priority, intptr_t arg) {
    auto* j = reinterpret_cast<JOB*>(arg);
    int h;
    if (!open_sized(j, priority - 1, &h)) return 0;
    // For a file of 500 bytes, a length of 128 reads 128 and a length of 0 reads all 500, so
    // without a limit the buffer must have room for the whole file.
    int want = j->length > 0 ? std::min(j->size, j->length) : j->size;
    j->bytes = FILE_read(h, 0, j->buffer, want, priority - 1);
    FILE_close(h, priority - 1);
    j->outcome = DONE;
    return 1;
}

intptr_t save_body(int, intptr_t arg) {
    auto* j = reinterpret_cast<JOB*>(arg);
    // Set before the checks below, so that a failure message can name the native path even when
    // nothing was written.
    j->opened = plat::player_file_native_name(j->name);
    // A negative length was never written: a failure, with the old file kept.
    if (j->length < 0) {
        j->outcome = SHORTWRITE;
        j->why = "nothing to write";
        return 0;
    }
    // Archive entries are never written.
    if (std::strchr(j->name, '|')) {
        j->outcome = NOOPEN;
        j->why = "an entry of an archive";
        return 0;
    }
    // The player's own files' one write path: the old file stays whole
    // until the new one is on disk.
    if (!plat::save_player_file_native(j->opened, j->buffer, size_t(j->length), &j->why)) {
        // The platform's last error is read straight after the failed save, before another call
        // can change it. Only a missing path counts as not opened; any other cause is a write
        // failure.
        j->outcome = plat::get_last_error() == plat::ERR_PATH_NOT_FOUND ? NOOPEN : SHORTWRITE;
        return 0;
    }
    j->bytes = j->length;
    j->outcome = DONE;
    return 1;
}

// Reads a fixed head first, which is enough to tell the kind of archive and the size of its
// directory. A directory that fits in the head is returned in that same block; a longer one gets a
// block of its own and a second read. Each early exit frees what it holds and closes the file.
intptr_t bigdir_body(int priority, intptr_t arg) {
    auto* j = reinterpret_cast<JOB*>(arg);
    int h;
    if (!open_sized(j, priority - 1, &h)) return 0;
    auto* head = static_cast<uint8_t*>(FILE_allocblock(j->name, FILE_BIGDIRHEAD, j->flags));
    if (!head) {
        FILE_close(h, priority - 1);
        j->outcome = NOMEMORY;
        return 0;
    }
    int got = FILE_read(h, 0, head, FILE_BIGDIRHEAD, priority - 1);
    // The kind is asked for only when two bytes have really arrived; a shorter file counts as no
    // archive.
    int kind = got >= 2 ? BIG_kind(head) : BIG_NONE;
    if (kind == BIG_NONE) { // no archive: null, nothing to report
        FILE_freeblock(head);
        FILE_close(h, priority - 1);
        j->outcome = DONE;
        return 0;
    }
    int least = kind == BIG_C0FB ? BIG_C0FBHEADER : BIG_BIGFHEADER;
    // The size field is read only from a complete header; otherwise dir is 0 and fails the test
    // below. That test also refuses a directory that would fit in the head but was not read to its
    // end.
    int dir = got >= least ? BIG_dirsize(head) : 0;
    // The directory lies inside the file: a larger claim is corrupt.
    if (dir < least || dir > j->size || (dir <= FILE_BIGDIRHEAD && dir > got)) {
        FILE_freeblock(head);
        FILE_close(h, priority - 1);
        j->outcome = BADDATA;
        return 0;
    }
    // The block keeps its full FILE_BIGDIRHEAD length even when the directory is shorter; bytes
    // holds the directory's own size.
    if (dir <= FILE_BIGDIRHEAD) {
        FILE_close(h, priority - 1);
        j->block = head;
        j->bytes = dir;
        j->outcome = DONE;
        return 1;
    }
    auto* whole = static_cast<uint8_t*>(FILE_allocblock(j->name, dir, j->flags));
    if (!whole) {
        FILE_freeblock(head);
        FILE_close(h, priority - 1);
        j->outcome = NOMEMORY;
        return 0;
    }
    // Here dir is greater than FILE_BIGDIRHEAD, so copying the full head cannot overrun the new
    // block, and rest is at least 1.
    std::memcpy(whole, head, FILE_BIGDIRHEAD);
    FILE_freeblock(head);
    int rest = dir - FILE_BIGDIRHEAD;
    int more = FILE_read(h, FILE_BIGDIRHEAD, whole + FILE_BIGDIRHEAD, rest, priority - 1);
    FILE_close(h, priority - 1);
    // Unlike load_body, which accepts a shortened file, a directory with its tail missing is of no
    // use and is dropped.
    if (more != rest) {
        FILE_freeblock(whole);
        j->outcome = BADDATA;
        return 0;
    }
    j->block = whole;
    j->bytes = dir;
    j->outcome = DONE;
    return 1;
}

// Goes on after a failure, so each name is tried. If the second and third of three names fail,
// blocks holds one block and two nulls, failed names the second, and the result is 0. The blocks
// that did load remain the caller's to free. FILE_tryload enters run again from inside this atomic
// call.
intptr_t many_body(int, intptr_t arg) {
    auto* j = reinterpret_cast<JOB*>(arg);
    int all = 1;
    for (int i = 0; i < j->count; ++i) {
        j->blocks[i] = FILE_tryload(j->names[i], j->flags);
        if (!j->blocks[i]) {
            if (all) j->failed = j->names[i];
            all = 0;
        }
    }
    j->outcome = DONE;
    return all;
}

// A null report makes the call silent; otherwise it is the public function's name, put at the head
// of the message. The size is written on failure too, as 0. A refused call returns null without a
// report in both forms.
void* load(const char* name, int* size, int flags, const char* report) {
    JOB j{};
    j.name = name;
    j.flags = flags;
    run(load_body, name, &j);
    if (size) *size = j.block ? j.bytes : 0;
    if (report && j.outcome == NOMEMORY)
        SYS_aborthook("%s - unable to reserve memory for file %s\n", report, name);
    else if (report && j.outcome == NOOPEN)
        SYS_aborthook("%s - unable to open file %s\n", report, name ? name : "(null)");
    return j.block;
}

// Returns 0 for an empty file as well as for a failure, so callers cannot tell the two apart by
// the value.
int size(const char* name, const char* report) {
    JOB j{};
    j.name = name;
    run(size_body, name, &j);
    if (report && j.outcome == NOOPEN)
        SYS_aborthook("%s - unable to open file %s\n", report, name ? name : "(null)");
    return j.outcome == DONE ? j.size : 0;
}

// The const is cast away only because JOB shares one buffer field between loading and saving;
// save_body just passes the bytes on to be written.
int save(const char* name, const void* buffer, int length, bool report) {
    JOB j{};
    j.name = name;
    j.buffer = const_cast<void*>(buffer);
    j.length = length;
    run(save_body, name, &j);
    // With a null name the body never ran and opened is empty, hence the substitute text.
    if (report && j.outcome == NOOPEN)
        SYS_aborthook("FILE_save - unable to open file %s: %s\n", name ? j.opened.c_str() : "(null)", j.why.c_str());
    if (report && j.outcome == SHORTWRITE)
        SYS_aborthook("FILE_save - failure writing to file %s: %s\n", j.opened.c_str(), j.why.c_str());
    return j.outcome == DONE ? 1 : 0;
}

// Null without a report can also mean that the file is simply no archive.
void* bigdir(const char* name, int flags, bool report) {
    JOB j{};
    j.name = name;
    j.flags = flags;
    run(bigdir_body, name, &j);
    if (report && j.outcome == NOOPEN)
        SYS_aborthook("FILE_loadbigdir - unable to open file %s\n", name ? name : "(null)");
    if (report && j.outcome == NOMEMORY)
        SYS_aborthook("FILE_loadbigdir - unable to reserve memory for file %s\n", name);
    if (report && j.outcome == BADDATA)
        SYS_aborthook("FILE_loadbigdir - bad archive directory in file %s\n", name);
    return j.block;
}

int many(int count, const char* const* names, void** blocks, int flags, bool report) {
    // Needed before run, which takes its device from names[0].
    if (count <= 0 || !names || !blocks) return 0;
    JOB j{};
    j.count = count;
    j.names = names;
    j.blocks = blocks;
    j.flags = flags;
    int all = int(run(many_body, names[0], &j));
    if (report && j.failed) SYS_aborthook("FILE_loadmany - unable to load file %s\n", j.failed);
    return all;
}

} // namespace

int FILE_size(const char* name) {
    return size(name, "FILE_size");
}

int FILE_trysize(const char* name) {
    return size(name, nullptr);
}

void* FILE_load(const char* name, int flags) {
    return load(name, nullptr, flags, "FILE_load");
}

void* FILE_tryload(const char* name, int flags) {
    return load(name, nullptr, flags, nullptr);
}

void* FILE_loadwithsize(const char* name, int* size, int flags) {
    return load(name, size, flags, "FILE_loadwithsize");
}

void* FILE_tryloadwithsize(const char* name, int* size, int flags) {
    return load(name, size, flags, nullptr);
}

// The bytes go straight into the caller's buffer, with no block allocated. The count returned is 0
// for a failure and for an empty file alike.
int FILE_tryloadat(const char* name, void* buffer, int maximum) {
    JOB j{};
    j.name = name;
    j.buffer = buffer;
    j.length = maximum;
    run(loadat_body, name, &j);
    return j.outcome == DONE ? j.bytes : 0;
}

int FILE_loadat(const char* name, void* buffer, int maximum) {
    return FILE_tryloadat(name, buffer, maximum);
}

int FILE_save(const char* name, const void* buffer, int length) {
    return save(name, buffer, length, true);
}

int FILE_trysave(const char* name, const void* buffer, int length) {
    return save(name, buffer, length, false);
}

void* FILE_loadbigdir(const char* name, int flags) {
    return bigdir(name, flags, true);
}

void* FILE_tryloadbigdir(const char* name, int flags) {
    return bigdir(name, flags, false);
}

int FILE_loadmany(int count, const char* const* names, void** blocks, int flags) {
    return many(count, names, blocks, flags, true);
}

int FILE_tryloadmany(int count, const char* const* names, void** blocks, int flags) {
    return many(count, names, blocks, flags, false);
}
