/*
 * Chooses a set play for a stoppage, starts it and follows it to its end. The Start methods pass
 * the scene to select, which stores what the later steps read, then fill the step choices, bind a
 * cast and start stage 0. Update moves m_state from 0 to 1 to 2 as the set play falls idle, and
 * finish sets it back to -1. A story's action stays current in the builder while its scene runs
 * and is advanced only in finish, or at once when cut-scenes are off. The DIR_ functions at the
 * end forward the match flow's calls to g_director, which exists between CUTSCENE_Init and
 * CUTSCENE_Shutdown.
 */
#include "broadcast/cutscene/director.h"

#include "arena/render/manager.h"
#include "arena/replay/replay.h"
#include "arena/shots/shots.h"
#include "broadcast/analysis/dispatch.h"
#include "broadcast/cutscene/cast.h"
#include "broadcast/cutscene/decide.h"
#include "broadcast/director/director.h"
#include "broadcast/overlay/ovman.h"
#include "broadcast/services.h"
#include "broadcast/story/story.h"
#include "engine/seq/setplay.h"
#include "match/flow/flow.h"
#include "match/gevent/gevent.h"
#include "match/log/matchlog.h"
#include "match/rand/rand.h"
#include "match/records/records.h"
#include "match/state/state.h"
#include "shell/clock/clock.h"
#include "shell/league/setup.h"

#include <cstdio>
#include <memory>

namespace {

// The scenes the director names itself.
constexpr int kStoryFallback = 24, kLeadInLine = 30, kLeadInGoalie = 31, kLeadInShort2 = 52, kLeadInShort1 = 53,
              kLeadInEven = 54, kPeriodEnd = 73, kFirstLeadIn = 80, kFallback = 84;
// Update tests this mask for non-zero, so either bit alone is enough to allow a highlight replay.
constexpr uint32_t kReplayOptions = 8192 | 16384;
constexpr uint32_t kCutscenes = 0x10000;

std::unique_ptr<CCutsceneDirector> g_director;
int (*g_draw)() = nullptr;
bool (*g_replayTest)() = nullptr;
void (*g_raise)(int, int32_t) = nullptr;
// Counts requests, not scenes: it rises even when there is no director or the cut-scenes setting
// is off.
int g_asked = 0;

int draw() {
    return g_draw ? g_draw() : PRAND_Next();
}

// Only injury scenes ("02_INBCK" to "02_INSEV") show a hurt player.
bool injury_scene(int scene) {
    return scene >= 4 && scene <= 9;
}

// The presentation's cut-scenes setting: without it no set play starts;
// the stories are still told to the listeners.
bool scenes_on() {
    return (gGameSetup.setup.rules & kCutscenes) != 0;
}

// Without a builder, or for a side or slot out of range, the answer is 0. A team's story, which
// has no player slot, therefore cannot count as hurt in StartStoryScene.
int player_status(CStoryBuilder* builder, int side, int slot) {
    if (!builder || side < 0 || side > 1 || slot < 0 || slot >= 20) return 0;
    return builder->Facts().player[side][slot].status;
}

void raise_event(int id, int32_t a) {
    if (g_raise)
        g_raise(id, a);
    else
        GEVENT_Raise(id, nullptr, nullptr, a, 0);
}

void log_text(const char* text) {
    if (MATCHLOG_IsOpen()) MATCHLOG_Text(gMatch.tick, text);
}

// The match log hears each story told, with how far back its pinned
// highlight starts: the replay clock itself counts from the program's
// start, which a loaded game does not share with the match it continues.
void log_story(int side, int slot, int line, int32_t time) {
    // A time of 0 stands for no highlight and is logged as 0. Otherwise the age is logged: with
    // the replay clock at 5000 and a start of 4400 the last number is 600.
    char text[80];
    std::snprintf(text, sizeof text, "story line %d %d %d %d", line, side, slot, time ? gReplayTime - time : 0);
    log_text(text);
}

void tell_commentary(int side, int slot, int line, int32_t time) {
    PBP_OnStoryLine(side, slot, line, time);
}

// The second listener: a story line of the reaction table leaves a banner
// (its variant and the story's side) for the scene's banner cue.
void pick_reaction(int side, int slot, int line, int32_t) {
    STORY_ReactToOverlay(side, slot, line);
}

int highlight_event(char letter) {
    switch (letter) {
    case 'G': return 133;
    case 'H': return 171;
    case 'I': return 198;
    case 'P': return 172;
    case 'S': return 170;
    default: return -1;
    }
}

} // namespace

