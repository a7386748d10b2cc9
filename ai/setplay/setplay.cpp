/*
 * Loads set-play byte code, checks it, and interprets it a tick at a time for one team, acting on
 * the match through a replaceable table of functions. SCRAI_Load or SCRAI_LoadFrom fills the
 * script table, SCRAI_Start binds a script to a cast, and SCRAI_Run then advances it once per
 * call. A tick switches between header opcodes, which set up a block, and block statements, which
 * test conditions and give players orders. Progress lives in the team state, the player states and
 * one interpreter state shared by both teams, so one team's tick must finish before the other's
 * begins. A malformed script throws a Refusal, which SCRAI_Run catches.
 */
#include "ai/setplay/setplay.h"

#include "ai/dist/dist.h"
#include "ai/slot/slot.h"
#include "ai/steer/steer.h"
#include "ai/team/team.h"
#include "match/log/matchlog.h"
#include "match/pass/pass.h"
#include "match/rand/rand.h"
#include "match/rating/rating.h"
#include "match/records/records.h"
#include "match/rink/rink.h"
#include "match/shot/play.h"
#include "match/state/state.h"
#include "platform/fs/fs.h"
#include "sys/file/file.h"
#include "sys/fileload/fileload.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

// Indexed by side; players 0..19 belong to side 0 and 20..39 to side 1, hence the player / 20 used
// throughout.
ScraiTeamState gScraiTeams[2];
ScraiPlayerState gScraiPlayers[40];

namespace {

// ---- The match's world ----

Actor* actor_of(int player) {
    // Null covers both a bad index and a match without actors; the callers turn it into a neutral
    // result instead of dereferencing it.
    return player >= 0 && player < 40 && gActors ? &gActors[player] : nullptr;
}

void match_position(int player, int32_t* x, int32_t* y) {
    *x = *y = 0;
    if (player < 0 || player >= 40) return;
    *x = gPlayerAI[player].attackX;
    *y = gPlayerAI[player].attackY;
}
int match_carrier() {
    // Anything that is not one of the 40 players becomes -1, so the result can be compared with
    // cast entries directly.
    const MatchPlayer* c = MATCH_GetCarrier();
    return c && c->index < 40 ? c->index : -1;
}
int match_opponents_near(int player, int32_t range) {
    const Actor* a = actor_of(player);
    // 1 - player / 20 is the other side: player 7 counts side 1, player 25 counts side 0.
    return a ? AI_CountTeammatesNear(a, 1 - player / 20, range) : 0;
}
int match_opponents_in_rect(int player, const int32_t p1[2], const int32_t p2[2]) {
    return AI_CountTeamInRect(1 - player / 20, p1, p2, 1);
}
int match_rating0(int player) {
    return player >= 0 && player < 40 ? RATING_Get(&gPlayers[player], 0, 0) : 0;
}
int match_pass(int from, int to) {
    Actor* a = actor_of(from);
    Actor* b = actor_of(to);
    return a && b ? PASS_StartTo(a, b, -1) : 0;
}
int match_shoot(int player) {
    Actor* a = actor_of(player);
    return a ? SHOT_Start(a) : 0;
}
int match_corner_dump(int player) {
    Actor* a = actor_of(player);
    return a ? SHOT_StartCornerDump(a, -1) : 0;
}
int match_dump(int player) {
    Actor* a = actor_of(player);
    return a ? SHOT_StartDump(a, -1) : 0;
}
int match_steer(int player, int32_t x, int32_t y) {
    Actor* a = actor_of(player);
    if (!a) return -1;
    // Scripts think in the attacking frame but steering wants world coordinates, so the point is
    // converted in place first. The -1 for a missing actor counts as "reached" in skate, which
    // keeps a script from waiting on him.
    AI_ToWorldFrame(a, &x, &y, 0);
    return AI_SteerTo(a, 2, nullptr, x, y, 0, 0, 1, 0);
}
void match_stop(int player) {
    Actor* a = actor_of(player);
    if (!a || !a->trajectory) return;
    // Standing still is expressed as steering to the spot he already occupies.
    AI_SteerTo(a, 2, nullptr, a->trajectory->m_roundedX, a->trajectory->m_roundedY, 0, 0, 1, 0);
}
bool match_human(int player) {
    const Actor* a = actor_of(player);
    return a && a->user >= 0;
}
int32_t match_goal_line() {
    return RINK_GetGoalLine();
}

// Filled by position, so the order must match the fields of ScraiWorld. Several neighbours share a
// signature (shoot, corner dump, dump), and swapping them would still compile.
const ScraiWorld kMatchWorld = {match_position, match_carrier,  match_opponents_near, match_opponents_in_rect,
                                match_rating0,  RAND_Next,      match_pass,           match_shoot,
                                match_corner_dump, match_dump,  match_steer,          match_stop,
                                match_human,    match_goal_line};
const ScraiWorld* g_world = &kMatchWorld;

// ---- The loaded files ----

std::vector<ScraiEntry> g_entries;
// Script addresses are offsets into this array. check_files has made sure that each entry starts
// inside it; later addresses are checked as they are read.
std::vector<uint8_t> g_code;

// ---- The interpreter's shared state (one team at a time) ----

struct Shared {
    // Address of the current block's opcode 3, where a pass that must wait rewinds to.
    int32_t blockStart = 0;
    // Where the script goes on once the block's closing statements have run.
    int32_t savedOffset = 0;
    bool preambleRunning = false;
    int32_t preambleReturn = 0;
    // One flag per open if: nonzero once one of its branches has been taken.
    uint8_t ifTaken[SCRAI_IFDEPTH] = {};
    int ifDepth = 0;
};
Shared g;

// A fault that refuses the running script.
struct Refusal {
    const char* why = nullptr;
};

// Built afresh for each tick and holding no progress of its own. Reading operands advances the
// team's pc, so the order of reads is the format of the code: an operand skipped or read out of
// turn would shift everything after it.
class Machine {
  public:
    Machine(ScraiTeamState* s, int side) : s_(s), side_(side) {}

