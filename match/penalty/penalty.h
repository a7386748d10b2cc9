// Penalties: the referee's call on an illegal hit or stick move (seen or
// missed, its type and flags, a penalty shot on a fouled breakaway), the
// queue of penalties called since the last stoppage, and the penalty box
// they are served in: coincident penalties, the three-skater floor with its
// waiting (stacked) penalties, substitutes, the box clocks, power-play goals
// and the power-play time that captions and the AI read.
//
// Penalty types are the stoppage codes 17..37; the flags are the penalty's
// kind: 2 minor (120 clock seconds), 4 double minor, 8 major (300 s), 16
// game misconduct (the rest of the game).
#pragma once
#include <cstdint>

struct Actor;
struct MatchPlayer;

enum : int {
    PEN_MINOR = 2,
    PEN_DOUBLE = 4,
    PEN_MAJOR = 8,
    PEN_MISCONDUCT = 16,
    PEN_SHOT = 37, // a penalty shot's stoppage code
};
constexpr int PENDING_MAX = 10;
constexpr int BOX_ENTRIES = 4;

// The rule settings the calls read (from the set-up's rules word at match
// start; tests set them directly).
struct FoulRules {
    int penaltyRate = 3;      // 0..7: 0 never calls a penalty shot; x 20 is the seen share
    bool noPenalty[2] = {};   // a side that is never called
    int fightFrequency = 1;   // 0 no fights; 1..3 at most that many
    int rulesStyle = 0;       // 1 has no fights
    bool injuries = true;
    int injuryRate = 25;      // one hit in this many passing the rating test injures
    bool minorsRunAfterGoals = false;
};
extern FoulRules gFoulRules;
// Rules bits 6-8 the penalty rate, 12 injuries, 22-23 the fight frequency,
// 26-27 the rules style.
void FOUL_RulesFromWord(uint32_t rules);

// ---- the call ----

// What the move layer tells of an illegal hit. Kinds: 1 a stick foul, 3 a
// body check, 5 a check without the puck, 6 a hard check, 8 a hit into the
// boards, 10 and 11 stick work to the head; others count as 3's type.
struct Infraction {
    Actor* victim = nullptr;
    int kind = 3;
    int severity = 0;          // 0..7
    bool victimCarried = false;
    float angle = 0;           // of the hit relative to the victim, radians
    float victimSpeed = 0, checkerSpeed = 0;
    int32_t injury = 0;        // above 0 when the hit injures
    int8_t breakaway = -1;     // 0 or 1 when seen as the hit landed; -1: look now
};

// The likelihood a call needs (before the draw below 150).
int PENALTY_Likelihood(const Infraction& inf, const MatchPlayer* offender);
// The type and flags of a call (draws made here); the offender's major
// count grows for majors of the major, injury and escalation tests.
struct PenaltyCall {
    int type = 0, flags = 0;
};
// The infraction kind of a stick foul (hooking or holding).
constexpr int PEN_KIND_STICK = 1;
PenaltyCall PENALTY_ChooseType(const Infraction& inf, MatchPlayer* offender);
// 1 when something was called (a penalty, a penalty shot or a goal).
int PENALTY_ConsiderInfraction(Actor* offender, const Infraction& inf);
// The referee judges a hit: the checker's body check (its check type and
// power; a stick foul is check type 7 with power 0) on the target, which
// the hit injured when injury is above 0. The infraction's kind is the
// check row's strength from the check table (the stick foul's is
// PEN_KIND_STICK); its severity comes from the hit's power.
// The victim as the referee saw him when the hit landed, before it knocked
// him down or off the puck: whether he carried it, his speed, and whether
// he was on a breakaway.
struct HitSight {
    bool carried = false;
    float speed = 0;
    bool breakaway = false;
};
HitSight PENALTY_SeeHit(Actor* checker, Actor* target, int power, int checkType);
int PENALTY_RateHit(Actor* checker, Actor* target, int power, int checkType, int kind, int32_t injury,
                    const HitSight& sight);
