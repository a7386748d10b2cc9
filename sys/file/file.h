// The file system: file handles over disk files and memory, the 32 file
// devices with their threads and queued operations, and the open archives.
//
// All file work runs as operations queued on a device: devices 1-26 are the
// drives A: to Z:, device 0 takes names with '|' and names whose drive cannot
// be told. Each device that is used gets a thread, started on first use, that
// performs its operations most urgent first (priority 0 ... 255) and calls
// their callbacks. Callers wait for an operation, chain operations from
// callbacks, or run a whole sequence under FILESYS_atomic.
#pragma once
#include <cstddef>
#include <cstdint>

// ---- Handles and primitives -------------------------------------------------
//
// A handle is negative: the complement of its table index. The entry stands
// for a disk file (optionally mapped whole) or for bytes in memory. The
// primitives clear the thread's last error first; failure leaves it set.

// Primitive mode bits (FILE_opennative).
enum : int {
    FILE_MODE_READ = 0x001,
    FILE_MODE_WRITE = 0x002,
    FILE_MODE_SHAREREAD = 0x004,
    FILE_MODE_SHAREWRITE = 0x008,
    FILE_MODE_CREATE = 0x010,   // with FILE_MODE_TRUNCATE: create or replace; alone: a new file only
    FILE_MODE_TRUNCATE = 0x020, // alone: empty an existing file
    FILE_MODE_UNBUFFERED = 0x100,
    FILE_MODE_SEQUENTIAL = 0x200,
    FILE_MODE_WRITETHROUGH = 0x400,
    FILE_MODE_MAP = 0x800, // map the whole file; stays set only while data is mapped
};

constexpr int FILE_DEFAULTHANDLES = 64;
constexpr int FILE_DEFAULTBLOCK = 16384;
constexpr int FILE_MEMORYBLOCK = 16384;
constexpr int FILE_DEVICES = 32;
constexpr int FILE_MAXPATH = 260;

void FILE_inithandles(int count);
void FILE_closehandles();
int FILE_hashandles();
// The index of a fresh entry, or the count when the table is full.
int FILE_allochandle();
// *handle := the new handle, or 0. A failed mapping closes the file and fails.
int FILE_opennative(const char* name, int mode, int blockhint, int* handle);
// A handle over size bytes at data; blocksize 0 means 16,384.
int FILE_openmemory(void* data, int size, int device, int blocksize, int* handle);
int FILE_closenative(int handle);
// Both move whole blocks and return the bytes moved; a read stops at the end
// of the file, a write to memory at the end of the memory.
int FILE_readnative(int handle, void* buffer, int length);
int FILE_writenative(int handle, const void* buffer, int length);
// Position := position clamped to 0 ... size.
int FILE_seek(int handle, int position);
int FILE_tell(int handle);
// Ends the file at length (which may grow it) and moves the position there.
// Refused for mapped and memory handles.
int FILE_truncate(int handle, int length);
// Any output may be null. *freebytes: free space of the handle's drive,
// clamped to 2 GB - 1; 0 when unknown.
int FILE_getinfo(int handle, int* mode, int* blocksize, int* size, int* freebytes);
void* FILE_getview(int handle);
// Clears the busy byte, so that a running read or write stops after its
// current block; returns the previous busy byte. Takes no lock.
int FILE_cancelnative(int handle);
int FILE_handledevice(int handle);
int FILE_lockhandle(int handle);
int FILE_unlockhandle(int handle);
int FILE_delete(const char* name);

// ---- Paths and drives -------------------------------------------------------

// The full path with the stored case of its file part; on failure the name
// is copied unchanged (cut to size) and the result is 0.
int FILE_fullpathn(const char* name, char* buffer, int size);
void FILESYS_fullpath(const char* name, char* buffer); // buffer of FILE_MAXPATH
// "C:\" for a drive path, "\\server\share\" for a network path; buffer of
// FILE_MAXPATH.
void FILE_rootpath(const char* path, char* buffer);
// 0 for a name with '|'; else the upper-case drive letter of its full path
// (of the current directory for null), or 0.
int FILE_driveletter(const char* name);
int FILE_drivenumber(const char* name);
int FILESYS_namedevice(const char* name);
// The root of the name's full path (of the current directory when that
// fails) into buffer (FILE_MAXPATH); the letter of the logical drive with
// that root, or 0.
int FILE_drivefromroot(const char* name, char* buffer);
// Free bytes of a drive root (clamped to 2 GB - 1), 0 on failure.
uint32_t FILE_diskfree(const char* root);
uint32_t FILESYS_getdrives();
void setdirectory(const char* path);
void getdirectory(char* buffer); // buffer of 512

// ---- Operations ------------------------------------------------------------

enum : int {
    FILEOP_OPEN = 0,
    FILEOP_CLOSE = 1,
    FILEOP_READ = 2,
    FILEOP_WRITE = 3,
    FILEOP_SIZE = 4,
    FILEOP_TRUNCATE = 5,
    FILEOP_EXISTS = 6,
    FILEOP_DELETE = 7,
    FILEOP_SYNC = 8,
    FILEOP_OPENARCHIVE = 9,
    FILEOP_CLOSEARCHIVE = 10,
};

enum : int {
    FILEOP_PENDING = 0,
    FILEOP_DONE = 1,
    FILEOP_NOSUCHOP = 253,
    FILEOP_FAILED = 254,
    FILEOP_CANCELLED = 255,
    FILEOP_NOTRUNNING = -3, // FILE_waitop: id 0 or a device without its thread
};