// ---- Selecting and starting ----

void CCutsceneDirector::select(int setPlay, int variant, int side, int slot) {
    SPSelect(setPlay, variant);
    m_setPlay = setPlay, m_variant = variant, m_side = side, m_slot = slot;
}

// select must have run first, because both the number of steps and the decision row come from
// m_setPlay.
void CCutsceneDirector::decide_steps(int slot) {
    const int steps = SPGetSegmentInfo(m_setPlay);
    for (int i = 0; i < steps; ++i) SPSetStepChoice(i, CINE_Decide(m_setPlay, i, m_side, slot));
}

// The cast is filled before it is bound, and m_state goes to 0 with stage 0, so the next Update
// follows this scene from its beginning. The log line reads m_story, which callers must therefore
// have settled by now.
void CCutsceneDirector::begin(int slot) {
    CINE_FillCast(m_side, slot);
    SPBindRoles(CINE_Cast());
    m_state = 0;
    SPStart(0);
    // The scene and the heart of its cast: the story player and the two
    // goalies of record.
    char text[120];
    std::snprintf(text, sizeof text, "story scene %d %d %d %d %s cast %d %d %d", m_setPlay, m_variant, m_side, slot,
                  m_story ? "story" : "fixed", CINE_GetRole(5), CINE_GetRole(8), CINE_GetRole(34));
    log_text(text);
}

void CCutsceneDirector::StartStoryScene(int chance) {
    m_pin = nullptr;
    // One draw serves the whole call, so all kept stories in the queue pass or fail together. The
    // bound is included: a chance of 30 passes on remainders 0 to 30.
    const bool passed = draw() % 100 <= chance;
    const StoryAction* taken = nullptr;
    int side = 0, slot = 0;
    while (m_builder) {
        const StoryAction* a = m_builder->GetCurrentAction();
        // Side and slot are read before the null test, so that the fallback scene has the
        // builder's current ones when no action is taken.
        side = m_builder->GetCurrentSide();
        slot = m_builder->GetCurrentSlot();
        if (!a) {
            m_builder->SkipAction();
            break;
        }
        // A hurt player's story is an injury scene; a team's is not
        // restricted.
        bool accepted = !(player_status(m_builder, a->side, a->slot) == 4 && !injury_scene(a->sequence->scene));
        // A kept action needs the draw to have passed; other actions are accepted whatever the
        // chance.
        if (a->kept && !passed) accepted = false;
        if (accepted) {
            taken = a;
            break;
        }
        // Refused actions are skipped, not advanced, and the loop goes on until one is accepted or
        // the queue has no current action.
        m_builder->SkipAction();
    }
    int setPlay = kStoryFallback, variant = 0;
    if (taken) {
        m_story = true;
        setPlay = taken->sequence->scene;
        variant = taken->sequence->variant;
        side = taken->side, slot = taken->slot;
        m_pin = taken->pin;
        // Stays 0 when the story has no pin or its shot is no longer among the highlights; the
        // listeners then hear 0.
        int32_t time = 0;
        if (m_pin)
            if (CHighlightShot* shot = m_builder->GetHighlights().Find(m_pin->UserId())) time = shot->StartTime();
        log_story(side, slot, taken->sequence->line, time);
        for (CutsceneListener l : m_listeners)
            if (l) l(side, slot, taken->sequence->line, time);
        if (!scenes_on()) {
            // Told without a scene: used up at once.
            m_story = false;
            m_pin = nullptr;
            // No set play starts here, so finish would not use the action up; without this the
            // same story would be told again at the next request.
            m_builder->AdvanceAction();
            return;
        }
    } else {
        // A chance of 0 asks for a story or nothing: the fallback scene is only for callers that
        // give a higher chance.
        if (chance == 0 || !scenes_on()) return;
        m_story = false;
        m_pin = nullptr;
    }
    SPStop();
    // The modes are saved before the scene starts, because DIR_OnCameraModeChange puts these saved
    // modes back at camera changes between plays.
    DIR_SaveDisplayModes();
    select(setPlay, variant, side, slot);
    decide_steps(slot);
    begin(slot);
}

