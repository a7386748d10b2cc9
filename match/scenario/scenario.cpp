/*
 * Turns a small text file into changes to a game set-up, timed actions on a running match and
 * requests about the picture. SCENARIO_Apply drops what an earlier file left, then picks a parser
 * by the line's first word: settings go straight into the set-up, while commands, replays and
 * screenshots wait in file-local lists. SCENARIO_Tick later runs the commands of the current tick,
 * and the screenshot and replay queries hand out an entry once and mark it. Commands carry no such
 * mark, so SCENARIO_Tick has to be called once a match tick, after SCENARIO_Apply.
 */
#include "match/scenario/scenario.h"

#include "match/penalty/penalty.h"

#include "arena/services.h"
#include "broadcast/services.h"
#include "match/faceoff/faceoff.h"
#include "match/fight/fight.h"
#include "match/flow/flow.h"
#include "match/penalty/penalty.h"

#include "match/puck/puck.h"
#include "match/records/records.h"
#include "match/state/state.h"
#include "match/skate/script.h"
#include "shell/league/setup.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr long MAX_BYTES = 64 * 1024;

// Reads a whole word as an unsigned 32-bit number; base 0 lets strtoull take the 0x form. Signs
// are refused first because strtoull would accept "-5" and wrap it round. Trailing characters
// ("12x") and values above 0xFFFFFFFF fail too, and out is written only on success.
bool number(const char* text, uint32_t* out) {
    if (!text || !*text || *text == '-' || *text == '+') return false;
    errno = 0;
    char* end = nullptr;
    unsigned long long v = std::strtoull(text, &end, 0);
    if (errno || *end || v > 0xFFFFFFFFull) return false;
    *out = uint32_t(v);
    return true;
}

// Stores the lowest byte first whatever the host's byte order: 0x12345678 becomes 78 56 34 12.
void put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

// The picture's part of the scenario.
constexpr int MAX_SHOTS = 32;
// The taken flags pair with the tick arrays by position. The arrays are sorted while the file is
// read, when no flag is set yet; sorting later would attach flags to the wrong ticks.
struct View {
    int arena = -1;
    bool placed = false;
    float camera[6] = {};
    uint32_t shots[MAX_SHOTS] = {};
    bool taken[MAX_SHOTS] = {};
    int shotCount = 0;
    // Screenshots while a replay shows the tick.
    uint32_t replayShots[MAX_SHOTS] = {};
    bool replayTaken[MAX_SHOTS] = {};
    int replayShotCount = 0;
} g_view;

// "replay T FROM SPEED": at most a few a run, started in tick order.
struct ReplayLine {
    uint32_t tick, from, speed;
    bool started;
};
constexpr int MAX_REPLAYS = 8;
std::vector<ReplayLine> g_replays;

// Hands out one entry a call. With shots at 300 and 310 and tick 320, the first call takes 300,
// the second 310 and the third returns false, so entries that fall due together are spread over
// several calls, not lost.
bool take_due(const uint32_t* shots, bool* taken, int count, uint32_t tick) {
    for (int i = 0; i < count; ++i)
        if (!taken[i] && shots[i] <= tick) {
            taken[i] = true;
            return true;
        }
    return false;
}

