/*
 * Takes numbered overlay events into a small queue and turns them into open or closed panels in
 * five slots, all held in the one state record g. Update drives it: it moves the blink, counts the
 * slots down, then runs the queued events, which mostly end in ShowPanel or HidePanel. ShowPanel
 * copies a kind's descriptor into a GROVER panel, so anything that changes the descriptor, such as
 * measuring a text, has to happen before it. Init has to run first, because ShowPanel refuses and
 * Update returns until it has. The cue half below turns script cues into captions, game events and
 * posts to the same queue.
 */
#include "broadcast/overlay/ovman.h"

#include "arena/services.h"
#include "broadcast/captions/ugiman.h"
#include "broadcast/cutscene/cast.h"
#include "broadcast/overlay/ovpanel.h"
#include "broadcast/overlay/ovshapes.h"
#include "engine/events/events.h"
#include "match/clock/clock.h"
#include "match/fight/fight.h"
#include "match/flow/flow.h"
#include "match/gevent/gevent.h"
#include "match/log/matchlog.h"
#include "match/records/records.h"
#include "match/run/runstate.h"
#include "match/state/state.h"
#include "shell/clock/clock.h"
#include "shell/league/setup.h"
#include "shell/settings/settings.h"
#include "shell/text/text.h"
#include "sound/game/aud.h"
#include "sound/speech/lines.h"
#include "sys/timer/timer.h"

#include <cstdio>

