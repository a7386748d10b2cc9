#include "broadcast/story/story.h"

#include "broadcast/services.h"

#include "broadcast/cutscene/cast.h"
#include "broadcast/cutscene/decide.h"
#include "broadcast/captions/ugiman.h"
#include "match/faceoff/faceoff.h"
#include "match/flow/flow.h"
#include "match/log/matchlog.h"
#include "match/penalty/penalty.h"
#include "match/rating/rating.h"
#include "match/records/records.h"
#include "match/run/runstate.h"
#include "match/state/state.h"
#include "match/tuning/tuning.h"
#include "shell/league/glean.h"
#include "shell/league/league.h"
#include "shell/league/setup.h"
#include "shell/settings/settings.h"
#include "platform/fs/fs.h"
#include "sys/archive/archive.h"
#include "sys/fileload/fileload.h"
#include "sys/mem/mem.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <type_traits>

namespace {

std::unique_ptr<CStoryBuilder> g_builder;
// What the match last posted and noted, for the match's own checks.
int g_posts = 0, g_noteKind = -1;
StoryPost g_lastPost{-1, -1, -1};
struct Watch {
    bool first = true;
    int goals[2] = {};
    int goalCodes[2] = {};
} g_watch;

int bits(const uint8_t* record, int at, int lo, int hi) {
    return int(DB_Get32(record, at) >> lo & ((1u << (hi - lo + 1)) - 1));
}

// The gleaned statistics: word 0 bits 0-11 games and 12-25 goals, word 1
// bits 0-13 assists; the season's block at 4, the career's at 36.
void match_pick(int side, StoryPickInput* in) {
    const GleanedStats* stats = GLEAN_Stats(&gGameSetup);
    for (int slot = 0; slot < 18; ++slot) {
        const uint8_t* e = stats->players[side][slot];
        in->points[slot] = bits(e, 4, 12, 25) + bits(e, 8, 0, 13);
        in->careerGames[slot] = bits(e, 36, 0, 11);
        const MatchPlayer* p = &gPlayers[side * 20 + slot];
        int sum = 0;
        for (int r : {8, 7, 5, 4, 2, 0}) sum += RATING_Get(p, r, 0);
        in->ratingSum[slot] = sum;
        in->flagged[slot] = (gGameSetup.setup.team[side].entries[slot].flags & 256) != 0;
    }
}

int goon_rating(int player) {
    return RATING_Get(&gPlayers[player], 11, 0);
}

bool human_side(int side) {
    return side >= 0 && side <= 1 && USER_GetSideUserCount(side) > 0;
}

void log_step(const StoryStep& s) {
    if (!MATCHLOG_IsOpen()) return;
    char text[200];
    std::snprintf(text, sizeof text, "story %d %s %d %d %s %s %s", s.machine, s.m->diagram->script.c_str(), s.m->side,
                  s.m->slot, STORY_EventName(s.event), s.from ? s.from->name.c_str() : "-", s.to->name.c_str());
    MATCHLOG_Text(gMatch.tick, text);
}

// A goal the match scored without telling the stories: its codes, with the
// scorer, the goalie scored on (-1 for an empty net) and the assisters.
void tell_untold_goals() {
    for (int side = 0; side < 2; ++side) {
        const int goals = gTeams[side].goals;
        const int told = g_builder->GoalCodes(side) - g_watch.goalCodes[side];
        int missing = goals - g_watch.goals[side] - told;
        g_watch.goals[side] = goals;
        if (MATCH_InShootout()) missing = 0;
        for (; missing > 0; --missing) {
            const Actor* scorer = MATCH_RunState().goalScorer;
            const int a = scorer && scorer->index < 40 ? scorer->index : -1;
            const int b = gTeams[1 - side].goalie;
            g_builder->PostEvent(side, a, b);
            for (int assist : {gTeams[side].assistCandidate1, gTeams[side].assistCandidate2})
                if (assist >= 0 && assist < 40 && assist != a) g_builder->PostEvent(19 + side, assist, -1);
        }
        g_watch.goalCodes[side] = g_builder->GoalCodes(side);
    }
}

} // namespace

void STORY_GatherFacts(StoryFacts* out) {
    StoryFacts f;
    const GameSetupRecord& setup = gGameSetup.setup;
    for (int s = 0; s < 2; ++s) {
        f.goals[s] = gTeams[s].goals;
        f.shots[s] = gTeams[s].shotsOnGoal;
        f.shootoutGoals[s] = gTeams[s].shootoutGoals;
        f.goalie[s] = gTeams[s].goalie;
        // Side 0 attacks toward +y when the ends are swapped.
        f.attacksDown[s] = (s == 0) == (gMatch.endsSwapped == 0);
        f.releasedOnGoal[s] = gPenalty.released[s] != 0;
        for (int i = 0; i < 20; ++i) {
            const MatchPlayer& p = gPlayers[s * 20 + i];
            StoryPlayerFacts& pf = f.player[s][i];
            pf.status = p.seatState;
            pf.gone = p.removed != 0;
            for (int r = 0; r < STORY_RATINGS; ++r) pf.ratings[r] = RATING_Get(&p, r, 0);
        }
    }
    for (int i = 0; i < gPenalty.pendingCount && i < PENDING_MAX; ++i)
        if (gPenalty.pending[i].side < 2) ++f.pendingPenalties[gPenalty.pending[i].side];
    for (int i = 0; i < 12; ++i) {
        const int p = gMatch.actualSlots[i];
        if (p >= 0 && p < 40) f.player[p / 20][p % 20].onIce = true;
    }
    f.secondsLeft = gMatch.clockSeconds;
    f.period = gMatch.period;
    f.faceoffY = int(FACEOFF_GetSpotY());
    const int touch = MATCH_GetLastTouchId();
    f.lastToucher = touch >= 0 && touch < 40 ? touch : -1;
    f.gameType = gGameSettings.gameMode;
    f.rules = setup.rules;
    f.firstTeamKind = setup.teamFlag[0];
    f.gameOver = MATCH_EvaluateEnd() == 0;
    // Milestones are looked up for the scorers the stories ask about: a
    // goal's scorer is the last to touch the puck.
    if (f.lastToucher >= 0)
        f.player[f.lastToucher / 20][f.lastToucher % 20].milestone = CINE_FindMilestone(f.lastToucher / 20,
                                                                                        f.lastToucher % 20);
    *out = f;
}

