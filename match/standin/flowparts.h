// Stand-ins of the pieces the match flow, the line-ups and the team layer call
// before they are built. Each keeps the contract the flow relies on and
// counts what reached it, for tests:
//  - the in-game menus resume an intermission pause at once and leave the
//    match at the end-of-game pause;
//  - set plays stop through the sequencer, none is started;
//  - set-play steps, the penalty, injury and referee ticks and the
//    user-control switch do nothing.
// The flow keeps a pause it posts until MATCH_ApplyPendingPause, as the
// control messages will bring it back in the next input frame.
#pragma once
#include "broadcast/services.h" // overlay events and the cut-scene director
#include "engine/math/vecmath.h"
#include "match/user/user.h"
#include <cstdint>

// Set plays (the sequencer's): stop the running one; none selected.
void SP_Stop();
bool SP_IsNoneSelected();

// Human control on and off and the users' mean point: match/user/user.h.

// The in-game menus: a hold of the simulation started with that value (the
// pause hook) and ended (the resume hook).
void GM_OnHold(int value);
void GM_OnResume();
// The shell's leave-at-end flag and game mode the flow reads.
bool SHELL_LeaveAtEnd();
void SHELL_SetLeaveAtEnd(bool on);
