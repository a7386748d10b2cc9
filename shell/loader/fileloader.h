// Whole files loaded in the background through the file system's queued
// operations while the game goes on: ten request slots, each walking a small
// state machine (existence, open, size, reads in chunks, close) from the
// completions of its operations on the file-device threads. A file missing
// under the base path is looked for under the fallback prefix.
#pragma once
#include <atomic>
#include <mutex>
#include <cstdint>
#include <string>

class CFileLoader {
  public:
    // Request states.
    enum : int {
        FREE = -10,
        STARTED = 0,
        EXISTS_RUNNING = 1,
        EXISTS_KNOWN = 2,
        OPEN_RUNNING = 3,
        OPENED = 4,
        SIZE_RUNNING = 5,
        SIZE_KNOWN = 6,
        READING = 7,
        LOADED = 8, // the close is running or done
        FAILED = 9,
        CANCELLED = 10,
        CANCELLING = 11, // its operation was cancelled; the slot can be taken
        DEFERRED = 12,   // a completion waits for the polling thread
    };
    // Request flags.
    enum : int {
        HIGHEND = 1,  // the data block comes from the pool's high end
        DEFER = 2,    // completions are handled by Wait on the polling thread
        STOP = 4,     // queue no further operation
    };
    static constexpr int SLOTS = 10;
    static constexpr int FIRSTCHUNK = 16384;
    static constexpr int WAITCHUNK = 131072;

    struct LoadRequest {
        std::string path;   // the full path being loaded
        std::string name;   // the file name asked for
        void* data = nullptr;
        int exists = 0;
        int size = 0;
        int position = 0; // bytes read so far
        int chunk = FIRSTCHUNK;
        std::atomic<int> priority{255};
        int index = 0;
        int handle = 0;
        std::atomic<uint32_t> op{0}; // the operation in flight, 0 for none
        std::atomic<int> flags{0};
        std::atomic<int> state{FREE};
        bool triedPrefix = false;
        // The completion DEFER keeps for the polling thread.
        int pendingStatus = 0, pendingResult = 0, resumeState = 0;
        CFileLoader* owner = nullptr;

        int State() const { return state.load(std::memory_order_acquire); }
        // The data block and its length, once loaded.
        void* Data() const { return data; }
        int Size() const { return size; }
    };

    // base and prefix are read at each request (the settings' game directory
    // and "Installed From"); the word is kept for the caller.
    CFileLoader(const char* base, const char* prefix, int word = 0);
    ~CFileLoader();
    CFileLoader(const CFileLoader&) = delete;
    CFileLoader& operator=(const CFileLoader&) = delete;

    // Starts loading name into the first free slot; none when all are busy.
    // flag 1 takes the data block from the pool's high end.
    LoadRequest* Request(const char* name, int flag = 0);
    // The active request for name, compared without regard to case.
    LoadRequest* Find(const char* name);
    // Runs the periodic tasks until the request has ended; while it runs it
    // becomes the most urgent and reads in 128 KB chunks.
    void Wait(LoadRequest* request);
    // Stops and frees every active request: cancels its operation in flight
    // and waits for it only while the file system can still complete it.
    void CancelAll();
    static bool IsReusable(const LoadRequest* request);
    // The state change table; false when the change is refused.
    bool SetState(LoadRequest* request, int state);
    // Frees the request's slot and its data (after it has come to rest).
    void Free(LoadRequest* request);
    LoadRequest* Slot(int index) { return index >= 0 && index < SLOTS ? &m_slots[index] : nullptr; }
    int Word() const { return m_word; }

  private:
    static void OnComplete(uint32_t id, int status, void* userdata);
    void Advance(LoadRequest* r, int status, int result);
    bool QueueExists(LoadRequest* r);
    bool QueueOpen(LoadRequest* r);
    bool QueueSize(LoadRequest* r);
    bool QueueRead(LoadRequest* r);
    bool QueueClose(LoadRequest* r);
    bool Issue(LoadRequest* r, uint32_t id);
    void Fail(LoadRequest* r, int state);

    const char* m_base;
    const char* m_prefix;
    int m_word;
    LoadRequest m_slots[SLOTS];
    // Completions on the device threads and the game thread's calls change
    // a request one at a time.
    std::recursive_mutex m_lock;
};

// The loader of the match archives, bound by the start-up to the game
// directory and "Installed From".
extern CFileLoader* gStartupLoader;