// Handles the lines about the picture and returns false both for a foreign key and for a malformed
// line. In the formats the last "%1s" catches surplus words: it raises the field count and so
// fails the comparison.
bool view_command(const char* key, const std::string& line) {
    uint32_t v = 0;
    char a[24] = {}, extra[2] = {};
    // The comma expression at the end stores the arena only after all the checks before it have
    // passed.
    if (!std::strcmp(key, "arena"))
        return std::sscanf(line.c_str(), "%*s %23s %1s", a, extra) == 1 && number(a, &v) && v < 56 &&
               (g_view.arena = int(v), true);
    // This form has to be tried before the plain screenshot below, which would take the word
    // "replay" for a tick number and refuse the line.
    if (!std::strcmp(key, "screenshot") && std::sscanf(line.c_str(), "%*s %23s", a) == 1 && !std::strcmp(a, "replay")) {
        if (std::sscanf(line.c_str(), "%*s %*s %23s %1s", a, extra) != 1 || !number(a, &v) ||
            g_view.replayShotCount >= MAX_SHOTS)
            return false;
        g_view.replayShots[g_view.replayShotCount++] = v;
        std::sort(g_view.replayShots, g_view.replayShots + g_view.replayShotCount);
        return true;
    }
    if (!std::strcmp(key, "replay")) {
        char b[24] = {}, c[24] = {};
        uint32_t from = 0, speed = 0;
        if (std::sscanf(line.c_str(), "%*s %23s %23s %23s %1s", a, b, c, extra) != 3 || !number(a, &v) ||
            !number(b, &from) || !number(c, &speed) || from == 0 || from > 2000 || speed == 0 || speed > 1000 ||
            g_replays.size() >= size_t(MAX_REPLAYS))
            return false;
        g_replays.push_back({v, from, speed, false});
        // Kept in tick order so that SCENARIO_ReplayDue, which takes the first match, starts the
        // earliest line first.
        std::sort(g_replays.begin(), g_replays.end(),
                  [](const ReplayLine& x, const ReplayLine& y) { return x.tick < y.tick; });
        return true;
    }
    if (!std::strcmp(key, "screenshot")) {
        if (std::sscanf(line.c_str(), "%*s %23s %1s", a, extra) != 1 || !number(a, &v) || g_view.shotCount >= MAX_SHOTS)
            return false;
        g_view.shots[g_view.shotCount++] = v;
        std::sort(g_view.shots, g_view.shots + g_view.shotCount);
        return true;
    }
    if (!std::strcmp(key, "camera")) {
        // Read into a local array first, so that a bad line leaves an earlier camera placement
        // whole.
        float c[6];
        if (std::sscanf(line.c_str(), "%*s %f %f %f %f %f %f %1s", &c[0], &c[1], &c[2], &c[3], &c[4], &c[5], extra) != 6)
            return false;
        for (float f : c)
            if (!std::isfinite(f) || std::fabs(f) > 1e6f) return false;
        // A view angle that shows something: above 0, below a half turn.
        if (!(c[5] > 0.01f && c[5] < 1.55f)) return false;
        std::copy(c, c + 6, g_view.camera);
        g_view.placed = true;
        return true;
    }
    return false;
}

// The signed counterpart of number(). strtof also accepts "inf" and "nan", hence the finite test,
// and magnitudes above one million are refused.
bool real(const char* text, float* out) {
    if (!text || !*text) return false;
    errno = 0;
    char* end = nullptr;
    float v = std::strtof(text, &end);
    if (errno || *end || !std::isfinite(v) || std::fabs(v) > 1e6f) return false;
    *out = v;
    return true;
}

constexpr float kDegrees = 3.14159265358979323846f / 180.0f;

enum class Verb { Actor, Puck, Give, Release, Faceoff, Camera, Penalty, Highlight, Inset, Fight };

// The meaning of who depends on the verb: an actor, a player, a camera id or a highlight kind. A
// fight keeps its second player in v[0], which holds such small whole numbers exactly.
struct Command {
    uint32_t tick;
    Verb verb;
    int who;
    float v[6];
    int count; // numbers given after the verb (and the actor)
};

std::vector<Command> g_commands;

