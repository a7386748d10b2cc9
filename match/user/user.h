// Human users: up to twelve, six a side (user u plays for side u / 6). Each
// user controls at most one actor and an actor at most one user. Every tick
// the active controllers of the input frame say which users play, and the
// picks decide whom each controls: a locked position, the actor he already
// has, the fighter, the faceoff man, the attempt's shooter or goalie, or the
// free skater nearest the puck. The actors' user bytes follow the records.
#pragma once
#include <cstdint>

struct Actor;
struct CVector3;
struct InputFrame;
struct MatchTeam;

constexpr int USER_COUNT = 12;

// Carrier-control flags of a user.
enum : uint8_t {
    USERF_PASS = 0x01,   // pass button down, the pass waits for its release
    USERF_CHARGE = 0x08, // slap charging
    USERF_WINDUP = 0x10, // windup held
    USERF_DEKE = 0x20,   // deke mode
    USERF_DEKEKEY = 0x40, // protect/deke button down, tap or hold not decided yet
};

struct UserRecord {
    int8_t side;      // 0 or 1 while the controller is active, -1 otherwise
    uint8_t index;    // the user's own number; an actor's user byte holds it
    int8_t actor;     // the controlled actor, -1 none
    int8_t lockSlot;  // the on-ice slot the user is locked to, -1 free
    uint32_t heldButtons;    // the button field of the previous tick
    uint32_t latchedButtons; // pressed since last consumed, still held
    // Match ticks (the simulation's clock) of the timed presses.
    uint32_t chargeStart, passPressTime, dekePressTime, lastSwitchTime;
    uint8_t flags;
    uint8_t lastStick, lastLevel; // the stick of the previous tick (the log)
};
extern UserRecord gUsers[USER_COUNT];

// What the match keeps for the users: whether they may control actors, and
// the user who plays a fight or a penalty shot for each side (-1 any).
struct UserMatchState {
    uint8_t controlEnabled;
    int8_t designatedUser[2];
};
extern UserMatchState gUserMatch;

// A user who leaves stick and buttons alone for this many ticks of live play
// lets the computer play his skater until he touches the controller again:
// an idle user would otherwise stand still, a skater short, and hold a puck
// he picks up for ever.
constexpr int USER_IDLE_LIMIT = 300;

// Position lock: the user's place within his side to the on-ice slot.
constexpr int8_t USER_LOCKSLOT[6] = {4, 3, 5, 1, 2, 0};
// The faceoff's pick order of positions.
constexpr int8_t USER_FACEOFFORDER[6] = {4, 5, 3, 2, 1, 0};

void USER_Init();
void USER_Reset(int user);
void USER_Release(int user);
void USER_ReleaseActor(Actor* actor);
void USER_ReleaseAll();
void USER_ResetOrder();
void USER_EnableControl(int on);
void USER_SetDesignated(int user, int side);

// 1 taken, 0 refused (another user's actor; a non-fighter during a fight).
int USER_Take(int user, Actor* actor);
void USER_SwitchTo(int user, Actor* actor);
// Nonzero when the user keeps or gets an actor.
int USER_Refresh(int user);
void USER_RequestSwitch(int user);
void USER_TakeFirstFree(int user);
void USER_TakeGoalie(int user);
void USER_SwitchToReceiver(int user);
// A player took the puck; a goalie released a shot or a pass.
void USER_OnPossession(Actor* actor);
void USER_OnGoalieRelease(Actor* actor);
// The active skater of the team with no user nearest the puck (the goalie
// never), null none.
Actor* USER_NearestFreeSkater(const MatchTeam* team);
// The user's actor, null none.
Actor* USER_Actor(int user);
// Live ticks since the user last touched his controller; whether he is idle.
int USER_IdleTicks(int user);
bool USER_IsIdle(int user);

// Per-tick steps, in this order within the game tick: the skip buttons and
// the controllers, the picks, ... the play tick, the indicators.
void USER_ReadControllers(const InputFrame* frame);
void USER_Update();
void USER_UpdateIndicators();

// The mean position of the actors with a user (height 0); the puck's when
// there is none.
void USER_MeanPosition(CVector3* out);

// The indicator list of a tick, as the replay channel "Userass" keeps it.
struct UserIndicator {
    int8_t user;
    uint8_t actor;
    uint8_t secondRing;
    uint8_t opacity; // 0..127
};
int USER_IndicatorCount();
const UserIndicator* USER_Indicators();

// The match runner's steps (the game tick's order): the skip buttons and the
// controllers of the taken frame; the picks; the indicators; the records'
// reset at the match's state reset.
void USER_UpdateControl();
void USER_AssignSkaters();
void USER_UpdateSkaterControl();
void USER_EndTick();
void USER_ResetRecords();

// The match log's line for a user's act (a switch, a pass, a shot); the
// user's last act is kept for the tests ("" none).
void USER_Log(int user, const char* what, int actor);
const char* USER_LastAct(int user);
