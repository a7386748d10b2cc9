// The checking behaviour of the defending roles: a role names an opponent
// and a range; each tick the behaviour decides whether and how to check him
// (a body check of a kind, or a stick check against the carrier).
#pragma once

struct Actor;

// Refused (false) while a check target is set, while the actor checks, or
// when the target is at range or farther; else the target and range are
// kept and behaviour 14 starts (busy flags 2).
bool AI_StartCheck(Actor* actor, Actor* target, int range);
// Behaviour 14, each tick (AI-controlled actors only).
void AI_CheckBehaviour(Actor* actor);
// Clears the target and the timer; the behaviour stays suspended.
void AI_EndCheck(Actor* actor);
// A body check has started against the target: a carrier no human plays
// may protect the puck from the checker, by his rating 2 and a draw.
void AI_CheckStarted(Actor* checker, Actor* target);
// The protection's strength (rating 2 squared / 100 x the team pair B /
// 100 - a draw below 125): below 0 none, up to 50 type 1, else type 2.
int AI_ProtectionStrength(int rating2, int pairB, int r);
// The check kind: b = 2 x check chance (0..200), rating 11, a draw r in 0-99.
// 4 is a stick check (only against the carrier).
int AI_ChooseCheckKindValue(int b, int rating11, int r, bool carrier);
int AI_ChooseCheckKind(Actor* actor, bool carrier);
