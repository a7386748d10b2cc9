// Human control of the actor a user plays: the controller word decoded into
// the stick and the buttons, and by context (goal celebration, fight,
// faceoff, goalie, skater with or without the puck) the passes, shots,
// dekes, checks and switches it starts and the skating request that moves
// the player. Buttons act on their press or release; the pass, the slap
// shot and the deke look at how long their button was held.
#pragma once
#include <cstdint>

struct Actor;
struct InputFrame;
struct UserRecord;

// Controller word fields.
enum : uint32_t {
    UWORD_STICK = 0x000000FF,
    UWORD_AIM = 0x0000FF00,
    UWORD_LEVEL = 0x00030000,
    UWORD_LOCK = 0x80000000,
};
constexpr int UWORD_BUTTONSHIFT = 18;

// Buttons (the 12-bit field).
enum : uint32_t {
    UBTN_PASS = 0x1,     // pass; switch player without the puck
    UBTN_SHOOT = 0x2,    // shoot (tap wrist, hold slap); stick check
    UBTN_SPRINT = 0x4,   // sprint; body check
    UBTN_DEKE = 0x8,     // tap protect, hold deke; body check kind 3
    UBTN_GOALIE = 0x10,  // released: take the own goalie
    UBTN_DUMP = 0x20,    // dump; take the first free skater
    UBTN_ACTION = 0x40,  // the pending-action flag
    UBTN_DEKE0 = 0x80,   // protect or deke to side 0
    UBTN_DEKE1 = 0x100,  // protect or deke to side 1
    UBTN_HOLD = 0x200,   // steering hold
    UBTN_DEFLECT = 0x400, // deflection play; shot block
};

// Held ticks that make a long pass, a slap shot, a deke.
constexpr uint32_t USER_PASSHOLD = 5, USER_SLAPHOLD = 14, USER_DEKEHOLD = 5;

// The decoded state, rebuilt for each controlled actor before his control.
struct UserInput {
    uint32_t held = 0, pressed = 0, released = 0;
    int stick = 0; // 0..255 a turn, measured from +y
    int aim = 0;   // the aim byte
    int level = 0; // 0 stick released; 1-3 the speed class
};
extern UserInput gUserInput;

// The word decoded against the previous tick's buttons; flip turns the stick
// half a turn.
UserInput USER_DecodeWord(uint32_t word, uint32_t previousHeld, bool flip);
// The stick's angle in radians.
float USER_StickAngle(const UserInput& in);
// Decodes the user's word of the taken frame into gUserInput and moves his
// held and latched buttons on.
void USER_DecodeButtons(int user);
// The control of one actor (the runner's per-actor step); an actor without
// a user has the decoded state cleared.
void USER_ControlActor(Actor* actor);
// During a goal celebration of his side: the user takes the scorer when no
// other user has him; a row button (pass, sprint, deke) plays row 1, 2 or 3,
// shoot ends the stoppage's wait.
void USER_CelebrationControls(Actor* actor, int user);
// A fighter stands apart from the players the runner steps (he is off the
// ice for the AI): the fight's tick hands his user's buttons to him here.
void USER_ControlFighter(Actor* actor);
// Any active controller holding the shoot button skips a running scene.
void USER_CheckSkipButtons(const InputFrame* frame);

// Helpers of the controls (tests).
int USER_ShotSpot(const Actor* actor);
void USER_Pass(Actor* actor, int longPass);
// The opponent a user's check goes for: the carrier within 90 degrees of the
// angle and 960 units, else the nearest opponent skater there; null none.
Actor* USER_OpponentInPath(const Actor* actor, float angle);
int USER_BodyCheck(Actor* actor, int kind);
void USER_StickCheck(Actor* actor);
void USER_DekeInput(Actor* actor);
void USER_SteerSkater(Actor* actor);
void USER_SteerGoalie(Actor* actor, float angle, int level);
// The deke side of a stick angle relative to the facing (radians): 2 ahead
// (within 30 degrees), 1 to the left half, 0 to the right.
int USER_DekeSide(float stickAngle, float facing, bool pushed);
// The human goalie's target for a pushed stick, held inside his own zone.
void USER_GoalieTarget(const Actor* actor, float angle, int32_t* x, int32_t* y);
