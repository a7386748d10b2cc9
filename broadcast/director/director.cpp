/*
 * Runs the match's presentation each tick through DIR_Update: the inset, the overlays, the set
 * plays and cut-scenes, the stories and then the scoreboard, whose part waits until DIR_StartPlay
 * has set playStarted. All state for one match sits in g, which DIR_Init replaces whole. The
 * scoreboard summary is rebuilt into g.summary from the teams, clock, ticker and penalty box and
 * handed to the arena. Around set plays, DIR_SaveDisplayModes records how figures are shown,
 * DIR_HideBlockers takes figures out in each frame's pass, and DIR_OnCameraModeChange brings the
 * saved ones back for the next shot.
 */
#include "broadcast/director/director.h"

#include "arena/camera/camman.h"
#include "arena/render/detail.h"
#include "arena/render/device.h"
#include "arena/render/manager.h"
#include "arena/scene/arena.h"
#include "arena/scoreboard/scoreboard.h"
#include "arena/services.h"
#include "broadcast/cutscene/decide.h"
#include "broadcast/cutscene/director.h"
#include "broadcast/overlay/ovshapes.h"
#include "broadcast/story/story.h"
#include "engine/events/events.h"
#include "engine/seq/actors.h"
#include "engine/seq/setplay.h"
#include "frontend/services.h"
#include "match/clock/clock.h"
#include "match/flow/flow.h"
#include "match/gevent/gevent.h"
#include "match/log/matchlog.h"
#include "match/net/instances.h"
#include "match/penalty/penalty.h"
#include "match/rand/rand.h"
#include "match/records/records.h"
#include "match/run/runstate.h"
#include "match/state/state.h"
#include "shell/clock/clock.h"
#include "shell/league/glean.h"
#include "shell/league/setup.h"
#include "shell/settings/settings.h"
#include "shell/text/text.h"
#include "shell/tick/tick.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

struct Director {
    int updates = 0;
    int insetCountdown = -1;
    int clockTimer = DIR_CLOCKTICKS;
    bool playStarted = false;
    bool insetPanelOff = false; // overlay slot 1 gives way to the inset
    int savedModes[DIR_ACTORS];
    int distances[DIR_ACTORS] = {};
    // Set by a camera change and cleared by the next DIR_HideBlockers pass that runs to its end;
    // it limits the nearness test to one pass a shot.
    bool freshShot = false;
    // The displayed time is masked to 16 bits and so cannot equal -1: the first summary built with
    // play stopped draws an other game.
    int lastSecond = -1, otherGame = 0;
    int banner = -1;
    uint8_t summary[DIR_SUMMARYSIZE] = {};
    // Every saved mode starts as out, so a camera change before the first save brings no figure
    // back.
    Director() { std::fill(std::begin(savedModes), std::end(savedModes), DIR_MODE_OUT); }
};
Director g;
// These two hooks stand outside g, so they outlive the reset of the state in DIR_Init.
int (*g_reset)() = nullptr;
bool (*g_isCast)(int) = nullptr;

// The figure an actor's character is drawn as, -1 without one.
int figure_of(int actor) {
    if (!gActors || actor < 0 || actor >= DIR_ACTORS) return -1;
    const CAIPlayer* c = gActors[actor].character;
    return c ? c->index : -1;
}

// An actor is cast only while its script player is playing; one that is bound but not playing can
// be hidden like the rest.
bool script_cast(int actor) {
    if (!gScriptActors) return false;
    for (const CScriptPlayerActor* p : gScriptActors->players)
        if (p->m_record == actor) return p->Playing();
    return false;
}

bool is_cast(int actor) {
    return (g_isCast ? g_isCast : script_cast)(actor);
}

// On false x and z are left unset, so callers must test the result. The index is not checked
// against the range here; callers keep it within 0-46.
bool actor_xz(int actor, float* x, float* z) {
    if (!gActors || !gActors[actor].trajectory) return false;
    const auto& p = gActors[actor].trajectory->m_position;
    *x = p.x, *z = p.z;
    return true;
}

// Changes only the live mode. The saved mode stays, which is how the next camera change can bring
// the figure back.
void set_out(int actor) {
    const int f = figure_of(actor);
    if (f >= 0 && CHARSET_GetDisplayMode(f) != DIR_MODE_OUT) CHARSET_SetDisplayMode(f, DIR_MODE_OUT);
}

