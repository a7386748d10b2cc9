// The control messages of an input frame: what menus, pauses, option changes
// and controller reassignments ask of the running match, applied when the
// game thread takes the frame, before its tick; and the practice commands
// (a match-editing tool of the menus) that change ratings, momentum,
// penalties and rules of a running match.
#pragma once
#include <cstdint>

struct InputFrame;

// Message types the match applies.
enum : uint8_t {
    CTRLMSG_LINE0 = 2,       // 2-6: a side's line menu chose entry type - 2
    CTRLMSG_LINE4 = 6,
    CTRLMSG_PAUSE = 10,      // 32-bit hold level
    CTRLMSG_RESUME = 11,
    CTRLMSG_RESTART = 13,
    CTRLMSG_RULES = 15,      // the set-up's rules word
    CTRLMSG_CONTROLLERS = 18, // the set-up's slot users, machines and flags (28 bytes)
    CTRLMSG_JERSEYS = 19,    // the set-up's last word
    CTRLMSG_PRACTICE = 23,   // a practice command
};

// Walks the frame's message chain (when its flag says one is there): each
// message with a source is applied by its type; the walk follows the "more"
// bit, stops at a length below the header or past the frame's message area.
// Returns the messages applied.
int MATCH_ApplyControlMessages(const InputFrame* frame);
// The runner's name for it.
void MATCH_ApplyFrameMessages(const InputFrame* frame);

// A practice command (16 bytes in the message).
struct PracticeCommand {
    int32_t kind;     // 0..16
    uint32_t mask[2]; // places 0-19 of side 0 and side 1
    int32_t on;       // low byte nonzero: on
};
enum : int {
    PRACTICE_TRAIT0 = 0, // 0-7: trait 3 + kind
    PRACTICE_REMOVE = 8,
    PRACTICE_MOMENTUMLOCK = 9,
    PRACTICE_MOMENTUMCAP = 10,
    PRACTICE_SHOTOVERRIDE = 11,
    PRACTICE_ADDPENALTY = 12,
    PRACTICE_SLOWCLOCK = 13,
    PRACTICE_FIGHT = 14,
    PRACTICE_STOPAFTERGOAL = 15,
    PRACTICE_PLACEBYTE = 16,
};

// The practice record (saved with the match). The per-place bytes of kind 16
// are kept apart from the flags they would otherwise overwrite.
struct PracticeRecord {
    uint8_t penaltyAdded[2];
    int32_t shotOverride[2];
    uint8_t stopAfterGoal; // armed
    uint8_t goalWhileArmed;
    uint8_t placeBytes[20];
};
extern PracticeRecord gPractice;

void PRACTICE_Apply(const PracticeCommand& command);
// Clears the flags, counts, locks and the slow clock (match set-up and the
// flow's reset).
void PRACTICE_Reset();
bool PRACTICE_ConsumeShotOverride(int side, bool take);
int PRACTICE_GetPlaceByte(int place);
bool PRACTICE_IsSlowClock();
bool PRACTICE_IsStopAfterGoal();
void PRACTICE_NoteGoal();
