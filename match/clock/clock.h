// The game clock: seconds left in the period, each clock second lasting T
// simulation ticks (5..20 from the rules word; 1,650 with the practice slow
// clock). It announces each full minute (event 189) and each second of the
// last two minutes (event 7), wears the ice as the period runs, records
// itself into replays and answers the displays in count-down or count-up form.
#pragma once
#include <cstdint>

int CLOCK_TicksPerSecond();
void CLOCK_StartPeriod(int seconds); // seconds left, no ticks
void CLOCK_Tick();
int CLOCK_GetSeconds();
int CLOCK_GetPeriodLength();
bool CLOCK_CountsUp();
int CLOCK_GetDisplayMinutes();
int32_t CLOCK_GetDisplayTime(); // minutes << 16 | seconds
int CLOCK_GetTenths();
int CLOCK_GetHundredths();
void CLOCK_UpdateIceWear(int final);
// The arena's clock-driven look (its ice wear) follows the clock: the
// elapsed fraction of the period, as CLOCK_UpdateIceWear hands it.
void CLOCK_UpdateScoreboard(int flag);
int CLOCK_GetReplayMinutes();
int32_t CLOCK_GetReplayTime();
int CLOCK_GetReplayHundredths();
// Registers the replay channel "Clock" (once the replay exists; again it
// keeps the one registered) and zeroes the replay copy.
void CLOCK_InitReplayChannel();
// The channel's 8-byte state record: seconds, ticks, period length (signed
// 16-bit little-endian each), two spare bytes; 0 bytes when they do not fit.
int CLOCK_EncodeState(uint8_t* out, int capacity);
// Played back: the replay copy the replay displays read.
void CLOCK_DecodeState(const uint8_t* in, int bytes);

// The game tick's end of a period: on a live tick with the clock at 0:00,
// outside the shootout, event 65 (a = period) and the stoppage of reason 1.
// True when it ended the period.
bool MATCH_CheckPeriodEnd();
