// Fights: a hard check between two opposing skaters may start one. Play
// stops (code 16), the flow's fight phases run, the two fighters are placed
// facing each other where they met and trade punches until one is knocked
// down or 180 ticks pass without a punch; both get their penalties.
//
// Phases: 0 none, 1 started, 2 play stopped, 3 placing, 4 fighting, 5 over,
// 6 penalties given, 7 clean-up. Fighter states: 0 none, 1 ready, 2
// punching, 3 hit and falling, 4 down, 5 winner's pose.
#pragma once
#include <cstdint>

struct Actor;
struct MatchPlayer;

struct FighterRecord {
    int16_t actor;     // -1 none
    float x, y, heading;
    uint8_t state, health, power, recovery;
    uint8_t instigator, punches, punchType, strength;
    uint8_t aiDelay, lastReceived;
    int32_t lastPunchTime, interval;
    int16_t animTicks;  // ticks into the current punch or knock-down
    // The current move plays as an animation whose frames drive it (else,
    // without the banks, it is timed in ticks); the fall's thud was heard.
    uint8_t animated, thud;
};

struct FightRecord {
    FighterRecord fighter[2]; // 0: side 0's player, 1: side 1's
    uint8_t phase, result;    // result: 1 time ran out, 2 fighter B down, 3 fighter A down
    int32_t centreX, centreY, gatherY;
    float heading;
    uint32_t lastAction;      // the match tick of the last punch
    uint8_t count;            // fights so far
};
extern FightRecord gFight;

// The punch types 1-4: strength factor, hit frame, knock-down sound frame,
// the punch's animation and the knock-down it deals.
struct PunchType {
    int factor, hitFrame, knockDownSoundFrame;
    int32_t anim, downAnim;
};
// The fight's animations besides the punches and knock-downs.
constexpr int32_t FIGHT_STANCE_ANIM = 0x90005, FIGHT_WINNER_ANIM = 0x90006;
constexpr int32_t FIGHT_REACT_ANIM = 0x70000, FIGHT_HEAVY_REACT_ANIM = 0x70001;
// Frame events (channel 1) the fight waits for: a punch lands at its hit
// event, a fall is heard at its thud; an animation without one is timed by
// its type's frame.
constexpr int FIGHT_EVENT_CHANNEL = 1, FIGHT_HIT_EVENT = 71, FIGHT_THUD_EVENT = 72;
const PunchType& FIGHT_Punch(int type);

void FIGHT_Init();
void FIGHT_Reset();
bool FIGHT_IsActive();
bool FIGHT_IsFighting();
int FIGHT_GetPhase();
int FIGHT_GetResult();
// The two fighters' player indices.
bool FIGHT_GetFighters(int* a, int* b);
int FIGHT_GetFighterActor(int side);
int FIGHT_GetFighterHealth(int side);
int FIGHT_GetFighterPower(int side);
FighterRecord* FIGHT_GetFighterForSide(const Actor* actor);
int FIGHT_GetInstigatorA();
// The side's intensity passes the threshold of a fired-up team.
bool FIGHT_IsTeamFiredUp(int side);
// The start conditions without the fighters' own ratings.
bool FIGHT_CanStart(const Actor* checker, const Actor* checked);
// 1 when a fight starts.
int FIGHT_TryStart(Actor* checker, Actor* checked);
// A body check's hit: only a hard one (power FIGHT_HIT_POWER and more) may
// start a fight. True when it did.
constexpr int FIGHT_HIT_POWER = 20;
bool FIGHT_CheckHit(Actor* checker, Actor* target, int power);
// Starts a fight between two skaters of the two sides whatever the rules and
// the tempers say (the practice command); 0 when one is missing or a fight
// runs.
int FIGHT_Begin(Actor* a, Actor* b);
// The threshold a side's intensity must reach for a fighter of base
// rating 13 (0: never).
int FIGHT_Threshold(int rating13);
int FIGHT_BeginPlacing();
void FIGHT_SetPhase(int phase);
void FIGHT_Update();
// The fighters stand frozen off the ice, yet their moves play as
// animations: the players' runner advances them too on the ticks they fight
// (their frames land the punches and fell the fighters), and calls
// FIGHT_AfterAdvance once it has advanced everyone, which starts the moves
// those frames asked for and lets the fighters act on what they did.
bool FIGHT_AnimatesActor(const Actor* actor);
void FIGHT_AfterAdvance();

int FIGHT_TakeStance(Actor* actor);
int FIGHT_StartPunch(Actor* actor, int type);
void FIGHT_AIPunchStep(Actor* actor);

// Where a skater watching the fight stands: on the gathering line, spread
// along it by his slot and side so that nobody stands on another, and the
// row kept inside the side boards.
void FIGHT_WatchSpot(int slot, int side, int32_t* x, int32_t* y);

// Tests set a phase and two fighters without a fight running.
void FIGHT_ForceState(int phase, int a, int b);
