// The rink announcer.
#include "sound/speech/rink.h"

#include "shell/league/setup.h"
#include "shell/settings/settings.h"
#include "sound/duck/duck.h"
#include "sound/game/aud.h"
#include "sound/game/internal.h"
#include "sound/speech/pbp.h"
#include "sound/speech/sched.h"
#include "sound/speech/speaker.h"
#include "sys/timer/timer.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int RINK_ROW = 234;
constexpr int MUSIC_FIRST = 241;

// The announcer's whole state. The RINK_On handlers turn a game event into request words and post
// them, and the scheduler later hands the chosen segments back through RINK_Play. A, B, C and D
// are bank counts read from the index: they bound the loops in RINK_LoadBanks, and C and D also
// bound the values a request may carry.
struct Rink {
    bool loaded = false;
    int db = 1;
    SpeakerFiles f;
    int A = 0, B = 0, C = 0, D = 0;
    uint32_t last[SPCH_REQWORDS] = {};
    int minutePeriod = -1; // the period whose last minute was called
    int music[16] = {};
    int musiccount = 0;
} r;

// Player indices run 0-39 with twenty to a side, so 27 is side 1, slot 7. Anything else gives
// null, which covers the -1 of a missing assist.
const SetupPlayerEntry* entry_of(int player) {
    if (player < 0 || player > 39) return nullptr;
    return &gGameSetup.setup.team[player / 20].entries[player % 20];
}

// A record id of 0 becomes -1, the same value that an unloaded announcer or a missing player
// gives.
int speech_id(int player) {
    const SetupPlayerEntry* e = entry_of(player);
    if (!r.loaded || !e) return -1;
    int id = PBP_RecordSpeechId(e->player);
    return id ? id : -1;
}

// Teams 54 and 55 carry a 7-bit number in word4, and a nonzero one is moved past the ordinary ids:
// number 1 becomes 100. With number 0 the team keeps its plain id.
int team_index_id(int side) {
    const SetupTeamBlock& t = gGameSetup.setup.team[side];
    int team = int(t.word0 & 63);
    if (team == 54 || team == 55) {
        int number = int(t.word4 >> 22 & 0x7F);
        if (number) return number + 99;
    }
    return team;
}

int side_of(int player) { return player >= 0 && player < 40 ? player / 20 : -1; }
bool shootout_game() { return PBP_ViewPeriod() == 255; }

// Word 0 is the key with the event in its low bits, so event 0x16 is posted as 0x0707E016. Words
// without a value stay 0. The request is copied to r.last before posting, so it is recorded even
// when the scheduler refuses it.
void post(uint32_t event, std::initializer_list<int32_t> values) {
    uint32_t req[SPCH_REQWORDS] = {};
    req[0] = 0x0707E000u | event;
    int i = 1;
    for (int32_t v : values)
        if (i < SPCH_REQWORDS) req[i++] = uint32_t(v);
    std::memcpy(r.last, req, sizeof req);
    SPCH_postevent(req);
}

void add_bank(int kind, int id) { SPEAKER_AddBank(&r.f, kind, id); }

int remove_self(int, int) {
    TIMER_removetask(remove_self);
    return 0;
}

} // namespace

bool RINK_Init(int db, int mode) {
    if (r.loaded) return true;
    if (mode == 1) return true;
    // Starting from defaults also forgets minutePeriod; a value left from an earlier match would
    // silence the last-minute call of the same period.
    r = Rink{};
    r.db = db;
    if (!SPEAKER_LoadIndex(&r.f, "audrinke.idx", "RINK_Init")) {
        RINK_Free();
        return false;
    }
    r.A = SPEAKER_IndexWord(r.f, 2), r.B = SPEAKER_IndexWord(r.f, 3), r.C = SPEAKER_IndexWord(r.f, 4),
    r.D = SPEAKER_IndexWord(r.f, 6);
    // These counts drive the loops of RINK_LoadBanks, so an implausible one is refused here,
    // before any bank is added.
    for (int n : {r.A, r.B, r.C, r.D})
        if (n < 0 || n > 4096) {
            aud::message("RINK_Init - audrinke.idx refused: bad bank counts\n");
            RINK_Free();
            return false;
        }
    if (!SPEAKER_LoadEvents(&r.f, "revente.evt", db, "RINK_Init")) {
        RINK_Free();
        return false;
    }
    // Set only once both the index and the events are in place, because the value functions rely
    // on it to answer -1 until then.
    r.loaded = true;
    return true;
}

