// Speech set-up and the play-by-play commentator.
#include "sound/speech/pbp.h"

#include "arena/camera/camman.h"
#include "shell/gamefile/gamefile.h"
#include "shell/league/setup.h"
#include "shell/settings/settings.h"
#include "sound/game/aud.h"
#include "sound/game/internal.h"
#include "sound/speech/evtdb.h"
#include "sound/speech/lines.h"
#include "sound/speech/local.h"
#include "sound/speech/memory.h"
#include "sound/speech/rink.h"
#include "sound/speech/sched.h"
#include "sound/speech/speaker.h"
#include "sound/speech/tokens.h"
#include "sys/fileload/fileload.h"
#include "sys/math/math.h"
#include "sys/mem/mem.h"
#include "sys/timer/timer.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr int SOUND_ARCHIVE = 17;

// Builds the value byte by byte as little-endian, so the pointer needs no alignment.
uint32_t u32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void* load_archive_file(const char* name, int* size) {
    GAMEFILE_OpenArchive(SOUND_ARCHIVE);
    void* b = FILE_tryloadwithsize(name, size, 0);
    GAMEFILE_OpenArchive(GAMEFILE_CLOSEARCHIVE);
    return b;
}

// The commentator's whole state. PBP_Init replaces it with a fresh one and carries over only the
// match view.
struct Pbp {
    bool started = false;
    int db = 0;
    SpeakerFiles f;
    // Stays -1 until the index has been read and accepted.
    int bankcount = -1;
    bool german = false;
    int playstate = 0, zone = 1;
    int lastevent = -1;
    uint32_t lastoffset = 0;
    uint32_t lasteventtick = 0, event16tick = 0;
    // Clock readings taken when events 45 and 46 were last played, and the score at event 46.
    // pbp_accept and pbp_test compare the present against them.
    int secs45 = 0, secs46 = 0, score46[2] = {-1, -1};
    // Code 1 values reported since the last accepted event: the latest value, how many there were
    // and when it came.
    int lastplayer = -1, playercount = 0;
    uint32_t playertick = 0;
    int code5 = -1, code5count = 0;
    uint32_t code5tick = 0;
    int code3 = 3;
    // Raised by pbp_accept and consumed by the next pbp_report, which then starts its counts
    // afresh.
    bool acceptflag = false;
    PbpMatchView view{};
} p;

struct Speech {
    bool started = false;
} sp;

int seconds_left() { return p.view.secondsLeft ? p.view.secondsLeft() : 0; }
void scores(int* h, int* a) {
    *h = *a = 0;
    if (p.view.scores) p.view.scores(h, a);
}

// Bits 2-5 of the rules are a shift: 0 gives 300 seconds, 1 gives 600, 2 gives 1200.
int period_length() { return 300 << (gGameSetup.setup.rules >> 2 & 15); }

// The sound layer's tick, so that a test's clock drives the commentary too.
uint32_t ticks() { return aud::now(); }

// ---- Callbacks ----

int pbp_play(const SpeechPlayRecord* rec) {
    const SpeechBankEntry* e = SPEAKER_Entry(p.f, rec->bank);
    if (!e) return -1;
    // The record's offset counts from the start of its bank's audio, so the bank's own position is
    // added to get the place in the speech file.
    uint32_t offset = e->audio + uint32_t(rec->offset);
    p.lastoffset = offset;
    // With the volume at 0 or the sound paused nothing is queued, but the event is still recorded
    // below as played, so the follow-up rules in pbp_accept keep working.
    if (gGameSettings.pbpVolume > 0 && !AUD_IsPaused()) {
        AUD_StreamQueueRow(0, PBP_SpeechRow(), offset);
        AUD_StreamSetVolume(0, int(std::lround(gGameSettings.pbpVolume * 1.25)));
    }
    int ev = int(rec->key & 0xFFFF);
    p.lastevent = ev, p.lasteventtick = ticks();
    if (ev == 16) p.event16tick = p.lasteventtick;
    if (ev == 45) p.secs45 = seconds_left();
    // Code 7 in pbp_test later passes only while the score is still the one stored here.
    if (ev == 46) p.secs46 = seconds_left(), scores(&p.score46[0], &p.score46[1]);
    if (ev == 2 || ev == 3 || ev == 20 || ev == 22 || ev == 68) PBP_SpecialLineSaid();
    SPEECH_LogStart(rec->db, ev, offset);
    return int(offset);
}

int pbp_test(const uint32_t* key, int code, int32_t value, int) {
    int ev = int(key[0] & 0xFFFF);
    uint32_t now = ticks();
    switch (code) {
    // Passes without a value (-1), or when exactly one code 1 value was reported, at most 400
    // ticks ago, and it is the same one. Two reports since the last acceptance make it fail, even
    // with equal values.
    case 1:
        if (ev == 76) return 0;
        return value == -1 || (p.playercount == 1 && now - p.playertick <= 400 && p.lastplayer == value);
    case 3:
        return p.code3 == 2;
    case 4: {
        // The event needs a token whose time lies more than 50 ticks back; a fresher one does not
        // count yet.
        int r = SPEECH_FindToken(uint32_t(ev), now - 200);
        return r >= 0 && now - uint32_t(SPEECH_GetTokenTime(r)) > 50;
    }
    case 5:
        return p.code5count == 1 && now - p.code5tick <= 400 && p.code5 == value;
    case 7: {
        int h, a;
        scores(&h, &a);
        return h == p.score46[0] && a == p.score46[1];
    }
    case 8: {
        int h, a;
        scores(&h, &a);
        return h == a;
    }
    default:
        return 0;
    }
}