    int32_t pc() const { return s_->pc; }

    uint8_t byte() {
        // The single bounds check for reading code. Jumps may therefore leave pc at the very end;
        // the next read refuses the script.
        if (s_->pc < 0 || s_->pc >= int32_t(g_code.size())) fail("it runs past the end of the code");
        return g_code[size_t(s_->pc++)];
    }
    int16_t word16() {
        // The low byte is read in its own statement because C++ does not fix the order of two
        // byte() calls within one expression. Bytes 0x10 0xFF give 0xFF10, which is -240.
        const uint8_t lo = byte();
        return int16_t(uint16_t(lo | byte() << 8));
    }
    int32_t word32() {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v |= uint32_t(byte()) << (8 * i);
        return int32_t(v);
    }
    // A jump inside the current block: its header, its body or its end.
    int32_t block_address() {
        const int32_t at = word32();
        // Relies on blockStart and blockEnd, which header opcode 3 sets before any statement of
        // the block runs.
        if (at < g.blockStart || at > s_->blockEnd) fail("it jumps out of its block");
        return at;
    }
    int32_t code_address() {
        const int32_t at = word32();
        if (at < 0 || at >= int32_t(g_code.size())) fail("it jumps past the end of the code");
        return at;
    }

    // Throws so that a fault deep inside nested expressions leaves the whole tick at once.
    [[noreturn]] void fail(const char* why) { throw Refusal{why}; }

    // ---- Operands and expressions ----

    // The value; *variable := the variable an operand named (-1 none).
    int32_t operand(int* variable = nullptr) {
        if (variable) *variable = -1;
        // The kind byte selects a 16-bit constant, a variable or a nested expression. Any other
        // kind is worth 0 and takes up no further bytes.
        switch (byte()) {
        case 1:
            return word16();
        case 2: {
            const int v = byte();
            if (v >= SCRAI_VARIABLES) fail("it names a variable beyond the last");
            if (variable) *variable = v;
            return s_->variables[v];
        }
        case 3:
            return expression();
        default:
            return 0;
        }
    }

    // The cast member an operand names, -1 when it names none.
    int member(int32_t index) const {
        // Scripts name players by their place in the cast. With a cast of 22 and 25, index 1 gives
        // player 25 and index 2 gives -1.
        return index >= 0 && index < s_->castCount ? s_->cast[index] : -1;
    }

