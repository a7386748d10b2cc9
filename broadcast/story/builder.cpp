/*
 * Turns numbered game events into queued story actions with replay spans pinned for them.
 * BuildFrom reads the scripts into diagrams and makes the machines that share them, so it must run
 * before events have anything to move. PostEvent counts the event, then steps each machine: a
 * transition that holds on the current facts changes the state and hands its actions to
 * QueueAction, which orders them by priority. A reader walks that queue through m_current until
 * PurgeActions rewinds it. GetCarried and SetCarried take the states and counts, but not the
 * queue, through a saved game.
 */
#include "broadcast/story/builder.h"

#include "arena/replay/replay.h"
#include "sys/archive/archive.h"

#include <algorithm>
#include <cstdio>

// Position i is the value of enum Script below, and BuildFrom looks up its diagrams by that
// number, so the two lists must change together.
const char* const kStoryScripts[STORY_SCRIPTS] = {
    "sieve.std",     "timeoutgoalie.std", "comeback.std",   "domination.std",  "surpriseswap.std",
    "penalty.std",   "hot.std",           "multiplegoals.std", "injury.std",   "shutout.std",
    "general.std",   "3rdstop.std",       "4thstop.std",    "startend.std",    "goal.std",
    "periodend.std", "periodbegin.std",   "homeexpect.std", "roadexpect.std",  "goon.std",
    "penshotmisc.std", "shootout.std",    "last5minutes.std", "fight.std",
};

