// Set-play scripts run by hand-made byte code in a small world of its own:
// each expression operator and action, if/else chains, blocks that finish
// or hold, scripts that start scripts, and the scripts that are refused.
#include "ai/setplay/setplay.h"
#include "match/tests/match_fixture.h"
#include "tools/mkdata/lib/setplays.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace {

// ---- A world the tests set ----

struct SetPlayWorld {
    int32_t x[40] = {}, y[40] = {};
    int carrier = -1;
    int steerResult = 0;
    std::vector<std::string> calls;
};
SetPlayWorld spw;

void sp_position(int p, int32_t* x, int32_t* y) {
    *x = spw.x[p];
    *y = spw.y[p];
}
int sp_carrier() {
    return spw.carrier;
}
int sp_near(int p, int32_t range) {
    return p == 3 && range == 480 ? 3 : 0;
}
int sp_rect(int p, const int32_t a[2], const int32_t b[2]) {
    return p == 3 && a[0] == spw.x[3] && a[1] == spw.y[3] && b[0] == spw.x[5] && b[1] == spw.y[5] ? 2 : 0;
}
int sp_rating(int p) {
    return p == 5 ? 77 : 60;
}
int sp_random(int n) {
    return n - 1;
}
int sp_pass(int a, int b) {
    spw.calls.push_back("pass " + std::to_string(a) + ">" + std::to_string(b));
    return 1;
}
int sp_shoot(int p) {
    spw.calls.push_back("shoot " + std::to_string(p));
    return 1;
}
int sp_corner(int p) {
    spw.calls.push_back("corner " + std::to_string(p));
    return 1;
}
int sp_dump(int p) {
    spw.calls.push_back("dump " + std::to_string(p));
    return 1;
}
int sp_steer(int p, int32_t x, int32_t y) {
    spw.calls.push_back("steer " + std::to_string(p) + " " + std::to_string(x) + "," + std::to_string(y));
    return spw.steerResult;
}
void sp_stop(int p) {
    spw.calls.push_back("stop " + std::to_string(p));
}
bool sp_human(int) {
    return false;
}
int32_t sp_goal_line() {
    return 4272;
}
const ScraiWorld kSetPlayWorld = {sp_position, sp_carrier, sp_near,   sp_rect,  sp_rating, sp_random, sp_pass,
                                  sp_shoot,    sp_corner,  sp_dump,   sp_steer, sp_stop,   sp_human,  sp_goal_line};

// ---- Byte code ----

using Bytes = std::vector<uint8_t>;

Bytes imm(int v) {
    return {1, uint8_t(v & 0xFF), uint8_t((v >> 8) & 0xFF)};
}
Bytes var(int n) {
    return {2, uint8_t(n)};
}
Bytes sub(const Bytes& expression) {
    Bytes b{3};
    b.insert(b.end(), expression.begin(), expression.end());
    return b;
}
Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}
Bytes op(char o, std::initializer_list<Bytes> operands) {
    Bytes b{uint8_t(o)};
    for (const Bytes& p : operands) b.insert(b.end(), p.begin(), p.end());
    return b;
}

struct Code {
    Bytes bytes;
    int at() const { return int(bytes.size()); }
    void put(const Bytes& b) { bytes.insert(bytes.end(), b.begin(), b.end()); }
    void put32(int v) {
        for (int i = 0; i < 4; ++i) bytes.push_back(uint8_t(uint32_t(v) >> (8 * i)));
    }
    void patch32(int where, int v) {
        for (int i = 0; i < 4; ++i) bytes[size_t(where + i)] = uint8_t(uint32_t(v) >> (8 * i));
    }
    // A block whose body the function writes (given the code, so that it
    // can take addresses); re-entry at the body's start unless reentry says
    // otherwise. Ends in statement 4, its end address holds statement 14.
    void block(const std::function<void(Code&)>& body) {
        put({3, 0});
        const int reentry = at();
        put32(0);
        const int end = at();
        put32(0);
        patch32(reentry, at());
        body(*this);
        put({4});
        patch32(end, at());
        put({14});
    }
};

struct Script {
    Bytes code;
    int castSize;
};