// Skaters within 480 units (x and z) of a cast member leave the scene.
void hide_near_cast(int member) {
    float mx, mz;
    if (!actor_xz(member, &mx, &mz)) return;
    for (int a = 0; a < 40; ++a) {
        // Slots 18 and 19 of either side are left alone here, though the distance test in
        // DIR_HideBlockers can still take them out.
        if (a == member || a % 20 >= 18 || figure_of(a) < 0 || is_cast(a)) continue;
        float x, z;
        if (!actor_xz(a, &x, &z)) continue;
        // Each axis is tested alone, so the area is a square: offsets of 470 and 470 are inside,
        // 400 and 500 are not.
        if (std::fabs(x - mx) < DIR_NEARCAST && std::fabs(z - mz) < DIR_NEARCAST) set_out(a);
    }
}

// ---- The score summary ----

struct PenaltyItem {
    int time, number;
};

int jersey(int side, int slot) {
    // The number is bits 1 to 7 of the flags: 0x2F shifted right by one is 0x17, number 23.
    return int(gGameSetup.setup.team[side].entries[slot].flags >> 1 & 0x7F);
}

// Fills up to five rows a side, shortest total time first. Numbers start at byte 8, minutes at 18
// and seconds at 28, each with side 0's five rows before side 1's: side 1, row 2 is offset 7, so
// bytes 15, 25 and 35.
void build_penalty_lists(uint8_t* s) {
    for (int side = 0; side < 2; ++side) {
        PenaltyItem items[18];
        for (int slot = 0; slot < 18; ++slot) {
            PenaltyItem& it = items[slot];
            // 9999 marks a player with nothing to show. It sorts behind real entries and cannot be
            // a jersey number, which is at most 127. Players out for the game keep it.
            it = {9999, 9999};
            const int player = side * 20 + slot;
            if (gPenalty.outForGame[player]) continue;
            bool first = true;
            for (const BoxEntry& e : gPenalty.box[side][slot]) {
                if (!e.inUse) continue;
                const int seconds = std::max(0, e.seconds);
                if (first) {
                    it.time = seconds;
                    it.number = jersey(side, slot);
                    first = false;
                } else {
                    // A player's entries add up to one row: 120 and 300 seconds make 420, shown as
                    // 7 minutes 0 seconds.
                    it.time += seconds;
                }
            }
        }
        std::stable_sort(std::begin(items), std::end(items), [](const PenaltyItem& a, const PenaltyItem& b) {
            // Equal times are ordered by jersey number, so the rows do not depend on the slots.
            return a.time != b.time ? a.time < b.time : a.number < b.number;
        });
        for (int row = 0; row < 5; ++row) {
            const PenaltyItem& it = items[row];
            const int r = side * 5 + row;
            if (it.number == 9999) {
                s[8 + r] = s[18 + r] = s[28 + r] = 0;
                continue;
            }
            s[8 + r] = uint8_t(it.number);
            s[18 + r] = uint8_t(std::min(it.time / 60, 255));
            s[28 + r] = uint8_t(it.time % 60);
        }
    }
}

void build_other_game(uint8_t* s) {
    const auto& ticker = GLEAN_Stats(&gGameSetup)->ticker;
    const int second = CLOCK_GetDisplayTime() & 0xFFFF;
    // A new game is drawn only when the displayed second differs from the last draw's and play is
    // stopped. With the clock standing, the per-tick rebuilds therefore keep the same game.
    if (second != g.lastSecond && MATCH_IsPlayStopped()) {
        g.lastSecond = second;
        // Drawn among the records that hold a game, so that every one shows.
        int games[12], n = 0;
        for (int i = 0; i < 12; ++i)
            if (ticker[i][0] != ticker[i][1]) games[n++] = i;
        // The test for no games also keeps the remainder from dividing by zero.
        g.otherGame = n == 0 ? 0 : games[PRAND_Next() % n];
    }
    const uint8_t* r = ticker[std::clamp(g.otherGame, 0, 11)];
    // Cleared first, so that a record without a game, or game mode 4, leaves the five bytes at 0.
    std::memset(s + 38, 0, 5);
    if (r[0] == r[1] || gGameSetup.setup.gameMode == 4) return;
    const int period = std::clamp<int>(gMatch.period, 0, 3);
    s[38] = uint8_t(period + 1);
    s[39] = r[1];
    s[40] = r[0];
    // The score bytes follow this match's period, not one of the other game's own: period 1 takes
    // r[7] and r[3], period 3 takes r[9] and r[5].
    s[41] = period < 3 ? r[6 + period] : r[9];
    s[42] = period < 3 ? r[2 + period] : r[5];
}

