/*
 * Drives each request slot through a chain of queued file operations, each started by the
 * completion of the one before. A Queue method asks for the running state and starts the
 * operation, Issue records its id, OnComplete matches that id, and Advance stores the result and
 * picks the next step. Request begins the chain, Wait blocks until it has ended, and Free gives
 * the slot back. The lock is recursive because Advance and SetState take it again while their
 * callers hold it.
 */
#include "shell/loader/fileloader.h"

#include "platform/thread/thread.h"
#include "shell/clock/clock.h"
#include "sys/file/file.h"
#include "sys/mem/mem.h"
#include "sys/timer/timer.h"

#include <algorithm>
#include <strings.h>

CFileLoader* gStartupLoader = nullptr;

namespace {

using Lock = std::lock_guard<std::recursive_mutex>;

bool in(int s, std::initializer_list<int> states) {
    return std::find(states.begin(), states.end(), s) != states.end();
}

// Back as soon as an operation of op's device ends (a load is a run of
// them); at most a millisecond, so the periodic tasks keep running.
void wait_for_end(uint32_t op, uint32_t seen) {
    // Without an operation there is no device to wait on, so a short sleep keeps the caller's loop
    // from spinning.
    if (op)
        FILE_waitend(op, seen, 1);
    else
        plat::sleep_ms(1);
}

} // namespace

// Both strings are kept as pointers, not copied, so they must outlive the loader. The owner link
// lets the static OnComplete get from a slot back to its loader.
CFileLoader::CFileLoader(const char* base, const char* prefix, int word)
    : m_base(base ? base : ""), m_prefix(prefix ? prefix : ""), m_word(word) {
    for (int i = 0; i < SLOTS; i++) {
        m_slots[i].index = i;
        m_slots[i].owner = this;
    }
}

// Completions carry a pointer into m_slots, so operations must be settled before the array goes
// away.
CFileLoader::~CFileLoader() {
    CancelAll();
}

// LOADED is not among these: a finished load keeps its slot and data until it is freed. Request
// also demands that no operation is in flight.
bool CFileLoader::IsReusable(const LoadRequest* r) {
    int s = r->State();
    return s == FAILED || s == CANCELLED || s == CANCELLING || s == FREE;
}

// True does not mean that the slot is now in the state asked for: stopping a running operation
// leaves it in CANCELLING, and the completion finishes the job later.
bool CFileLoader::SetState(LoadRequest* r, int to) {
    Lock lk(m_lock);
    int from = r->State();
    auto set = [&](int s) { r->state.store(s, std::memory_order_release); };
    auto cancel_running = [&] {
        set(CANCELLING);
        if (uint32_t op = r->op.load()) FILE_cancelop(op);
    };
    auto free_data = [&] { FreeAndNull(r->data); };
    switch (to) {
    case STARTED:
        if (!in(from, {FREE, DEFERRED})) return false;
        break;
    case EXISTS_RUNNING:
        if (!in(from, {FREE, STARTED, EXISTS_RUNNING, EXISTS_KNOWN, FAILED, CANCELLED, DEFERRED})) return false;
        break;
    case EXISTS_KNOWN:
        if (!in(from, {EXISTS_RUNNING, DEFERRED})) return false;
        break;
    case OPEN_RUNNING:
        if (!in(from, {STARTED, EXISTS_KNOWN, FAILED, CANCELLED, DEFERRED})) return false;
        break;
    case OPENED:
    case SIZE_RUNNING:
    case SIZE_KNOWN:
    case LOADED:
        // This leans on the numbering of the enum: each of these states directly follows its one
        // normal predecessor, as SIZE_KNOWN (6) follows SIZE_RUNNING (5). Renumbering the states
        // would break the check.
        if (!in(from, {to - 1, DEFERRED})) return false;
        break;
    case READING:
        if (from == CANCELLED) {
            cancel_running();
            return true;
        }
        if (!in(from, {SIZE_KNOWN, DEFERRED})) return false;
        break;
    case FAILED:
        free_data();
        break;
    case CANCELLED:
        // A read may still be writing into the block here, so the data is kept until the operation
        // has come back. For DEFERRED the id is already 0 and just the state changes.
        if (in(from, {EXISTS_RUNNING, OPEN_RUNNING, SIZE_RUNNING, READING, DEFERRED})) {
            cancel_running();
            return true;
        }
        if (in(from, {FAILED, CANCELLING})) free_data();
        break;
    case CANCELLING:
    case DEFERRED:
        break;
    case FREE:
        if (in(from, {OPEN_RUNNING, SIZE_RUNNING, READING})) {
            cancel_running();
            return true;
        }
        // EXISTS_RUNNING may go straight to FREE because it has neither handle nor block yet;
        // Advance ignores a completion that finds the slot FREE. FAILED is refused, its data
        // having been freed on the way in.
        if (!in(from, {STARTED, EXISTS_RUNNING, EXISTS_KNOWN, OPENED, SIZE_KNOWN, LOADED, CANCELLED, CANCELLING,
                       DEFERRED}))
            return false;
        free_data();
        break;
    default:
        return false;
    }
    set(to);
    return true;
}