// Loads the scripts (each at the code's end) with an index of their starts.
void load(const std::vector<Script>& scripts) {
    Bytes code{0}; // nothing starts at 0
    Bytes index(4 + 36 * scripts.size(), 0);
    index[0] = uint8_t(scripts.size());
    for (size_t i = 0; i < scripts.size(); ++i) {
        const int start = int(code.size());
        std::memcpy(&index[4 + 36 * i + 28], &start, 4);
        std::memcpy(&index[4 + 36 * i + 32], &scripts[i].castSize, 4);
        code.insert(code.end(), scripts[i].code.begin(), scripts[i].code.end());
    }
    ASSERT_EQ(SCRAI_LoadFrom(index.data(), int(index.size()), code.data(), int(code.size())), 1);
}

// Addresses inside a script are its own offsets plus where it will start
// (1, after the code's first byte, for the first script).
class SetPlay : public ::testing::Test {
  protected:
    ScraiTeamState& team = gScraiTeams[0];
    void SetUp() override {
        spw = SetPlayWorld{};
        spw.x[3] = 480, spw.y[3] = 960;
        spw.x[5] = -96, spw.y[5] = 9600;
        SCRAI_SetWorld(&kSetPlayWorld);
        SCRAI_InitState(&team);
        std::memset(gScraiPlayers, 0, sizeof gScraiPlayers);
    }
    void TearDown() override {
        SCRAI_Stop(&team);
        SCRAI_SetWorld(nullptr);
        SCRAI_Unload();
    }
    // A script of one block running the statements, with `variables`
    // variables; ends after the block. Based at 1.
    static Bytes one_block(int variables, const std::function<void(Code&)>& body) {
        Code c;
        c.bytes.push_back(0xEE); // stands for the code's first byte, dropped below
        c.put({10, uint8_t(variables)});
        c.block(body);
        c.put({2});
        return Bytes(c.bytes.begin() + 1, c.bytes.end());
    }
    int start(int castSize = 2) {
        const int cast[5] = {3, 5, 7, 9, 11};
        return SCRAI_Start(0, &team, 0, cast[0], cast[1], castSize > 2 ? cast[2] : -1, castSize > 3 ? cast[3] : -1,
                           castSize > 4 ? cast[4] : -1);
    }
};

// v0 := the expression, one case a row.
struct OperatorCase {
    const char* name;
    Bytes expression;
    int want;
};

TEST_F(SetPlay, EachOperatorGivesItsValue) {
    const OperatorCase cases[] = {
        {"equal", op('(', {imm(3), imm(3)}), 1},
        {"greater", op(')', {imm(2), imm(3)}), 0},
        {"at least", op('*', {imm(3), imm(3)}), 1},
        {"less", op('+', {imm(2), imm(3)}), 1},
        {"at most", op(',', {imm(4), imm(3)}), 0},
        {"sum", op('7', {imm(2), imm(-5)}), -3},
        {"product", op(':', {imm(-4), imm(6)}), -24},
        {"nested", op('7', {sub(op(':', {imm(3), imm(4)})), imm(1)}), 13},
        {"x in feet", op('-', {imm(0)}), 10},
        {"y as a signed byte", op('.', {imm(1)}), -56},
        {"distance", op('/', {imm(0), imm(10), imm(30)}), 10},
        {"action finished", op('1', {imm(0)}), 1},
        {"opponents near", op('2', {imm(0)}), 3},
        {"carries", op('3', {imm(1)}), 1},
        {"carries not", op('3', {imm(0)}), 0},
        {"opponents in the rectangle", op('4', {imm(0), imm(1)}), 2},
        {"inside", op('5', {imm(0), imm(0), imm(0), imm(20), imm(30)}), 1},
        {"outside", op('5', {imm(0), imm(11), imm(0), imm(20), imm(30)}), 0},
        {"random", op('6', {imm(50)}), 49},
        {"largest", cat({{'9', 3}, imm(4), imm(9), imm(-2)}), 9},
        {"rating", op(';', {imm(1)}), 77},
        {"carrier's cast index", {'='}, 1},
        {"no such member", op('-', {imm(4)}), 0},
        {"unknown operator", {'Z'}, 0},
    };
    for (const OperatorCase& c : cases) {
        SCOPED_TRACE(c.name);
        spw.carrier = 5;
        load({{one_block(1, [&](Code& b) { b.put(cat({{34, 0}, sub(c.expression)})); }), 2}});
        ASSERT_EQ(start(), 1);
        EXPECT_EQ(SCRAI_Run(&team, 0), 1);
        EXPECT_EQ(team.variables[0], c.want);
    }
}