void pbp_report(const uint32_t*, int code, int32_t value, int) {
    // The first report after an acceptance clears the counts, so they cover the reports of one
    // event rather than piling up across several.
    if (p.acceptflag) {
        p.playercount = 0, p.lastplayer = -1, p.code5count = 0, p.code5 = -1;
        p.acceptflag = false;
    }
    if (code == 1 && value != -1) p.lastplayer = value, ++p.playercount, p.playertick = ticks();
    if (code == 3) p.code3 = value;
    if (code == 5) ++p.code5count, p.code5 = value, p.code5tick = ticks();
}

int pbp_accept(const uint32_t* key) {
    // Set before the decision, so even a refused event makes the next report start new counts.
    p.acceptflag = true;
    int ev = int(key[0] & 0xFFFF);
    uint32_t now = ticks();
    switch (ev) {
    case 16:
        return now - p.event16tick >= 500;
    case 45:
        // The clock must have run down by more than a random 110 to 141 seconds since event 45 was
        // last played. With a draw of 120 and a last reading of 900, it passes below 780. If the
        // clock has gone back up, the negative difference turns into a huge unsigned number and
        // passes at once.
        return uint32_t((PBP_Rand() & 31) + 110) < uint32_t(p.secs45 - seconds_left());
    case 46:
        return uint32_t((PBP_Rand() & 31) + 110) < uint32_t(p.secs46 - seconds_left());
    case 68:
        // Restarts the waits of events 45 and 46, so neither follows closely on event 68.
        p.secs45 = p.secs46 = seconds_left();
        return 1;
    case 78:
        // Events 78, 79, 160 and 163 are follow-ups: each is accepted only directly after the
        // event it belongs to, and 79 only within 500 ticks of it.
        return p.lastevent == 4;
    case 79:
        return p.lastevent == 6 && now - p.lasteventtick < 500;
    case 160:
        return p.lastevent == 8 || (p.lastevent >= 210 && p.lastevent <= 212);
    case 163:
        return p.lastevent == 7;
    default:
        return 1;
    }
}

// Routers by database.
int play_router(const SpeechPlayRecord* rec) {
    // While the camera closes in on a player only the save and goal lines
    // are heard.
    const int ev = int(rec->key & 0xFFFF);
    if (CAMMAN_IsCoverageRunning() && ev != 4 && ev != 5 && ev != 77) return 0;
    // The numbers are those SPEECH_Init hands to the three speakers and must stay in step with it.
    switch (rec->db) {
    case 0: return pbp_play(rec);
    case 1: return RINK_Play(rec);
    case 2: return LOCALPBP_Play(rec);
    default: return 0;
    }
}
// Bits 16-23 of a key carry the database id, which is compared with byte 8 of the loaded events
// file. Without an events file no key matches.
bool pbp_key(const uint32_t* key) { return p.f.events && int(key[0] >> 16 & 0xFF) == p.f.events[8]; }
int test_router(const uint32_t* key, int code, int32_t value, int dbid) {
    return pbp_key(key) ? pbp_test(key, code, value, dbid) : 0;
}
void report_router(const uint32_t* key, int code, int32_t value, int dbid) {
    if (pbp_key(key)) pbp_report(key, code, value, dbid);
}
// Only the play-by-play and the rink speaker have rules of their own; keys of other databases are
// accepted.
int accept_router(const uint32_t* key) {
    if (pbp_key(key)) return pbp_accept(key);
    if (RINK_DbId() >= 0 && int(key[0] >> 16 & 0xFF) == RINK_DbId()) return RINK_Accept(int(key[0] & 0xFFFF));
    return 1;
}
void (*g_startlog)(int db, int event, uint32_t offset) = nullptr;

// ---- Zones ----

struct Zone {
    // Four corners listed in order round the outline, for one placement of the zone. xm and ym
    // tell PBP_PointInZone to try the zone mirrored in x and in y as well.
    int x[4], y[4];
    bool xm, ym;
};
Zone g_zones[14];
bool g_zonesbuilt = false;

// The corners are mirrored by sx and sy rather than the point. One mirroring reverses the
// direction of the outline, and the zone table lists outlines in both directions, so either sign
// is accepted as long as the edges agree. A zero, on an edge's line, counts for neither.
bool in_quad(const Zone& z, int x, int y, int sx, int sy) {
    // Inside or on the border: every edge's cross product has one sign.
    int pos = 0, neg = 0;
    for (int i = 0; i < 4; ++i) {
        int64_t x1 = int64_t(z.x[i]) * sx, y1 = int64_t(z.y[i]) * sy;
        int64_t x2 = int64_t(z.x[(i + 1) % 4]) * sx, y2 = int64_t(z.y[(i + 1) % 4]) * sy;
        int64_t c = (x2 - x1) * (y - y1) - (y2 - y1) * (x - x1);
        pos += c > 0, neg += c < 0;
    }
    return !(pos && neg);
}

// "up" means attacking towards positive y. The blue lines lie at y = 1412 and -1412, and a point
// exactly on one is neither attacked nor defended, so it counts as neutral.
bool attacked(bool up, int y) { return up ? y > 1412 : y < -1412; }
bool defended(bool up, int y) { return up ? y < -1412 : y > 1412; }

} // namespace

// ---- Index files ----

void* SPEECH_LoadArchiveFile(const char* name, int* size) { return load_archive_file(name, size); }