namespace {

// An empty slot has handle and kind -1. A countdown of 0 on a filled slot means the panel stays
// until something closes it.
struct Slot {
    int handle = -1;
    int8_t kind = -1;
    int16_t countdown = 0;
};

// value and extra are read by events 23 to 26 and 42; the other ids ignore them.
struct Event {
    int32_t id, value, extra;
};

struct State {
    bool active = false, enabled = false;
    bool slotEnabled[OVMAN_SLOTS] = {};
    Slot slots[OVMAN_SLOTS];
    Event queue[OVMAN_QUEUE];
    // Only the first count entries of queue are live; Update resets the count and leaves the old
    // entries in place.
    int count = 0;
    uint32_t lastUpdate = 0;
    int momentumTeam = -1, momentumBars = 0, momentumTrend = 0;
    float fade = 0;
    // -1 while fade falls, 1 while it rises, 0 when the blink is at rest.
    int direction = 0;
    uint32_t blinkStart = 0;
    // Counts up from -1, so the first star announced is number 0.
    int star = -1;
    int championship = -1; // -1: as the set-up says
};
State g;
uint32_t (*g_ticks)() = nullptr;

uint32_t now() {
    return g_ticks ? g_ticks() : TIMER_getticks();
}

bool clock_on() {
    return gGameSettings.clock != 0;
}

void clear_queue() {
    // Id 49 has no case in run_event, so a blank entry would do nothing even if it were run.
    for (Event& e : g.queue) e = {49, 0, 0};
    g.count = 0;
}

// Box kinds take their measured width just before they open; right-aligned
// ones end at x 620.
void measure(int kind, int param, bool rightAligned) {
    // This is the live descriptor, not a copy: ShowPanel opens the panel with this width and the
    // draw function later lays its contents out by it.
    OvPanelDesc& d = OVPANEL_Desc(kind);
    d.width = OVPANEL_MeasureKind(kind, param);
    if (rightAligned) d.x = OVPANEL_RIGHT - d.width;
}

void show_measured(int slot, int kind, int countdown, int param = 0, bool right = false) {
    measure(kind, param, right);
    OVMAN::ShowPanel(slot, kind, countdown, param);
}

void score_clock() {
    if (MATCH_IsShootoutOrOver() || FIGHT_IsActive()) return;
    // With the clock setting on the panel stays (0); with it off the score is shown for 2000 ticks
    // and then goes.
    OVMAN::ShowPanel(0, 0, clock_on() ? 0 : 2000, 0);
}

int place(int player) {
    // Folds 0-39 to a place on the side, so 27 becomes 7; -1 and 40 both give -1.
    return player >= 0 && player < 40 ? player % 20 : -1;
}

void run_event(const Event& e) {
    switch (e.id) {
    case 0: score_clock(); break;
    case 1:
        if (!gGameSettings.momentum) break;
        // The blink starts together with the panel so that the changed bar pulses from the meter's
        // first frames.
        OVMAN::StartBlink();
        OVMAN::ShowPanel(1, 1, 500, 0);
        break;
    case 2:
        OVMAN::HidePanel(4), OVMAN::HidePanel(3), OVMAN::HidePanel(2);
        // The test keeps score_clock from opening its timed 2000-tick version here when the clock
        // setting is off.
        if (clock_on()) score_clock();
        break;
    case 3:
        for (int s = 0; s < OVMAN_SLOTS; ++s) OVMAN::HidePanel(s), OVMAN::EnablePanel(s);
        break;
    // Events 4, 5 and 12 leave their label up; 6, 9 and 13 show the same kinds for 400 ticks.
    // ShowPanel refuses a kind its slot already holds, so event 6 after event 4 does not turn the
    // lasting label into a timed one.
    case 4: show_measured(2, 2, 0); break;
    case 5: show_measured(2, 3, 0); break;
    case 6: show_measured(2, 2, 400); break;
    case 7: show_measured(2, 4, 400); break;
    case 8: show_measured(2, 5, 400); break;
    case 9: show_measured(2, 3, 400); break;
    case 10: show_measured(2, 6, 400); break;
    case 11: show_measured(2, 7, 400); break;
    case 12: show_measured(2, 8, 0); break;
    case 13: show_measured(2, 8, 400); break;
    case 14: OVMAN::HidePanel(2); break;
    case 15: OVMAN::ShowPanel(1, 9, 200, 0); break;
    case 16: OVMAN::ShowPanel(0, 10, 200, 0); break;
    case 17: OVMAN::ShowPanel(1, 11, 200, 0); break;
    case 18: OVMAN::ShowPanel(0, 12, 200, 0); break;
    case 19: show_measured(3, 15, 600, 0, true); break;
    case 20: show_measured(3, 16, 600); break;
    case 21: show_measured(3, 13, 600, 0, true); break;
    case 22: show_measured(3, 14, 600); break;
    // The readouts name a player by his index (a side's place 0-19 is the
    // same index for the home side).
    case 23: OVPANEL_SetHitsBox(0, place(e.value), e.extra), show_measured(3, 28, 400, 0, true); break;
    case 24: OVPANEL_SetHitsBox(1, place(e.value), e.extra), show_measured(3, 29, 400); break;
    case 25: OVPANEL_SetShotBox(0, place(e.value), e.extra), show_measured(3, 30, 400, 0, true); break;
    case 26: OVPANEL_SetShotBox(1, place(e.value), e.extra), show_measured(3, 31, 400); break;
    // The parameter tells OVPANEL_DrawLineup what to list: a low byte of 1 means forwards, and bit
    // 0x200 the away side. So 0x101 is home forwards and 0x202 away defence.
    case 27: OVMAN::ShowPanel(4, 18, 1500, 0x101); break;
    case 28: OVMAN::ShowPanel(4, 18, 1500, 0x201); break;
    case 29: OVMAN::ShowPanel(4, 19, 1500, 0x102); break;
    case 30: OVMAN::ShowPanel(4, 19, 1500, 0x202); break;
    case 31: OVMAN::ShowPanel(4, 20, 1500, 0); break;
    case 32: {
        const UgiCaption* c = UGIMAN_GetCurrentCaption();
        if (!c) break;
        // Kinds up to 2 are players and need a face drawn for the portrait; a team caption has
        // none.
        if (c->kind <= 2) OVSHAPES_DrawFace(c->team, c->entity, 0);
        // A new caption replaces the one shown.
        OVMAN::HidePanelsOfKind(17);
        // The close above is needed because ShowPanel would refuse kind 17 while the slot still
        // held the previous caption, leaving a panel measured for the old text.
        show_measured(3, 17, 1500);
        break;
    }
    case 33: OVMAN::ShowPanel(3, 26, 1500, 0); break;
    case 34: show_measured(0, 21, 0, 21); break;
    case 35: show_measured(1, 22, 0, 22, true); break;
    case 36:
        // Emptying slot 4 as well lets the summary reopen when it is already up; ShowPanel alone
        // would refuse the repeated kind.
        OVMAN::HideAllPanels();
        OVMAN::ShowPanel(4, 23, 0, 0);
        break;
    case 37: {
        // The frame arrives only when slot 4 did not show it already.
        const bool shown = g.slots[4].kind == 24;
        OVMAN::HideAllPanels();
        OvPanelDesc& d = OVPANEL_Desc(24);
        const GroverTransition* entry = d.entry;
        // ShowPanel reads the entry animation from this shared descriptor, so it is blanked for
        // the one call and put back after it, or later openings would lose their animation too.
        if (shown) d.entry = nullptr;
        OVMAN::ShowPanel(4, 24, 0, 0);
        d.entry = entry;
        break;
    }
    case 38: show_measured(3, 27, 0); break;
    case 39: OVMAN::HidePanelsOfKind(27); break;
    case 40: show_measured(3, 32, 0); break;
    case 41: OVMAN::HidePanelsOfKind(32); break;
    case 42: {
        // Packs the side into bit 31 and the banner number into the low 31 bits, as the banner's
        // measuring and drawing unpack them. Value 5 with a nonzero extra becomes 0x80000005: side
        // 1, banner 5.
        const int param = int((uint32_t(e.value) & 0x7FFFFFFFu) | (e.extra ? 0x80000000u : 0));
        show_measured(3, 33, 400, param);
        break;
    }
    case 43: OVMAN::ShowPanel(3, 34, 0, 0); break;
    case 44: OVMAN::ShowPanel(3, 35, 0, 0); break;
    case 45:
    case 46:
        // The sound depends on the result, so a card that is refused, for instance because it is
        // already up, stays silent.
        if (OVMAN::ShowPanel(3, e.id == 45 ? 36 : 37, 0, 0)) {
            const int32_t words[2] = {1, 1};
            AUD_PlayEvent(105, 2, words);
        }
        break;
    case 48: OVMAN::ShowPanel(3, 38, 0, 0); break;
    default: break; // 47 and ids past 48 do nothing
    }
}

} // namespace