// Null means no name or no slot to take. A returned request may already be FAILED, when the first
// operation could not be started.
CFileLoader::LoadRequest* CFileLoader::Request(const char* name, int flag) {
    if (!name) return nullptr;
    Lock lk(m_lock);
    LoadRequest* r = nullptr;
    // A slot whose cancelled operation is still running may still be read
    // into: it is taken once that operation has come back.
    for (LoadRequest& s : m_slots)
        if (IsReusable(&s) && s.op.load(std::memory_order_acquire) == 0) {
            r = &s;
            break;
        }
    if (!r) return nullptr;
    FreeAndNull(r->data);
    r->name = name;
    r->path = std::string(m_base) + name;
    // Overwriting the flags also drops a STOP left from the slot's last use, which would halt the
    // new load after its first step.
    r->flags.store(flag == 1 ? HIGHEND : 0);
    r->exists = r->size = r->position = 0;
    r->handle = 0;
    r->chunk = FIRSTCHUNK;
    r->priority.store(255 - r->index);
    r->triedPrefix = false;
    // A new life: whatever the slot went through before is over (a stale
    // completion of its last operation is recognised by its id).
    r->op.store(0);
    // Stored directly, since the table refuses STARTED from FAILED or CANCELLED, and a reused slot
    // may be in either.
    r->state.store(STARTED, std::memory_order_release);
    SetState(r, EXISTS_RUNNING);
    QueueExists(r);
    return r;
}

// Failed and cancelled requests that were not freed are found too, so check the state of the
// result. With duplicates the lowest slot wins.
CFileLoader::LoadRequest* CFileLoader::Find(const char* name) {
    if (!name) return nullptr;
    Lock lk(m_lock);
    for (LoadRequest& s : m_slots)
        if (s.State() != FREE && strcasecmp(s.name.c_str(), name) == 0) return &s;
    return nullptr;
}

// Closes the handle at once instead of queuing a close, so no further completion is needed to end
// the request.
void CFileLoader::Fail(LoadRequest* r, int state) {
    if (r->handle) {
        FILE_closenative(r->handle);
        r->handle = 0;
    }
    SetState(r, state);
}

bool CFileLoader::Issue(LoadRequest* r, uint32_t id) {
    if (!id) {
        Fail(r, FAILED);
        return false;
    }
    // The id goes in before the callback is bound: if the callback ran at once on this thread,
    // OnComplete would otherwise see a different id and drop the completion.
    r->op.store(id, std::memory_order_release);
    FILESYS_callbackop(id, OnComplete);
    return true;
}

// Unlike the other Queue methods this one sets no state; the caller must have moved to
// EXISTS_RUNNING first.
bool CFileLoader::QueueExists(LoadRequest* r) {
    return Issue(r, FILE_initiateexists(r->path.c_str(), r->priority, r));
}

