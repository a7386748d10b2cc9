/*
 * Runs the period clock down from its starting seconds to rest at zero. The live state is
 * gMatch.clockSeconds plus clockTicks, the ticks left in the current second; the getters work out
 * period length, count-up display and fractions from these and the rules word. Replays use a
 * second copy, g_replay, which playback fills and the replay getters read, so showing a replay
 * leaves the live clock alone. The end-of-period check needs both seconds and ticks at zero.
 */
#include "match/clock/clock.h"
#include "match/scenario/scenario.h"

#include "arena/services.h"
#include "match/gevent/gevent.h"
#include "match/state/state.h"
#include "match/stoppage/stoppage.h"
#include "shell/league/setup.h"

namespace {

struct ReplayCopy {
    int16_t seconds, ticks, length;
} g_replay;

// Read afresh on each call, so a changed rules word takes effect at once.
uint32_t rules() {
    return MATCH_SetupRecord().rules;
}

int shown_seconds(int seconds, int length) {
    return CLOCK_CountsUp() ? length - seconds : seconds;
}

// Going through uint16_t keeps the bit pattern of negative values: -2 is stored as FE FF and get16
// gives back -2.
void put16(uint8_t* p, int16_t v) {
    p[0] = uint8_t(uint16_t(v) & 0xFF);
    p[1] = uint8_t(uint16_t(v) >> 8);
}

int16_t get16(const uint8_t* p) {
    return int16_t(uint16_t(p[0] | p[1] << 8));
}

} // namespace

int CLOCK_TicksPerSecond() {
    if (gMatch.slowClock) return 1650;
    return int((rules() >> 2) & 0xF) + 5;
}

void CLOCK_StartPeriod(int seconds) {
    gMatch.clockSeconds = int16_t(seconds);
    gMatch.clockTicks = 0;
}

// With 5 ticks a second and 1200 on the clock, the first tick drops to 1199 and leaves 4 ticks;
// four more bring ticks to 0, and the next takes off another second.
void CLOCK_Tick() {
    if (gMatch.clockHeld) return;
    if (--gMatch.clockTicks >= 0) return;
    if (gMatch.clockSeconds > 0) {
        --gMatch.clockSeconds;
        gMatch.clockTicks = int16_t(gMatch.clockTicks + CLOCK_TicksPerSecond());
        if (gMatch.clockSeconds % 60 == 0) GEVENT_Raise(189, nullptr, nullptr, 0, 0);
    } else {
        gMatch.clockTicks = 0; // the clock rests at 0:00
    }
    if (gMatch.clockSeconds < 120) GEVENT_Raise(7, nullptr, nullptr, gMatch.period, gMatch.clockSeconds);
    CLOCK_UpdateIceWear(0);
}

int CLOCK_GetSeconds() {
    return gMatch.clockSeconds;
}

int CLOCK_GetPeriodLength() {
    uint32_t kind = (rules() >> 19) & 7;
    const int length = gMatch.period == 3 && (kind == 3 || kind == 4 || kind == 5) ? 300 : 1200;
    // A headless run's scenario may shorten every period.
    const int scenario = SCENARIO_PeriodSeconds();
    return scenario > 0 && scenario < length ? scenario : length;
}

// Mode 1 counts up; mode 2 does so only when the first team's number is 34 to 53.
bool CLOCK_CountsUp() {
    switch ((rules() >> 26) & 3) {
    case 1: return true;
    case 2: {
        int team = int(MATCH_SetupRecord().team[0].word0 & 0x3F);
        return team >= 34 && team <= 53;
    }
    default: return false;
    }
}

int CLOCK_GetDisplayMinutes() {
    return shown_seconds(gMatch.clockSeconds, CLOCK_GetPeriodLength()) / 60;
}

int32_t CLOCK_GetDisplayTime() {
    int s = shown_seconds(gMatch.clockSeconds, CLOCK_GetPeriodLength());
    return int32_t(uint32_t(s / 60) << 16 | uint32_t(s % 60));
}

