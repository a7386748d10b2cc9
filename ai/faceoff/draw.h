// The centres' draw once the puck is down, a human centre's faceoff
// violation, a loose draw won with a stick check, and the faceoff role that
// brings every player to his place and has the centres take the draw.
//
// A draw is an animation with four event frames (start, win, lose,
// release): the first centre whose animation reaches its win frame with the
// puck on the ice wins, takes the puck there, and passes it in his side's
// draw direction at his release frame, which ends the faceoff.
#pragma once
#include <cstdint>

struct Actor;
struct RoleAgent;

// The action flag a centre carries while his draw plays.
constexpr uint32_t FACEOFF_DRAWING = 0x800;
// The draw every AI centre takes, and the stances.
constexpr int32_t FACEOFF_AI_DRAW = 0x16002F;
constexpr int32_t FACEOFF_STANCE = 0x1600B5;
constexpr int32_t FACEOFF_GOALIE_STANCE = 0x0E0009;

struct DrawFrames {
    int32_t id;
    int start, win, lose, release;
};
// The frames of a draw animation, null for any other id.
const DrawFrames* FACEOFF_DrawFrames(int32_t id);
// A human centre's draw: by his direction class 0..7 (turned by half when he
// attacks -y) and his stick hand (plain: the stick-hand test holds).
int32_t FACEOFF_DrawAnim(int direction, int attackDir, bool plainHand);
int FACEOFF_GetWinFrame();

// 1 when a draw started.
int FACEOFF_TryDraw(Actor* centre, int direction);
void FACEOFF_SetReady(Actor* actor);
int FACEOFF_TakeStance(Actor* actor);
// A skater's stick check at a loose draw: 1 when tried.
int FACEOFF_TryStickWin(Actor* actor);

// The game option's faceoff-violation rule: 2 and 3 call violations, 0 and
// 1 never.
void FACEOFF_SetViolationRule(int rule);
int FACEOFF_GetViolationRule();
// The violation test of a human centre's draw (the random draw below 200
// taken by the caller).
bool FACEOFF_ViolationDue(int rule, int attempts, int rating10, int rating9, int draw200);

// The draws' deferred steps (taking the puck, the pass, the stances), run
// by the faceoff's tick; and their reset at every faceoff.
void FACEOFF_ServiceDraws();
void FACEOFF_ResetDraws();

// The faceoff role (ROLE_FACEOFF).
int FACEOFF_RoleEnter(RoleAgent* agent, void* data);
int FACEOFF_RoleUpdate(RoleAgent* agent, void* data);