    // Evaluates one operator and its operands, recursing through operand(). Branches that need a
    // cast member read all their operands before testing for him, so a missing member yields 0 and
    // still leaves pc behind the expression.
    int32_t expression() {
        const uint8_t op = byte();
        switch (op) {
        case '(': case ')': case '*': case '+': case ',': case '7': case ':': {
            // Separate declarations fix the reading order: left operand first.
            const int32_t a = operand();
            const int32_t b = operand();
            switch (op) {
            case '(': return a == b;
            case ')': return a > b;
            case '*': return a >= b;
            case '+': return a < b;
            case ',': return a <= b;
            case '7': return a + b;
            default: return a * b;
            }
        }
        case '-': case '.': {
            const int c = member(operand());
            if (c < 0) return 0;
            int32_t x, y;
            g_world->position(c, &x, &y);
            // There are 48 rink units to a foot, and the division cuts toward zero: -100 units
            // become -2 feet.
            return int8_t((op == '-' ? x : y) / 48);
        }
        case '/': {
            const int c = member(operand());
            // The target is given in feet and scaled to rink units for the distance, which is then
            // scaled back.
            const int32_t px = operand() * 48, py = operand() * 48;
            if (c < 0) return 0;
            int32_t x, y;
            g_world->position(c, &x, &y);
            return AI_ApproxDistance(x, y, px, py) / 48;
        }
        case '1': {
            const int c = member(operand());
            // True when his latest action has finished or none was given since the start; a
            // missing member counts as not finished.
            return c >= 0 && !gScraiPlayers[c].actionRunning;
        }
        case '2': {
            const int c = member(operand());
            // 480 units are 10 feet.
            return c >= 0 ? g_world->opponentsNear(c, 480) : 0;
        }
        case '3': {
            const int c = member(operand());
            return c >= 0 && g_world->carrier() == c;
        }
        case '4': {
            const int c = member(operand());
            const int d = member(operand());
            if (c < 0 || d < 0) return 0;
            // The corners in the opponents' mirrored frame: the team's
            // attacking frame itself.
            int32_t p1[2], p2[2];
            g_world->position(c, &p1[0], &p1[1]);
            g_world->position(d, &p2[0], &p2[1]);
            return g_world->opponentsInRect(c, p1, p2);
        }
        case '5': {
            const int c = member(operand());
            const int32_t x1 = operand() * 48, y1 = operand() * 48, x2 = operand() * 48, y2 = operand() * 48;
            if (c < 0) return 0;
            int32_t x, y;
            g_world->position(c, &x, &y);
            // The two corners may come in any order, and the edges count as inside.
            return x >= std::min(x1, x2) && x <= std::max(x1, x2) && y >= std::min(y1, y2) && y <= std::max(y1, y2);
        }
        case '6':
            return g_world->random(operand());
        case '9': {
            const int k = byte();
            int32_t best = 0;
            for (int i = 0; i < k; ++i) {
                const int32_t v = operand();
                // The first value is taken as it is, so a list of negatives keeps its true
                // maximum; an empty list gives 0.
                best = i == 0 ? v : std::max(best, v);
            }
            return best;
        }
        case ';': {
            const int c = member(operand());
            return c >= 0 ? g_world->rating0(c) : 0;
        }
        case '<': {
            // The pairs sorted by b, largest first, written back into the
            // variables their operands named.
            const int k = byte();
            struct Pair {
                int32_t a, b;
                int va, vb;
            };
            std::vector<Pair> pairs(size_t(std::max(k, 0)));
            for (Pair& p : pairs) {
                p.a = operand(&p.va);
                p.b = operand(&p.vb);
            }
            std::vector<Pair> sorted = pairs;
            // Stable, so pairs with equal b keep their written order. From (1, 5) and (2, 9) the
            // variables become (2, 9) and (1, 5), and the result is 9. Writing starts only after
            // all pairs are read, and operands that named no variable are left out.
            std::stable_sort(sorted.begin(), sorted.end(), [](const Pair& x, const Pair& y) { return x.b > y.b; });
            for (size_t i = 0; i < pairs.size(); ++i) {
                if (pairs[i].va >= 0) s_->variables[pairs[i].va] = int16_t(sorted[i].a);
                if (pairs[i].vb >= 0) s_->variables[pairs[i].vb] = int16_t(sorted[i].b);
            }
            return sorted.empty() ? 0 : sorted[0].b;
        }
        case '=': {
            // The reverse of member(): the carrier's place in the cast, or -1 when nobody in the
            // cast has the puck.
            const int carrier = g_world->carrier();
            for (int i = 0; i < s_->castCount; ++i)
                if (s_->cast[i] == carrier && carrier >= 0) return i;
            return -1;
        }
        default:
            return 0;
        }
    }