// Packs the headers into one block in two passes: first the total length, then the copies. Headers
// of 100 and 60 bytes take 160, at offsets 0 and 100. The block is handed back through the first
// argument. On return len holds the registered bank index instead of the byte length, so a second
// run over the same entries would misread it.
int SPEECH_RelocateHeaders(uint8_t** block, SpeechBankEntry* entries, int count) {
    size_t total = 0;
    for (int i = 0; i < count; ++i)
        if (entries[i].header) total += size_t(entries[i].len);
    *block = total ? static_cast<uint8_t*>(MEM_alloc("Relocated speech headers", int(total), 128)) : nullptr;
    size_t at = 0;
    for (int i = 0; i < count; ++i) {
        SpeechBankEntry& e = entries[i];
        if (!e.header) continue;
        // Without a block there is nothing to register, and -1 marks the entry as having no bank.
        if (!*block) {
            e.len = -1;
            continue;
        }
        std::memcpy(*block + at, e.header, size_t(e.len));
        e.header = *block + at;
        // Registers the address of the copy, so the block has to live as long as the scheduler
        // uses the bank.
        int index = SPCH_registerbank(e.header, size_t(e.len));
        at += size_t(e.len);
        e.len = index;
    }
    return 0;
}

// ---- Speech set-up ----

bool SPEECH_Init(int mode) {
    if (sp.started) return true;
    int rate = SPCH_ratevalue(1, 22050, 16);
    int32_t seed = gGameSettings.pbpSeed;
    // A stored seed of 0 draws a random one, any other is stepped by one. Saving it gives the next
    // start a different seed.
    seed = seed == 0 ? int32_t(MATH_rand()) : seed + 1;
    gGameSettings.pbpSeed = seed;
    SaveSettings(&gGameSettings);
    // Widened to 64 bits because the lowest 32-bit value has no positive 32-bit counterpart.
    SPCH_open(play_router, uint32_t(std::abs(int64_t(seed))), rate);
    SPCH_hooks()->time = ticks;
    SPCH_setcallbacks(test_router, report_router);
    SPCH_setaccept(accept_router);
    // Database order: play-by-play, rink, local language.
    PBP_Init(0, mode);
    RINK_Init(1, mode);
    LOCALPBP_Init(2, mode);
    // The table size needs the counts of all three speakers, so it comes after their Init calls,
    // and before the LoadBanks calls that fill banks in. A failed play-by-play reports -1, which
    // is taken as 0. The Init results are not checked: a speaker that fails does not stop the
    // set-up.
    SPCH_setbanktable(std::max(PBP_BankCount(), 0) + RINK_BankCount() + LOCALPBP_BankCount());
    PBP_LoadBanks(mode);
    RINK_LoadBanks(mode);
    LOCALPBP_LoadBanks(mode);
    PBP_Memory().Clear();
    sp.started = true;
    return true;
}

void SPEECH_Shutdown() {
    if (!sp.started) return;
    // The scheduler is closed before the speakers release the data it was given.
    SPCH_close();
    PBP_Free();
    RINK_Free();
    LOCALPBP_Free();
    sp.started = false;
}

bool SPEECH_IsStarted() { return sp.started; }

// ---- Play-by-play ----

void SPEECH_SetStartLog(void (*log)(int db, int event, uint32_t offset)) { g_startlog = log; }
void SPEECH_LogStart(int db, int event, uint32_t offset) {
    if (g_startlog) g_startlog(db, event, offset);
}

namespace {
uint32_t g_rand = 1;
} // namespace

void PBP_SeedRand(uint32_t seed) { g_rand = seed; }
// A linear congruential generator that returns bits 16-30, giving 0 to 32767. From the start value
// 1 the first result is 16838. The same seed repeats the same choices.
uint32_t PBP_Rand() {
    g_rand = g_rand * 1103515245u + 12345u;
    return g_rand >> 16 & 0x7FFF;
}

void PBP_SetMatchView(const PbpMatchView& view) { p.view = view; }
const PbpMatchView& PBP_MatchView() { return p.view; }
int PBP_ViewSecondsLeft() { return seconds_left(); }
int PBP_ViewScore(int side) {
    int h, a;
    scores(&h, &a);
    return side == 0 ? h : side == 1 ? a : 0;
}
// This and the following readers give 0 or false when the match view lacks the callback, so
// callers need no check of their own.
int PBP_ViewPeriod() { return p.view.period ? p.view.period() : 0; }
int PBP_ViewPeriodStarts() { return p.view.periodStarts ? p.view.periodStarts() : 0; }
bool PBP_ViewPlayStopped() { return p.view.playStopped && p.view.playStopped(); }
int PBP_ViewStopReason() { return p.view.stopReason ? p.view.stopReason() : 0; }
int PBP_ViewTeamStat(int side, int field) { return p.view.teamStat ? p.view.teamStat(side, field) : 0; }
int PBP_ViewPlayerStat(int player, int stat) { return p.view.playerStat ? p.view.playerStat(player, stat) : 0; }
int PBP_ViewSideUsers(int side) { return p.view.sideUsers ? p.view.sideUsers(side) : 0; }

// Gives an id only when exactly one side has users; with both or neither it is -1.
int PBP_UserTeamSpeechId() {
    const bool h0 = PBP_ViewSideUsers(0) > 0, h1 = PBP_ViewSideUsers(1) > 0;
    return h0 != h1 ? PBP_TeamSpeechId(h0 ? 0 : 1) : -1;
}

