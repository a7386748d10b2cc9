#include "tools/mkdata/lib/setplays.h"

#include "tools/mkdata/lib/gametree.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace mkdata {

namespace {

// The byte code's words, as the interpreter reads them.
enum : uint8_t {
    OP_END = 2,
    OP_BLOCK = 3,
    OP_BLOCKEND = 4,
    OP_VARIABLES = 10,
    OP_LEAVE = 14,
    OP_PASS = 20,
    OP_SHOOT = 21,
    OP_SKATE = 22,
    OP_DUMP = 27,
    OP_WAITPUCK = 29,
    OP_IF = 30,
    OP_ENDIF = 33,
    OP_LET = 34,
    OP_GOTO = 35,
};
enum : uint8_t { TAG_IMMEDIATE = 1, TAG_VARIABLE = 2, TAG_EXPRESSION = 3 };
enum : uint8_t { WAIT_NO = 0, WAIT_YES = 2 };

struct Point {
    int x, y; // feet in the team's attacking frame
};

// A small assembler: bytes, addresses patched once their labels are known.
class Asm {
  public:
    explicit Asm(Bytes& code) : b_(code) {}
    size_t here() const { return b_.size(); }
    void u8(int v) { b_.push_back(uint8_t(v)); }
    void s16(int v) {
        u8(v & 0xFF);
        u8((v >> 8) & 0xFF);
    }
    void u32(uint32_t v) {
        for (int i = 0; i < 4; ++i) u8(int((v >> (8 * i)) & 0xFF));
    }
    // A 32-bit address to be filled later; returns where it stands.
    size_t hole() {
        const size_t at = here();
        u32(0);
        return at;
    }
    void fill(size_t at, size_t address) {
        for (int i = 0; i < 4; ++i) b_[at + size_t(i)] = uint8_t((address >> (8 * i)) & 0xFF);
    }

    // Operands.
    void imm(int v) {
        u8(TAG_IMMEDIATE);
        s16(v);
    }
    void var(int i) {
        u8(TAG_VARIABLE);
        u8(i);
    }

    // A block: its header (re-entry right after it), then the statements
    // the body writes, its end and the leave statement its end address
    // names.
    template <class Body>
    void block(Body body) {
        u8(OP_BLOCK);
        u8(0);
        const size_t reentry = hole();
        const size_t end = hole();
        fill(reentry, here());
        body();
        u8(OP_BLOCKEND);
        fill(end, here());
        u8(OP_LEAVE);
    }
    // if <expression> <body> end-if
    template <class Cond, class Body>
    void when(Cond cond, Body body) {
        u8(OP_IF);
        const size_t otherwise = hole();
        cond();
        body();
        fill(otherwise, here());
        u8(OP_ENDIF);
    }

    // Actions of cast member c.
    void skate(int c, int wait, std::initializer_list<Point> points) {
        u8(OP_SKATE);
        imm(c);
        u8(wait);
        u8(int(points.size()));
        for (const Point& p : points) {
            u8(int8_t(p.x));
            u8(int8_t(p.y));
        }
    }
    void pass(int c, int receiver) {
        u8(OP_PASS);
        imm(c);
        u8(WAIT_YES);
        imm(receiver);
    }
    void act(uint8_t op, int c) {
        u8(op);
        imm(c);
        u8(WAIT_YES);
    }

    // Expressions (an operator byte, then its operands).
    void carries(int c) {
        u8('3');
        imm(c);
    }
    void lost_puck(int c) { // (c carries) == 0
        u8('(');
        u8(TAG_EXPRESSION);
        carries(c);
        imm(0);
    }
    void above(int variable, int limit) {
        u8(')');
        var(variable);
        imm(limit);
    }
    // variable = variable + 1
    void count(int variable) {
        u8(OP_LET);
        u8(variable);
        u8(TAG_EXPRESSION);
        u8('7');
        var(variable);
        imm(1);
    }
    // Gives up (jumps to the end) once the block's tick count (its own
    // variable) passes the limit.
    void give_up_after(int variable, int limit, std::vector<size_t>& toEnd) {
        count(variable);
        when([&] { above(variable, limit); },
             [&] {
                 u8(OP_GOTO);
                 toEnd.push_back(hole());
             });
    }
    void give_up_unless_carrying(int c, std::vector<size_t>& toEnd) {
        when([&] { lost_puck(c); },
             [&] {
                 u8(OP_GOTO);
                 toEnd.push_back(hole());
             });
    }