namespace {

// Story-event ids.
enum Ev : int8_t {
    NONE_,
    TEAM_GOAL_FOR, TEAM_GOAL_AGAINST, TEAM_SAVE_FOR, TEAM_SAVE_AGAINST, TEAM_GOALIE_SWAP, TEAM_GOALIE_PULL,
    TEAM_PENALTY_EXPIRE, PLAYER_GOAL_FOR, PLAYER_GOAL_AGAINST, PLAYER_SAVE_FOR, PLAYER_BIG_SAVE_FOR,
    PLAYER_LITTLE_SAVE_FOR, PLAYER_SAVE_AGAINST, PLAYER_SWAPPED_OUT, PLAYER_SWAPPED_IN, PLAYER_PULLED, PLAYER_ASSIST,
    GAME_OVER, PERIOD_OVER, TIME_OVER, MINUTE_ELAPSED, STOPPAGE, PERIOD_START, STOPPAGE_OOP, STOPPAGE_GLASSBREAK,
    STOPPAGE_PUCKONNET, STOPPAGE_NETLOOSE, STOPPAGE_ICING, STOPPAGE_2LINEPASS, STOPPAGE_OFFSIDE, GAME_START,
    TEAM_BIG_HIT, TEAM_RECEIVES_BIG_HIT, PLAYER_BIG_HIT, PLAYER_RECEIVES_BIG_HIT, TEAM_NEW_GOON, PLAYER_BECOMES_GOON,
    PLAYER_FIGHT, PLAYER_PENALTY, PLAYER_HOLD_PUCK, TEAM_TIMEOUT, TEAM_LOSE_FIGHT, TEAM_WIN_FIGHT, TEAM_DRAW_FIGHT,
    FIGHT_START, PENALTY_SHOT, MISCONDUCT, PLAYER_INJURY_SERIOUS, PLAYER_INJURY_MINOR, PLAYER_INJURY_UPDATE,
    PENALTY, PEN_OVER_GOAL_AGAINST, PEN_CONT_GOAL_AGAINST,
};

// Per code: the team event for side 0 (and match machines) and side 1, the
// event for player a and for player b.
const int8_t kCodes[STORY_CODES][4] = {
    {TEAM_GOAL_FOR, TEAM_GOAL_AGAINST, PLAYER_GOAL_FOR, PLAYER_GOAL_AGAINST},
    {TEAM_GOAL_AGAINST, TEAM_GOAL_FOR, PLAYER_GOAL_FOR, PLAYER_GOAL_AGAINST},
    {TEAM_SAVE_FOR, TEAM_SAVE_AGAINST, PLAYER_SAVE_FOR, PLAYER_SAVE_AGAINST},
    {TEAM_SAVE_AGAINST, TEAM_SAVE_FOR, PLAYER_SAVE_FOR, PLAYER_SAVE_AGAINST},
    {TEAM_GOALIE_SWAP, NONE_, PLAYER_SWAPPED_OUT, PLAYER_SWAPPED_IN},
    {NONE_, TEAM_GOALIE_SWAP, PLAYER_SWAPPED_OUT, PLAYER_SWAPPED_IN},
    {TEAM_GOALIE_PULL, NONE_, PLAYER_PULLED, NONE_},
    {NONE_, TEAM_GOALIE_PULL, PLAYER_PULLED, NONE_},
    {GAME_OVER, GAME_OVER, NONE_, NONE_},
    {PERIOD_OVER, PERIOD_OVER, NONE_, NONE_},
    {TIME_OVER, TIME_OVER, NONE_, NONE_},
    {MINUTE_ELAPSED, MINUTE_ELAPSED, NONE_, NONE_},
    {TEAM_PENALTY_EXPIRE, NONE_, NONE_, NONE_},
    {NONE_, TEAM_PENALTY_EXPIRE, NONE_, NONE_},
    {STOPPAGE, STOPPAGE, NONE_, NONE_},
    {NONE_, NONE_, PLAYER_BIG_SAVE_FOR, NONE_},
    {NONE_, NONE_, PLAYER_BIG_SAVE_FOR, NONE_},
    {NONE_, NONE_, PLAYER_LITTLE_SAVE_FOR, NONE_},
    {NONE_, NONE_, PLAYER_LITTLE_SAVE_FOR, NONE_},
    {NONE_, NONE_, PLAYER_ASSIST, NONE_},
    {NONE_, NONE_, PLAYER_ASSIST, NONE_},
    {PERIOD_START, PERIOD_START, NONE_, NONE_},
    {STOPPAGE_OOP, NONE_, NONE_, NONE_},
    {STOPPAGE_GLASSBREAK, NONE_, NONE_, NONE_},
    {STOPPAGE_PUCKONNET, NONE_, NONE_, NONE_},
    {STOPPAGE_NETLOOSE, NONE_, NONE_, NONE_},
    {STOPPAGE_ICING, NONE_, NONE_, NONE_},
    {STOPPAGE_2LINEPASS, NONE_, NONE_, NONE_},
    {STOPPAGE_OFFSIDE, NONE_, NONE_, NONE_},
    {GAME_START, GAME_START, NONE_, NONE_},
    {TEAM_BIG_HIT, TEAM_RECEIVES_BIG_HIT, PLAYER_BIG_HIT, PLAYER_RECEIVES_BIG_HIT},
    {TEAM_RECEIVES_BIG_HIT, TEAM_BIG_HIT, PLAYER_BIG_HIT, PLAYER_RECEIVES_BIG_HIT},
    {TEAM_NEW_GOON, NONE_, PLAYER_BECOMES_GOON, NONE_},
    {NONE_, TEAM_NEW_GOON, PLAYER_BECOMES_GOON, NONE_},
    {NONE_, NONE_, PLAYER_FIGHT, PLAYER_FIGHT},
    {PENALTY, NONE_, PLAYER_PENALTY, NONE_},
    {NONE_, PENALTY, PLAYER_PENALTY, NONE_},
    {TEAM_TIMEOUT, NONE_, NONE_, NONE_},
    {NONE_, TEAM_TIMEOUT, NONE_, NONE_},
    {NONE_, NONE_, PLAYER_HOLD_PUCK, NONE_},
    {TEAM_WIN_FIGHT, TEAM_LOSE_FIGHT, NONE_, NONE_},
    {TEAM_LOSE_FIGHT, TEAM_WIN_FIGHT, NONE_, NONE_},
    {TEAM_DRAW_FIGHT, TEAM_DRAW_FIGHT, NONE_, NONE_},
    {FIGHT_START, NONE_, NONE_, NONE_},
    {MISCONDUCT, NONE_, NONE_, NONE_},
    {PENALTY_SHOT, NONE_, NONE_, NONE_},
    {NONE_, NONE_, PLAYER_INJURY_SERIOUS, NONE_},
    {NONE_, NONE_, PLAYER_INJURY_MINOR, NONE_},
    {NONE_, NONE_, PLAYER_INJURY_UPDATE, NONE_},
    {PEN_OVER_GOAL_AGAINST, NONE_, NONE_, NONE_},
    {NONE_, PEN_OVER_GOAL_AGAINST, NONE_, NONE_},
    {PEN_CONT_GOAL_AGAINST, NONE_, NONE_, NONE_},
    {NONE_, PEN_CONT_GOAL_AGAINST, NONE_, NONE_},
};

enum Script {
    SIEVE, TIMEOUTGOALIE, COMEBACK, DOMINATION, SURPRISESWAP, PENALTYS, HOT, MULTIPLEGOALS, INJURY, SHUTOUT,
    GENERAL, THIRDSTOP, FOURTHSTOP, STARTEND, GOAL, PERIODEND, PERIODBEGIN, HOMEEXPECT, ROADEXPECT, GOON,
    PENSHOTMISC, SHOOTOUT, LAST5MINUTES, FIGHT,
};

// Each position in turn takes every later entry whose score is higher.
void exchange_sort(int* order, const int* score, int n) {
    // Ties do not keep their places: scores 1, 1, 2 from order 0, 1, 2 end as 2, 1, 0, since the
    // first exchange carries entry 0 to the back.
    for (int i = 0; i < n; ++i)
        for (int j = i + 1; j < n; ++j)
            if (score[order[j]] > score[order[i]]) std::swap(order[i], order[j]);
}

bool valid_player(int n) {
    return n >= 0 && n < 40;
}

// The archive read by BuildFrom's callers of Build.
const void* g_archive = nullptr;
size_t g_archiveSize = 0;
// BuildFrom takes a plain function pointer, which cannot carry the archive with it, so Build lends
// it through the two globals during its call. The text returned lies inside the caller's archive
// and is not a copy.
const char* archive_text(const char* script, size_t* size) {
    int offset = 0, length = 0;
    if (!g_archive || !BIG_findentryin(g_archive, g_archiveSize, script, 0, &offset, &length)) return nullptr;
    *size = size_t(length);
    return static_cast<const char*>(g_archive) + offset;
}

} // namespace