    // ---- The if-stack ----

    void push(bool taken) {
        if (g.ifDepth >= SCRAI_IFDEPTH) fail("its ifs nest too deep");
        g.ifTaken[g.ifDepth++] = taken;
    }
    // Returns a reference so that else and else-if can mark the branch as taken in place.
    uint8_t& top() {
        if (g.ifDepth <= 0) fail("an else or end-if stands outside an if");
        return g.ifTaken[g.ifDepth - 1];
    }

    // ---- Header opcodes: true when the tick ends (the script may be gone) ----

    enum class Header { Next, EndTick, Stopped, EnterBlock };

    // Runs one header opcode. An opcode it does not know is stepped over as a single byte.
    Header header() {
        const int32_t at = s_->pc;
        switch (byte()) {
        case 1: // a preamble anywhere but first: stepped over
            // Seven bytes: the opcode, two more and a four-byte address, the layout SCRAI_Start
            // reads.
            s_->pc = at + 7;
            return Header::Next;
        case 2:
        case 5:
            SCRAI_Stop(s_);
            return Header::Stopped;
        // The header is ten bytes: opcode, one byte, re-entry address, end address. With the
        // opcode at 100, the body begins at 110, so the end may not lie below 110, while the
        // re-entry may lie anywhere from 100 to the end.
        case 3: {
            g.blockStart = at;
            byte();
            const int32_t reentry = word32();
            const int32_t end = word32();
            if (end < s_->pc || end >= int32_t(g_code.size())) fail("its block ends outside the code");
            s_->blockEnd = end;
            if (reentry < at || reentry > end) fail("it jumps out of its block");
            s_->blockReentry = reentry;
            // The first entry runs the body from its top with skating steps and ifs reset. Later
            // passes over an unfinished block resume at the re-entry address and keep each
            // player's step, or a long skate would start over every tick.
            if (s_->firstEntry) {
                s_->firstEntry = 0;
                for (int i = 0; i < s_->castCount; ++i) gScraiPlayers[s_->cast[i]].step = 0;
                g.ifDepth = 0;
            } else {
                s_->pc = reentry;
            }
            for (int i = 0; i < s_->castCount; ++i) gScraiPlayers[s_->cast[i]].inCast = 1;
            // Counted anew in each pass; a leftover count would hold the block after its actions
            // had finished.
            s_->actionsRunning = 0;
            s_->mode = 2;
            return Header::EnterBlock;
        }
        case 7: {
            const int n = byte();
            ScraiTeamState* s = s_;
            int cast[SCRAI_CASTSIZE];
            // Unused places are passed as -1, which SCRAI_Start drops. It also stops the current
            // script before checking the new one, so an unknown number or a different cast size
            // leaves the team with no script.
            for (int i = 0; i < SCRAI_CASTSIZE; ++i) cast[i] = i < s->castCount ? s->cast[i] : -1;
            SCRAI_Start(n, s, side_, cast[0], cast[1], cast[2], cast[3], cast[4]);
            return Header::EndTick;
        }
        case 8:
            byte();
            return Header::Next;
        case 10: {
            // A signed byte: positive reserves that many zeroed variables on top, otherwise it
            // gives some back, never below 0. With 98 in use, asking for 4 more would need 102 and
            // is refused. The count does not limit access; operands may name any variable below
            // SCRAI_VARIABLES.
            const int k = int8_t(byte());
            if (k > 0) {
                if (s_->variableCount + k > SCRAI_VARIABLES) fail("it asks for more variables than there are");
                std::fill(s_->variables + s_->variableCount, s_->variables + s_->variableCount + k, int16_t(0));
                s_->variableCount += k;
            } else {
                s_->variableCount = std::max(0, s_->variableCount + k);
            }
            return Header::Next;
        }
        case 12:
            s_->parameter = byte();
            s_->parameterSet = 1;
            return Header::Next;
        default:
            return Header::Next;
        }
    }