// Outputs may be null, and those not chosen read -1. When only one side has users, its id goes to
// user, or to that side's own output if user is null: users on side 1 alone and a null user fill
// away and return 1. Otherwise a random side is taken and reported through home or away, leaving
// user at -1.
int PBP_PickUserTeamIds(int* user, int* home, int* away) {
    int* ids[2] = {home, away};
    for (int* o : {user, home, away})
        if (o) *o = -1;
    bool h0 = PBP_ViewSideUsers(0) > 0, h1 = PBP_ViewSideUsers(1) > 0;
    int side;
    if (h0 != h1) {
        side = h0 ? 0 : 1;
        int* out = user ? user : ids[side];
        if (out) *out = PBP_TeamSpeechId(side);
        return side;
    }
    side = int(PBP_Rand() & 1);
    if (ids[side]) *ids[side] = PBP_TeamSpeechId(side);
    return side;
}

// Exactly one of the two outputs receives a side and the other reads -1, so the caller can tell a
// user's side from a random pick.
int PBP_PickUserSide(int* user, int* random) {
    int u = -1, r = -1;
    bool h0 = PBP_ViewSideUsers(0) > 0, h1 = PBP_ViewSideUsers(1) > 0;
    if (h0 != h1) u = h0 ? 0 : 1;
    else r = int(PBP_Rand() & 1);
    if (user) *user = u;
    if (random) *random = r;
    return u >= 0 ? u : r;
}

bool PBP_BothTeamsSpecial() {
    int a = gGameSetup.setup.team[0].word0 & 63, b = gGameSetup.setup.team[1].word0 & 63;
    return a >= 30 && a <= 32 && b >= 30 && b <= 32;
}
bool PBP_BothTeamsLeague() {
    return (gGameSetup.setup.team[0].word0 & 63) < 30 && (gGameSetup.setup.team[1].word0 & 63) < 30;
}

int PBP_PenaltyPhraseFlags(int kind) {
    switch (kind) {
    case 17: return 1;
    case 18: return 0x1000;
    case 19: return 0x800;
    case 20: return 2;
    case 21: case 38: return 0x80;
    case 22: case 40: return 0x4000;
    case 23: return 0x100;
    case 24: case 39: return 0x20;
    case 25: return 0x20000;
    case 26: return 0x10;
    case 29: return 8;
    case 30: return 4;
    case 35: return 0x40;
    case 36: return 0x2000;
    default: return 0x100000;
    }
}

// Uses different bits from PBP_PenaltyPhraseFlags, so the two results cannot be exchanged: kind 17
// is 2 here and 1 there. Kinds not listed give 0, no flag at all.
int PBP_PenaltyRecallFlags(int kind) {
    switch (kind) {
    case 17: return 2;
    case 18: return 0x400;
    case 19: return 0x200;
    case 20: return 8;
    case 22: return 0x1000;
    case 23: return 0x40;
    case 25: return 0x20;
    case 26: return 0x10;
    case 28: return 4;
    case 29: return 1;
    case 36: return 0x800;
    case 38: return 0x80;
    case 40: return 0x100;
    default: return 0;
    }
}

namespace {
// The reference point of the carrier's run. Distance, direction and zone change are measured from
// here, not from the previous call.
struct CarrierTrack {
    int carrier = -1, zone = 0, repeats = 0, x = 0, y = 0;
    uint32_t tick = 0;
} g_track;
} // namespace

// Returns true when the carrier has made a run worth a line, and then describes it in out. The
// zone must differ from the reference zone, and the run must pass the time, distance and blue line
// checks. On false, out holds at most the zones and the repeat mark, and must not be read as a
// run.
bool PBP_TrackCarrier(bool up, int carrier, int x, int y, PbpCarrierRun* out) {
    int zone = PBP_CarrierZoneFlags(up, x, y);
    *out = {0, zone, 0, 0, 0};
    uint32_t now = ticks();
    CarrierTrack& t = g_track;
    if (carrier != t.carrier) {
        // A new carrier only sets the reference point; his run starts here.
        t = {carrier, zone, 0, x, y, now};
        return false;
    }
    if (zone == t.zone) return false;
    out->previous = t.zone;
    bool due = false;
    // At least 76 ticks and more than 384 units from the reference. The tick and the repeat count
    // advance here even if a check below holds the run back. From the fourth time on, repeat is
    // set.
    if (now - t.tick >= 76 && std::hypot(double(x - t.x), double(y - t.y)) > 384) {
        due = true;
        t.tick = now;
        if (++t.repeats > 3) out->repeat = 1;
    }
    if (zone == 0x200 && std::abs(t.y) > 1412) due = false;
    // A carrier leaving zone 0x200 is not reported while he is still over 1652 from the centre
    // line, 240 beyond the blue line.
    if (t.zone == 0x200 && std::abs(y) > 1412 + 240) due = false;
    if (zone == 2 && std::abs(t.y) < 1412) return false;
    if (!due) return false;
    int dx = std::abs(x - t.x), dy = y - t.y;
    // 4 is mainly sideways, 2 towards the attacked end, 8 back. The length below turns to 2 beyond
    // 768 units.
    out->kind = dx > std::abs(dy) ? 4 : (up ? dy > 0 : dy < 0) ? 2 : 8;
    out->length = std::hypot(double(x - t.x), double(dy)) > 768 ? 2 : 1;
    if (zone & 0x100) {
        int goal = up ? 4272 : -4272;
        bool short_of = up ? y < goal : y > goal;
        double before = std::hypot(double(t.x), double(goal - t.y)), after = std::hypot(double(x), double(goal - y));
        double grew = after - before;
        // Drifting slightly away from the goal in the attacked end gets its own code. Attacking
        // towards negative y, a run from (0, -3272) to (900, -3272) takes the distance from 1000
        // to about 1345, a growth of 345, so zone reads 0x800. The reference still stores the
        // plain zone.
        if (short_of && grew >= 0 && grew < 480) out->zone = 0x800;
    }
    // The reference moves only with a reported run, so a run held back goes on growing from its
    // old start.
    t.zone = zone, t.x = x, t.y = y;
    return true;
}

