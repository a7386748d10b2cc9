// Stick play: the hook (a hold from behind) and the poke at a carrier or a
// loose puck, and the shot block (a stand-up block or a slide), run as AI
// behaviour 1.
#pragma once

struct Actor;
struct AnimState;

// A stick check on the target (or none): nothing for a target beside or
// behind the checker; the hook when the checker is behind the target; else
// the poke. 1 when a move started.
int MOVE_ChooseStickCheck(Actor* actor, Actor* target);
int MOVE_Hook(Actor* actor, Actor* target);
int MOVE_Poke(Actor* actor, Actor* target);
// Ends a hook's hold or a poke's freeze.
void MOVE_ReleasePoke(Actor* actor);
// The hook's bite on the target after counter ticks of holding: 1 when it
// put the target into a hit reaction.
int MOVE_HookEffect(Actor* hooker, Actor* target, int counter);
// The poke's touch: kind 1 the blade reached the puck, 2 the body is near.
void MOVE_PokeEffect(Actor* actor, int kind);

// Starts behaviour 1 (flags 3) unless a set play drives the players or the
// actor is busy.
int MOVE_BeginShotBlock(Actor* actor);
void MOVE_ShotBlockBehaviour(Actor* actor);
// The block: a slide toward the shot's line to the net, or the stand-up block
// when the line passes within 72.
int MOVE_Block(Actor* actor);

// Stick plays made (tests and the match log's readers).
struct StickPlayCounts {
    int hooks = 0, hookBites = 0, pokes = 0, pokeTouches = 0, blocks = 0;
};
const StickPlayCounts& MOVE_StickPlayCounts();
void MOVE_ResetStickPlayCounts();