// ---- The manager: machines and the queue ----

void CStoryManager::Reset() {
    for (auto& m : m_machines)
        if (m) m->state = m->diagram->initial;
    // The pins go with their actions, or the replay would hold their spans
    // for the rest of the match.
    for (StoryAction& a : m_queue) {
        // The entry is emptied before the release, so the queue no longer holds the pin should the
        // release call back into forget_pin.
        CReplayPin* pin = a.pin;
        a = StoryAction{};
        ReleaseAction(pin);
    }
}

const StoryAction* CStoryManager::GetCurrentAction() const {
    if (m_current >= STORY_NOCURRENT || !m_queue[m_current].sequence) return nullptr;
    return &m_queue[m_current];
}

// No current action gives 0, which is also a real side, so a caller has to ask GetCurrentAction to
// tell them apart.
int CStoryManager::GetCurrentSide() const {
    return m_current < STORY_NOCURRENT ? int(int8_t(m_queue[m_current].side)) : 0;
}

int CStoryManager::GetCurrentSlot() const {
    return m_current < STORY_NOCURRENT ? int(int8_t(m_queue[m_current].slot)) : 0;
}

bool CStoryManager::IsCurrentKept() const {
    return m_current < STORY_NOCURRENT && m_queue[m_current].kept;
}

CReplayPin* CStoryManager::GetCurrentPin() const {
    return m_current < STORY_NOCURRENT ? m_queue[m_current].pin : nullptr;
}

void CStoryManager::SkipAction() {
    m_current = std::min(m_current + 1, STORY_NOCURRENT);
}

void CStoryManager::AdvanceAction() {
    if (m_current >= STORY_NOCURRENT) return;
    // The told action leaves the queue and the ones behind it close up, so
    // the index stays on the next action. A cleared entry left in place
    // would be a hole that ends the next walk there, and an action queued
    // ahead meanwhile would shift that hole under the index.
    CReplayPin* pin = m_queue[m_current].pin;
    for (int j = m_current; j < STORY_QUEUE - 1; ++j) m_queue[j] = m_queue[j + 1];
    m_queue[STORY_QUEUE - 1] = StoryAction{};
    ReleaseAction(pin);
}