int PBP_SpeechRow() { return p.german ? 236 : 235; }

bool PBP_Init(int db, int mode) {
    if (p.started) return true;
    // The view may be set before the speaker starts, so it survives the reset of the state.
    PbpMatchView view = p.view;
    p = Pbp{};
    p.view = view;
    p.db = db;
    SPEECH_CreateTokenList(25);
    PBP_BuildZones(false);
    p.german = gGameSettings.language == 2;
    // Starts both waits at the full period, so events 45 and 46 cannot come right at the opening.
    p.secs45 = p.secs46 = period_length();
    const char* evt = p.german ? "eventg.evt" : "evente.evt";
    const char* idx = p.german ? "audpbpg.idx" : "audpbpe.idx";
    // Both files are checked before the table is registered, so that a
    // refused one leaves nothing behind in the scheduler.
    bool ok = SPEAKER_LoadIndex(&p.f, idx, "PBP_Init");
    if (ok) {
        int n = SPEAKER_IndexWord(p.f, 2), f = SPEAKER_IndexWord(p.f, 5), e = SPEAKER_IndexWord(p.f, 6);
        if (n < 0 || f < 0 || e < 0 || n > 4096 || f > 4096 || e > 4096) {
            aud::message("PBP_Init - %s refused: bad bank counts\n", idx);
            ok = false;
        } else {
            // Must equal the number of keys PBP_LoadBanks gathers, since the scheduler's bank
            // table is sized from it. Besides n, e and f these are 3 team entries, four groups of
            // 40, 2 of kind 8 and 3 of kind 9: 168, the sum of 30, 10 and 128.
            p.bankcount = 30 + 10 + n + e + f + 128;
        }
    }
    if (!ok || !SPEAKER_LoadEvents(&p.f, evt, db, "PBP_Init")) {
        // Without its script or its banks the commentator stays silent.
        PBP_Free();
        return false;
    }
    p.started = true;
    // In other modes no timer runs, and the play state and zone change only through their setters.
    if (mode == 0) {
        TIMER_addtask(PBP_PlayZoneTimer, 10, 10);
        TIMER_addtask(PBP_PlayStateTimer, 10, 10);
    }
    return true;
}

// Also called by PBP_Init after a failed load, so it runs with the timers not yet added and the
// files perhaps only partly loaded.
void PBP_Free() {
    TIMER_removetask(PBP_PlayZoneTimer);
    TIMER_removetask(PBP_PlayStateTimer);
    SPEECH_FreeTokenList();
    SPEAKER_Free(&p.f);
    p.started = false;
    p.bankcount = -1;
}

namespace {
// The speech id is bits 5-20 of the little-endian word at byte 4 of the player record: a word of
// 0xC80 gives 100.
int roster_id(const GameSetupRecord& s, int side, int slot) {
    return int(u32(s.team[side].entries[slot].player + 4) >> 5 & 0xFFFF);
}
} // namespace

bool PBP_LoadBanks(int mode) {
    (void)mode;
    if (!p.started || !p.f.index) return false;
    const GameSetupRecord& s = gGameSetup.setup;
    size_t size = size_t(p.f.indexsize);
    int n = SPEAKER_IndexWord(p.f, 2), f = SPEAKER_IndexWord(p.f, 5), e = SPEAKER_IndexWord(p.f, 6);
    // The order of the keys fixes each entry's place in the table. Adding or moving a group shifts
    // the ones after it and breaks the roster position worked out below as well as the count in
    // PBP_Init.
    std::vector<std::pair<int, int>> keys;
    keys.push_back({4, PBP_TeamSpeechId(0)});
    keys.push_back({4, PBP_TeamSpeechId(1)});
    keys.push_back({4, s.homeTeam & 63});
    for (int i = 0; i < n; ++i) keys.push_back({2, i});
    for (int i = 0; i < e; ++i) keys.push_back({6, i});
    for (int side = 0; side < 2; ++side)
        for (int slot = 0; slot < 20; ++slot) {
            int id = roster_id(s, side, slot);
            // Ids above 800 are looked up under kind 3, the rest under kind 1.
            keys.push_back({id > 800 ? 3 : 1, id});
        }
    for (int i = 0; i < f; ++i) keys.push_back({5, i});
    // The league's extra players and teams are not gathered: their entries stay empty.
    for (int i = 0; i < 40; ++i) keys.push_back({-1, -1});
    for (int side = 0; side < 2; ++side)
        for (int slot = 0; slot < 20; ++slot) keys.push_back({7, roster_id(s, side, slot)});
    keys.push_back({8, PBP_TeamSpeechId(0)});
    keys.push_back({8, PBP_TeamSpeechId(1)});
    for (int side = 0; side < 2; ++side) {
        int t = PBP_TeamSpeechId(side);
        // Undoes the special ids PBP_TeamSpeechIdOf gives when teams 18 and 19 meet, because kind
        // 9 is looked up by the plain team number.
        keys.push_back({9, t == 141 ? 19 : t == 142 ? 18 : t});
    }
    int home = s.team[0].word0 & 63, away = s.team[1].word0 & 63;
    keys.push_back({9, home >= 30 && home <= 33 && away >= 30 && away <= 33 ? 13 : s.homeTeam & 63});
    for (int side = 0; side < 2; ++side)
        for (int slot = 0; slot < 20; ++slot) keys.push_back({11, roster_id(s, side, slot)});

    // Entries begin empty with len -1, and a key of kind -1 stays that way.
    p.f.table.assign(keys.size(), SpeechBankEntry{nullptr, -1, 0, nullptr});
    for (size_t i = 0; i < keys.size(); ++i)
        if (keys[i].first >= 0) SPEECH_FindSample(p.f.index, size, keys[i].first, keys[i].second, &p.f.table[i]);
    SPEAKER_FinishBanks(&p.f);
    // Each roster player's bank index, in word 17 of his record.
    size_t roster = 3 + size_t(n + e);
    for (int side = 0; side < 2; ++side)
        for (int slot = 0; slot < 20; ++slot) {
            int32_t bank = p.f.table[roster + size_t(side * 20 + slot)].len;
            std::memcpy(gGameSetup.setup.team[side].entries[slot].unused, &bank, 4);
        }
    return true;
}