// The 43 bytes are goals (0-1), shots (2-3), clock (4-6), period (7), penalty rows (8-37) and the
// other game (38-42). Values are clamped to fit a byte, and periods past 3 count as 3.
void build_summary() {
    uint8_t* s = g.summary;
    for (int side = 0; side < 2; ++side) {
        s[side] = uint8_t(std::clamp<int>(gTeams[side].goals, 0, 255));
        // The team's first match statistic: its shots on goal.
        s[2 + side] = uint8_t(std::clamp<int>(gTeams[side].shotsOnGoal, 0, 255));
    }
    s[4] = uint8_t(CLOCK_GetDisplayMinutes());
    s[5] = uint8_t(CLOCK_GetDisplayTime() & 0xFF);
    s[6] = uint8_t(CLOCK_GetTenths());
    s[7] = uint8_t(std::clamp<int>(gMatch.period, 0, 3));
    build_other_game(s);
    build_penalty_lists(s);
    ARENA_SetScoreboardInfo(reinterpret_cast<const char*>(s));
}

// ---- The inset view ----

void show_inset_view() {
    int x, y, w, h;
    DIR_InsetRect(gScreenWidth, gScreenHeight, &x, &y, &w, &h);
    RMSetInsetView(1, x, y, w, h);
}

// +1 when the puck's holder attacks toward +y, -1 toward -y, 0 when the puck
// is loose.
int camera_lead() {
    if (!gPuck || !gActors) return 0;
    const int holder = ACTOR_GetHolderIndex(gPuck);
    if (holder < 0 || holder >= DIR_ACTORS) return 0;
    return gActors[holder].attackDir ? 1 : -1;
}

// The inset's detail: the arena's detail level for the play state, 0-255,
// gives 0.25-1.0.
float inset_detail() {
    const int level = CDETAIL_OnPlay() ? gDetailLevels.onplayArena : gDetailLevels.offplayArena;
    return float(level) / 340.0f + 0.25f;
}

// The camera row behind the inset stopped: the view goes with it.
void follow_inset_row() {
    if (RMIsInsetShown() && CAMMAN_GetSlot(1).mode != CAMMODE_INSET) RMReleaseView(1);
}

} // namespace

void DIR_Init() {
    g = Director();
    // The cameras' start (with the arena's, before this) forgot the last
    // match's callbacks.
    CAMMAN_AddModeChangeCallback(DIR_OnCameraModeChange);
    // The stories hear the reset's game and period starts.
    STORY_Init();
    // Takes the builder that STORY_Init has just made, so the two cannot change places.
    CUTSCENE_Init();
    if (g_reset) g_reset();
    OVMAN_InitCues();
    CINE_InitDecisions();
    // The instant hit and save replays follow the user's on-play cameras
    // setting.
    GEVENT_SetHighlightSetting(gGameSettings.onplayCams);
    // Built after the reset, so the scoreboard starts from the new match's values.
    build_summary();
    if (gGameSettings.gameMode == 1)
        g.banner = GROVER_OpenPanel(230, 20, 180, 118, DIR_DrawDemoBanner, nullptr, nullptr, nullptr, 0,
                                    GROVER_KIND_WINDOW, 1.0f, 0);
}

void DIR_SetMatchReset(int (*reset)()) {
    g_reset = reset;
}

void DIR_Init2() {
    SPLoad();
}

void DIR_Shutdown() {
    if (g.banner >= 0) GROVER_FreePanel(g.banner);
    g.banner = -1;
    if (RMIsInsetShown()) RMReleaseView(1);
    SPShutdown();
    // The cut-scene director holds a pointer to the story builder, so it goes first.
    CUTSCENE_Shutdown();
    STORY_Shutdown();
    NET_FlagInstancesForUpdate();
}

// Until DIR_StartPlay sets the flag again, DIR_Update leaves out the scoreboard and the score
// clock but does everything before them.
void DIR_ClearPlayFlag() {
    g.playStarted = false;
}