bool CFileLoader::QueueOpen(LoadRequest* r) {
    SetState(r, OPEN_RUNNING);
    return Issue(r, FILE_initiateopen(r->path.c_str(), FILE_OPEN_READONLY, r->priority, r));
}

bool CFileLoader::QueueSize(LoadRequest* r) {
    SetState(r, SIZE_RUNNING);
    return Issue(r, FILE_initiatesize(r->handle, r->priority, r));
}

bool CFileLoader::QueueRead(LoadRequest* r) {
    // From the second chunk on, the table refuses READING to READING and leaves the state as it
    // is, so the result is ignored.
    SetState(r, READING);
    // A file of 40000 bytes with the first chunk size is read as 16384, 16384 and 7232 bytes.
    int length = std::min(r->chunk, r->size - r->position);
    return Issue(r, FILE_initiateread(r->handle, r->position, static_cast<char*>(r->data) + r->position, length,
                                      r->priority, r));
}

bool CFileLoader::QueueClose(LoadRequest* r) {
    // The data is complete at this point, but the handle stays open until the close comes back;
    // Wait therefore also looks for an operation id of 0.
    SetState(r, LOADED);
    return Issue(r, FILE_initiateclose(r->handle, r->priority, r));
}

void CFileLoader::OnComplete(uint32_t id, int status, void* userdata) {
    auto* r = static_cast<LoadRequest*>(userdata);
    CFileLoader* self = r->owner;
    Lock lk(self->m_lock);
    // Called before the id is compared, so an operation the slot no longer cares about is
    // completed as well.
    int result = FILESYS_completeop(id);
    // The completion of an operation the slot has moved past (the slot was
    // freed or taken anew since): nothing of it is ours any more.
    if (r->op.load() != id) return;
    r->op.store(0, std::memory_order_release);
    if (r->flags.load() & DEFER) {
        r->pendingStatus = status;
        r->pendingResult = result;
        // The state must be saved before DEFERRED replaces it, as Advance later needs to know
        // which step had ended.
        r->resumeState = r->State();
        self->SetState(r, DEFERRED);
        return;
    }
    self->Advance(r, status, result);
}

// Expects the ended operation's id to be cleared already, because the next Queue call stores a new
// one.
void CFileLoader::Advance(LoadRequest* r, int status, int result) {
    Lock lk(m_lock);
    int state = r->State();
    if (state == CANCELLING || state == FREE) {
        // Its operation was cancelled on the way to a stop.
        if (state == CANCELLING) Fail(r, CANCELLED);
        return;
    }
    if (status == FILEOP_CANCELLED) {
        // From a running state the table turns this into CANCELLING. With the id at 0 nothing is
        // left to cancel, and the slot can be taken again.
        Fail(r, CANCELLED);
        return;
    }
    if (status != FILEOP_DONE) {
        Fail(r, FAILED);
        return;
    }
    const bool stop = r->flags.load() & STOP;
    switch (state) {
    case EXISTS_RUNNING:
        r->exists = result;
        SetState(r, EXISTS_KNOWN);
        if (stop) return;
        // The fallback is tried once, and not with an empty prefix; a second miss fails the
        // request.
        if (r->exists) {
            QueueOpen(r);
        } else if (!r->triedPrefix && *m_prefix) {
            r->triedPrefix = true;
            r->path = std::string(m_prefix) + r->name;
            SetState(r, EXISTS_RUNNING);
            QueueExists(r);
        } else {
            Fail(r, FAILED);
        }
        return;
    case OPEN_RUNNING:
        r->handle = result;
        if (!r->handle) {
            Fail(r, FAILED);
            return;
        }
        SetState(r, OPENED);
        if (!stop) QueueSize(r);
        return;
    case SIZE_RUNNING:
        r->size = result;
        SetState(r, SIZE_KNOWN);
        // An empty file counts as a failure, so a loaded request has at least one byte.
        if (r->size <= 0) {
            Fail(r, FAILED);
            return;
        }
        // The block is allocated even when STOP is set; Free releases it then.
        r->data = MEM_alloc(r->path.c_str(), r->size, (r->flags.load() & HIGHEND) ? MEM_HIGHEND : 1);
        if (!r->data) {
            Fail(r, FAILED);
            return;
        }
        if (!stop) QueueRead(r);
        return;
    case READING:
        // A read that brings nothing (the file shrank) would ask again forever.
        if (result <= 0) {
            Fail(r, FAILED);
            return;
        }
        // A short read is fine, as the next one starts at the position reached.
        r->position += result;
        if (stop) return;
        if (r->position >= r->size)
            QueueClose(r);
        else
            QueueRead(r);
        return;
    case LOADED:
        r->handle = 0; // the close has run
        return;
    default:
        return;
    }
}