bool PBP_IsStarted() { return p.started; }
int PBP_BankCount() { return p.started ? p.bankcount : -1; }
int PBP_DatabaseId() { return p.started && p.f.events ? p.f.events[8] : -1; }
int PBP_Service() { return p.started ? SPCH_service(p.db) : 0; }
void PBP_SpeakLatest() {
    if (p.started) SPCH_playlatest(p.db);
}
bool PBP_IsEnabled() { return p.started; }
// A new line may be asked for when stream channel 0 is free or about to be.
bool PBP_HasRequest() { return p.started && (!AUD_StreamIsBusy(0) || AUD_StreamIsNearlyDone(0)); }
bool PBP_IsChannelNearlyDone() { return AUD_StreamIsNearlyDone(0); }
// The scheduler gets the value too, so changes have to go through here and not straight to
// p.playstate.
void PBP_SetPlayState(int value) {
    SPCH_setplaystate(value, p.db);
    p.playstate = value;
}
int PBP_GetPlayState() { return p.playstate; }
int PBP_GetPlayZone() { return p.zone; }
void PBP_SetPlayZone(int zone) { p.zone = zone; }

namespace {
// Beyond a blue line and within r of that end's goal point.
bool near_goal(int x, int y, double r) { return std::abs(y) > 1412 && std::hypot(double(x), 4272.0 - std::abs(y)) < r; }
// Until a match hands over its view there is no play to follow.
bool have_view() { return p.view.playStopped && p.view.puck; }
} // namespace

// Zone 2 is play close to a goal, 1 the rest. The last touch counts within 1920 of a goal point
// and the puck itself within 480: a touch at (900, 3000) is about 1558 away, so it gives 2. Game
// mode 3 and period 255 always give 2.
int PBP_PlayZoneTimer(int, int) {
    if (!have_view()) return 0;
    if (gGameSettings.gameMode == 3 || PBP_ViewPeriod() == 255) {
        p.zone = 2;
        return 0;
    }
    // Set before the checks, so a stoppage falls back to 1.
    p.zone = 1;
    if (PBP_ViewPlayStopped()) return 0;
    int x, y;
    if ((p.view.lastTouch && p.view.lastTouch(&x, &y) && near_goal(x, y, 1920)) ||
        (p.view.puck(&x, &y) && near_goal(x, y, 480)))
        p.zone = 2;
    return 0;
}

int PBP_PlayStateTimer(int, int) {
    if (!have_view()) return 0;
    if (PBP_ViewPlayStopped()) {
        PBP_SetPlayState(0);
        return 0;
    }
    int px, py;
    if (!p.view.puck(&px, &py)) return 0;
    // Distance to the goal at the puck's own end, since only the size of y is used.
    double d = std::hypot(double(px), 4272.0 - std::abs(py));
    if (d >= 2880) {
        int left = seconds_left();
        // Far from the goals the clock decides: 61 to 64 seconds left, or under 10, raise the
        // state to 2.
        PBP_SetPlayState((left >= 61 && left <= 64) || left < 10 ? 2 : 0);
        return 0;
    }
    int cx, cy;
    bool up = true;
    // With no carrier the previous state is kept, so a loose puck near the goal does not reset it.
    if (!p.view.carrier || p.view.carrier(&cx, &cy, &up) < 0) return 0;
    bool own_half = up ? cy < 0 : cy > 0;
    // A carrier in his own half gives 0. Past it the state is 1, or 2 within 1296 of the goal.
    PBP_SetPlayState(own_half ? 0 : d < 1296 ? 2 : 1);
    return 0;
}
// Points into the live table; the next PBP_LoadBanks may move it.
const SpeechBankEntry* PBP_BankTable(int* count) {
    *count = int(p.f.table.size());
    return p.f.table.data();
}
int PBP_LastEvent() { return p.lastevent; }
uint32_t PBP_LastOffset() { return p.lastoffset; }

// ---- Speech ids ----

int PBP_TeamSpeechIdOf(const GameSetupRecord& s, int side) {
    if (side < 0 || side > 1) return -1;
    int team = int(s.team[side].word0 & 63), other = int(s.team[1 - side].word0 & 63);
    // Teams 18 and 19 get special ids only when they meet each other.
    if (team == 18 && other == 19) return 142;
    if (team == 19 && other == 18) return 141;
    if (team == 54 || team == 55) {
        int number = int(s.team[side].word4 >> 22 & 0x7F);
        // For teams 54 and 55 a number in bits 22-28 of word4 selects the id, 1 giving 100. A
        // number of 0 falls back to the plain team number.
        if (number) return number + 99;
    }
    return team;
}