TEST_F(SetPlay, SortingPairsWritesThemBackLargestFirst) {
    load({{one_block(5,
                     [](Code& b) {
                         b.put(cat({{34, 1}, imm(10)}));
                         b.put(cat({{34, 2}, imm(5)}));
                         b.put(cat({{34, 3}, imm(20)}));
                         b.put(cat({{34, 4}, imm(8)}));
                         b.put(cat({{34, 0}, sub(cat({{'<', 2}, var(1), var(2), var(3), var(4)}))}));
                     }),
            2}});
    ASSERT_EQ(start(), 1);
    SCRAI_Run(&team, 0);
    EXPECT_EQ(std::vector<int>(team.variables, team.variables + 5), (std::vector<int>{8, 20, 8, 10, 5}));
}

// if / else-if / else over v0 = 0..2: v1 records the branch taken.
TEST_F(SetPlay, IfElseIfElseTakeOneBranch) {
    for (int v = 0; v < 3; ++v) {
        SCOPED_TRACE(v);
        load({{one_block(2,
                         [v](Code& b) {
                             b.put(cat({{34, 0}, imm(v)}));
                             b.put({30});
                             const int elseAt = b.at();
                             b.put32(0);
                             b.put(op('(', {var(0), imm(0)}));
                             b.put(cat({{34, 1}, imm(100)}));
                             b.patch32(elseAt, b.at());
                             b.put({32});
                             const int nextAt = b.at();
                             b.put32(0);
                             b.put(op('(', {var(0), imm(1)}));
                             b.put(cat({{34, 1}, imm(200)}));
                             b.patch32(nextAt, b.at());
                             b.put({31});
                             const int endAt = b.at();
                             b.put32(0);
                             b.put(cat({{34, 1}, imm(300)}));
                             b.patch32(endAt, b.at());
                             b.put({33});
                         }),
                2}});
        ASSERT_EQ(start(), 1);
        SCRAI_Run(&team, 0);
        EXPECT_EQ(team.variables[1], (v + 1) * 100);
    }
}

// The actions: the calls they make and whether they hold the block.
struct ActionCase {
    const char* name;
    Bytes statement;
    int carrier;
    int steer;
    std::vector<std::string> calls;
    bool holds;
};