void OVMAN_SetTickSource(uint32_t (*ticks)()) {
    g_ticks = ticks;
}

void OVMAN::Init() {
    g.active = g.enabled = true;
    g.lastUpdate = now();
    clear_queue();
    for (int s = 0; s < OVMAN_SLOTS; ++s) g.slotEnabled[s] = true, g.slots[s] = Slot{};
    OVPANEL_ResetDescs();
    int language = gGameSettings.language;
    // Any language outside 1-5 falls back to 0. Language 2 loads banks 8, 14, 20 and 26 into text
    // slots 0 to 3; this has to precede the TXT_Get calls below.
    if (language < 1 || language > 5) language = 0;
    for (int slot = 0; slot < 4; ++slot) TXT_LoadBank(slot, 6 * (slot + 1) + language);
    static const int kLabels[7] = {287, 521, 522, 284, 283, 285, 523};
    for (int n = 0; n < 7; ++n) RMSetIndicatorLabel(n, TXT_Get(0, kLabels[n]));
    OVSHAPES_Load();
    // A banner left over from another match is not this one's.
    STORY_SetOverlayPoster(nullptr);
    // With the poster just removed, this flush cannot reach the new queue.
    STORY_PostPendingOverlay();
    g.momentumTeam = -1, g.momentumBars = 0, g.momentumTrend = 0;
    g.fade = 0, g.direction = 0;
    g.championship = -1;
}

void OVMAN::Shutdown() {
    g.active = g.enabled = false;
    for (bool& e : g.slotEnabled) e = false;
    TXT_FreeAll();
    OVSHAPES_Free();
}

// A refused event is dropped without notice to the caller, so nothing may depend on a post being
// carried out.
void OVMAN::PostEvent(int id, int value, int extra) {
    if (REPLAY_GetMode() != 1 || g.count >= OVMAN_QUEUE) return;
    g.queue[g.count++] = {id, value, extra};
}