int PBP_TeamSpeechId(int side) { return PBP_TeamSpeechIdOf(gGameSetup.setup, side); }

int PBP_RosterSpeechId(int side, int slot) {
    if (!p.started || side < 0 || side > 1 || slot < 0 || slot > 19) return -1;
    return roster_id(gGameSetup.setup, side, slot);
}

// Players 0-19 are side 0 and 20-39 side 1, so 25 is side 1, slot 5. Unlike PBP_RosterSpeechId it
// turns an id of 0 into -1 and does not need the speaker to be started.
int PBP_PlayerSpeechId(int player) {
    if (player < 0 || player > 39) return -1;
    int id = roster_id(gGameSetup.setup, player / 20, player % 20);
    return id ? id : -1;
}

int PBP_RecordSpeechId(const uint8_t* record) { return record ? int(u32(record + 4) >> 5 & 0xFFFF) : -1; }

// ---- Flag builders ----

void PBP_BuildZones(bool international) {
    // Half the rink's width. Zones written with w follow the side boards, the others keep their
    // size. PBP_Init builds the narrow set, so a call for the wide one has to come after it.
    int w = international ? 2400 : 2040;
    const Zone z[14] = {
        {{w, w, w - 144, w - 144}, {-4176, 4176, 4176, -4176}, false, true},
        {{w - 1296, w - 1296, 1296 - w, 1296 - w}, {-836, 836, 836, -836}, false, false},
        {{336, 336, -336, -336}, {-336, 336, 336, -336}, false, false},
        {{w, w, -w, -w}, {-1652, -1172, -1172, -1652}, false, true},
        {{240, 240, -240, -240}, {-4272, -3216, -3216, -4272}, true, false},
        {{w, w, w - 960, w - 960}, {-2372, -1412, -1412, -2372}, true, true},
        {{384, 384, -384, -384}, {-3552, -2132, -2132, -3552}, true, false},
        {{w, w, w - 1248, w - 1248}, {-2132, 2132, 2132, -2132}, false, true},
        {{336, 240, -240, -336}, {-4800, -4272, -4272, -4800}, true, false},
        {{w, w, w - 1536, w - 1536}, {-4800, -4080, -4656, -4800}, true, true},
        {{144, 144, 624, 624}, {-4512, -4176, -4176, -4512}, true, true},
        {{w, w, -w, -w}, {-4272, -4800, -4800, -4272}, true, false},
        {{w - 1536, w - 1536, w - 576, w - 576}, {-3792, -2832, -2832, -3792}, true, true},
        {{w - 1536, w - 1536, w - 576, w - 576}, {-2832, -2352, -2352, -2832}, true, true},
    };
    std::copy(z, z + 14, g_zones);
    g_zonesbuilt = true;
}

bool PBP_PointInZone(int n, int x, int y) {
    if (!g_zonesbuilt || n < 0 || n >= 14) return false;
    const Zone& z = g_zones[n];
    for (int sx : {1, -1})
        for (int sy : {1, -1}) {
            // Tries only the mirrorings the zone allows. Zone 5 allows both, so in the narrow rink
            // (-1500, 2000) is found with both signs turned.
            if ((sx < 0 && !z.xm) || (sy < 0 && !z.ym)) continue;
            if (in_quad(z, x, y, sx, sy)) return true;
        }
    return false;
}

int PBP_LocationFlags(bool up, int x, int y) {
    if (!g_zonesbuilt) return 0x80000;
    // Collects every flag that applies, unlike PBP_CarrierZoneFlags. In the narrow rink, attacking
    // up at (500, 1500), the blue line band gives 4, the side 0x2000 and the attacked end 0x100,
    // so with the base bit the result is 0x82104.
    int flags = PBP_PointInZone(1, x, y) ? 0x80011 : 0x80000;
    if (PBP_PointInZone(0, x, y)) flags |= 0x1000;
    if (defended(up, y)) flags |= 0x200;
    if (PBP_PointInZone(3, x, y)) {
        if (attacked(up, y)) flags |= 4;
        else if (!defended(up, y)) return flags | 0x10;
        else flags |= 2;
    }
    if (!attacked(up, y)) return flags | (defended(up, y) ? 0x200 : 0x10);
    // Left and right are seen from the attacking direction, so the test turns round with it.
    flags |= (up ? x > 0 : x < 0) ? 0x2000 : 0x4000;
    if (PBP_PointInZone(9, x, y)) flags |= 8;
    if (PBP_PointInZone(6, x, y)) flags |= 0x20;
    else if (PBP_PointInZone(4, x, y)) flags |= 0x20000;
    return flags | 0x100;
}

int PBP_CarrierZoneFlags(bool up, int x, int y) {
    if (!g_zonesbuilt) return 0;
    if (attacked(up, y) || defended(up, y)) {
        // The first match wins, so the order settles overlaps: in the narrow rink (1950, -4150)
        // lies in zones 9 and 0 and gives 8.
        if (PBP_PointInZone(9, x, y)) return 8;
        if (PBP_PointInZone(0, x, y)) return 0x1000;
        if (PBP_PointInZone(8, x, y)) return 0x80;
        if (PBP_PointInZone(10, x, y)) return 0x40000;
        if (PBP_PointInZone(4, x, y)) return 0x20000;
        if (attacked(up, y)) return PBP_PointInZone(6, x, y) ? 0x20 : 0x100;
        if (PBP_PointInZone(3, x, y)) return 2;
        return PBP_PointInZone(7, x, y) ? 0x40 : 0x200;
    }
    if (PBP_PointInZone(3, x, y)) return (up ? y > 0 : y < 0) ? 4 : 2;
    if (PBP_PointInZone(7, x, y)) return 0x40;
    if (PBP_PointInZone(1, x, y)) return 1;
    return 0x10;
}