TEST_F(SetPlay, EachActionActsAndHoldsTheBlockWhileItRuns) {
    const ActionCase cases[] = {
        {"pass", cat({{20}, imm(0), {2}, imm(1)}), 3, 0, {"pass 3>5"}, false},
        {"pass without the puck", cat({{28}, imm(0), {2}, imm(1)}), 5, 0, {}, true},
        {"shot", cat({{21}, imm(0), {2}}), 3, 0, {"shoot 3"}, false},
        {"shot without the puck", cat({{21}, imm(0), {2}}), -1, 0, {}, true},
        {"shot not waited for", cat({{21}, imm(0), {1}}), -1, 0, {}, false},
        {"corner dump", cat({{26}, imm(1), {2}}), 5, 0, {"corner 5"}, false},
        {"dump", cat({{27}, imm(1), {2}}), 5, 0, {"dump 5"}, false},
        {"stop", cat({{24}, imm(1), {2}}), -1, 0, {"stop 5"}, false},
        {"wait for the puck", cat({{29}, imm(0), {2}}), -1, 0, {}, true},
        {"has the puck", cat({{29}, imm(0), {2}}), 3, 0, {}, false},
        {"skate, on the way", cat({{22}, imm(0), {2, 1, 5, uint8_t(-10)}}), -1, 0, {"steer 3 240,-480"}, true},
        {"skate, arrived", cat({{22}, imm(0), {2, 1, 5, uint8_t(-10)}}), -1, 1, {"steer 3 240,-480"}, false},
        {"skate, refused", cat({{22}, imm(0), {2, 1, 5, uint8_t(-10)}}), -1, -1, {"steer 3 240,-480"}, false},
        {"skate behind the own net", cat({{22}, imm(1), {2, 1, 0, uint8_t(-100)}}), -1, 0, {"steer 5 0,-4656"}, true},
        {"nothing", cat({{23}, imm(0), {2}}), -1, 0, {}, false},
        {"a member the cast lacks", cat({{21}, imm(-1), {2}}), -1, 0, {}, false},
        {"an action not listed", cat({{40}, imm(0), {2}}), -1, 0, {}, false},
    };
    for (const ActionCase& c : cases) {
        SCOPED_TRACE(c.name);
        spw.calls.clear();
        spw.carrier = c.carrier;
        spw.steerResult = c.steer;
        load({{one_block(1,
                         [&](Code& b) {
                             b.put(c.statement);
                             b.put(cat({{34, 0}, imm(1)}));
                         }),
                2}});
        ASSERT_EQ(start(), 1);
        EXPECT_EQ(SCRAI_Run(&team, 0), 1);
        EXPECT_EQ(spw.calls, c.calls);
        EXPECT_EQ(team.variables[0], 1);
        // A held block runs again next tick; a finished one was left, and
        // the script ends at its end opcode.
        SCRAI_Run(&team, 0);
        EXPECT_EQ(team.script, c.holds ? 0 : -1);
    }
}

// A two-point skate: the first tick steers to the first point, each arrival
// moves on, the block holds until the last point is reached and is then run
// from its re-entry address, not its start.
TEST_F(SetPlay, AHeldBlockRunsAgainFromItsReentryAddress) {
    load({{one_block(2,
                     [](Code& b) {
                         b.put(cat({{34, 0}, sub(op('7', {var(0), imm(1)}))})); // the first pass only
                         b.patch32(5, b.at()); // the block header's re-entry
                         b.put(cat({{34, 1}, sub(op('7', {var(1), imm(1)}))}));
                         b.put(cat({{22}, imm(0), {2, 2, 1, 1, 2, 2}}));
                     }),
            2}});
    ASSERT_EQ(start(), 1);
    spw.steerResult = 0;
    SCRAI_Run(&team, 0);
    spw.steerResult = 1;
    SCRAI_Run(&team, 0);
    SCRAI_Run(&team, 0);
    // The block finished: the script ends on the next tick.
    EXPECT_EQ(team.script, 0);
    SCRAI_Run(&team, 0);
    EXPECT_EQ(team.script, -1);
    EXPECT_EQ(team.variables[0], 1);
    EXPECT_EQ(team.variables[1], 3);
    EXPECT_EQ(spw.calls, (std::vector<std::string>{"steer 3 48,48", "steer 3 48,48", "steer 3 96,96"}));
}

TEST_F(SetPlay, AScriptStartsTheNextWithTheSameCast) {
    Bytes first = one_block(1, [](Code& b) { b.put(cat({{34, 0}, imm(7)})); });
    first.pop_back();                 // instead of the end opcode:
    first.insert(first.end(), {7, 1}); // start script 1
    Bytes second = one_block(1, [](Code& b) { b.put(cat({{34, 0}, imm(9)})); });
    // The second script's addresses are relative to where it starts.
    const int base = 1 + int(first.size());
    for (int at : {4, 8}) {
        int32_t v;
        std::memcpy(&v, &second[size_t(at)], 4);
        v += base - 1;
        std::memcpy(&second[size_t(at)], &v, 4);
    }
    load({{first, 2}, {second, 2}});
    ASSERT_EQ(start(), 1);
    // The block, then (next tick) the start of script 1, which ends the tick.
    EXPECT_EQ(SCRAI_Run(&team, 0), 1);
    EXPECT_EQ(team.variables[0], 7);
    EXPECT_EQ(SCRAI_Run(&team, 0), 1);
    EXPECT_EQ(team.script, 1);
    EXPECT_EQ(team.variables[0], 0);
    EXPECT_EQ(SCRAI_PlayerStep(3), 1);
    SCRAI_Run(&team, 0);
    EXPECT_EQ(team.variables[0], 9);
    SCRAI_Run(&team, 0);
    EXPECT_EQ(team.script, -1);
    EXPECT_EQ(SCRAI_PlayerStep(3), 0);
}