bool OVMAN::ShowPanel(int slot, int kind, int countdown, int param) {
    if (slot < 0 || slot >= OVMAN_SLOTS || kind < 0 || kind >= OVPANEL_KINDS) return false;
    // A disabled slot 4 blocks every slot, not just its own. A kind already in its slot is refused
    // too, which keeps repeated events from restarting its animation or countdown.
    if (!g.enabled || !g.slotEnabled[slot] || !g.slotEnabled[4] || g.slots[slot].kind == kind) return false;
    HidePanel(slot);
    // Slots 0-3 and the centre panel exclude each other: opening a small one closes slot 4, and
    // opening slot 4 closes the rest.
    HidePanel(4);
    if (slot == 4)
        for (int s = 0; s < 4; ++s) HidePanel(s);
    Slot& s = g.slots[slot];
    s.kind = int8_t(kind);
    // Countdowns are stored in 16 bits, so a duration has to stay at or below 32767 ticks.
    s.countdown = int16_t(countdown);
    const OvPanelDesc& d = OVPANEL_Desc(kind);
    s.handle = GROVER_OpenPanel(d.x, d.y, d.width, d.height, d.draw, d.entry, nullptr, nullptr, param,
                                GROVER_KIND_WINDOW, d.opacity, 0);
    // The match log hears what the broadcast shows: "panel SLOT KIND PARAM".
    if (MATCHLOG_IsOpen()) {
        char text[48];
        std::snprintf(text, sizeof text, "panel %d %d %d", slot, kind, param);
        MATCHLOG_Text(gMatch.tick, text);
    }
    return true;
}

void OVMAN::HidePanel(int slot) {
    if (slot < 0 || slot >= OVMAN_SLOTS) return;
    Slot& s = g.slots[slot];
    if (s.handle >= 0) GROVER_ClosePanel(s.handle);
    // Clearing the kind is what allows the same kind to be shown again; on an empty slot the call
    // changes nothing.
    s = Slot{};
}

void OVMAN::HideAllPanels() {
    for (int s = 0; s < OVMAN_SLOTS; ++s) HidePanel(s);
}

void OVMAN::HidePanelsOfKind(int kind) {
    for (int s = 0; s < OVMAN_SLOTS; ++s)
        if (g.slots[s].kind == kind) HidePanel(s);
}

void OVMAN::EnablePanel(int slot) {
    if (slot >= 0 && slot < OVMAN_SLOTS) g.slotEnabled[slot] = true;
}

void OVMAN::DisablePanel(int slot) {
    // Closes the slot's panel and refuses new ones until EnablePanel, ResumePanels, event 3 or
    // Init allows them again.
    if (slot < 0 || slot >= OVMAN_SLOTS) return;
    g.slotEnabled[slot] = false;
    HidePanel(slot);
}

void OVMAN::ResumePanels() {
    // Moving the time mark forward keeps the ticks that passed during the pause from being taken
    // off the countdowns.
    g.lastUpdate = now();
    for (int s = 0; s < OVMAN_SLOTS; ++s) g.slotEnabled[s] = true;
    if (clock_on() && !MATCH_IsBetweenPlays() && CLOCK_GetSeconds() > 0) PostEvent(0, 0, 0);
}

void OVMAN::RestartPanels() {
    HideAllPanels();
    // Events 34 and 35 are the two fighter cards; they open at the next Update.
    PostEvent(34, 0, 0);
    PostEvent(35, 0, 0);
}

void OVMAN::SetMomentum(int team, int bars, int trend) {
    g.momentumTeam = team, g.momentumBars = bars, g.momentumTrend = trend;
}

void OVMAN::GetMomentum(int* team, int* bars, int* trend) {
    if (team) *team = g.momentumTeam;
    if (bars) *bars = g.momentumBars;
    if (trend) *trend = g.momentumTrend;
}

const char* OVMAN::FormatMinutes(int seconds) {
    static char buffer[16];
    if (seconds < 0) seconds = 0;
    // 754 seconds gives "12:34". The buffer is static, so the text lasts only until the next call.
    std::snprintf(buffer, sizeof buffer, "%d:%02d", seconds / 60, seconds % 60);
    return buffer;
}

void OVMAN::StartBlink() {
    g.fade = 1.0f, g.direction = -1, g.blinkStart = now();
}