int PBP_ShotRangeFlags(int a, int b) {
    if (a < 0 && std::abs(b) > 144 && std::abs(b) < 1296) return 1;
    // Otherwise chance decides: 8 for about one draw in three, else 4.
    return PBP_Rand() % 3 == 2 ? 8 : 4;
}

int PBP_ScoreDiffFlags(int own, int other) {
    // With scores that are never negative this is true only at 0-0; other ties go through the
    // table and give 2.
    if (other == -own) return 1;
    int d = own - other;
    if (d > 5) return 0x20080;
    if (d < -4) return 0x1000;
    static const int table[] = {0x800, 0x400, 0x200, 0x100, 2, 0x2004, 0x4008, 0x8010, 0x10020, 0x40};
    // Covers differences -4 to 5, with the larger ones caught above. 3-2 is index 5 and gives
    // 0x2004.
    return table[d + 4];
}

int PBP_RemapFlags(int stored) {
    static const int map[][2] = {{0x1, 0x2000000}, {0x2, 0x200},     {0x4, 0x20},      {0x10, 0x4000000},
                                 {0x20, 0x10000000}, {0x40, 0x8000000}, {0x80, 0x1000000}, {0x100, 0x800000}};
    int out = 0;
    // Bits without a pair are dropped, and several add up: 3 becomes 0x2000200.
    for (const auto& m : map)
        if (stored & m[0]) out |= m[1];
    return out;
}

int PBP_GoalKindFlags(int k) {
    if (k < 0) return 0;
    if (k <= 2) return k;
    return k == 3 ? 4 : 8;
}

PbpMovement PBP_DescribeMovement(bool up, int x1, int y1, int x2, int y2, int kind) {
    PbpMovement r{};
    int dx = x2 - x1, dy = y2 - y1;
    double m = std::hypot(double(dx), double(dy));
    // Moves of 240 or less keep direction 1, no real direction. For longer ones 0x41 marks a blue
    // line crossed either way. Attacking up from (0, 0) to (0, 2000) gives direction 0x43,
    // distance 1, zone 0x80100 and kind 3.
    r.direction = 1;
    if (m > 240) {
        bool crosses = (std::abs(y1) > 1412 && std::abs(y2) < 1412) || (std::abs(y2) > 1412 && std::abs(y1) < 1412);
        r.direction = crosses ? 0x41 : 0;
        if (std::abs(dy) > std::abs(dx))
            r.direction |= (up ? dy >= -144 : dy <= 144) ? 2 : 8;
        else
            r.direction |= 4 | ((up ? x2 < x1 : x2 > x1) ? 0x10 : 0x20);
    }
    // 3 is a short move, 1 a middle one, and beyond 3120 the extra bit makes it 5.
    r.distance = m < 1200 ? 3 : 1;
    if (m > 3120) r.distance |= 4;
    r.zone = 0x80000;
    if (!g_zonesbuilt) return r;
    if (!attacked(up, y2) && !defended(up, y2)) {
        bool back = up ? y1 > y2 : y1 < y2;
        if (PBP_PointInZone(3, x2, y2) && back) r.zone |= (up ? y2 > 0 : y2 < 0) ? 4 : 2;
        if (PBP_PointInZone(7, x2, y2)) r.zone |= 0x40;
        if (PBP_PointInZone(2, x2, y2)) r.zone |= 1;
    }
    if (r.zone == 0x80000) {
        // Pairs of zone number and flag. The blue line band, zone 3, gives 2 at the defended end
        // and 4 at the other.
        static const int own[][2] = {{3, 2}, {9, 8}, {8, 0x80}, {10, 0x40000}, {7, 0x40}, {4, 0x20000}};
        static const int far[][2] = {{3, 4}, {7, 0x40}, {6, 0x20}, {4, 0x20000}, {9, 8}, {8, 0x80}, {10, 0x40000}};
        if (defended(up, y2)) {
            // 0x200 is added only when the move came into the defended end from outside it.
            r.zone = defended(up, y1) ? 0x80000 : 0x80200;
            for (const auto& z : own)
                if (PBP_PointInZone(z[0], x2, y2)) r.zone |= z[1];
        } else {
            r.zone = 0x80100;
            for (const auto& z : far)
                if (PBP_PointInZone(z[0], x2, y2)) r.zone |= z[1];
        }
    }
    if (kind == 1) r.kind = 4;
    else if (kind == 2) r.kind = 0x80;
    else if (kind != 0) r.kind = 1;
    else {
        r.kind = 1;
        if (PBP_PointInZone(0, x1, y1) && PBP_PointInZone(0, x2, y2) && std::abs(dx) < 240) r.kind |= 0x20;
        if (std::abs(dx) > 2880) r.kind |= 0x800;
        // The move entered the attacked end.
        if (attacked(up, y2) && !attacked(up, y1)) r.kind |= 2;
        if (PBP_PointInZone(7, x1, y1) && PBP_PointInZone(7, x2, y2) && r.direction == 2) r.kind |= 0x10;
        if (r.direction == 2) r.kind = 0x48;
    }
    return r;
}