// "at T verb ...": false when the line does not parse.
bool timed(const std::string& line, Command* out) {
    // Nine words are "at", the tick, the verb and up to six values, which is just what v can hold.
    // A tenth word makes n 10 and the line is refused, so the loop that fills v cannot run past
    // its end.
    char word[9][24] = {};
    char extra[2] = {};
    int n = std::sscanf(line.c_str(), "%23s %23s %23s %23s %23s %23s %23s %23s %23s %1s", word[0], word[1], word[2],
                        word[3], word[4], word[5], word[6], word[7], word[8], extra);
    if (n < 3 || n > 9 || std::strcmp(word[0], "at") != 0 || !number(word[1], &out->tick)) return false;
    const char* verb = word[2];
    int first = 3; // the first number
    uint32_t who = 0;
    if (!std::strcmp(verb, "actor") || !std::strcmp(verb, "give") || !std::strcmp(verb, "penalty") ||
        !std::strcmp(verb, "inset")) {
        bool actor = verb[0] == 'a';
        // An actor number must lie below the puck's own index, so this verb cannot move the puck;
        // the other three verbs take players 0-39.
        if (n < 4 || !number(word[3], &who) || who >= uint32_t(actor ? ACTOR_PUCK : 40)) return false;
        out->verb = actor ? Verb::Actor : verb[0] == 'g' ? Verb::Give : verb[0] == 'i' ? Verb::Inset : Verb::Penalty;
        out->who = int(who);
        first = 4;
    } else if (!std::strcmp(verb, "fight")) {
        // Two players of the two sides (0-17 and 20-37: no goalies).
        uint32_t other = 0;
        if (n != 5 || !number(word[3], &who) || !number(word[4], &other) || who >= 18 || other < 20 ||
            other >= 38)
            return false;
        out->verb = Verb::Fight;
        out->who = int(who);
        out->v[0] = float(other);
        out->count = 0;
        return true;
    } else if (!std::strcmp(verb, "puck")) {
        out->verb = Verb::Puck;
    } else if (!std::strcmp(verb, "release")) {
        out->verb = Verb::Release;
    } else if (!std::strcmp(verb, "faceoff")) {
        out->verb = Verb::Faceoff;
    } else if (!std::strcmp(verb, "camera")) {
        if (n != 4 || !number(word[3], &who) || !CMKnownCameraId(int(who))) return false;
        out->verb = Verb::Camera;
        out->who = int(who);
        first = 4;
    } else {
        return false;
    }
    // For "at 50 actor 3 100 200 90", n is 7 and first is 4, so count is 3: x, y and facing. The
    // switch below then checks that the verb allows that many.
    out->count = n - first;
    for (int i = 0; i < out->count; ++i)
        if (!real(word[first + i], &out->v[i])) return false;
    switch (out->verb) {
    case Verb::Actor:
        return out->count >= 2 && out->count <= 4;
    case Verb::Puck:
        return out->count == 6;
    case Verb::Give:
    case Verb::Penalty:
    case Verb::Inset:
        return out->count == 0;
    case Verb::Release:
        return out->count == 3 || out->count == 4;
    case Verb::Faceoff:
    case Verb::Camera:
    case Verb::Highlight:
    case Verb::Fight:
        return out->count == 0;
    }
    return false;
}

// "highlight KIND T": a highlight shot of kind 1-5 or 7 starts at tick T.
bool highlight_line(const std::string& line, Command* out) {
    char kind[24] = {}, tick[24] = {}, extra[2] = {};
    uint32_t k = 0;
    // Kind 6 lies inside the range but is refused, as are 0 and anything above 7.
    if (std::sscanf(line.c_str(), "%*s %23s %23s %1s", kind, tick, extra) != 2 || !number(kind, &k) ||
        !number(tick, &out->tick) || k == 0 || k == 6 || k > 7)
        return false;
    out->verb = Verb::Highlight;
    out->who = int(k);
    out->count = 0;
    return true;
}

// Makes the holder let go of the puck; with no holder, or one outside the actor array, nothing
// happens.
void loosen() {
    if (gPuck && gPuck->holder >= 0 && gPuck->holder < ACTOR_COUNT)
        ACTOR_ReleasePuck(&gActors[gPuck->holder], nullptr, 1);
}