int CStoryManager::MachineCount() const {
    int n = 0;
    for (const auto& m : m_machines) n += m != nullptr;
    return n;
}

int CStoryManager::DiagramCount() const {
    int n = 0;
    for (const auto& d : m_diagrams) n += d != nullptr;
    return n;
}

// ---- The builder ----

namespace {
// The builder whose pins the replay calls back about (the match's one).
CStoryBuilder* g_pinOwner = nullptr;
} // namespace

CStoryBuilder::CStoryBuilder() {
    g_pinOwner = this;
}

CStoryBuilder::~CStoryBuilder() {
    if (g_pinOwner == this) g_pinOwner = nullptr;
}

// The replay hands back only an id, so the builder is found through g_pinOwner; once it is gone a
// late callback does nothing.
void CStoryBuilder::pin_released(int id) {
    if (g_pinOwner) g_pinOwner->forget_pin(id);
}

// A released pin's shot is free again, and no action keeps the pin.
void CStoryBuilder::forget_pin(int id) {
    m_highlights.Free(id);
    for (StoryAction& a : m_queue)
        if (a.pin && a.pin->UserId() == id) a.pin = nullptr;
}

// A linear congruential step in wrapping unsigned arithmetic; the result is 15 bits, 0-32767, and
// seed 1 gives 41. The seed travels in the saved game, so the draws go on in the same sequence
// after loading.
int CStoryBuilder::Random() {
    m_seed = m_seed * 214013u + 2531011u;
    return int(m_seed >> 16 & 0x7FFF);
}

// Gathers up to ten candidates and draws one, returned as side * 20 + place. A player can enter by
// several of the rules below, and each entry raises his chance. The first three rules give at most
// 3 + 3 + 1 = 7, so flagged players have at least three places left.
int CStoryBuilder::PickExpectation(int side, const StoryPickInput& in) {
    int candidates[10], n = 0;
    auto add = [&](int player) {
        if (n < 10) candidates[n++] = player;
    };
    int order[18];
    for (int i = 0; i < 18; ++i) order[i] = i;
    exchange_sort(order, in.points, 18);
    for (int i = 0, added = 0; i < 18 && added < 3; ++i)
        if (in.points[order[i]] > 0) add(side * 20 + order[i]), ++added;
    for (int i = 0; i < 18; ++i) order[i] = i;
    exchange_sort(order, in.ratingSum, 18);
    for (int i = 0, added = 0; i < 18 && added < 3; ++i)
        if (in.ratingSum[order[i]] > 0) add(side * 20 + order[i]), ++added;
    // The first newcomer in rating order, at most one. The division is whole: a sum of 425 gives
    // 70 and fails, 426 gives 71 and passes.
    for (int i = 0; i < 18; ++i)
        if (in.careerGames[order[i]] < 20 && in.ratingSum[order[i]] / 6 > 70) {
            add(side * 20 + order[i]);
            break;
        }
    for (int i = 0; i < 18; ++i)
        if (in.flagged[i]) add(side * 20 + i);
    // Nobody to expect anything of: no expectation story for the side.
    return n == 0 ? -1 : candidates[Random() % n];
}

// Puts a machine in the first free place; a script that did not load has index -1 and makes none,
// and a full table takes no more. The machine borrows its diagram from m_diagrams, so many can
// share one, each with its own state.
void CStoryBuilder::make_machine(int diagram, int side, int slot) {
    if (diagram < 0 || !m_diagrams[diagram]) return;
    for (auto& m : m_machines) {
        if (m) continue;
        m = std::make_unique<CStoryMachine>();
        m->diagram = m_diagrams[diagram].get();
        m->state = m->diagram->initial;
        m->builder = this;
        m->side = side;
        m->slot = slot;
        return;
    }
}

int CStoryBuilder::Build(const void* archive, size_t size) {
    if (!archive) return 0; // no archive: its loader said so
    g_archive = archive;
    g_archiveSize = size;
    const int loaded = BuildFrom(archive_text);
    g_archive = nullptr;
    g_archiveSize = 0;
    return loaded;
}

