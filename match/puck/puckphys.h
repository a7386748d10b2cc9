// The puck's own rules, as plain functions over its motion and a few records:
// bounces off the boards, the corner arcs, the glass and the nets (with the
// goal test), the body bounce, the assist chain, the possession counter and
// the contact decisions. The per-tick update ties them to the actors, the
// game events and the whistle; these parts answer what happened.
//
// Motion is in (x, h, y): x across the rink, h the height, y along it; the
// velocity's h is the vertical speed. Headings are radians from +y, a heading
// a having the direction (sin a, cos a).
#pragma once
#include "match/net/netmesh.h"
#include "match/rink/geom.h"

#include <cstdint>

struct MatchTeam;

struct PuckMotion {
    RinkVec pos, prev, vel;
    float speed = 0, heading = 0;
};

// Speed and heading from the horizontal velocity (heading in [0, 2 pi)).
void PUCK_RecomputeSpeedAndHeading(PuckMotion* m);
// The horizontal velocity from speed and heading.
void PUCK_RecomputeVelocity(PuckMotion* m);

// The puck's state beside its motion, for one match.
struct PuckState {
    bool shown = true;
    int lostBy = -1, knockedLooseBy = -1; // player indices
    bool onNetTop = false;
    bool inNet = false;    // its path passed the mouth of the net it is near
    int scoringSide = -1;  // after a goal: 1 when the puck lay at y <= 0, else 0
    bool breakaway = false;
    int possessionKind = 0;
    bool lineCrossingReported = false;
};
extern PuckState gPuckState;
void PUCK_ResetState();

// Splits the horizontal velocity along a wall at wallAngle (0 the end at +y,
// pi/2 the side at +x, pi the end at -y, 3 pi/2 the bench side): the part
// into the wall is reversed and scaled by normalFactor, the part along it
// scaled by tangentialFactor.
void PUCK_ReflectOffWall(PuckMotion* m, float wallAngle, float normalFactor, float tangentialFactor);
// The wall angle of a board wall (WALL_POSY .. WALL_NEGX).
float PUCK_WallAngle(int wall);

// A body contact that did not take the puck: the puck goes to the contact
// point (height at least 0), its velocity is mirrored about the unit contact
// normal, the heading follows, the speed halves.
void PUCK_BodyBounce(PuckMotion* m, const RinkVec& contact, const RinkVec& normal);

// The possession counter for one tick: 0 while play is stopped; up by 1 a
// held tick, down by 1 a loose one. True on the loose tick it reaches -256
// (game event 36: a long loose puck).
bool PUCK_CountPossession(int32_t* counter, bool stopped, bool held);

// The assist chain of a side: lastTouch, assistCandidate1, assistCandidate2,
// newest first, all distinct. A touch by a player not already newest shifts
// the chain; the referee (player 40) never enters it.
void PUCK_ChainTouch(MatchTeam* team, int player);
void PUCK_ChainClear(MatchTeam* team);
void PUCK_ChainKeepNewest(MatchTeam* team);

// Contact situations: 1 plain, 2 the pass's receiver, 3 the passer or his
// teammates, 4 an opponent of the passer, 5 blocking or defending a shot,
// 6 the shooter's teammate beyond the blue line.
struct ContactFacts {
    bool blocking = false;          // action flag bit 6
    bool passActive = false;
    bool passReceiver = false;
    bool passersSide = false;
    bool shotActive = false;
    bool ofPossessingSide = false;  // the side in possession
    bool hasAiRecord = true;
    int attackY = 0;                // AI position y in the attack frame
};
int PUCK_GetContactSituation(const ContactFacts& f);
// The 8-way sector (0 ahead, counting clockwise) of a bearing seen from a
// facing.
int PUCK_SectorAround(float facing, float bearing);
// Contact kinds: 0 none, 1 body, 2 stick, 4 a raised stick's deflection
// (receptions and one-timers are decided by their own plans).
int PUCK_GetContactKind(int situation, float distance, int sector, float puckHeight, bool stickRaised,
                        bool designatedDeflector);
// The chance in 1000 that the contact takes the puck.
int PUCK_TakeChance(int situation, int kind, bool oneTimerPending, int interceptionChance);
// The interception chance (situation 4) before the side's puck factor:
// 120 + 10 x ticks since the pass - 6 x the passer's rating 6 + 10 x the
// interceptor's rating 8, divided by 8 when the passer's side holds its
// state; 500 without the option; 0 for the body. Then the factor (a
// percentage) of the interceptor's side.
int PUCK_InterceptionChance(int kind, bool optionFlag, int ticksSincePass, int passerRating6,
                            int interceptorRating8, bool passerSideHolds, float puckFactor);

// What a collision test did.
struct PuckCollision {
    bool handled = false;   // the net took the puck: no board test this tick
    int netHit = NET_HIT_NONE;
    bool goal = false;      // a loose puck crossed 12 past the goal line through the mouth
    int goalEnd = -1;       // 1 for the net at +y, 0 at -y
    bool dead = false;      // the puck died on the frame or lies on a net: a stoppage of kind 8
    bool dent = false;      // a netting hit: the net is dented at dentAt with dentVelocity
    RinkVec dentAt, dentVelocity;
    int bounceWall = -1;    // a board (1-4) or corner (0) bounce: game event 186
    bool outOfPlay = false; // over the glass or the low boards
    bool glass = false;     // the bounce was off the glass above the boards, at glassAt
    RinkVec glassAt;
    float glassSpeed = 0;   // the puck's speed as it met the glass
};

// The net test: only within 480 of a goal line, against the net at the
// puck's end, whose origin (world) is given for both ends (0 at -y, 1 at +y).
// live: play is live; afterGoal: play stopped after a goal (reason 7); held:
// a player holds the puck; byReferee: the referee does.
void PUCK_CheckNet(NetMesh* mesh, const float origin[2][2], PuckMotion* m, PuckState* s, bool held, bool byReferee,
                   bool live, bool afterGoal, int roundedY, PuckCollision* out);
// The corner arcs and the straight boards; radius is the puck's. bounceNormal
// and bounceTangent are the tuning record's board factors.
void PUCK_CheckCorners(PuckMotion* m, float radius, bool held, bool live, float bounceNormal, float bounceTangent,
                       PuckCollision* out);
void PUCK_CheckBoards(PuckMotion* m, float radius, bool held, bool live, float bounceNormal, float bounceTangent,
                      PuckCollision* out);