void OVMAN::UpdateBlink(int elapsed) {
    if (g.direction < 0) {
        g.fade -= float(elapsed) * 0.03f;
        if (g.fade < 0) {
            g.fade = 0;
            // The blink turns upward again only within 150 ticks of its start, so it comes to rest
            // at 0. In steps of 10 ticks it reaches 0 at 40, 120 and 200, and stops at the third.
            g.direction = now() - g.blinkStart <= 150 ? 1 : 0;
        }
    } else if (g.direction > 0) {
        g.fade += float(elapsed) * 0.03f;
        if (g.fade > 1) g.fade = 1, g.direction = -1;
    }
}

void OVMAN::Update() {
    if (!g.active) return;
    const uint32_t t = now();
    // The unsigned subtraction still gives the right interval when the tick counter wraps round.
    const int elapsed = int(t - g.lastUpdate);
    UpdateBlink(elapsed);
    for (int s = 0; s < OVMAN_SLOTS; ++s) {
        Slot& slot = g.slots[s];
        if (slot.countdown <= 0) continue;
        if (slot.countdown <= elapsed) {
            HidePanel(s);
            // A timed panel in slot 0, such as event 16's line box, has taken the score clock's
            // place; this posts the clock again, and the loop below opens it in this same Update.
            if (s == 0 && clock_on() && !MATCH_IsPlayHalted() && !FIGHT_IsActive() && CLOCK_GetSeconds() > 0)
                PostEvent(0, 0, 0);
        } else {
            slot.countdown = int16_t(slot.countdown - elapsed);
        }
    }
    // Events run after the countdown, so a panel opened here keeps its full time until the next
    // Update.
    for (int k = 0; k < g.count; ++k) run_event(g.queue[k]);
    g.count = 0;
    g.lastUpdate = t;
}

int OVMAN::Queued() {
    return g.count;
}

int OVMAN::SlotKind(int slot) {
    return slot >= 0 && slot < OVMAN_SLOTS ? g.slots[slot].kind : -1;
}

int OVMAN::SlotCountdown(int slot) {
    return slot >= 0 && slot < OVMAN_SLOTS ? g.slots[slot].countdown : 0;
}

int OVMAN::SlotHandle(int slot) {
    return slot >= 0 && slot < OVMAN_SLOTS ? g.slots[slot].handle : -1;
}

float OVMAN::BlinkFade() {
    return g.fade;
}

int OVMAN::CurrentKind() {
    // Lets one draw function serve several kinds by asking which slot owns the panel being drawn.
    // The handle test keeps an empty slot's -1 from matching.
    const int panel = GROVER_CurrentPanel();
    for (const Slot& s : g.slots)
        if (s.handle >= 0 && s.handle == panel) return s.kind;
    return -1;
}

// The match's overlay posts.
void OVMAN_PostEvent(int id, int value, int extra) {
    OVMAN::PostEvent(id, value, extra);
}

void OVMAN_SetMomentumMeter(int team, int bars, int trend) {
    OVMAN::SetMomentum(team, bars, trend);
}

// ---- The cue listener ----

void OVMAN_InitCues() {
    // Call this after OVMAN::Init, which takes away the poster set here.
    EVSetHandler(9, OVMAN_OnCue);
    // The story reaction's banner is posted through the queue.
    STORY_SetOverlayPoster([](int event, int variant, int value) { OVMAN::PostEvent(event, variant, value); });
    g.star = -1;
}

void OVMAN_ResetStars() {
    g.star = -1;
}

// A championship-deciding game: a game of the final series (series code 10)
// in the last play-off round.
bool OVMAN_IsChampionshipGame() {
    // A value set by OVMAN_SetChampionshipGame wins over the set-up, 0 included; only a negative
    // one lets the set-up decide.
    if (g.championship >= 0) return g.championship != 0;
    const GameSetupRecord& s = gGameSetup.setup;
    return s.playoffRound == 4 && (s.team[0].byte1638 == 10 || s.team[1].byte1638 == 10);
}

void OVMAN_SetChampionshipGame(int on) {
    g.championship = on;
}

void OVMAN_FlushBanner() {
    STORY_PostPendingOverlay();
}