TEST_F(SetPlay, ACastOfTheWrongSizeOrAnUnknownScriptIsRefused) {
    load({{one_block(1, [](Code&) {}), 5}});
    EXPECT_EQ(start(4), 0);
    EXPECT_EQ(team.script, -1);
    EXPECT_EQ(SCRAI_Start(1, &team, 0, 3, 5, 7, 9, 11), 0);
    EXPECT_EQ(SCRAI_Start(-1, &team, 0, 3, 5, 7, 9, 11), 0);
    EXPECT_EQ(start(5), 1);
    EXPECT_EQ(SCRAI_PlayerStep(11), 1);
    EXPECT_EQ(SCRAI_PlayerStep(13), 0);
}

// Scripts that are not sound: refused on the tick that finds the fault, the
// cast let go.
TEST_F(SetPlay, AScriptThatLeavesItsBlockOrItsCodeIsRefused) {
    struct Case {
        const char* name;
        Bytes code;
        const char* why;
    };
    Bytes outOfBlock = one_block(1, [](Code& b) {
        b.put({30});
        b.put32(0); // before the block
        b.put(op('(', {imm(0), imm(1)}));
        b.put({33});
    });
    Bytes pastTheEnd = one_block(1, [](Code&) {});
    pastTheEnd.pop_back(); // no end opcode: the header runs off the code
    Bytes variable = one_block(1, [](Code& b) { b.put(cat({{34, 101}, imm(1)})); });
    Bytes tooManyVariables = {10, 100, 10, 2, 2};
    Bytes unbalanced = one_block(1, [](Code& b) { b.put({33}); });
    const Case cases[] = {
        {"an if that jumps out of its block", outOfBlock, "jumps out of its block"},
        {"code without an end", pastTheEnd, "past the end of the code"},
        {"a variable beyond the last", variable, "beyond the last"},
        {"more variables than there are", tooManyVariables, "more variables"},
        {"an end-if without an if", unbalanced, "outside an if"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        load({{c.code, 2}});
        ASSERT_EQ(start(), 1);
        ::testing::internal::CaptureStderr();
        int running = 1;
        for (int tick = 0; tick < 3 && running; ++tick) running = SCRAI_Run(&team, 0);
        EXPECT_EQ(running, 0);
        const std::string message = ::testing::internal::GetCapturedStderr();
        EXPECT_NE(message.find(c.why), std::string::npos) << message;
        EXPECT_EQ(team.script, -1);
        EXPECT_EQ(SCRAI_PlayerStep(3), 0);
    }
    // A block whose end address leads back into it: it finishes without end.
    Bytes loop = one_block(0, [](Code&) {});
    const int32_t body = 13; // 10 0 at 1, the header's ten bytes at 3
    std::memcpy(&loop[8], &body, 4);
    load({{loop, 2}});
    ASSERT_EQ(start(), 1);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(SCRAI_Run(&team, 0), 0);
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("without end"), std::string::npos);
}