int CStoryBuilder::BuildFrom(const char* (*text)(const char* script, size_t* size)) {
    for (int side = 0; side < 2; ++side) {
        StoryPickInput in;
        if (m_pickSource) m_pickSource(side, &in);
        m_expect[side] = PickExpectation(side, in);
    }
    int diagram[STORY_SCRIPTS];
    int loaded = 0;
    for (int i = 0; i < STORY_SCRIPTS; ++i) {
        diagram[i] = -1;
        size_t size = 0;
        const char* t = text(kStoryScripts[i], &size);
        if (!t) {
            std::fprintf(stderr, "CStoryBuilder::Build - %s IS MISSING.\n", kStoryScripts[i]);
            continue;
        }
        std::string error;
        std::unique_ptr<CStoryDiagram> d = STORY_ReadDiagram(kStoryScripts[i], t, size, &error);
        if (!d) {
            std::fprintf(stderr, "%s\n", error.c_str());
            continue;
        }
        // Diagrams close up over a script that failed: in an empty table, if script 0 does not
        // load, script 1 takes place 0. diagram[] keeps the way from script number to place.
        for (int slot = 0; slot < STORY_DIAGRAMS; ++slot)
            if (!m_diagrams[slot]) {
                m_diagrams[slot] = std::move(d);
                diagram[i] = slot;
                ++loaded;
                break;
            }
    }
    auto goalies = [&](int script) {
        for (int side = 0; side < 2; ++side)
            for (int slot = 18; slot < 20; ++slot) make_machine(diagram[script], side, slot);
    };
    auto teams = [&](int script) {
        for (int side = 0; side < 2; ++side) make_machine(diagram[script], side, -1);
    };
    // The order of the calls from here on fixes each machine's index, and GetCarried stores states
    // by that index. Moving a call would give the states in an existing save to other machines.
    goalies(SIEVE);
    goalies(TIMEOUTGOALIE);
    teams(COMEBACK);
    teams(DOMINATION);
    goalies(SURPRISESWAP);
    teams(PENALTYS);
    goalies(HOT);
    for (int i = 0; i < 36; ++i) {
        make_machine(diagram[MULTIPLEGOALS], i / 18, i % 18);
        make_machine(diagram[INJURY], i / 18, i % 18);
    }
    goalies(SHUTOUT);
    for (int script : {GENERAL, THIRDSTOP, FOURTHSTOP, STARTEND}) make_machine(diagram[script], -1, -1);
    teams(GOAL);
    for (int script : {PERIODEND, PERIODBEGIN, PENSHOTMISC}) make_machine(diagram[script], -1, -1);
    for (int script : {SHOOTOUT, LAST5MINUTES, FIGHT}) teams(script);
    for (int i = 0; i < 18; ++i)
        for (int side = 0; side < 2; ++side)
            if (m_goonRating && m_goonRating(side * 20 + i) > 80) make_machine(diagram[GOON], side, i);
    // The pick is a match-wide number. For side 0 it is already the place; for side 1 a pick of 27
    // becomes place 7.
    if (m_expect[0] >= 0) make_machine(diagram[HOMEEXPECT], 0, m_expect[0]);
    if (m_expect[1] >= 0) make_machine(diagram[ROADEXPECT], 1, m_expect[1] % 20);
    return loaded;
}

int CStoryBuilder::TeamEvent(int code, int side) const {
    if (code < 0 || code >= STORY_CODES) return 0;
    return kCodes[code][side == 1 ? 1 : 0];
}

int CStoryBuilder::PlayerEvent(int code, int role) const {
    if (code < 0 || code >= STORY_CODES) return 0;
    return kCodes[code][role == 1 ? 3 : 2];
}

bool CStoryBuilder::IsHumanSide(int side) const {
    return m_humanSource && m_humanSource(side);
}

CReplayPin* CStoryBuilder::StartAction(int, int, char letter) {
    // 'X' and '*' start nothing of their own; the others pin a second
    // either side of now and fill a highlight, numbered by the counter.
    if (letter == 'X' || letter == '*') return nullptr;
    const int32_t now = m_now ? m_now() : gReplayTime;
    const int id = m_actionCounter & 0x3FF; // the pin keeps 10 bits
    CReplayPin* pin = m_pinSource ? m_pinSource(now - 10000, now + 10000, pin_released, id, 30)
                                  : gReplay.Pin(now - 10000, now + 10000, pin_released, id, 30);
    // Nothing is filled and the counter stays, so the next action tries the same id.
    if (!pin) return nullptr;
    g_pinOwner = this;
    m_highlights.Fill(letter, id, pin, now);
    ++m_actionCounter;
    return pin;
}

