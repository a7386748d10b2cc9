// What the defending families share (the system choice, the rush cover, the
// forecheck, the neutral zone, the zone coverage, the penalty kill): the
// role context, the attackers' frame and its conversions, the reference
// player, the lead and the net-front box.
//
// The attackers' frame is the frame of the team with the puck: it attacks
// toward +y, so the defended goal line lies at y = +4272 and the defenders'
// own blue line at +1412. A defender's mirrored frame is that frame.
#pragma once
#include <cstdint>

struct Actor;
struct MatchPlayer;
struct MatchTeam;
struct PlayerAIRecord;
struct RoleAgent;
struct TeamAIRecord;

namespace defence {

constexpr int32_t kBlue = 1412;
constexpr int32_t kGoal = 4272;
constexpr int32_t kNetY = 4264; // the net's mouth the covers lean toward

struct Ctx {
    RoleAgent* agent;
    uint8_t* data;
    PlayerAIRecord* ai;
    MatchPlayer* p;
    Actor* a;
    MatchTeam* team;
    int side;       // the defending side
    int32_t x, y;   // himself, attackers' frame
    int32_t px, py; // the puck, attackers' frame
    int pos;        // his position 0..6
};

bool make(RoleAgent* agent, void* data, Ctx* c);
int push(const Ctx& c, int id);

// World point <-> the attackers' frame of the team defending on side.
void flip(int defSide, int32_t* x, int32_t* y);
// An actor's rounded position, and his position predicted ticks ahead, in
// that frame.
void pos_of(int defSide, const Actor* a, int32_t out[2]);
void predicted(int defSide, const Actor* a, int ticks, int32_t out[2]);
// The puck in that frame.
void puck_of(int defSide, int32_t out[2]);
// A skate request to a point of the attackers' frame (look null: the puck).
int skate(const Ctx& c, int32_t x, int32_t y, int speed, int radius, int mode, Actor* look);

// The carrier's actor, else the receiver of the pass in flight, else the
// head of the attackers' puck-distance list (the next one when that is the
// goalie).
Actor* reference_player(int defSide);
// The carrier, else the receiver, else the player of the last puck touch.
Actor* carrier_or_last(int defSide);
Actor* carrier_actor();
// The lead of an attacker at y: 15 ticks at y <= 0, falling to 0 at the
// goal line.
int lead_ticks(int32_t y);
// The point d from p toward the net (0, 4264).
void toward_net(const int32_t p[2], int32_t d, int32_t out[2]);
bool in_net_front_box(int32_t x, int32_t y);
int64_t dist2(const int32_t a[2], const int32_t b[2]);
// Squared distance between two players' rounded positions (INT64_MAX
// without both).
int64_t dist2_players(const MatchPlayer* a, const MatchPlayer* b);

MatchTeam* team_of_side(int side);
const TeamAIRecord* attackers_of(int defSide);
// Fewer skaters on the ice than the opponents.
bool short_handed(const MatchTeam* team);
bool shot_attempt_mode();
int32_t half_width();
// A human plays on the side.
bool side_has_user(int side);
Actor* actor_of(const MatchPlayer* p);

} // namespace defence