TEST_F(SetPlay, TheIndexIsChecked) {
    Bytes code(10, 0);
    auto index = [](int count, int start, int cast) {
        Bytes b(4 + 36 * size_t(std::max(count, 0)), 0);
        std::memcpy(b.data(), &count, 4);
        for (int i = 0; i < count; ++i) {
            std::memcpy(&b[4 + 36 * size_t(i) + 28], &start, 4);
            std::memcpy(&b[4 + 36 * size_t(i) + 32], &cast, 4);
        }
        return b;
    };
    Bytes empty = index(0, 0, 0);
    EXPECT_EQ(SCRAI_LoadFrom(empty.data(), int(empty.size()), nullptr, 0), 1);
    EXPECT_EQ(SCRAI_ScriptCount(), 0);
    Bytes good = index(100, 1, 5), many = index(101, 1, 5), outside = index(1, 10, 5), big = index(1, 1, 6);
    EXPECT_EQ(SCRAI_LoadFrom(good.data(), int(good.size()), code.data(), int(code.size())), 1);
    EXPECT_EQ(SCRAI_ScriptCount(), 100);
    EXPECT_EQ(SCRAI_LoadFrom(good.data(), int(good.size()) - 1, code.data(), int(code.size())), 0);
    EXPECT_EQ(SCRAI_LoadFrom(many.data(), int(many.size()), code.data(), int(code.size())), 0);
    EXPECT_EQ(SCRAI_LoadFrom(outside.data(), int(outside.size()), code.data(), int(code.size())), 0);
    EXPECT_EQ(SCRAI_LoadFrom(big.data(), int(big.size()), code.data(), int(code.size())), 0);
    Bytes huge(SCRAI_CODEBYTES + 1, 0);
    EXPECT_EQ(SCRAI_LoadFrom(empty.data(), int(empty.size()), huge.data(), int(huge.size())), 0);
    EXPECT_EQ(SCRAI_ScriptCount(), 0);
}

} // namespace

namespace matchtest {
namespace {

// The files the builder writes load with their plays. Either file removed,
// cut or garbled leaves the match without set plays and is named once, by
// the path the loader opened; a second load says nothing more.
TEST(SetPlayFiles, TheBuiltFilesLoadAndADamagedOneIsNamedOnce) {
    base_setup();
    const std::string root = plat::game_dir();
    const mkdata::SetPlayFiles f = mkdata::make_setplays();
    write_file(root + "/scraiind.bin", f.index);
    write_file(root + "/scrai.bin", f.code);
    EXPECT_EQ(SCRAI_Load(), 1);
    EXPECT_EQ(SCRAI_ScriptCount(), mkdata::SETPLAY_COUNT);
    Bytes garbledIndex = f.index;
    for (size_t i = 0; i < garbledIndex.size(); ++i) garbledIndex[i] = uint8_t(i * 151 + 77);
    const struct {
        const char* name;
        const Bytes* good;
        std::optional<Bytes> bad; // none: removed
        const char* why;
    } cases[] = {
        {"scraiind.bin", &f.index, std::nullopt, "is missing"},
        {"scrai.bin", &f.code, std::nullopt, "is missing"},
        {"scraiind.bin", &f.index, Bytes(f.index.begin(), f.index.begin() + 40), "is shorter than its entries"},
        {"scraiind.bin", &f.index, garbledIndex, "holds a count out of range"},
        {"scrai.bin", &f.code, Bytes(f.code.begin(), f.code.begin() + long(f.code.size() / 2)),
         "is shorter than its index's scripts"},
        {"scrai.bin", &f.code, Bytes(SCRAI_CODEBYTES + 1, 0x55), "is longer than the code may be"},
    };
    // Each case in a folder of its own: a file is named once a run.
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + c.why);
        const std::string dir = root + "/case" + std::to_string(n++);
        stdfs::create_directories(dir);
        write_file(dir + "/scraiind.bin", f.index);
        write_file(dir + "/scrai.bin", f.code);
        std::error_code ec;
        stdfs::remove(dir + "/" + c.name, ec);
        if (c.bad) write_file(dir + "/" + c.name, *c.bad);
        ASSERT_TRUE(plat::set_game_dir(dir.c_str()));
        ::testing::internal::CaptureStderr();
        const int loaded = SCRAI_Load();
        const int count = SCRAI_ScriptCount();
        SCRAI_Load();
        const std::string err = ::testing::internal::GetCapturedStderr();
        ASSERT_TRUE(plat::set_game_dir(root.c_str()));
        EXPECT_EQ(loaded, c.bad ? 1 : 0);
        EXPECT_EQ(count, 0);
        EXPECT_EQ(err, "SCRAI_Load - set-play file " + dir + "/" + c.name + " " + c.why +
                           "; the match plays without set plays\n");
    }
    std::error_code ec;
    stdfs::remove(root + "/scrai.bin", ec);
    stdfs::remove(root + "/scraiind.bin", ec);
}

} // namespace
} // namespace matchtest