    // ---- Block statements ----

    enum class Statement { Next, EndBlockRunning, EndBlockDone, Goto, Leave };

    Statement statement() {
        const uint8_t op = byte();
        switch (op) {
        case 4:
            // A block is finished only when no action of this pass that was marked to wait is
            // still running.
            return s_->actionsRunning ? Statement::EndBlockRunning : Statement::EndBlockDone;
        case 12:
            s_->parameter = byte();
            s_->parameterSet = 1;
            return Statement::Next;
        case 13:
        case 36:
            return Statement::Next;
        case 14:
            return Statement::Leave;
        // The condition follows the jump address. When it is false the jump leads to the matching
        // else, else-if or end-if opcode, which then consults the flag pushed here. Only opcode 33
        // pops the flag, so branches have to meet there.
        case 30: {
            const int32_t otherwise = block_address();
            const bool taken = expression() != 0;
            push(taken);
            if (!taken) s_->pc = otherwise;
            return Statement::Next;
        }
        case 31: {
            const int32_t endif = block_address();
            uint8_t& taken = top();
            // Reached after a taken branch, it skips to the end-if; reached by a jump from a false
            // condition, it falls into the else body.
            if (taken)
                s_->pc = endif;
            else
                taken = 1;
            return Statement::Next;
        }
        case 32: {
            const int32_t next = block_address();
            uint8_t& taken = top();
            // Once a branch has been taken, the condition is not evaluated at all, so it draws no
            // random number and reorders no variables.
            if (taken) {
                s_->pc = next;
                return Statement::Next;
            }
            taken = expression() != 0;
            if (!taken) s_->pc = next;
            return Statement::Next;
        }
        case 33:
            // Called for its check alone: an end-if without an open if is refused before the depth
            // can drop below 0.
            top();
            --g.ifDepth;
            return Statement::Next;
        case 34: {
            const int v = byte();
            if (v >= SCRAI_VARIABLES) fail("it names a variable beyond the last");
            // Values are kept in 16 bits, so a result of 40000 is stored as -25536.
            s_->variables[v] = int16_t(operand());
            return Statement::Next;
        }
        case 35:
            // The target may lie outside the block. run_tick first runs the block's closing
            // statements and only then goes there.
            s_->pc = code_address();
            return Statement::Goto;
        default:
            action(op);
            return Statement::Next;
        }
    }

    // ---- Actions ----

    void action(uint8_t op) {
        // Actions share a layout: the cast member, a wait byte, then whatever the opcode adds.
        const int castIndex = operand();
        const uint8_t wait = byte();
        const int who = member(castIndex);
        // The arguments, read whether or not anyone acts.
        int receiver = -1;
        int count = 0;
        // Room for the largest count a single byte can hold, two coordinates to a point.
        int8_t points[2 * 255];
        if (op == 20 || op == 28) receiver = member(operand());
        if (op == 22) {
            count = byte();
            for (int i = 0; i < 2 * count; ++i) points[i] = int8_t(byte());
        }
        if (who < 0) return; // a member the cast does not have: stepped over
        const bool human = g_world->human(who);
        // The earlier lock value is restored afterwards rather than cleared, in case it was
        // already set. All reads that can throw come before this, so a refusal cannot leave the
        // lock on.
        const bool was = AI_IsSetPlayLocked();
        if (human) AI_SetSetPlayLock(true);
        const int running = run_action(op, who, receiver, count, points);
        if (human) AI_SetSetPlayLock(was);
        gScraiPlayers[who].actionRunning = uint8_t(running);
        // Only a wait byte of 2 makes the block hold for this action; with others the script moves
        // on while he is still busy.
        if (wait == 2 && running) ++s_->actionsRunning;
    }