void DIR_Update() {
    ++g.updates;
    // 1. The inset covers overlay slot 1 while it shows; the home side's
    // line-change menu takes its place.
    if (RMIsInsetShown() && GMIsLineMenuOpen(0)) CAMMAN_Stop(1);
    // Run before the panel test, so that when the row has left inset mode the view is released and
    // overlay slot 1 comes back in the same tick.
    follow_inset_row();
    if (RMIsInsetShown()) {
        // insetPanelOff remembers what was done to the panel, so it is disabled or enabled once a
        // change and not on every tick.
        if (!g.insetPanelOff) {
            OVMAN::DisablePanel(1);
            g.insetPanelOff = true;
        }
    } else if (g.insetPanelOff) {
        OVMAN::EnablePanel(1);
        g.insetPanelOff = false;
    }
    // 2. Overlays and set plays.
    OVMAN::Update();
    // The set plays move first, so CUTSCENE_Update judges their stage as it stands after this
    // tick.
    SPTick();
    CUTSCENE_Update();
    // 3. The game cameras look toward the end the puck carrier attacks.
    CAMMAN_SetGameCameraLead(camera_lead());
    // 4. The inset's countdown.
    if (g.insetCountdown >= 0 && --g.insetCountdown < 0) {
        // The count has to fall below 0, not to 0: an inset of 90 ticks is hidden by the 91st
        // update after it was shown. At -1 no countdown runs.
        DIR_HideInset();
        g.insetCountdown = -1;
    }
    STORY_Update();
    // 5. The scoreboard once a clock second, and the score clock.
    if (!g.playStarted) return;
    // While play is stopped the clock stands between its seconds: the
    // summary follows every tick, so that a goal's score is up at once and
    // the other game turns at each stoppage.
    if (gMatch.clockTicks == 0 || MATCH_IsPlayStopped()) build_summary();
    // The timer falls only in live play with the setting off; a stoppage holds it where it is,
    // while DIR_StartPlay puts it back to 900.
    if (!gGameSettings.clock && !MATCH_IsPlayStopped() && --g.clockTimer <= 0) {
        OVMAN::PostEvent(0, 0, 0);
        g.clockTimer = DIR_CLOCKTICKS;
    }
}

void DIR_TickerState(int32_t* lastSecond, int32_t* otherGame) {
    if (lastSecond) *lastSecond = g.lastSecond;
    if (otherGame) *otherGame = g.otherGame;
}

// Giving lastSecond back along with the game keeps the next summary from drawing another one
// within the same displayed second. The clamp keeps the index inside the 12 ticker records.
void DIR_SetTickerState(int32_t lastSecond, int32_t otherGame) {
    g.lastSecond = lastSecond;
    g.otherGame = std::clamp(otherGame, 0, 11);
}

void DIR_StartPlay() {
    const int characters = CHARSET_CharacterCount();
    for (int i = 0; i < characters; ++i) EVBroadcast(i, nullptr, 1, 0, 0);
    ARENA_SetPresentationMode(0);
    CAMMAN_Stop(1);
    CAMMAN_Stop(0);
    CAMMAN_SetGameCamera(0);
    // Has to follow the stop of row 1, since it releases the inset's view only when that row is no
    // longer in inset mode.
    follow_inset_row();
    OVMAN::PostEvent(2, 0, 0);
    g.insetCountdown = -1;
    g.clockTimer = DIR_CLOCKTICKS;
    g.playStarted = true;
    if (!MATCH_IsStoppageCalled()) CAMMAN_StartZoom(0, 0);
}

void DIR_ShowPlayerInset(int player, int ticks) {
    if (player < 0 || player >= 40) return;
    CAMMAN_SetInsetTag(1);
    CAMMAN_SetPlayerInset(1, player);
    // A new inset replaces the running countdown, so the time left from an earlier one is not
    // added.
    g.insetCountdown = ticks;
    CAMMAN_SetViewDetail(1, inset_detail());
    show_inset_view();
    char line[32];
    std::snprintf(line, sizeof line, "inset %d %d", player, ticks);
    MATCHLOG_Text(gMatch.tick, line);
}

void DIR_ShowPlayerInsetBrief(int player) {
    DIR_ShowPlayerInset(player, DIR_BRIEFINSET);
}

void DIR_HideInset() {
    CAMMAN_Stop(1);
    follow_inset_row();
}

// Both rows are stopped and the inset's view is released first, so the two-player shot takes row 0
// with no inset over it.
void DIR_ShowTwoShot(int a, int b) {
    CAMMAN_Stop(0);
    CAMMAN_Stop(1);
    follow_inset_row();
    CAMMAN_SetTwoShot(0, a, b);
}

int DIR_GetHighlightedPlayer(int i) {
    return CAMMAN_GetHighlightedPlayer(i);
}