// Uses gActors and gPuck without checking them; SCENARIO_Tick does that before it calls. Index
// ranges were checked when the line was parsed.
void run(const Command& c) {
    switch (c.verb) {
    case Verb::Actor: {
        Actor* a = &gActors[c.who];
        ACTOR_SetPosition(a, c.v[0], c.v[1]);
        // Without a facing the actor keeps the heading he had, but without a speed he is given 0,
        // so a placed actor does not carry on at his old pace.
        if (c.count > 2) ACTOR_SetHeading(a, c.v[2] * kDegrees);
        ACTOR_SetSpeed(a, c.count > 3 ? c.v[3] : 0.0f);
        break;
    }
    case Verb::Puck:
        // The holder lets go before the puck is moved, so that it is not set in motion while still
        // held.
        loosen();
        ACTOR_SetPosition(gPuck, c.v[0], c.v[1]);
        if (gPuck->trajectory) gPuck->trajectory->TRAJ_SetHeight(c.v[2]);
        PUCK_SetDirection(gPuck, c.v[3] * kDegrees, c.v[4], c.v[5]);
        break;
    case Verb::Give:
        // Giving the puck to the player who already has it must not make him release it first.
        if (gPuck->holder == c.who) break;
        loosen();
        PUCK_TakePossession(&gPlayers[c.who], false);
        break;
    case Verb::Release: {
        if (gPuck->holder < 0 || gPuck->holder >= ACTOR_COUNT) break;
        Actor* h = &gActors[gPuck->holder];
        ACTOR_ReleasePuck(h, nullptr, 2);
        ACTOR_TouchLockout(h) = 10;
        PUCK_ReleaseToward(gPuck, c.v[0], c.v[1], c.v[2]);
        // Set after the release, so that a fourth number replaces the vertical speed the release
        // gave; with three numbers that speed stays.
        if (c.count > 3 && gPuck->trajectory) gPuck->trajectory->m_velocity.y = c.v[3];
        break;
    }
    case Verb::Faceoff:
        // Outside a faceoff the command does nothing and reports nothing.
        if (!MATCH_IsFaceoffPhase() || FACEOFF_GetState() == 0) break;
        FACEOFF_PlacePuck();
        ACTOR_TouchLockout(gPuck) = 0;
        FACEOFF_Reset();
        break;
    case Verb::Camera:
        CAMMAN_RequestCamera(c.who);
        break;
    case Verb::Penalty:
        PENALTY_CallIfSeen(&gPlayers[c.who], 19, PEN_MINOR);
        break;
    case Verb::Highlight:
        if (!HIGHLIGHT_StartKind(c.who)) std::fprintf(stderr, "Scenario: highlight %d cannot start\n", c.who);
        break;
    case Verb::Inset:
        // The brief inset the rules ask the director for.
        DIR_ShowPlayerInsetBrief(c.who);
        break;
    case Verb::Fight:
        // As the practice command starts one: whatever the rules and tempers.
        if (!MATCH_IsPlayLive() || !FIGHT_Begin(&gActors[c.who], &gActors[int(c.v[0])]))
            std::fprintf(stderr, "Scenario: fight %d %d cannot start\n", c.who, int(c.v[0]));
        break;
    }
}

} // namespace

namespace {
int g_periodSeconds = 0; // a period's clock seconds, 0 the rules'
} // namespace