void CStoryBuilder::ReleaseAction(CReplayPin* pin) {
    if (pin) pin->Release();
}

// One pass finds the new action's place by priority, then goes on down the queue for an older
// action of the same diagram and kept flag. A new 50 meeting 70, 50 and 30, where only the 30 is
// of its own diagram, goes in behind the 70 and the 30 is taken out.
void CStoryBuilder::QueueAction(const CStorySequence* q, int side, int slot, bool kept, const CStoryDiagram* d) {
    if (!q) return;
    const int p = IsHumanSide(side) ? q->humanPriority : q->computerPriority;
    int placed = -1;
    for (int i = 0; i < STORY_QUEUE; ++i) {
        StoryAction& e = m_queue[i];
        if (p <= e.priority) {
            // An unkept action gives way to an unkept one of its own diagram that ranks as high or
            // higher; a kept action is not held back.
            if (!e.kept && !kept && e.diagram == d) return;
            // An equal priority falls through to the insertion, so the newer of two equals stands
            // in front.
            if (p < e.priority) continue;
        }
        if (placed < 0) {
            // The last entry falls out of a full queue, and its pin with it.
            CReplayPin* lost = m_queue[STORY_QUEUE - 1].pin;
            m_queue[STORY_QUEUE - 1].pin = nullptr;
            for (int j = STORY_QUEUE - 1; j > i; --j) m_queue[j] = m_queue[j - 1];
            StoryAction a;
            a.sequence = q;
            a.diagram = d;
            a.priority = p;
            a.side = side;
            a.slot = slot;
            a.kept = kept;
            m_queue[i] = a;
            placed = i;
            // The release waits until the queue is whole again, as it may lead back into
            // forget_pin, which walks these entries.
            ReleaseAction(lost);
            if (i == 0 || kept) m_queue[i].pin = StartAction(side, slot, q->letter);
            continue;
        }
        if (e.diagram != d || e.kept != kept) continue;
        // The newer action of the same story replaces the older one; a '*'
        // action carries on the older one's replay.
        StoryAction& mine = m_queue[placed];
        CReplayPin* older = e.pin;
        e.pin = nullptr;
        // StartAction gave the '*' action no pin, so the older one overwrites nothing that would
        // need a release.
        if (q->letter == '*')
            mine.pin = older;
        else
            ReleaseAction(older);
        if (mine.slot == -1) mine.slot = e.slot;
        for (int j = i; j < STORY_QUEUE - 1; ++j) m_queue[j] = m_queue[j + 1];
        m_queue[STORY_QUEUE - 1] = StoryAction{};
    }
}

// Drops the unkept actions with their pins and closes up the kept ones in their order: unkept,
// kept X, unkept, kept Y becomes X, Y.
void CStoryBuilder::PurgeActions() {
    int w = 0;
    for (int i = 0; i < STORY_QUEUE; ++i) {
        if (!m_queue[i].kept) {
            CReplayPin* pin = m_queue[i].pin;
            m_queue[i] = StoryAction{};
            ReleaseAction(pin);
            continue;
        }
        if (w != i) {
            m_queue[w] = m_queue[i];
            m_queue[i] = StoryAction{};
        }
        ++w;
    }
    m_current = 0;
}