    // Returns 1 while the action is still going and 0 when it is over. Puck actions wait until he
    // carries the puck, then act once and count as over whatever the match function returns.
    static int run_action(uint8_t op, int who, int receiver, int count, const int8_t* points) {
        const bool carries = g_world->carrier() == who;
        switch (op) {
        case 20:
        case 28:
            if (!carries) return 1;
            // With no such receiver the pass is dropped, but the action still ends.
            if (receiver >= 0) g_world->pass(who, receiver);
            return 0;
        case 21:
            if (!carries) return 1;
            g_world->shoot(who);
            return 0;
        case 22:
            return skate(who, count, points);
        case 24:
            g_world->stop(who);
            return 0;
        case 26:
            if (!carries) return 1;
            g_world->cornerDump(who);
            return 0;
        case 27:
            if (!carries) return 1;
            g_world->dump(who);
            return 0;
        case 29:
            // Does nothing but wait for him to get the puck.
            return carries ? 0 : 1;
        default:
            // An unknown action is over at once, so it cannot hold up a block.
            return 0;
        }
    }

    // Skates through the points, advancing at most one per call. The step lives in the player's
    // state and so survives between ticks; with three points it goes 0, 1, 2, and the action ends
    // when it becomes 3.
    static int skate(int who, int count, const int8_t* points) {
        int32_t& step = gScraiPlayers[who].step;
        if (step >= count) return 0;
        const int32_t goal = g_world->goalLine();
        const int32_t fx = points[2 * step], fy = points[2 * step + 1];
        int32_t x = fx * 48, y = fy * 48;
        // Targets beyond his own goal line are all moved to one depth, 97 feet back, whatever
        // depth the script gave.
        if (y < -goal) y = -4656;
        const int arrived = g_world->steer(who, x, y);
        bool reached = arrived != 0; // a refused request counts as reached
        if (!reached && y < -goal && fx >= -3 && fx <= 3) {
            // Behind his own net: close enough once he is behind the goal
            // line near the middle.
            int32_t px, py;
            g_world->position(who, &px, &py);
            // Within just under 5 feet of the middle and more than 3 feet behind the line.
            reached = px >= -239 && px <= 239 && py < -goal - 144;
        }
        if (reached) ++step;
        return step >= count ? 0 : 1;
    }

  private:
    ScraiTeamState* s_;
    int side_;
};

// Runs the script until it must wait, stops, starts another or leaves a block. Between ticks the
// mode is 1, so each tick begins by reading a header.
int run_tick(ScraiTeamState* s, int side) {
    Machine m(s, side);
    int budget = SCRAI_TICKBUDGET;
    // The preamble runs first in every tick; the main script's pc is put aside and restored when
    // the preamble's block ends.
    if (s->preamble) {
        g.preambleReturn = s->pc;
        g.preambleRunning = true;
        s->pc = s->preamble;
    }
    for (;;) {
        // Counts headers and statements alike, so a script that jumps in circles is refused
        // instead of hanging the match.
        if (--budget < 0) m.fail("it runs a tick without end");
        if (s->mode != 2) {
            switch (m.header()) {
            case Machine::Header::Stopped:
            case Machine::Header::EndTick:
                // The flag is shared by both teams, so it must not outlast this tick.
                g.preambleRunning = false;
                return 1;
            default:
                continue;
            }
        }
        const Machine::Statement st = m.statement();
        if (st == Machine::Statement::Next) continue;
        // Any statement that would end or leave a block ends the preamble instead, and the main
        // script goes on in the same tick.
        if (g.preambleRunning) {
            s->pc = g.preambleReturn;
            s->mode = 1;
            g.preambleRunning = false;
            continue;
        }
        if (st == Machine::Statement::EndBlockRunning) {
            s->mode = 1;
            // Back to the block's opcode 3: the next tick reads the header again and resumes at
            // the re-entry address.
            s->pc = g.blockStart;
            return 1;
        }
        if (st == Machine::Statement::Leave) break;
        // The mode stays 2, so the statements at blockEnd now run as the block's closing part
        // until opcode 14. firstEntry is set so that the next block starts from its top.
        g.savedOffset = s->pc;
        s->pc = s->blockEnd;
        s->firstEntry = 1;
    }
    s->mode = 1;
    // With the end at 200 and opcode 4 at 199, the saved offset is 200, so pc stays just behind
    // the closing part. After a goto to 400 the saved offset is 400 and the script continues
    // there.
    if (g.savedOffset != s->blockEnd) s->pc = g.savedOffset;
    return 1;
}

} // namespace

const ScraiWorld& SCRAI_MatchWorld() {
    return kMatchWorld;
}