// The last hit the referee judged: its checker and infraction (checker -1
// before the first of the match), and the hits judged.
struct RatedHit {
    int checker = -1;
    Infraction inf;
};
const RatedHit& PENALTY_LastRatedHit();
int PENALTY_RatedHitCount();
void PENALTY_ResetRatedHits();
// 1 when the penalty-shot test decided (awarded, scored into an empty net,
// or waved off); forced skips the option and breakaway tests.
int PENALTY_AwardPenaltyShot(Actor* offender, Actor* victim, const Infraction& inf, bool forced);
// The breakaway test of a penalty shot.
bool PENALTY_IsBreakaway(const Actor* victim, const Infraction& inf);
// The last filter before the whistle; 1 when the call was made.
int PENALTY_CallIfSeen(MatchPlayer* offender, int type, int flags);
// After the whistle: the type a stopped-play call is made as (flags into
// *flags), 0 when it is not called.
int PENALTY_FilterStoppedCall(int type, int* flags);
// The penalty shot waiting to be taken: its shooter (player index, -1 none).
int PENALTY_ShotShooter();
// The line-up of an awarded penalty shot: the shooter alone against the
// other side's goalie.
void PENALTY_SetUpShot();

// ---- the queue and the box ----

struct PendingEntry {
    uint8_t side, slot, type, flags;
};
struct AppliedEntry {
    uint8_t side, slot, type, flags;
    uint16_t substitute; // 255 none
};
struct BoxEntry {
    uint8_t minor, counts, inUse, stack;
    int32_t seconds;
};
struct PenaltyRecord {
    int32_t called[2];
    uint8_t released[2];
    PendingEntry pending[PENDING_MAX];
    uint8_t pendingCount;
    AppliedEntry applied[PENDING_MAX];
    uint8_t appliedCount;
    BoxEntry box[2][20][BOX_ENTRIES];
    uint8_t stacked[2];
    uint8_t previousSkaters[2];
    int16_t lastSubstitute, lastType;
    int32_t teamTotal[2];            // penalties being served
    int32_t status[40];              // calls this stoppage; 1 serving as substitute; 255 out at the next stop
    int32_t majors[40];
    uint8_t outForGame[40];
    int16_t hudPlayers[4];
    int32_t dropped;                 // calls the full queue could not keep
    int16_t shotShooter;             // a penalty shot's shooter, -1 none
    uint8_t shotTaken;               // a penalty shot's line-up is on the ice
    int32_t calls, shots;            // counted for the match's summary
};
extern PenaltyRecord gPenalty;

// The caption list of applied penalties the resume announces (game event
// 142): one entry per player (owner = player index + 1), up to four
// offences (types) and their severities (flags).
struct PendingPenalty {
    uint8_t owner;
    uint8_t offence[4];
    uint8_t severity[4];
};
extern PendingPenalty gPendingPenalties[PENDING_MAX];

// Match set-up: everything cleared.
void PENALTY_Init();
// The match starts: the rules read from the set-up, the penalties, fights
// and injuries cleared.
void FOUL_MatchStart();
// Play resumes: a call made while play was stopped is spent, and another
// injury may happen.
void FOUL_PlayResumes();
// Queues a call; its pending index (10 when the queue was full).
int PENALTY_Assess(int side, int slot, int type, int flags);
// The player's count of calls this stoppage (the stoppage call).
void PENALTY_NoteCalled(MatchPlayer* player);
void PENALTY_ApplyPending();
void PENALTY_PutInBox(int side, int slot, bool counts, int seconds, bool minor, int type);
void PENALTY_UpdateBox();
void PENALTY_OnGoal(int scoringSide);
void PENALTY_NotePowerPlayGoal(int scoringSide);
void PENALTY_CancelDelayedMinor(int scoringSide);
int PENALTY_GetPowerPlayTime();
int PENALTY_GetTwoManAdvantageTime();
int PENALTY_GetPendingCount(int side);
int PENALTY_GetReleaseFlag(int side);
void PENALTY_ClearReleaseFlags();
int PENALTY_CountOutForGame(int side);
int PENALTY_GetBoxCount(int side);
// The resume's announcements: game event 142 per caption entry, then the
// list is emptied.
void PENALTY_PostCaptions();
// Whether a player may take a shift: not in the box, out for the game or
// hurt.
bool PENALTY_CanPlay(const MatchPlayer* player);
// Whether a player whose time ended goes back on the ice (not when he is
// out for the game or hurt).
bool PENALTY_CanPlayAfterBox(const MatchPlayer* player);
// The side's wanted slots follow its skater count and who may play: the
// unavailable leave, a short side drops its wingers, free skaters fill.
void PENALTY_FillLine(int side);

bool TEAM_HasEnoughPlayers(const MatchPlayer* player);
void TEAM_AddSkater(int side);
void TEAM_RemoveSkater(int side);
void TEAM_RemoveSkaterBoth();
