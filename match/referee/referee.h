// The referee (actor 40): follows play from the side of the rink, skates to
// the faceoff dot at a whistle, drops the puck, and raises his arm while a
// call is delayed. His behaviour runs as the role ROLE_REF_REFHOCKEY.
#pragma once

enum RefereeState {
    REF_KEEPAWAY = 1, // keep 1824 from the play
    REF_FOLLOW = 2,   // follow play
    REF_GOTODOT = 3,
    REF_ATDOT = 4,
    REF_WAITSHOT = 5, // wait for a shot attempt
    REF_STANDBY = 6,  // stand by
};

// Animation ids: standing with the puck, the drop, the arm down and up.
constexpr int REF_ANIM_STAND = 0x180002;
constexpr int REF_ANIM_DROP = 0x180007;
constexpr int REF_ANIM_ARMDOWN = 0x190001;
constexpr int REF_ANIM_ARMUP = 0x190002;
// The drop's event type (channel 1) at the frame the puck leaves his hand.
constexpr int REF_DROP_EVENT = 7;

// Match start: state 2, the arm down.
void REFEREE_Setup();
int REFEREE_GetState();
void REFEREE_SetState(int state);
// One tick of his behaviour (the referee's role).
void REFEREE_Behave();

// Where he stands for a faceoff at the spot: 192 further out along x, facing
// the dot (radians, 0 toward +y).
void REFEREE_DotPosition(float spotX, float spotY, float* x, float* y, float* facing);
// Put at the dot, still, holding the puck.
void REFEREE_PlaceAtDot();
// The drop: the animation lets the puck go at its event, or at its end when
// it has none; without the animation the puck goes at once.
void REFEREE_StartDrop();
// The animation the drop plays (tests may give one without the event).
void REFEREE_SetDropAnim(int id);
// A stop of play with the code.
void REFEREE_OnStop(int code);
void REFEREE_RaiseArm(int flags);
void REFEREE_LowerArm();
bool REFEREE_IsArmRaised();