void CCutsceneDirector::StartLeadInScene() {
    if (!scenes_on()) return;
    const int side = draw() % 2;
    m_story = false;
    int setPlay;
    if (!MATCH_PeriodStarted() && gMatch.period <= 0) {
        // The match's first lead-in.
        raise_event(91, 0);
        setPlay = kFirstLeadIn;
    } else if (m_leadInMode != 0 && draw() % 2 == 1) {
        // Reached on odd draws, and only after an earlier lead-in has set m_leadInMode to 3, so a
        // director's first lead-in does not come here.
        const StoryFacts* facts = m_builder ? &m_builder->Facts() : nullptr;
        // Splits a player number into side and slot: 27 is side 1, slot 7. Without a builder the
        // status counts as 0 and presence alone decides.
        auto ready = [&](int player) {
            if (player < 0 || player >= 40) return false;
            const bool onIce = gPlayers[player].presence == 1;
            const int status = facts ? facts->player[player / 20][player % 20].status : 0;
            return onIce && status == 0;
        };
        setPlay = ready(CINE_LineEntry(side, 0)) || ready(CINE_LineEntry(side, 6)) ? kLeadInLine : kLeadInGoalie;
    } else {
        const int a = gTeams[0].onIceLimit, b = gTeams[1].onIceLimit;
        // The lower limit decides, whichever side has it: 3 against 4 gives kLeadInShort2, 4
        // against 4 or 5 gives kLeadInShort1, and 5 against 5 gives kLeadInEven.
        setPlay = a == 3 || b == 3 ? kLeadInShort2 : a == 4 || b == 4 ? kLeadInShort1 : kLeadInEven;
    }
    m_leadInMode = 3;
    m_pin = nullptr;
    SPStop();
    DIR_SaveDisplayModes();
    select(setPlay, 0, side, -1);
    decide_steps(-1);
    begin(-1);
}

void CCutsceneDirector::StartPeriodEndScene() {
    // Comes before the settings test, so a running set play is stopped even when cut-scenes are
    // off.
    SPStop();
    if (!scenes_on()) return;
    DIR_SaveDisplayModes();
    select(kPeriodEnd, 0, m_side, m_slot);
    for (int i = 0; i < SPGetSegmentInfo(kPeriodEnd); ++i) SPSetStepChoice(i, 0);
    // The last cast plays it.
    SPBindRoles(CINE_Cast());
    m_state = 0;
    SPStart(0);
    log_text("story scene 73 0 0 -1 fixed");
}

void CCutsceneDirector::StartFallbackScene() {
    if (!scenes_on()) return;
    select(kFallback, 0, 0, -1);
    // Cleared before begin, whose log line tells a story scene from a fixed one by this flag, and
    // so that finish advances no action for this scene.
    m_story = false;
    for (int i = 0; i < SPGetSegmentInfo(kFallback); ++i) SPSetStepChoice(i, 0);
    begin(-1);
    m_pin = nullptr;
}

// Plays the last selected scene again with its cast filled afresh, but with every step choice 0
// instead of the decided ones. m_story and m_pin are left as they were.
void CCutsceneDirector::RestartScene() {
    if (!scenes_on()) return;
    select(m_setPlay, m_variant, m_side, m_slot);
    for (int i = 0; i < SPGetSegmentInfo(m_setPlay); ++i) SPSetStepChoice(i, 0);
    begin(m_slot);
}

// ---- Following the stages ----

bool CCutsceneDirector::replay_allowed() const {
    if (g_replayTest) return g_replayTest();
    return !gShotSequencer.Running() && REPLAY_GetMode() == 1 && RMState() == 4;
}

void CCutsceneDirector::finish() {
    // Update calls this on every tick without a set play; the early return keeps it from advancing
    // the builder more than once for a scene.
    if (m_state == -1) return;
    m_state = -1;
    // The story told is used up.
    if (m_story && m_builder) m_builder->AdvanceAction();
    m_story = false;
}