void STORY_Init() {
    // A missing or damaged archive is named once, and the match goes on
    // without stories.
    const char* const name = "GAMEDATA\\stories.viv";
    std::string opened;
    if (!plat::native_path(name, &opened)) opened = name;
    int size = 0;
    void* data = FILE_tryloadwithsize(name, &size, 0);
    if (!data) {
        std::fprintf(stderr, "CStoryBuilder::Build - %s DID NOT LOAD; the match has no stories.\n", opened.c_str());
    } else if (!BIG_whole(data, size_t(size))) {
        std::fprintf(stderr, "CStoryBuilder::Build - %s is damaged (no whole archive); the match has no stories.\n",
                     opened.c_str());
        MEM_free(data);
        data = nullptr;
    }
    STORY_InitFrom(data, data ? size_t(size) : 0);
    if (data) MEM_free(data);
}

void STORY_InitFrom(const void* archive, size_t size) {
    g_builder = std::make_unique<CStoryBuilder>();
    g_builder->Seed(gGameSetup.setup.seed);
    g_builder->SetPickSource(match_pick);
    g_builder->SetGoonRating(goon_rating);
    g_builder->SetHumanSource(human_side);
    g_builder->SetStepListener(log_step);
    g_builder->Build(archive, size);
    g_watch = Watch{};
}

void STORY_Shutdown() {
    g_builder.reset();
}

CStoryBuilder* STORY_Builder() {
    return g_builder.get();
}

void STORY_Update() {
    if (!g_builder) return;
    // The score the match starts from (a saved game's) is no news.
    if (g_watch.first) {
        g_watch.first = false;
        for (int s = 0; s < 2; ++s) g_watch.goals[s] = gTeams[s].goals;
    }
    // A match begun without the flow's reset still starts its stories.
    if (!g_builder->GameStarted()) {
        g_builder->PostEvent(29, USER_GetSideUserCount(0) < USER_GetSideUserCount(1) ? 20 : 0, -1);
        g_builder->PostEvent(21, -1, -1);
    }
    tell_untold_goals();
    if (MATCH_IsPlayStopped()) return;
    bool onIce[40] = {};
    for (int i = 0; i < 12; ++i) {
        const int p = gMatch.actualSlots[i];
        if (p >= 0 && p < 40) onIce[p] = true;
    }
    g_builder->Tick(onIce);
}

static_assert(sizeof(StoryCarried) <= size_t(STORY_CARRIED_BYTES));
static_assert(std::is_trivially_copyable_v<StoryCarried>);

void STORY_GetCarried(uint8_t* out) {
    std::memset(out, 0, size_t(STORY_CARRIED_BYTES));
    if (!g_builder) return;
    StoryCarried c;
    g_builder->GetCarried(&c);
    std::memcpy(out, &c, sizeof c);
}

void STORY_SetCarried(const uint8_t* in) {
    if (!g_builder) return;
    StoryCarried c;
    std::memcpy(static_cast<void*>(&c), in, sizeof c);
    g_builder->SetCarried(c);
}

// ---- What the match tells the stories ----

void STORY_PostEvent(int index, int a, int b) {
    g_lastPost = {index, a, b};
    ++g_posts;
    // The puck dead on a net: its goalie is the cast's for the cut-scene.
    if (index == 24) CINE_SetPuckOnNetGoalie(a);
    if (g_builder) g_builder->PostEvent(index, a, b);
}

// The match's kinds (1 save, 2 hit or injury, 3 penalty, 4 big hit, 5 goal,
// 6 shot attempt) become the highlights' (0 shot, 1 save, 2 and 4 contact, 3
// penalty, 5 goal naming its goalie last); the cast hears of checks, hurts
// and penalties.
void STORY_NoteEventPositions(int kind, int a, int b, int c, int d) {
    g_noteKind = kind;
    if (kind == 4) CINE_SetLastHit(a, b, 0);
    if (kind == 3) CINE_SetPenaltyPair(a, b);
    if (kind == 2) CINE_SetInjurer(a);
    if (!g_builder) return;
    CStoryHighlights& h = g_builder->GetHighlights();
    if (kind == 6)
        h.NoteEvent(0, a, -1, -1);
    else if (kind == 5)
        h.NoteEvent(5, a, b, d);
    else if (kind >= 1 && kind <= 4)
        h.NoteEvent(kind, a, b, c);
}

// A carrier loses the puck (a shot, a pass, a knock): where he and the puck
// were is where a goal's or a save's highlight starts from.
void STORY_NoteCarrierPosition(int actor) {
    if (!g_builder || actor < 0 || actor >= 40) return;
    g_builder->GetHighlights().NoteEvent(0, actor, -1, -1);
}

int STORY_PostCount() {
    return g_posts;
}

StoryPost STORY_LastPost() {
    return g_lastPost;
}

int STORY_LastNoteKind() {
    return g_noteKind;
}

void STORY_ResetPostLog() {
    g_posts = 0;
    g_noteKind = -1;
    g_lastPost = {-1, -1, -1};
}
