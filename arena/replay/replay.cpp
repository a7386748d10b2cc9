// The replay object: its life through the match and the mode switches.
#include "arena/replay/replay.h"

#include "arena/camera/camman.h"
#include "shell/clock/clock.h"

#include <cstdarg>
#include <cstdio>

// Takes the replay through its life: Create builds the parts, Ready turns recording on and fetches
// the buffers, RecordFrame adds frames while the mode is 1, and Free takes everything down.
// SetMode is the centre: it picks the current player, swaps the game clock between live and replay
// time and tells the channels, with switched keeping those steps to once per playback. The match
// reaches gReplay through the REPLAY_ functions, which do little more than pass the call on.
CReplay gReplay;
int32_t gReplayTime = 0;

namespace {

void (*g_traceSink)(const char*) = nullptr;

// The live reading of the game clock while a replay drives it.
int g_savedClock = 0;

// A full bar of 60 pixels takes 0.7 seconds, about 85.7 pixels a second.
constexpr float BAR_RATE = 60.0f / 0.7f; // pixels a second
constexpr float BAR_HEIGHT = 60.0f;

} // namespace

void REPLAY_Trace(const char* format, ...) {
    if (!g_traceSink) return;
    char line[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    g_traceSink(line);
}

void REPLAY_SetTraceSink(void (*sink)(const char*)) {
    g_traceSink = sink;
}

void REPLAY_SwitchClock(int replay) {
    if (replay) {
        if (gGameClock.mode == 2) return; // already on replay time: keep the live reading
        g_savedClock = gGameClock.tick.Now();
        gGameClock.mode = 2;
    } else {
        if (gGameClock.mode != 2) return;
        gGameClock.mode = 0;
        // All three readings get the same value, so live time carries on from where it stood when
        // the replay took the clock.
        gGameClock.tick.Set(g_savedClock);
        gGameClock.display.Set(g_savedClock);
        gGameClock.lastTick.Set(g_savedClock);
    }
}

// ---- The services the match reaches ----

CReplayChannel* REPLAY_AddChannel(ReplayRecordFn record, ReplayPlaybackFn playback, ReplayNotifyFn notify,
                                  const char* name) {
    return gReplay.recorder ? gReplay.recorder->AddChannel(record, playback, notify, name) : nullptr;
}

CReplayChannel* REPLAY_FindChannel(const char* name) {
    return gReplay.recorder ? gReplay.recorder->FindChannel(name) : nullptr;
}

// A channel's index means something only in its own recorder, hence the owner test.
int REPLAY_PlayEarlier(const CReplayChannel* channel, int frames, ReplayPlaybackFn fn) {
    if (!channel || !gReplay.recorder || channel->owner != gReplay.recorder) return 0;
    return gReplay.recorder->PlayEarlier(channel->index, frames, fn);
}

int REPLAY_GetMode() {
    return gReplay.mode;
}

void REPLAY_SetMode(int mode) {
    gReplay.SetMode(mode);
}

void REPLAY_BackInTime(int32_t time) {
    gReplay.BackInTime(time);
}

void REPLAY_Reset() {
    // Before the recorder is ready there is nothing to start over.
    if (gReplay.store && gReplay.mode != 0) gReplay.Reset();
}

// ---- CReplay ----

CReplay::~CReplay() {
    // At process exit the memory pool has gone before us: its blocks are
    // dropped, not freed.
    Free(true);
    mode = 0;
}

// Parts that already exist are kept, and new arguments do not change them. The store is built
// first because the recorder and the pins are given it.
bool CReplay::Create(int wantedBytes, int holdBytes, float maxPinnedRatio) {
    if (!store) store = new CReplayStore(wantedBytes, holdBytes, maxPinnedRatio);
    if (!recorder) recorder = new CReplayRecorder(store);
    if (!mainPlayer) mainPlayer = new CReplayPlayer(this);
    if (!pins) pins = new CReplayPinManager(this, store);
    currentPlayer = mainPlayer;
    SetMode(0);
    return true;
}

void CReplay::Ready() {
    SetMode(1);
    if (store) store->AllocateBuffers();
}

void CReplay::RecordFrame() {
    if (mode != 1 || !recorder || !store) return;
    // A moved head means a frame was committed. An empty or refused tick leaves it in place, and
    // the pins then have nothing to extend to.
    const int before = store->head;
    recorder->RecordFrame();
    if (pins && store->head != before) pins->ExtendPins(store->newest);
}

void CReplay::Reset() {
    SetMode(1);
    if (pins) pins->ReleaseAll();
    if (store) store->Clear();
    if (recorder) recorder->Restart();
    savedPlayer = nullptr;
}

// The order matters: pins are released while their frames are still in the table, and Restart has
// to read the head after TruncateTo has moved it.
void CReplay::BackInTime(int32_t t) {
    if (pins) pins->ReleaseAfter(t);
    if (store) store->TruncateTo(t);
    if (recorder) recorder->Restart();
}

// The pins go before the store whose frames they mark. With forget the pool's blocks are left
// alone, while the objects made with new are still deleted; the store's destructor calls
// FreeBuffers again but then finds no buffers.
void CReplay::Free(bool forget) {
    if (pins && !forget) pins->ReleaseAll();
    delete pins;
    pins = nullptr;
    if (store) store->FreeBuffers(forget);
    delete store;
    store = nullptr;
    delete recorder;
    recorder = nullptr;
    delete mainPlayer;
    mainPlayer = currentPlayer = savedPlayer = nullptr;
    flags &= ~1u;
}

void CReplay::Destroy() {
    Free(false);
    switched = false;
    SetMode(0);
}

void CReplay::SetMode(int m) {
    if (m < 0 || m > 5) return;
    switch (m) {
    case 0:
    case 2:
    case 3:
        if (currentPlayer != mainPlayer) {
            REPLAY_Trace("Main replay interface restored!\n");
            currentPlayer = mainPlayer;
        }
        break;
    case 1:
        if (mode >= 2 && mode <= 5) {
            // Undoes what mode 4 set aside: a pin playing in mode 5 becomes savedPlayer on the way
            // into 4 and is current again here.
            if (savedPlayer) {
                currentPlayer = savedPlayer;
                savedPlayer = nullptr;
            }
            gLetterbox.SetTarget(0.0f, BAR_RATE);
            if (switched) {
                REPLAY_SwitchClock(0);
                if (recorder) recorder->NotifyChannels(1);
                switched = false;
            }
            if (currentPlayer) currentPlayer->lastShownTime = -1;
        }
        break;
    case 4:
    case 5:
        if (m == 4) {
            if (currentPlayer != mainPlayer) {
                savedPlayer = currentPlayer;
                currentPlayer = mainPlayer;
            }
            CAMMAN_SetTint(0, CAMMAN_GetTintColour());
        }
        // Into playback once: from a paused or playing replay the clock
        // already runs on replay time and the channels know.
        if (!switched) {
            REPLAY_SwitchClock(1);
            if (recorder) recorder->NotifyChannels(m);
            if (currentPlayer) currentPlayer->lastShownTime = -1;
            switched = true;
        }
        if (m == 5) gLetterbox.SetTarget(BAR_HEIGHT, BAR_RATE);
        break;
    }
    // Set last, since case 1 tests the mode being left. A notify callback that asks REPLAY_GetMode
    // therefore still gets the old mode.
    mode = m;
}

void CReplay::PlayRange(int32_t t0, int32_t t1, int speed) {
    if (t0 >= t1 || !mainPlayer) return;
    // Range and player are set before SetMode, so a first switch into playback resets
    // lastShownTime on this player and not on the one before it.
    mainPlayer->SetRange(t0, t1, speed);
    currentPlayer = mainPlayer;
    if (mode != 5) SetMode(5);
}

void CReplay::PlayWith(CReplayPlayer* player) {
    if (!player) return;
    player->fraction = 0;
    currentPlayer = player;
    if (mode != 5) SetMode(5);
    // Restarted after the switch, so the timer counts from here and not from an earlier reading.
    player->timer.Restart();
}

CReplayPin* CReplay::Pin(int32_t t0, int32_t t1, void (*release)(int), int userId, int postFrames) {
    return pins ? pins->Pin(t0, t1, release, userId, postFrames) : nullptr;
}

void CReplay::EnterHighlightMode() {
    if (mode != 5) SetMode(5);
}