void RINK_LoadBanks(int mode) {
    if (!r.loaded || mode != 0 || !r.f.index) return;
    // Emptied first, so that a second call builds the table anew instead of appending to it.
    r.f.table.clear();
    for (int i = 0; i < r.A; ++i) add_bank(2, i);
    for (int i = 0; i < r.B; ++i) add_bank(3, i);
    for (int side = 0; side < 2; ++side)
        for (int slot = 0; slot < 20; ++slot)
            add_bank(5, PBP_RecordSpeechId(gGameSetup.setup.team[side].entries[slot].player));
    for (int i = 0; i < r.C; ++i) add_bank(4, i);
    for (int i = 0; i < r.D; ++i) add_bank(6, i);
    add_bank(1, team_index_id(0));
    add_bank(1, team_index_id(1));
    SPEAKER_FinishBanks(&r.f);
}

void RINK_Free() {
    SPEAKER_Free(&r.f);
    r.loaded = false;
}

bool RINK_IsLoaded() { return r.loaded; }
// The 42 are the forty players and two teams that RINK_LoadBanks adds besides the counted banks.
int RINK_BankCount() { return r.loaded ? r.A + r.B + r.C + r.D + 42 : 0; }

int RINK_DbId() {
    if (!r.loaded) return -1;
    int a = 0, b = 0;
    SPCH_dbids(r.f.events, &a, &b);
    return a;
}

int RINK_Service() { return r.loaded ? SPCH_service(r.db) : 0; }

// The place in the stream file is the bank's audio base plus the segment's offset within the bank.
// At volume 0 nothing is queued, but the segment is still logged and its offset returned; -1 means
// the bank is unknown.
int RINK_Play(const SpeechPlayRecord* rec) {
    const SpeechBankEntry* e = SPEAKER_Entry(r.f, rec->bank);
    if (!e) return -1;
    uint32_t offset = e->audio + uint32_t(rec->offset);
    int volume = gGameSettings.rinkSpeechVolume;
    if (volume > 0) {
        AUD_StreamQueueRow(1, RINK_ROW, offset);
        // The setting is scaled to 36 percent before ducking, so 100 goes in as 36.
        AUD_StreamSetVolume(1, DMAN_DuckedVolume(int(std::lround(volume * 0.36)), 3));
    }
    SPEECH_LogStart(rec->db, int(rec->key & 0xFFFF), offset);
    return int(offset);
}

// Event 0xE008 is the last-minute call that RINK_OnSecond posts at 60 seconds. It may wait in the
// queue, so it is accepted only with 46 to 99 seconds left; a later call would no longer be true.
int RINK_Accept(int event) {
    if (event != 0xE008) return 1;
    int left = PBP_ViewSecondsLeft();
    return left >= 46 && left <= 99;
}

// The bank ids run 0..C-1 and 0..D-1: a value equal to the count has no bank.
int RINK_NumberValue(int n) { return r.loaded && n >= 0 && n < r.C ? n : -1; }
int RINK_PhraseValue(int p) { return r.loaded && p >= 0 && p < r.D ? p : -1; }

int RINK_TeamId(int side) {
    if (!r.loaded || side < 0 || side > 1) return -1;
    int team = int(gGameSetup.setup.team[side].word0 & 63), other = int(gGameSetup.setup.team[1 - side].word0 & 63);
    // Only when teams 18 and 19 meet do they get ids of their own, 142 and 141; against other
    // opponents both keep their usual id.
    if (team == 18 && other == 19) return 142;
    if (team == 19 && other == 18) return 141;
    return team_index_id(side);
}

// The number sits in bits 1-7 of the flags. Callers usually pass the result through
// RINK_NumberValue, which turns the 100 of a missing player into -1 unless the index has more than
// 100 number banks.
int RINK_PlayerNumber(int player) {
    const SetupPlayerEntry* e = entry_of(player);
    if (!r.loaded) return -1;
    return e ? int(e->flags >> 1 & 0x7F) : 100;
}