bool CCutsceneDirector::Update() {
    // Also the way a stopped scene ends: Stop only stops the set play, and the story is used up
    // here at the next update.
    if (SPIsNoneSelected()) {
        finish();
        return false;
    }
    if (m_state == 1) {
        // Stage 2 waits for both the highlight replay and the set play, whichever takes longer.
        if (!gShotSequencer.Running() && SPIsIdle()) {
            m_state = 2;
            SPStart(2);
        }
        return true;
    }
    if (!SPIsIdle()) return true;
    // The set play is idle in stage 2, so the scene is over; only an idle stage 0 goes on below.
    if (m_state != 0) {
        finish();
        return false;
    }
    m_state = 1;
    OVMAN::PostEvent(3, 0, 0);
    SPStart(1);
    if (m_pin && m_builder && (gGameSetup.setup.rules & kReplayOptions) != 0 && replay_allowed()) {
        char letter = 0;
        // If the pinned shot can no longer be found, stage 1 plays on without a replay.
        if (CHighlightShot* shot = m_builder->GetHighlights().Find(m_pin->UserId(), &letter)) {
            shot->shotFlags |= 1; // the game camera comes back after it
            gShotSequencer.Start(shot);
            char text[64];
            std::snprintf(text, sizeof text, "story highlight %c %d %d", letter, m_pin->UserId(), shot->StartTime());
            log_text(text);
            raise_event(highlight_event(letter), shot->StartTime());
        }
    }
    return true;
}

// Drops the queued stories and lets the replay pins stop extending. The set play and m_state are
// not touched; DIR_EndBreak is what cuts a scene short.
void CCutsceneDirector::EndScene() {
    if (m_builder) m_builder->PurgeActions();
    if (gReplay.pins) gReplay.pins->StopExtending();
}

bool CCutsceneDirector::HasStory() const {
    return m_builder && m_builder->GetCurrentAction() != nullptr;
}

void CCutsceneDirector::Stop() {
    SPStop();
}

int CCutsceneDirector::AddListener(CutsceneListener listener) {
    for (int i = 0; i < 3; ++i)
        if (!m_listeners[i]) {
            // The first free place is taken, and StartStoryScene calls the places in order, so
            // commentary, added first in CUTSCENE_Init, hears a story before the banner reaction
            // does.
            m_listeners[i] = listener;
            return i;
        }
    return 3;
}

// ---- The match's director ----

void CUTSCENE_Init() {
    // The director keeps the builder's pointer, so STORY_Init has to come before this and
    // STORY_Shutdown after CUTSCENE_Shutdown, as DIR_Init and DIR_Shutdown arrange.
    g_director = std::make_unique<CCutsceneDirector>(STORY_Builder());
    g_director->AddListener(tell_commentary);
    g_director->AddListener(pick_reaction);
    g_asked = 0;
}

void CUTSCENE_Shutdown() {
    g_director.reset();
}

CCutsceneDirector* CUTSCENE_Director() {
    return g_director.get();
}

void CUTSCENE_Update() {
    if (g_director) g_director->Update();
}

void CUTSCENE_SetRandom(int (*d)()) {
    g_draw = d;
}

void CUTSCENE_SetReplayTest(bool (*allowed)()) {
    g_replayTest = allowed;
}

void CUTSCENE_SetEventSink(void (*raise)(int id, int32_t a)) {
    g_raise = raise;
}

// What the match flow asks of it (broadcast/services.h).

void DIR_StartStoryScene(int chance) {
    ++g_asked;
    if (g_director) g_director->StartStoryScene(chance);
}

void DIR_StartPreFaceoffScene() {
    ++g_asked;
    if (g_director) g_director->StartLeadInScene();
}

void DIR_StartFallbackScene() {
    ++g_asked;
    if (g_director) g_director->StartFallbackScene();
}

// Chooses no scene of its own: it restarts the one selected last.
void DIR_StartEndScene() {
    ++g_asked;
    if (g_director) g_director->RestartScene();
}

void DIR_StartPeriodEndScene() {
    ++g_asked;
    if (g_director) g_director->StartPeriodEndScene();
}

void DIR_EndScene() {
    if (g_director) g_director->EndScene();
}

void DIR_EndBreak() {
    // The break is over (cut-scenes off, or a user's skip): the scene is
    // cut short, its replay with it.
    if (!g_director || g_director->State() == -1) return;
    if (gShotSequencer.Running()) gShotSequencer.Stop();
    g_director->Stop();
    // Run at once so that finish sees the stopped set play and uses the story up within this call,
    // not a tick later.
    g_director->Update();
}

bool DIR_SceneRunning() {
    // A stopped set play is a scene over, ended at the director's next update.
    return g_director && g_director->State() != -1 && !SPIsNoneSelected();
}

bool DIR_HasStoryLine() {
    return g_director && g_director->HasStory();
}

int DIR_ScenesAsked() {
    return g_asked;
}