// Returns on failure and cancellation too, so the caller must check the state before using the
// data.
void CFileLoader::Wait(LoadRequest* r) {
    if (!r) return;
    bool first = true;
    for (;;) {
        uint32_t op = 0, seen = 0;
        {
            Lock lk(m_lock);
            int s = r->State();
            if (s == DEFERRED) {
                // Advance switches on the state, so the one the operation ended in is put back
                // first. It may queue another step, hence the new round.
                r->state.store(r->resumeState, std::memory_order_release);
                Advance(r, r->pendingStatus, r->pendingResult);
                continue;
            }
            bool resting = r->op.load() == 0;
            if (s == FAILED || s == CANCELLED || s == CANCELLING || s == FREE || (s == LOADED && resting)) return;
            if (first) {
                first = false;
                // The stored priority serves the operations still to come, and the call below
                // raises the one in flight. The larger chunk takes effect from the next read.
                r->priority.store(0);
                r->chunk = WAITCHUNK;
                if (uint32_t op = r->op.load()) FILESYS_setoppriority(op, 0);
            }
            // Taken under the lock, which the completion needs: an end after
            // this moves the count.
            op = r->op.load();
            seen = FILE_endcount(op);
        }
        // Runs outside the lock, so completions can get in meanwhile.
        TIMER_polltasks(0);
        wait_for_end(op, seen);
    }
}


// Cancels nothing itself, so a read still running could write into the freed block. Clearing the
// id makes OnComplete drop a late completion.
void CFileLoader::Free(LoadRequest* r) {
    Lock lk(m_lock);
    if (r->handle) {
        FILE_closenative(r->handle);
        r->handle = 0;
    }
    FreeAndNull(r->data);
    r->op.store(0);
    r->flags.store(0);
    r->state.store(FREE, std::memory_order_release);
}

// Finished loads are freed as well, so their data pointers are dead afterwards.
void CFileLoader::CancelAll() {
    for (LoadRequest& r : m_slots) {
        if (r.State() == FREE) continue;
        r.flags.fetch_or(STOP);
        // Its operation in flight is cancelled (a read stops after the block
        // in hand; a close always runs) and waited for while it can still
        // come back: once the file system has stopped, or has dropped the
        // operation, no completion will ever come. A deferred completion is
        // taken here; with the stop flag it queues nothing further.
        bool cancelled = false;
        for (;;) {
            uint32_t seen = 0, waited = 0;
            {
                Lock lk(m_lock);
                if (r.State() == DEFERRED) {
                    r.state.store(r.resumeState, std::memory_order_release);
                    Advance(&r, r.pendingStatus, r.pendingResult);
                }
                uint32_t op = r.op.load();
                if (op == 0) break;
                if (!FILESYS_isinitialized() || FILE_opstatus(op) == FILEOP_NOSUCHOP) {
                    r.op.store(0, std::memory_order_release);
                    break;
                }
                if (!cancelled) {
                    cancelled = true;
                    FILE_cancelop(op);
                    // The cancel is sent once; the new round reads the id again, since the
                    // operation may have ended already.
                    continue;
                }
                waited = op;
                seen = FILE_endcount(op);
            }
            TIMER_polltasks(0);
            wait_for_end(waited, seen);
        }
        Free(&r);
    }
}
