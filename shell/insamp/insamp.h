// Input frames: 128-byte records sampled every 4 timer ticks on the low timer
// thread into an 8-slot ring and taken in order by the game thread, one
// simulation tick per frame. Late frames are taken at most one per 3 ticks;
// a game more than a second behind restarts its schedule.
#pragma once
#include "shell/insamp/ctrlq.h"

#include <cstddef>
#include <cstdint>

struct InputFrame {
    uint8_t length; // of the controller record: 56
    uint8_t flags;  // bits 0-1 source (0); bit 7 a message chain at 56
    uint8_t type;   // 0
    uint8_t zero;
    uint32_t active;   // bit (slot + 6 x side) for every slot a controller drives
    uint32_t words[12]; // input word of slot + 6 x side
    uint8_t message[CTRLQ_MAXCHAIN];
};
static_assert(sizeof(InputFrame) == 128);
static_assert(offsetof(InputFrame, active) == 4 && offsetof(InputFrame, words) == 8);
static_assert(offsetof(InputFrame, message) == 56);

constexpr uint8_t INFRAME_MESSAGE = 0x80;
constexpr int INSAMP_SLOTS = 8;
constexpr int INSAMP_PERIOD = 4;

// Input word bits.
enum : uint32_t {
    INWORD_CAMDIR = 0x000000FF,
    INWORD_SCREENDIR = 0x0000FF00,
    INWORD_SPEED = 0x00030000,
    INWORD_BUTTONS = 0x3FFC0000,
    INWORD_PRESENT = 0x40000000,
    INWORD_FLAG = 0x80000000,
};

// The frame builder: fills the slot; pop 1 takes the message chain from the
// queue, 0 only looks at it.
using INSAMPBUILDER = void (*)(InputFrame* frame, int pop);
using INSAMPPAUSEHOOK = int (*)(int level);
using INSAMPRESUMEHOOK = int (*)();

// What the frame loop calls to run its input.
struct INSAMPENTRIES {
    int (*start)();
    void (*stop)();
    int (*take)(InputFrame* out);
    int (*frametime)();
};
extern INSAMPENTRIES gInputEntries;

void INSAMP_InstallHooks();
void INSAMP_SetFrameBuilder(INSAMPBUILDER builder);
void INSAMP_SetPauseHook(INSAMPPAUSEHOOK hook);
void INSAMP_SetResumeHook(INSAMPRESUMEHOOK hook);
// The restart after a period's break (control message 13).
void INSAMP_SetRestartHook(INSAMPRESUMEHOOK hook);

int INSAMP_Start();
void INSAMP_Stop();
// Unregisters the sampler and restarts the take schedule.
void INSAMP_Reset();
bool INSAMP_IsStopped();
// 1 when a frame was copied to out, 0 when none is due.
int INSAMP_TakeFrame(InputFrame* out);
// Milliseconds of the game clock at the frame last taken.
int INSAMP_TakenFrameTime();
// The low timer's callback (one shot of the tick timer).
void INSAMP_Sample();
// Shots the sampler has seen (tests wait for it).
uint32_t INSAMP_SampleCount();
// Frames waiting in the ring.
int INSAMP_Waiting();

int CTRL_CallPauseHook(int level);
int CTRL_CallResumeHook();
int CTRL_CallRestartHook();

// The shell's leave-at-end flag: the front end asked to leave the match, so
// the flow posts no intermission or end-of-game pause and the match ends by
// itself at its end (or after the period in a demonstration).
bool SHELL_LeaveAtEnd();
void SHELL_SetLeaveAtEnd(bool on);

// Moves queued message chains into the frame's message area while they fit
// (pop 1; with 0 only the first is copied and left queued); a chain that
// does not fit waits for the next frame. Sets the frame's message flag.
// Returns the chains moved.
int INSAMP_MoveMessages(CtrlMsgQueue* queue, InputFrame* frame, int pop);
// The tick at which the next frame may be taken, and frames taken since the
// last reset (tests).
uint32_t INSAMP_DueTick();
int INSAMP_TakenCount();