void RINK_PenaltyPhrases(const int32_t* kinds, const int32_t* classes, int out[5]) {
    static const int8_t table[25][5] = {
        {10, 11, 12, 35, 36}, {45, 46, 47, 35, 36}, {42, 43, 44, 35, 36}, {17, 18, 19, 35, 36},
        {32, -1, -1, 35, 36}, {54, -1, -1, 35, 36}, {34, -1, -1, 35, 36}, {30, -1, -1, 35, 36},
        {27, 28, 29, 35, 36}, {22, 23, 24, 35, 36}, {1, 2, 3, 35, 36},    {13, 14, 15, 35, 36},
        {5, 6, 7, 35, 36},    {20, -1, -1, 35, 36}, {-1, -1, 25, 35, 36}, {33, -1, -1, 35, 36},
        {21, -1, -1, 35, 36}, {-1, -1, -1, 35, 36}, {31, -1, -1, 35, 36}, {-1, 51, 52, 35, 36},
        {-1, -1, -1, 35, 36}, {40, -1, -1, 35, 36}, {39, -1, -1, 35, 36}, {41, -1, -1, 35, 36},
        {42, 43, 44, 35, 36},
    };
    for (int i = 0; i < 5; ++i) {
        int kind = kinds[i];
        if (kind < 17 || kind > 41) {
            out[i] = -1;
            continue;
        }
        int c = classes[i];
        // The class picks the column: 4, 8 and 16 give columns 1, 2 and 4, and other values column
        // 0. Kind 17 with class 8 therefore reads row 0, column 2, which is phrase 12.
        int column = c == 4 ? 1 : c == 8 ? 2 : c == 16 ? 4 : 0;
        out[i] = RINK_PhraseValue(table[kind - 17][column]);
    }
    // Each phrase moves at most one place to the left: {-1, 10, 11, -1, -1} becomes {10, 11, -1,
    // -1, -1}, but {-1, -1, 5, -1, -1} becomes {-1, 5, -1, -1, -1}.
    for (int k = 1; k < 5; ++k)
        if (out[k - 1] == -1 && out[k] != -1) out[k - 1] = out[k], out[k] = -1;
}

void RINK_OnGoal(const RinkGoal& g) {
    if (g.scorer < 0 || g.scorer > 39) return;
    int mode = gGameSettings.gameMode;
    if (mode == 4) return;
    // The values are single bits: 1 for a goal-kind byte of 0, 2 for a positive one and 4 for a
    // negative one.
    int kind = g.goalKind == 0 ? 1 : g.goalKind > 0 ? 2 : 4;
    int goals = PBP_ViewPlayerStat(g.scorer, PBPSTAT_GOALS);
    int total = goals + PBP_ViewPlayerStat(g.scorer, PBPSTAT_SEASON_GOALS);
    int count = 0, mkind = 1;
    // The third goal of a match takes precedence over a season mark: with 22 goals before the
    // match it is called as 3, not as 25. With 23 before, the second goal makes 25 and is called
    // as a season mark if the mode's conditions hold.
    if (goals == 3) {
        count = 3, mkind = 1;
    } else {
        const GameSetupRecord& s = gGameSetup.setup;
        auto allstar = [](int t) { return t >= 30 && t <= 33; };
        switch (s.gameMode) {
        case 5:
            if (total >= 10 && total % 5 == 0 && !allstar(s.homeTeam) && !allstar(s.awayTeam)) count = total, mkind = 8;
            break;
        case 6:
            if (total >= 5 && total % 5 == 0) count = total, mkind = 2;
            break;
        case 7:
            if (total >= 5 && total % 5 == 0) count = total, mkind = 4;
            break;
        default: break;
        }
    }
    int team = RINK_TeamId(g.side);
    if (mode == 3 || shootout_game()) {
        post(0x16, {team, count, mkind, kind, RINK_PlayerNumber(g.scorer), speech_id(g.scorer)});
    } else {
        post(0x01, {team, count, mkind, kind, RINK_NumberValue(RINK_PlayerNumber(g.scorer)), speech_id(g.scorer),
                    RINK_NumberValue(RINK_PlayerNumber(g.assist1)), speech_id(g.assist1),
                    RINK_NumberValue(RINK_PlayerNumber(g.assist2)), speech_id(g.assist2)});
    }
    // Posting only queues the request; this call makes the scheduler choose a phrase and hand its
    // segments to RINK_Play.
    RINK_Service();
}

void RINK_OnPenalty(int player, const int32_t* context) {
    int phrases[5];
    // The context must hold at least ten values: five kinds followed by their five classes.
    RINK_PenaltyPhrases(context, context + 5, phrases);
    post(0x11, {RINK_TeamId(side_of(player)), RINK_NumberValue(RINK_PlayerNumber(player)), speech_id(player),
                phrases[0], phrases[1], phrases[2], phrases[3], phrases[4]});
    RINK_Service();
}