enum : uint8_t {
    FILEOP_OWNNAME = 1,
    FILEOP_CANCEL = 2,
    FILEOP_HASCALLBACK = 4,
    FILEOP_CALLED = 8,
};

// Library open modes (the open operation's mode).
enum : int {
    FILE_OPEN_READONLY = 1, // and search the open archives when not on disk
    FILE_OPEN_CREATE = 2,
    FILE_OPEN_TRUNCATE = 4,
    FILE_OPEN_MAP = 8,
    FILE_OPEN_UNBUFFERED = 0x10,
    FILE_OPEN_SEQUENTIAL = 0x20,
};

// Called on the device thread when an operation ends (or on the caller's
// thread, see FILESYS_callbackop and FILE_cancelop).
using FILECALLBACK = void (*)(uint32_t id, int status, void* userdata);

struct ARCHIVE;

struct FILEOP {
    FILEOP* next;
    uint32_t id; // device | serial << 5; 0 in the pool
    int type;
    uint8_t flags;
    uint8_t status;
    uint8_t priority;
    int error;
    int handle;
    void* userdata;
    FILECALLBACK callback;
    int mode; // open: library mode; read, write: position; size: size; exists: 1/0
    int length;
    void* buffer; // read, write: data; open, exists, delete: name; archives: the ARCHIVE
};

// A mounted archive: the file mapped whole.
struct ARCHIVE {
    ARCHIVE* next;
    int id; // -1, -2, ... in mounting order
    int device;
    int handle;
    void* data;
    int size; // bytes at data
    char name[FILE_MAXPATH];
};

// Handle count and op count, 0 for 64 each. Once; registers FILESYS_shutdown at exit.
int FILESYS_init(int handles, int ignored, int ops);
// Unmounts every archive, stops every device thread and frees everything.
void FILESYS_shutdown();
int FILESYS_isinitialized();

// Queue order: serial | priority << 24, ascending.
uint32_t FILE_opkey(void* op, intptr_t userdata);
FILEOP* FILE_allocateop(int type, int priority, void* userdata, int device);
uint32_t FILE_queueop(FILEOP* op);
void FILE_setopname(FILEOP* op, const char* name);

uint32_t FILE_initiateopen(const char* name, int mode, int priority, void* userdata);
uint32_t FILE_initiateclose(int handle, int priority, void* userdata);
uint32_t FILE_initiateread(int handle, int position, void* buffer, int length, int priority, void* userdata);
uint32_t FILE_initiatewrite(int handle, int position, const void* buffer, int length, int priority,
                            void* userdata);
uint32_t FILE_initiatesize(int handle, int priority, void* userdata);
uint32_t FILE_initiatetruncate(int handle, int length, int priority, void* userdata);
uint32_t FILE_initiateexists(const char* name, int priority, void* userdata);
uint32_t FILE_initiatedelete(const char* name, int priority, void* userdata);
uint32_t FILE_initiatesync(int device, int priority, void* userdata);
uint32_t FILE_initiateopenarchive(const char* name, int ignored, int priority, void* userdata);
uint32_t FILE_initiateclosearchive(int archiveid, int priority, void* userdata);

// Waits until the operation is neither queued nor running; its status, or
// FILEOP_NOTRUNNING.
int FILE_waitop(uint32_t id);
int FILE_opstatus(uint32_t id);
// Operations ended so far on the device of operation id (each counted once
// its callback has returned), and a wait for the next end: a caller that
// follows a chain of operations takes the count, looks at its own state, and
// waits for the count to move, at most ms milliseconds. At once for an id
// whose device is not running.
uint32_t FILE_endcount(uint32_t id);
void FILE_waitend(uint32_t id, uint32_t seen, uint32_t ms);
int FILE_operror(uint32_t id);
void* FILE_opuserdata(uint32_t id);
int FILE_opdevice(uint32_t id);
// Collects a finished operation's result once and returns the operation to the pool.
int FILESYS_completeop(uint32_t id);
void FILESYS_callbackop(uint32_t id, FILECALLBACK callback);
void FILESYS_setoppriority(uint32_t id, int priority);
void FILE_cancelop(uint32_t id);

// Runs fn (priority, argument) holding the device at priority: the device
// thread performs only operations at least as urgent until fn returns.
using FILEATOMICFUNC = intptr_t (*)(int priority, intptr_t argument);
intptr_t FILESYS_atomic(FILEATOMICFUNC fn, int device, int priority, intptr_t argument);

// Blocks of the layers above: by default MEM_alloc and MEM_free.
using FILEALLOCHOOK = void* (*)(const char* name, int size, int flags);
using FILEFREEHOOK = int (*)(void* block);
void FILE_setallochooks(FILEALLOCHOOK allocate, FILEFREEHOOK release);
void* FILE_allocblock(const char* name, int size, int flags);
int FILE_freeblock(void* block);

// What a wait on the main thread runs between its 1 ms sleeps: by default
// (null) the periodic tasks, TIMER_polltasks; a hook set here runs instead.
using FILEPOLLHOOK = void (*)();
void FILE_setpollhook(FILEPOLLHOOK poll);

// Opens by name with primitive mode bits: "archive|entry" in that mounted
// archive only; any other name on disk, then (with search) in the mounted
// archives in mounting order. The handle or 0.
int FILE_openbyname(const char* name, int mode, int search);
