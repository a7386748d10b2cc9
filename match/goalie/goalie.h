// Goaltending: each goalie keeps himself between the puck and his net,
// shuffles across the crease, turns, hugs a post when the puck is behind the
// net, covers or catches the puck, plays the saves the goal mouth planned
// for him and idles while play is stopped.
//
// The goalie's own frame (the defending frame) is his mirrored frame: his
// goal line lies at y = +4272 in it, whichever end he defends. Positions in
// the record are rink units of that frame unless a name says world.
//
// A goalie's machine has nine states (6 is never entered):
//   0 set, 1 and 2 shuffling one way or the other, 3 covering the puck,
//   4 recovering, 5 turning, 7 and 8 on the near or the far post.
// Animations are bank << 16 | index.
#pragma once
#include <cstdint>

struct Actor;
struct AnimState;
struct MatchPlayer;

enum : int {
    GOALIE_SET = 0,
    GOALIE_SHUFFLE1 = 1,
    GOALIE_SHUFFLE2 = 2,
    GOALIE_COVERING = 3,
    GOALIE_RECOVER = 4,
    GOALIE_TURN = 5,
    GOALIE_POSTNEAR = 7,
    GOALIE_POSTFAR = 8,
};

constexpr int32_t GOALIE_ANIM(int bank, int index) {
    return int32_t(bank) << 16 | index;
}
constexpr int32_t GOALIE_DEFAULT_ANIM = GOALIE_ANIM(0x17, 0x11);

// Where the puck met the goalie's hull in a save test.
struct GoalieContact {
    float point[3];  // world (x, height, y)
    float normal[3];
    float distance;  // along the puck's path of the tick
    float puck[3];   // the puck's place there (x, height at least 0, y)
    int part;        // the hull part (0 head .. 19 other hand)
};

struct GoalieRecord {
    int32_t state;
    // The crease target in the rink frame, the distance to it and the
    // heading toward it.
    int32_t targetX, targetY;
    int32_t targetDistance;
    float targetHeading;
    uint8_t busy;        // an animation of his own owns him
    uint8_t plannedMove; // he moves for a planned save or an anticipation
    uint8_t postSide;
    uint8_t hold;        // the puck hit him and he may still react
    int16_t coveredCount; // ticks the puck has lain against him
    uint8_t outOfNet;    // playing the puck away from the crease
    uint8_t plannedSpot; // the target was set by a save plan
    uint8_t shuffled;    // he shuffled on the post
    uint8_t postStep;    // the post moves played
    uint8_t autoGoalie;  // a human goalie the AI plays
    // The planned save.
    int16_t planEarly, planFrames, planCounter; // counter -1 idle
    int32_t planAnim;
    int32_t planBox[4];
    uint8_t planOneShot;
    uint8_t planStarted;
    // The goalie AI's: the lifted-puck watch and the special-mode word.
    uint8_t watch;
    int32_t specialMode;
    // What the game events ask about his last save.
    int32_t lastSaveKind;
    int32_t reactionMargin; // ticks he had to spare on his last planned save
    uint8_t beaten;         // the goal mouth decided the shot scores
    GoalieContact contact;
};

// The record of a goalie actor (places 18 and 19 of either side); null for
// anyone else.
GoalieRecord* GOALIE_Record(const Actor* actor);
// Every goalie record back to its start (match set-up, a restore).
void GOALIE_ResetAll();
void GOALIE_Reset(Actor* goalie);

// ---- The defending frame ----
// A point of the rink in the goalie's defending frame (and back: the same
// turn).
void GOALIE_ToDefending(const Actor* goalie, float* x, float* y);

// ---- The crease target ----
struct CreaseFacts {
    bool plannedSpot = false;
    bool stopped = false, faceoffRunning = false, attemptMode = false, live = true;
    // Defending frame.
    float puckX = 0, puckY = 0, puckSpeed = 0;
    bool puckAtCentre = false; // exactly at (0, 0)
    bool carrier = false, carrierOther = false;
    float carrierX = 0, carrierY = 0, carrierVx = 0;
    bool passToReceiver = false; // a pass in flight with a receiver, no carrier
    float receiverX = 0, receiverY = 0;
    float goalieX = 0, goalieY = 0;
    bool canPlay = false;
};
// The target in the defending frame; false when it does not change (a save
// plan set it).
bool GOALIE_CreaseTargetFrom(const CreaseFacts& facts, float out[2]);
// The live target of the goalie in the rink frame (also his faceoff spot).
void GOALIE_GetCreaseTarget(Actor* goalie, int32_t out[2]);

