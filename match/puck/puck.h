// The puck's tick: its timers and events, who gains it on contact, carrying
// it on its holder's stick, and the loose puck against the nets, the corners,
// the boards and the glass. The decisions themselves are the plain functions
// of puckphys.h and puckplay.h; this part gathers their facts from the actors
// and the match and acts on their answers (game events, stoppage calls, the
// goal, the nets' dents).
#pragma once
#include "match/rink/geom.h"

struct Actor;
struct MatchPlayer;

// Once a tick (the simulation tick, after the players moved): the lockout,
// the flight of a loose puck, the events, player contact, carrying, the
// collisions.
void PUCK_Update(Actor* puck);
// The puck physics state of a new match: PuckState, the counters, the
// flight to a stick.
void PUCK_Reset();

// Parts of the tick, for the tick and its tests.
void PUCK_TrackEvents(Actor* puck);
void PUCK_CheckPlayerContact(Actor* puck);
void PUCK_FollowHolder(Actor* puck);
void PUCK_CheckCollisions(Actor* puck);
void PUCK_CheckZoneEntry(Actor* puck, Actor* carrier);

// The player takes the puck (flying: it flies on to his stick).
void PUCK_TakePossession(MatchPlayer* player, bool flying);
// The joint a held puck rides on (choreography joint ids): a skater's blade,
// the stick's heel while he pokes; a goalie's blade, or his glove after a
// catch.
int PUCK_CarryJoint(const Actor* holder);
// Touch bookkeeping and the assist chain of the toucher's side.
void PUCK_RecordTouch(Actor* puck, MatchPlayer* player, bool onPossession);
// With a holder the puck flies to his stick; with none it takes over its
// holder's horizontal motion and settles flat.
void PUCK_AttachToStick(Actor* puck, Actor* holder, bool flyingTo);
// The puck is on its way to its holder's stick (not carried yet).
bool PUCK_IsFlyingToStick();
// Puck to centre ice, shown, loose, still.
void PUCK_Drop();
// Stoppage of kind 8 charged to the last toucher, event 50, the puck hidden,
// still and locked for 1,000 ticks.
void PUCK_OutOfPlay(Actor* puck);
// The save reaction of a goalie: the take or the rebound, events 178, 29, 31.
void PUCK_ApplySave(Actor* goalie, Actor* puck, int kind);

// Speed toward a point (the puck's heading from its position to it).
void PUCK_ReleaseToward(Actor* puck, float x, float y, float speed);
// The same, lifted to pass the point at its height (a shot's target).
void PUCK_ReleaseTowardPoint(Actor* puck, float x, float h, float y, float speed);
void PUCK_SetDirection(Actor* puck, float heading, float speed, float verticalSpeed);
void PUCK_SetVisible(bool on);
bool PUCK_IsVisible();
bool PUCK_GetBreakawayFlag();
void PUCK_SetKnockedLooseBy(int player);
void PUCK_SetLostBy(int player);
void PUCK_SetPossessionKind(int kind);
int PUCK_GetPossessionKind();
void PUCK_ResetScoringSide();

// Event 5 (shot on goal) for the side attacking the net at the puck's end:
// player its last toucher, other the goaltender of his opponents on the ice
// (PUCK_RaiseShotOnGoalFor: the given one), a = kind, b = detail. Nothing
// while play is stopped, for kind 0 while no shot is active, or without a
// last toucher.
void PUCK_RaiseShotOnGoal(int kind, int detail);
void PUCK_RaiseShotOnGoalFor(int kind, int detail, MatchPlayer* goalie);

// The possession counter (up a held tick, down a loose one, 0 while play is
// stopped) and the ticks the current holder has carried the puck.
int PUCK_GetPossessionCounter();
int PUCK_GetCarriedTicks();