void OVMAN_NextStar(int team, int index) {
    ++g.star;
    // The numbers run downward: the first call passes 2 here and 3 to event 137, the third passes
    // 0 and 1. OVMAN_ResetStars or OVMAN_InitCues has to start each new round.
    UGIMAN_ShowStarCaption(team, index, 2 - g.star);
    const int player = team * 20 + index;
    GEVENT_Raise(137, PLAYER_ByIndex(player), nullptr, 3 - g.star, player);
    if (g.star == 0) GEVENT_Raise(203, PLAYER_ByIndex(player), nullptr, 0, 0);
    OVMAN::PostEvent(32, 0, 0);
}

void OVMAN_OnCue(int32_t, void*, int32_t code, int32_t argument) {
    // Handled before the test below, so the kept banner can go up during play as well.
    if (code == 10) {
        OVMAN_FlushBanner();
        return;
    }
    if (!MATCH_IsBetweenPlays()) return;
    const bool over = MATCH_EvaluateEnd() == 0;
    if (!over && MATCH_IsStoppageCalled()) {
        if (argument != 0) return;
        Actor* penalized = MATCH_GetLastPenalized();
        if (!penalized || !penalized->player) return;
        // Player indices hold twenty a side: 27 is side 1, place 7.
        const int number = penalized->player->index, t = number / 20, i = number % 20;
        if (t > 1) return;
        // The other side's goalie of record.
        const int keeper = gTeams[1 - t].goalie;
        // Goalies sit in places 18 and 19, so a goalie index of 39 gives slot 1. No goalie, or a
        // skater's place, falls back to slot 0.
        const int goalieSlot = keeper >= 0 && keeper % 20 >= 18 ? keeper % 20 - 18 : 0;
        UGIMAN_ShowShotCaption(t, i, goalieSlot);
        MatchPlayer* goalie = PLAYER_ByIndex((1 - t) * 20 + 18 + goalieSlot);
        if (!MATCH_IsShootoutOrOver()) {
            GEVENT_Raise(55, penalized->player, goalie, 0, 0);
        } else {
            GEVENT_Raise(181, penalized->player, goalie, 0, 0);
            GEVENT_Raise(93, penalized->player, goalie, 0, 0);
        }
        OVMAN::PostEvent(32, 0, 0);
        return;
    }
    // An argument of 0 at the end of the match or of a period brings up the closing box. Past this
    // point with the match over, the argument is nonzero and a role cue names a star.
    if (argument == 0 && (over || (CLOCK_GetSeconds() == 0 && gMatch.clockTicks == 0 && !MATCH_InShootout()))) {
        // The champions' box ends a deciding game; its periods end with the summary.
        OVMAN::PostEvent(over && OVMAN_IsChampionshipGame() ? 40 : 36, 0, 0);
        return;
    }
    switch (code) {
    // Codes 3 to 6 stand for home forwards, home defence, away forwards and away defence, while
    // the events go side by side, so 4 and 5 cross over.
    case 3: OVMAN::PostEvent(27, 0, 0); break;
    case 4: OVMAN::PostEvent(29, 0, 0); break;
    case 5: OVMAN::PostEvent(28, 0, 0); break;
    case 6: OVMAN::PostEvent(30, 0, 0); break;
    case 9: OVMAN::PostEvent(32, 0, 0); break;
    case 0: {
        // The argument names a role of the scene's cast.
        const int m = CINE_GetRole(argument);
        if (m < 0) return;
        if (m == 42 || m == 43) {
            UGIMAN_ShowTeamCaption(m - 42, 0);
            PBP_PlayerSpotlight(0, UGIMAN_NOENTITY);
            return;
        }
        const int team = m / 20, index = m % 20;
        if (team > 1) return; // the referee and the linesmen have no caption
        if (over) {
            OVMAN_NextStar(team, index);
            return;
        }
        if (index >= 18) {
            UGIMAN_ShowGoalieCaption(team, index - 18, 0);
        } else {
            UGIMAN_ShowSkaterCaption(team, index, 0);
            PBP_PlayerSpotlight(team, index);
        }
        OVMAN::PostEvent(32, 0, 0);
        break;
    }
    default: break;
    }
}