// ---- The per-tick update and the states ----
void GOALIE_Update(Actor* goalie);
void GOALIE_Cover(Actor* goalie, int frames);
void GOALIE_SlideLeft(Actor* goalie);
void GOALIE_SlideRight(Actor* goalie);
void GOALIE_ReleasePuck(Actor* goalie);
void GOALIE_PlayIdle(Actor* goalie);
void GOALIE_Recover(Actor* goalie);
void GOALIE_BigShotReaction(Actor* goalie);
void GOALIE_NoteHit(Actor* goalie);
void GOALIE_TouchPuck(Actor* goalie);
// The goal mouth's plan: the save move anim starts when the ticks since the
// plan reach frames (the puck arrives after framesEarly ticks and the move
// needs framesEarly - frames to get there), one tick sooner with the puck
// within 240, at the frame by which it is late; past framesEarly a move that
// no longer plays is dropped. A one-shot plan lets a puck that passes him
// while the move plays go on (GOALIE_TestSave -2).
void GOALIE_PlanSave(Actor* goalie, int framesEarly, int frames, int32_t anim, const int32_t box[4], bool oneShot);
void GOALIE_ClearPlan(Actor* goalie);
int GOALIE_GetState(const Actor* goalie);

// The puck's path this tick against the goalie's body: the save kind of the
// part it met (0..16) with the contact; -1 no contact; -2 when a one-shot
// save plan plays short of its end with the puck within 144 (the puck goes
// on through).
int GOALIE_TestSave(Actor* goalie, GoalieContact* contact);
// The save kind a hull part gives, by the goalie's stick hand.
int GOALIE_SaveKindOfPart(int part, int stickHand);

bool GOALIE_IsUnderAI(const Actor* goalie);
bool GOALIE_IsInCreaseArea(const Actor* goalie);
bool GOALIE_IsSpecialPose(const Actor* goalie);
// The distance to the target signed by its side of his facing, when it lies
// between 90 - w and 90 + w degrees off his facing (w 15 in state 0, else
// 45); else 0.
int32_t GOALIE_LateralOffset(const Actor* goalie);
bool GOALIE_CanPlayPuck(Actor* goalie);
// The reach value of a side, written by the last GOALIE_CanPlayPuck.
float GOALIE_GetReach(int side);
// Should stop / should stand: the shuffles' and the recovery's way back to
// the set stance (play stopped counts one tick in 30: one draw).
bool GOALIE_ShouldStop(Actor* goalie);
bool GOALIE_ShouldStand(Actor* goalie);

// Shot anticipation: from the goalie AI when no animation holds him.
void GOALIE_AnticipateShot(Actor* goalie);
// Each live tick for a goalie under the AI.
void GOALIE_RunPlannedSave(Actor* goalie);
bool GOALIE_PlanPuckIntercept(Actor* goalie);

// A point of the goalie's posed body in the world (x, height, y), as a save
// move's frame event names it: 0 the middle of his stick blade, 1 his glove
// hand, 2 his stick hand (the blocker), 3 his pads (between the knees).
enum { GOALIE_POINT_BLADE, GOALIE_POINT_GLOVE, GOALIE_POINT_BLOCKER, GOALIE_POINT_PADS, GOALIE_POINTS };
bool GOALIE_BodyPoint(Actor* goalie, int point, float out[3]);

// The cover count the play checks read (0 without a goalie of the side).
int GOALIE_CoveredCount(int side);

// What the game events ask of a save.
struct GoalieSaveInfo {
    int reactionMargin; // ticks to spare on the planned save
    int state;          // 1: the goal mouth had him beaten
    int saveKind;       // 0 and 3 ordinary
    bool goalieTest;    // he stood outside his crease
};
GoalieSaveInfo GOALIE_GetSaveInfo(int goalieIndex);
void GOALIE_SetSaveInfo(int goalieIndex, const GoalieSaveInfo& info);
// The goal mouth decided whether the shot scores.
void GOALIE_SetBeaten(Actor* goalie, bool beaten);
bool SHOT_GoalieBeaten(const Actor* goalie); // the shots' goal mouth
// The save decision of the puck's contact step (GOALIE_TestSave by index).
int GOALIE_DecideSave(int goalieIndex, GoalieContact* contact = nullptr);

// What goaltending asks of the shots: the goaltender's confidence 0..100
// and the kind of the shot under way (2 a slap shot; 0 none).
int SHOT_GetGoalieConfidence(const Actor* goalie);
int SHOT_GetActiveKind();