void RINK_OnStar(int star, int player) {
    int bit = star == 1 ? 1 : star == 2 ? 2 : 4;
    post(0x06, {bit, r.loaded ? PBP_PlayerSpeechId(player) : -1, RINK_TeamId(side_of(player)),
                RINK_NumberValue(RINK_PlayerNumber(player))});
    RINK_Service();
    // The first star starts the music task, which waits for the announcer's channel to fall
    // silent.
    if (star == 1) TIMER_addtask(RINK_ThreeStarsTask, 10, 500);
}

void RINK_OnSecond(int period, int secondsLeft) {
    int mode = gGameSettings.gameMode;
    if (secondsLeft != 60 || mode == 3 || mode == 4 || shootout_game()) return;
    // Raised with every tick of that second: called once.
    if (period == r.minutePeriod) return;
    r.minutePeriod = period;
    // The period goes out as a bit, so period 2 becomes 4; a period outside 0-3 is sent as 8, like
    // overtime.
    post(0x08, {period >= 0 && period <= 3 ? 1 << period : 8});
    // Unlike the other handlers, this one does not cut in while the channel still has speech to
    // play; the request then stays queued for a later service call.
    if (AUD_StreamIsNearlyDone(1)) RINK_Service();
}

void RINK_OnShootoutShooter(int shooter) {
    post(0x00, {speech_id(shooter), RINK_TeamId(side_of(shooter)), RINK_NumberValue(RINK_PlayerNumber(shooter)),
                PBP_MatchView().shootoutAttempts && PBP_MatchView().shootoutAttempts() ? 2 : 1});
    RINK_Service();
}

void RINK_OnShooter(int shooter, int goalie) {
    post(0x04, {RINK_TeamId(side_of(shooter)), RINK_NumberValue(RINK_PlayerNumber(shooter)),
                RINK_NumberValue(RINK_PlayerNumber(goalie)), speech_id(shooter), speech_id(goalie)});
    RINK_Service();
}

void RINK_OnHomeTeam() {
    post(0x12, {RINK_TeamId(0)});
    RINK_Service();
}

void RINK_OnStoppage() {
    if (gGameSettings.gameMode == 4) return;
    post(0x15, {});
    RINK_Service();
    TIMER_addtask(RINK_StoppageTask, 10, 500);
}

// Polls until the announcer has finished, then queues the music once and removes itself.
int RINK_ThreeStarsTask(int, int) {
    if (AUD_StreamIsBusy(1)) return 0;
    int order[5];
    for (int i = 0; i < 5; ++i) {
        bool again;
        // Redraws until the row differs from the earlier ones, which gives a random order of rows
        // 241-245. PBP_Rand ties that order to the match's seed.
        do {
            order[i] = int(PBP_Rand() % 5) + MUSIC_FIRST;
            again = false;
            for (int j = 0; j < i; ++j) again |= order[j] == order[i];
        } while (again);
    }
    // The count must restart at 0, since the loop below fills all 16 places of r.music.
    r.musiccount = 0;
    for (int i = 0; i < 16; ++i) {
        r.music[r.musiccount++] = order[i % 5];
        AUD_StreamQueueRow(2, order[i % 5], 0);
    }
    AUD_StreamSetVolume(2, gGameSettings.musicVolume);
    AUD_StartEvent16();
    TIMER_addtask(remove_self, 100, 100);
    TIMER_removetask(RINK_ThreeStarsTask);
    return 0;
}

int RINK_StoppageTask(int, int) {
    if (AUD_StreamIsBusy(1)) return 0;
    // Checked only after the voice has ended, because play may have resumed by then; in that case
    // no ditty starts.
    if (PBP_ViewPlayStopped()) DITTY_Play(PBP_ViewSecondsLeft() > 0 ? 18 : 14);
    TIMER_removetask(RINK_StoppageTask);
    return 0;
}

const uint32_t* RINK_LastRequest() { return r.last; }

// The return value is the full count even when max is smaller, so a caller can tell that rows were
// left out.
int RINK_MusicRows(int* rows, int max) {
    int n = r.musiccount < max ? r.musiccount : max;
    for (int i = 0; i < n; ++i) rows[i] = r.music[i];
    return r.musiccount;
}