int CLOCK_GetTenths() {
    return gMatch.clockTicks * 10 / CLOCK_TicksPerSecond();
}

// Counting up, 5 of 20 ticks left shows 75. Zero ticks must skip the subtraction, which would give
// 100.
int CLOCK_GetHundredths() {
    int t = CLOCK_TicksPerSecond();
    if (CLOCK_CountsUp() && gMatch.clockTicks != 0) return (t - gMatch.clockTicks) * 100 / t;
    return gMatch.clockTicks * 100 / t;
}

void CLOCK_UpdateScoreboard(int flag) {
    CLOCK_UpdateIceWear(flag);
}

void CLOCK_UpdateIceWear(int final) {
    int length = CLOCK_GetPeriodLength();
    if (length == 0) return;
    if (final && gMatch.clockSeconds == 0 && gMatch.clockTicks == 0) {
        ARENA_SetIceWear(0.0f, final);
        return;
    }
    // Elapsed share: 900 of 1200 seconds left gives 0.25.
    ARENA_SetIceWear(float(length - gMatch.clockSeconds) / float(length), final);
}

int CLOCK_GetReplayMinutes() {
    return (CLOCK_GetReplayTime() >> 16) & 0xFFFF;
}

int32_t CLOCK_GetReplayTime() {
    int s = g_replay.seconds;
    if (CLOCK_CountsUp()) {
        s = g_replay.length - g_replay.seconds;
        // With no ticks left the second has fully passed, so it moves on to the next one as the
        // hundredths return to 0.
        if (g_replay.ticks == 0 && s != 0) ++s;
    }
    if (s < 0) s = 0;
    return int32_t(uint32_t(s / 60) << 16 | uint32_t(s % 60));
}

int CLOCK_GetReplayHundredths() {
    int t = CLOCK_TicksPerSecond();
    if (CLOCK_CountsUp() && g_replay.ticks != 0) return (t - g_replay.ticks) * 100 / t;
    return g_replay.ticks * 100 / t;
}

int CLOCK_EncodeState(uint8_t* out, int capacity) {
    if (capacity < 8) return 0;
    put16(out, gMatch.clockSeconds);
    put16(out + 2, gMatch.clockTicks);
    put16(out + 4, int16_t(CLOCK_GetPeriodLength()));
    out[6] = out[7] = 0;
    return 8;
}

void CLOCK_DecodeState(const uint8_t* in, int bytes) {
    // Six bytes are enough because the spare two are not read; a shorter record leaves the earlier
    // copy standing.
    if (!in || bytes < 6) return;
    g_replay.seconds = get16(in);
    g_replay.ticks = get16(in + 2);
    g_replay.length = get16(in + 4);
}

namespace {

CReplayChannel* g_channel = nullptr;

void record_channel() {
    uint8_t rec[8];
    if (g_channel) g_channel->Write(rec, CLOCK_EncodeState(rec, sizeof rec), 0);
}

void play_channel(const ReplayPlayback* p) {
    if (p) CLOCK_DecodeState(p->data, p->length);
}

} // namespace

void CLOCK_InitReplayChannel() {
    g_replay = {};
    // Once a match: set-up may come here again with the channel in place.
    g_channel = REPLAY_FindChannel("Clock");
    if (!g_channel) g_channel = REPLAY_AddChannel(record_channel, play_channel, nullptr, "Clock");
}

// Seconds reach 0 with ticks still to run, so testing ticks too lets the last second play out.
bool MATCH_CheckPeriodEnd() {
    if (!MATCH_IsPlayLive() || gMatch.clockSeconds != 0 || gMatch.clockTicks != 0 || MATCH_InShootout())
        return false;
    GEVENT_Raise(65, nullptr, nullptr, gMatch.period, 0);
    MATCH_CallStoppage(nullptr, 1);
    return true;
}