  private:
    Bytes& b_;
};

// Cast 0 carries the puck to his spot, cast 1 screens in front of the net,
// cast 2 takes his shooting spot; then 0 passes to 2, who shoots.
void pass_and_shoot(Asm& a, Point carrier, Point screen, Point shooter) {
    std::vector<size_t> toEnd;
    a.u8(OP_VARIABLES);
    a.u8(3); // the ticks each block has waited
    a.block([&] {
        // Only the carrier's own skate holds the block: he passes once he
        // is on his spot, not after standing there with the puck until the
        // others have reached theirs.
        a.skate(1, WAIT_NO, {screen});
        a.skate(0, WAIT_YES, {carrier});
        a.skate(2, WAIT_NO, {shooter});
        a.give_up_after(0, 75, toEnd);
        a.give_up_unless_carrying(0, toEnd);
    });
    // The pass has a block of its own: a block that waits runs again from
    // its header every tick, and a pass asked for again each tick would
    // start its move over and never let the puck go.
    a.block([&] { a.when([&] { a.carries(0); }, [&] { a.pass(0, 2); }); });
    a.block([&] {
        a.act(OP_WAITPUCK, 2);
        a.give_up_after(1, 60, toEnd);
    });
    a.block([&] {
        a.give_up_unless_carrying(2, toEnd);
        a.act(OP_SHOOT, 2);
    });
    const size_t end = a.here();
    a.u8(OP_END);
    for (size_t at : toEnd) a.fill(at, end);
}

// Cast 0, the defenceman behind his net, steps out on the wall's side (s:
// -1 left, 1 right) and passes to cast 1, the wing on the half wall, who
// carries up the boards and dumps the puck in from the red line while cast
// 2, the centre, swings low and drives up the middle.
void breakout(Asm& a, int s) {
    std::vector<size_t> toEnd;
    a.u8(OP_VARIABLES);
    a.u8(3);
    a.block([&] {
        a.skate(1, WAIT_NO, {{30 * s, -48}});
        a.skate(2, WAIT_NO, {{8 * s, -62}, {-6 * s, -24}});
        a.skate(0, WAIT_YES, {{7 * s, -86}});
        a.give_up_after(0, 75, toEnd);
        a.give_up_unless_carrying(0, toEnd);
    });
    a.block([&] { a.when([&] { a.carries(0); }, [&] { a.pass(0, 1); }); });
    a.block([&] {
        a.act(OP_WAITPUCK, 1);
        a.give_up_after(1, 60, toEnd);
    });
    a.block([&] {
        a.skate(1, WAIT_YES, {{31 * s, -12}, {28 * s, 20}});
        a.skate(2, WAIT_NO, {{-5 * s, 10}, {-6 * s, 24}});
        a.give_up_unless_carrying(1, toEnd);
        a.give_up_after(2, 150, toEnd);
    });
    a.block([&] {
        a.give_up_unless_carrying(1, toEnd);
        a.act(OP_DUMP, 1);
    });
    const size_t end = a.here();
    a.u8(OP_END);
    for (size_t at : toEnd) a.fill(at, end);
}

void put32(Bytes& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + size_t(i)] = uint8_t((v >> (8 * i)) & 0xFF);
}

} // namespace

SetPlayFiles make_setplays() {
    SetPlayFiles f;
    Asm a(f.code);
    struct Play {
        const char* name;
        size_t start;
        uint32_t cast;
    } plays[SETPLAY_COUNT] = {};
    plays[SETPLAY_DRAW] = {"draw: point shot", a.here(), 3};
    pass_and_shoot(a, {-10, 34}, {0, 83}, {14, 34});
    plays[SETPLAY_BREAKOUT_LEFT] = {"breakout: left wall", a.here(), 3};
    breakout(a, -1);
    plays[SETPLAY_BREAKOUT_RIGHT] = {"breakout: right wall", a.here(), 3};
    breakout(a, 1);
    plays[SETPLAY_POWERPLAY] = {"power play: up top", a.here(), 3};
    pass_and_shoot(a, {22, 56}, {-2, 83}, {0, 37});

    f.index.assign(4 + 36 * SETPLAY_COUNT, 0);
    put32(f.index, 0, SETPLAY_COUNT);
    for (int i = 0; i < SETPLAY_COUNT; ++i) {
        const size_t at = 4 + 36 * size_t(i);
        std::memcpy(&f.index[at], plays[i].name, std::strlen(plays[i].name)); // 27 at most: bytes 0-27
        put32(f.index, at + 28, uint32_t(plays[i].start));
        put32(f.index, at + 32, plays[i].cast);
    }
    return f;
}

bool build_setplays(GameTree& tree, std::string*) {
    SetPlayFiles f = make_setplays();
    tree.put_in_folder(0, "scraiind.bin", std::move(f.index));
    tree.put_in_folder(0, "scrai.bin", std::move(f.code));
    return true;
}

} // namespace mkdata