void DIR_SaveDisplayModes() {
    for (int a = 0; a < DIR_ACTORS; ++a) {
        const int f = figure_of(a);
        // Only the two low bits of the mode are kept. An actor without a figure keeps what was
        // saved for it before.
        if (f >= 0) g.savedModes[a] = CHARSET_GetDisplayMode(f) & 3;
    }
}

// Writes the saved mode, not the live one: the actor is passed over when camera changes restore
// the figures, but is not hidden by this call.
void DIR_MarkHidden(int actor) {
    if (actor >= 0 && actor < DIR_ACTORS) g.savedModes[actor] = DIR_MODE_OUT;
}

int DIR_SavedDisplayMode(int actor) {
    return actor >= 0 && actor < DIR_ACTORS ? g.savedModes[actor] : DIR_MODE_OUT;
}

// Takes out figures nearer the camera than the farthest cast member, in whatever direction they
// stand. With cast at 600 and 900, one at 700 goes and one at 950 stays.
void DIR_HideBlockers() {
    if (!MATCH_IsBetweenPlays() || REPLAY_GetMode() != 1) return;
    CammanView view;
    CAMMAN_GetView(0, &view);
    // With no cast member it stays -1; distances are not negative, so then nobody is hidden.
    int farthest = -1;
    for (int a = 0; a < DIR_ACTORS; ++a) {
        float x, z;
        if (figure_of(a) < 0 || !actor_xz(a, &x, &z)) continue;
        const float dx = x - view.eye.x, dz = z - view.eye.z;
        // Measured flat over x and z without the camera's height, and cut to whole units.
        g.distances[a] = int(std::sqrt(dx * dx + dz * dz));
        if (!is_cast(a)) continue;
        farthest = std::max(farthest, g.distances[a]);
        if (g.freshShot) hide_near_cast(a);
    }
    for (int a = 0; a < DIR_ACTORS; ++a)
        if (figure_of(a) >= 0 && !is_cast(a) && g.distances[a] < farthest) set_out(a);
    // The early return above does not reach this, so a fresh shot waits for the first pass that
    // does the work.
    g.freshShot = false;
}

void DIR_OnCameraModeChange() {
    if (!MATCH_IsBetweenPlays()) return;
    for (int a = 0; a < DIR_ACTORS; ++a) {
        const int f = figure_of(a);
        // Figures saved as out are passed over, so those hidden before the scene stay hidden while
        // those taken out for the last shot return.
        if (f >= 0 && g.savedModes[a] != DIR_MODE_OUT) CHARSET_SetDisplayMode(f, g.savedModes[a]);
    }
    MATCH_SuppressFrameDraw();
    g.freshShot = true;
}

void DIR_RefreshScoreSummary() {
    build_summary();
}

const uint8_t* DIR_GetScoreSummary() {
    return g.summary;
}

void DIR_DrawDemoBanner(int, int) {
    const char* text = TXT_Get(0, 1071);
    // Draws in the first half of each second of the game clock only, which makes the banner blink.
    if (!text || gGameClock.milliseconds.Now() % 1000 >= 500) return;
    GROVER_SetFont(OVSHAPES_HugeFont());
    GROVER_SetColour(0xffd7b735);
    GROVER_Print(1, 90, 0, text);
}

int DIR_UpdateCount() {
    return g.updates;
}
int DIR_InsetCountdown() {
    return g.insetCountdown;
}
int DIR_ScoreClockTimer() {
    return g.clockTimer;
}
bool DIR_PlayStarted() {
    return g.playStarted;
}
int DIR_DemoBanner() {
    return g.banner;
}

void DIR_InsetRect(int screenWidth, int screenHeight, int* x, int* y, int* width, int* height) {
    // A quarter of the screen's width, 4:3, in the top right corner where
    // the overlay's slot 1 would be.
    *width = screenWidth / 4;
    *height = *width * 3 / 4;
    // A screen of 640 by 480 gives an inset of 160 by 120 with a margin of 10, so x is 470 and y
    // is 10. On very low screens the margin stays at 4.
    const int margin = std::max(4, screenHeight / 48);
    *x = screenWidth - *width - margin;
    *y = margin;
}

void DIR_SetCastTest(bool (*isCast)(int)) {
    g_isCast = isCast;
}

// The HUD's distances pass of the frame loop is the clutter pass.
void HUD_UpdateDistances() {
    DIR_HideBlockers();
}