void CStoryBuilder::count(int code, int a, int b) {
    switch (code) {
    case 0:
    case 1:
        ++m_goalCodes[code];
        // On a goal b is the player scored on, while on a save a is the one who made it, so both
        // lead to the goalie. Save, save, goal leaves him with 3 shots faced, 1 goal against and 0
        // consecutive saves.
        if (valid_player(b)) {
            StoryPlayerFacts& g = m_counted[b];
            ++g.shotsFaced, ++g.goalsAgainst, ++g.shotsThisPlay;
            g.consecutiveSaves = 0;
        }
        break;
    case 2:
    case 3:
        if (valid_player(a)) {
            StoryPlayerFacts& g = m_counted[a];
            ++g.shotsFaced, ++g.consecutiveSaves, ++g.shotsThisPlay;
        }
        break;
    case 14:
        for (StoryPlayerFacts& p : m_counted) p.shotsThisPlay = 0;
        break;
    case 21:
        ++m_periodStarts;
        break;
    // The first code 21 after this brings the count to 0, so it tells how many periods have
    // started since the opening one; three starts give 2.
    case 29:
        m_periodStarts = -1;
        m_gameStarted = true;
        break;
    case 30:
    case 31:
        if (valid_player(a)) {
            // The count keeps five bits, so a 32nd hit in one shift takes it back to 0.
            m_counted[a].hitsThisShift = (m_counted[a].hitsThisShift + 1) & 31;
            m_counted[a].checkPartner = b;
        }
        break;
    case 32:
    case 33:
        if (valid_player(a)) m_goon[code - 32] = a;
        break;
    default:
        break;
    }
}

void CStoryBuilder::Tick(const bool onIce[40]) {
    for (int p = 0; p < 40; ++p) {
        if (onIce[p]) {
            // m_onTicks runs on over all shifts, and whole seconds are kept: 89 ticks on the ice
            // give 2.
            m_counted[p].seconds = ++m_onTicks[p] / 30;
        } else {
            m_counted[p].hitsThisShift = 0; // the shift is over
        }
    }
    m_factsFresh = false;
}

// Gathers at most once between two changes, however many machines ask. The reference is to the
// shared m_facts, so a later gathering overwrites it. A source, if set, replaces the builder's own
// counts too.
const StoryFacts& CStoryBuilder::Facts() {
    if (m_factsFresh) return m_facts;
    m_factsFresh = true;
    if (m_source) {
        m_source(&m_facts);
        return m_facts;
    }
    STORY_GatherFacts(&m_facts);
    for (int p = 0; p < 40; ++p) {
        StoryPlayerFacts& f = m_facts.player[p / 20][p % 20];
        const StoryPlayerFacts& c = m_counted[p];
        f.seconds = c.seconds, f.shotsFaced = c.shotsFaced, f.goalsAgainst = c.goalsAgainst;
        f.consecutiveSaves = c.consecutiveSaves, f.shotsThisPlay = c.shotsThisPlay;
        f.hitsThisShift = c.hitsThisShift, f.checkPartner = c.checkPartner;
    }
    m_facts.goon[0] = m_goon[0], m_facts.goon[1] = m_goon[1];
    m_facts.periodStarts = std::max(0, m_periodStarts);
    return m_facts;
}

// ts and tk are the side and place the first action is about, us and uk those of the second. The
// first is queued as unkept, the second as kept.
void CStoryBuilder::fire(int index, CStoryMachine& m, int event, const CStoryTransition* t, int ts, int tk, int us,
                         int uk) {
    const CStoryState* from = m.state;
    m.state = t->m_target;
    if (m_listener) m_listener(StoryStep{index, &m, event, from, m.state, ts, tk, us, uk});
    if (t->m_first) {
        // Without a player the first action falls back on the machine's own side and place; a
        // match machine's side -1 becomes side 0. The second action keeps what step gave it.
        if (tk == -1) ts = std::max(m.side, 0), tk = m.slot;
        QueueAction(t->m_first, ts, tk, false, m.diagram);
    }
    if (t->m_second) QueueAction(t->m_second, us, uk, true, m.diagram);
}