// Earlier results are cleared before the path is looked at, so a call that names no file also
// forgets the last scenario. Lines act on the set-up as they are read: a bad one is reported and
// skipped, and those before it stay applied. Timed commands and picture lines count towards the
// result as settings do.
int SCENARIO_Apply(GameSetupRecord* setup, const char* path) {
    g_periodSeconds = 0;
    g_commands.clear();
    g_replays.clear();
    g_view = View{};
    if (!path || !*path) path = std::getenv(SCENARIO_ENV);
    if (!path || !*path) return 0;
    std::FILE* f = std::fopen(path, "rb");
    if (!f) {
        std::fprintf(stderr, "Scenario: cannot read %s\n", path);
        return -1;
    }
    std::string text;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) {
        text.append(buf, n);
        // Stops within one buffer of the limit rather than reading a huge file to its end. The
        // size is tested again below, before any line is parsed, so an oversized file leaves the
        // set-up as it was; exactly 65536 bytes still pass.
        if (long(text.size()) > MAX_BYTES) break;
    }
    std::fclose(f);
    if (long(text.size()) > MAX_BYTES) {
        std::fprintf(stderr, "Scenario: %s is larger than %ld bytes\n", path, MAX_BYTES);
        return -1;
    }
    int applied = 0, lineNo = 0;
    int clockTicks = 0; // applied after every line, so that a later `rules` keeps it
    size_t pos = 0;
    while (pos < text.size()) {
        size_t eol = text.find('\n', pos);
        if (eol == std::string::npos) eol = text.size();
        std::string line = text.substr(pos, eol - pos);
        pos = eol + 1;
        ++lineNo;
        if (size_t hash = line.find('#'); hash != std::string::npos) line.resize(hash);
        char key[16] = {}, a[24] = {}, b[24] = {}, extra[2] = {};
        int fields = std::sscanf(line.c_str(), "%15s %23s %23s %1s", key, a, b, extra);
        // Blank lines and lines that held just a comment end here, neither counted nor reported.
        if (fields <= 0) continue;
        uint32_t v = 0, w = 0;
        bool ok = false;
        Command command{};
        if (!std::strcmp(key, "at") || !std::strcmp(key, "highlight")) {
            // These parsers, like view_command, get the whole line, since the split above keeps no
            // more than two values after the key.
            ok = key[0] == 'a' ? timed(line, &command) : highlight_line(line, &command);
            if (ok) g_commands.push_back(command);
        } else if (!std::strcmp(key, "seed") && fields == 2 && number(a, &v)) {
            setup->seed = v;
            ok = true;
        } else if (!std::strcmp(key, "rules") && fields == 2 && number(a, &v)) {
            setup->rules = v;
            ok = true;
        } else if (!std::strcmp(key, "clock") && fields == 2 && number(a, &v) && v >= 5 && v <= 20) {
            clockTicks = int(v);
            ok = true;
        } else if (!std::strcmp(key, "period") && fields == 2 && number(a, &v) && v >= 10 && v <= 1200) {
            g_periodSeconds = int(v);
            ok = true;
        } else if (!std::strcmp(key, "option") && fields == 3 && number(a, &v) && v < 6 && number(b, &w)) {
            // The option words lie in a byte array, four bytes each: option 3 fills bytes 12 to
            // 15.
            put32(setup->periods + 4 * v, w);
            ok = true;
        } else if (!std::strcmp(key, "tactics") && fields == 3 && number(a, &v) && v < 2 && number(b, &w)) {
            setup->team[v].tacticsWord = w;
            ok = true;
        } else if (!std::strcmp(key, "styles") && fields == 3 && number(a, &v) && v < 2 && number(b, &w)) {
            setup->team[v].rosterWord4 = w;
            ok = true;
        } else if (!std::strcmp(key, "presentation") && fields == 2 && number(a, &v) && v < 256) {
            setup->offplayScript = uint8_t(v);
            ok = true;
        } else if (view_command(key, line)) {
            ok = true;
        } else if (SKATESCRIPT_IsScriptKey(key)) {
            // Leaves the loop pass before the tally, so script lines are neither counted nor
            // reported as errors here.
            continue; // the skating script's own lines (match/skate/script)
        }
        if (ok)
            ++applied;
        else
            std::fprintf(stderr, "Scenario: %s line %d not understood\n", path, lineNo);
    }
    // Four bits from bit 2 up hold the ticks a second less 5, which is why clock takes 5 to 20.
    // For 20 the field is 15, or 0x3C in place; for 5 it is 0. The other rules bits are kept.
    if (clockTicks) setup->rules = (setup->rules & ~(0xFu << 2)) | uint32_t(clockTicks - 5) << 2;
    return applied;
}

int SCENARIO_PeriodSeconds() {
    return g_periodSeconds;
}

int SCENARIO_ArenaId() {
    return g_view.arena;
}

bool SCENARIO_CameraPlacement(float out[6]) {
    // With no camera line, out is left as the caller had it.
    if (g_view.placed) std::copy(g_view.camera, g_view.camera + 6, out);
    return g_view.placed;
}

bool SCENARIO_TakeScreenshotDue(uint32_t tick) {
    return take_due(g_view.shots, g_view.taken, g_view.shotCount, tick);
}

bool SCENARIO_TakeReplayScreenshotDue(uint32_t tick) {
    return take_due(g_view.replayShots, g_view.replayTaken, g_view.replayShotCount, tick);
}

bool SCENARIO_ReplayDue(uint32_t tick, uint32_t* from, uint32_t* speed) {
    // One replay a call; a line whose tick has passed stays due until it is taken. from and speed
    // are written only when the result is true.
    for (ReplayLine& r : g_replays)
        if (!r.started && r.tick <= tick) {
            r.started = true;
            *from = r.from;
            *speed = r.speed;
            return true;
        }
    return false;
}

int SCENARIO_ScreenshotCount() {
    return g_view.shotCount;
}

void SCENARIO_Tick() {
    if (!gActors || !gPuck) return;
    // The tick must match exactly, so a command whose tick is skipped does not run later, unlike a
    // screenshot. The list is not sorted: commands for the same tick run in file order, so "puck"
    // followed by "give" places the puck and then hands it over.
    for (const Command& c : g_commands)
        if (c.tick == gMatch.tick) run(c);
}

int SCENARIO_CommandCount() {
    return int(g_commands.size());
}