void SCRAI_SetWorld(const ScraiWorld* world) {
    // Only the pointer is kept, so the caller's table must outlive its use here.
    g_world = world ? world : &kMatchWorld;
}

namespace {

// Where the set-play files fault: the file and what is wrong with it; a null
// file when both are sound (the entries are then in *entries).
struct LoadFault {
    const char* file = nullptr;
    const char* why = "";
};

// Appends entries as it goes, so on a fault the vector may be partly filled and the caller must
// discard it.
LoadFault check_files(const uint8_t* index, int indexBytes, const uint8_t* code, int codeBytes,
                      std::vector<ScraiEntry>* entries) {
    constexpr const char* kIndex = "scraiind.bin";
    constexpr const char* kCode = "scrai.bin";
    if (!index || indexBytes < 4) return {kIndex, "is shorter than its count"};
    if (codeBytes < 0 || (codeBytes && !code)) return {kCode, "cannot be read"};
    if (codeBytes > SCRAI_CODEBYTES) return {kCode, "is longer than the code may be"};
    auto get32 = [](const uint8_t* p) {
        return int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
    };
    const int32_t count = get32(index);
    if (count < 0 || count > SCRAI_MAXSCRIPTS) return {kIndex, "holds a count out of range"};
    // The count is already capped at 100, so this product cannot overflow.
    if (indexBytes < 4 + count * SCRAI_ENTRYBYTES) return {kIndex, "is shorter than its entries"};
    for (int i = 0; i < count; ++i) {
        // Entry 2 begins at 4 + 2 * 36 = 76, with its start address at 104 and its cast size at
        // 108.
        const uint8_t* e = index + 4 + i * SCRAI_ENTRYBYTES;
        ScraiEntry entry{get32(e + 28), get32(e + 32)};
        if (entry.start < 0 || entry.castSize < 0 || entry.castSize > SCRAI_CASTSIZE)
            return {kIndex, "holds an entry out of range"};
        // The index is sound: a script that starts past the code's end means
        // the code is cut.
        if (entry.start >= codeBytes) return {kCode, "is shorter than its index's scripts"};
        entries->push_back(entry);
    }
    return {};
}

// A set-play file at fault is named once a run by the path the program
// opened: every match loads both again.
void report_file(const char* name, const char* why) {
    std::string native;
    if (!plat::first_report("set-play file", name, &native)) return;
    std::fprintf(stderr, "SCRAI_Load - set-play file %s %s; the match plays without set plays\n", native.c_str(),
                 why);
}

} // namespace

int SCRAI_LoadFrom(const uint8_t* index, int indexBytes, const uint8_t* code, int codeBytes) {
    SCRAI_Unload();
    // Collected aside and moved in only when everything checks out, so a failure leaves no scripts
    // rather than some.
    std::vector<ScraiEntry> entries;
    if (check_files(index, indexBytes, code, codeBytes, &entries).file) return 0;
    g_entries = std::move(entries);
    g_code.assign(code, code + codeBytes);
    return 1;
}

int SCRAI_Load() {
    SCRAI_Unload();
    // A match set up without the game's files (a test's) has no set plays.
    if (!FILESYS_isinitialized()) return 0;
    for (const char* name : {"scraiind.bin", "scrai.bin"})
        if (!FILE_exists(name)) {
            report_file(name, "is missing");
            return 0;
        }
    // One byte more than either may hold, to see a file that is too long.
    std::vector<uint8_t> index(4 + SCRAI_MAXSCRIPTS * SCRAI_ENTRYBYTES + 1), code(SCRAI_CODEBYTES + 1);
    const int indexBytes = FILE_tryloadat("scraiind.bin", index.data(), int(index.size()));
    const int codeBytes = FILE_tryloadat("scrai.bin", code.data(), int(code.size()));
    std::vector<ScraiEntry> entries;
    const LoadFault fault = check_files(index.data(), indexBytes, code.data(), codeBytes, &entries);
    if (fault.file) {
        report_file(fault.file, fault.why);
        // Still 1, because both files were there. A caller who needs to know whether there are
        // plays must ask SCRAI_ScriptCount.
        return 1;
    }
    g_entries = std::move(entries);
    g_code.assign(code.data(), code.data() + codeBytes);
    return 1;
}