// Offers one event to a machine as a team event, then as player a's, then as player b's. Each try
// starts from the state the one before left, so a goalie's machine can move on TEAM_SAVE_FOR and
// again on PLAYER_SAVE_FOR from a single code 2.
void CStoryBuilder::step(int index, CStoryMachine& m, int code, int a, int b) {
    const int s = m.side, k = m.slot;
    const int sideA = a / 20, slotA = a % 20, sideB = b / 20, slotB = b % 20;
    int e = TeamEvent(code, s);
    if (m.diagram->Listens(e) && m.state) {
        int ts = s, tk = k, us = s, uk = k;
        if (a == -1) {
            if (s < 0) ts = us = 0, tk = uk = -1;
        } else if (s == -1 || (sideA == s && k == -1)) {
            ts = us = sideA, tk = uk = slotA;
        } else if (sideB == s && k == -1) {
            // With a = 27 and b = 5 the machine of team 0 lands here: the transition is tested on
            // player 5 of side 0, whom the first action is about, while the second is about place
            // 7 of side 1.
            ts = sideB, tk = slotB, us = sideA, uk = slotA;
        }
        if (const CStoryTransition* t = m.state->FindTransition(e, Facts(), ts, tk)) fire(index, m, e, t, ts, tk, us, uk);
    }
    if (sideA == s && slotA == k) {
        e = PlayerEvent(code, 0);
        if (m.diagram->Listens(e) && m.state)
            if (const CStoryTransition* t = m.state->FindTransition(e, Facts(), sideA, slotA))
                fire(index, m, e, t, sideA, slotA, sideA, slotA);
    }
    if (sideB == s && slotB == k) {
        e = PlayerEvent(code, 1);
        if (m.diagram->Listens(e) && m.state)
            if (const CStoryTransition* t = m.state->FindTransition(e, Facts(), sideB, slotB))
                fire(index, m, e, t, sideB, slotB, sideB, slotB);
    }
}

void CStoryBuilder::PostEvent(int code, int a, int b) {
    if (code < 0 || code >= STORY_CODES) return;
    // The game start follows a fresh start or a saved game read back: every
    // story begins again.
    if (code == 29) Reset();
    // Counting comes before the steps, so a condition on consecutive saves already includes the
    // save being posted; stale facts are gathered again when the first machine asks.
    count(code, a, b);
    m_factsFresh = false;
    for (int i = 0; i < STORY_MACHINES; ++i)
        if (m_machines[i]) step(i, *m_machines[i], code, a, b);
}

void CStoryBuilder::GetCarried(StoryCarried* out) const {
    *out = StoryCarried{};
    for (int i = 0; i < STORY_MACHINES; ++i) {
        // A pointer means nothing in a later run, so a state goes out as its position in the
        // diagram. 255 marks no machine or no state, so only positions 0-254 are written.
        out->state[i] = 255;
        const CStoryMachine* m = m_machines[i].get();
        if (!m || !m->state) continue;
        const auto& states = m->diagram->states;
        for (size_t k = 0; k < states.size() && k < 255; ++k)
            if (states[k].get() == m->state) out->state[i] = uint8_t(k);
    }
    for (int p = 0; p < 40; ++p) {
        out->counted[p] = m_counted[p];
        out->onTicks[p] = m_onTicks[p];
    }
    for (int side = 0; side < 2; ++side) {
        out->goon[side] = m_goon[side];
        out->goalCodes[side] = m_goalCodes[side];
    }
    out->periodStarts = m_periodStarts;
    out->actionCounter = m_actionCounter;
    out->seed = m_seed;
    out->gameStarted = m_gameStarted ? 1 : 0;
}

// Expects the same machines as when the state was taken, since states are matched by index.
// Nothing is done to the queue or the pins.
void CStoryBuilder::SetCarried(const StoryCarried& in) {
    auto player = [](int v) { return v >= 0 && v < 40 ? v : -1; };
    for (int i = 0; i < STORY_MACHINES; ++i) {
        CStoryMachine* m = m_machines[i].get();
        if (!m) continue;
        const auto& states = m->diagram->states;
        // A position the diagram does not have starts the machine from its initial state; that is
        // also where 255 leads in a diagram of at most 255 states.
        m->state = in.state[i] < states.size() ? states[in.state[i]].get() : m->diagram->initial;
    }
    for (int p = 0; p < 40; ++p) {
        m_counted[p] = in.counted[p];
        m_counted[p].checkPartner = player(in.counted[p].checkPartner);
        m_onTicks[p] = in.onTicks[p];
    }
    for (int side = 0; side < 2; ++side) {
        m_goon[side] = player(in.goon[side]);
        m_goalCodes[side] = in.goalCodes[side];
    }
    m_periodStarts = in.periodStarts;
    m_actionCounter = in.actionCounter;
    m_seed = in.seed;
    m_gameStarted = in.gameStarted != 0;
    m_factsFresh = false;
}