// Leaves the team states alone; a script still running is refused at its next read, since the code
// is then empty.
void SCRAI_Unload() {
    g_entries.clear();
    g_code.clear();
}

int SCRAI_ScriptCount() {
    return int(g_entries.size());
}

// Does not unmark the players of a former cast; SCRAI_PlayerStep clears such marks when it meets
// them.
void SCRAI_InitState(ScraiTeamState* state) {
    *state = ScraiTeamState{};
}

int SCRAI_Start(int n, ScraiTeamState* state, int side, int p1, int p2, int p3, int p4, int p5) {
    const int given[SCRAI_CASTSIZE] = {p1, p2, p3, p4, p5};
    int cast[SCRAI_CASTSIZE];
    int count = 0;
    for (int p : given)
        if (p >= 0 && p < 40) cast[count++] = p;
    // Comes before the checks, so even a start that fails ends the script that was running.
    SCRAI_Stop(state);
    if (n < 0 || n >= int(g_entries.size()) || count != g_entries[size_t(n)].castSize) return 0;
    const ScraiEntry& e = g_entries[size_t(n)];
    state->script = n;
    state->pc = e.start;
    state->ticks = 0;
    state->preamble = 0;
    state->variableCount = 0;
    std::fill(std::begin(state->variables), std::end(state->variables), int16_t(0));
    state->parameter = state->parameterSet = 0;
    state->mode = 1;
    state->firstEntry = 1;
    state->castCount = count;
    for (int i = 0; i < count; ++i) {
        state->cast[i] = cast[i];
        gScraiPlayers[cast[i]].inCast = 1;
        gScraiPlayers[cast[i]].step = 0;
        gScraiPlayers[cast[i]].actionRunning = 0;
    }
    // The optional preamble: opcode 1, two bytes, its address.
    if (e.start + 7 <= int(g_code.size()) && g_code[size_t(e.start)] == 1) {
        const uint8_t* p = &g_code[size_t(e.start) + 3];
        state->preamble = int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
        // An address outside the code counts as no preamble, and so does 0; the main script still
        // begins after the seven bytes.
        if (state->preamble < 0 || state->preamble >= int(g_code.size())) state->preamble = 0;
        state->pc = e.start + 7;
    }
    if (MATCHLOG_IsOpen()) {
        char line[96];
        int at = std::snprintf(line, sizeof line, "setplay start %d %d cast", side, n);
        // snprintf returns the length it wanted to write, so the offset can pass the buffer's end;
        // the test stops before it is used again.
        for (int i = 0; i < count && at > 0 && at < int(sizeof line); ++i)
            at += std::snprintf(line + at, sizeof line - size_t(at), " %d", cast[i]);
        MATCHLOG_Text(gMatch.tick, line);
    }
    return 1;
}

void SCRAI_Stop(ScraiTeamState* state) {
    // Must come before castCount is cleared, or the players would keep their marks.
    for (int i = 0; i < state->castCount; ++i) gScraiPlayers[state->cast[i]].inCast = 0;
    state->castCount = 0;
    state->script = -1;
    state->mode = 0;
}

int SCRAI_Run(ScraiTeamState* state, int side) {
    if (state->script < 0) {
        state->ticks = 0;
        return 0;
    }
    ++state->ticks;
    try {
        return run_tick(state, side);
    } catch (const Refusal& r) {
        // Printed before SCRAI_Stop, which resets the script number it names.
        std::fprintf(stderr, "SCRAI_Run - set play %d of scrai.bin refused at %d: %s\n", state->script, state->pc,
                     r.why);
        // The shared state is reset as well, so that the other team's next tick does not inherit a
        // half-run preamble or open ifs.
        g.preambleRunning = false;
        g.ifDepth = 0;
        SCRAI_Stop(state);
        return 0;
    }
}

int SCRAI_PlayerStep(int player) {
    if (player < 0 || player >= 40) return 0;
    ScraiPlayerState& p = gScraiPlayers[player];
    if (!p.inCast) return 0;
    if (gScraiTeams[player / 20].script >= 0) return 1;
    p.inCast = 0;
    return 0;
}

bool SCRAI_IsLocked() {
    return AI_IsSetPlayLocked();
}
