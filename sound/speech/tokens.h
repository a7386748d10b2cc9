// The speech token list: a ring of the match's commentary-worthy happenings,
// searched backward by the commentary and forwarded to the scheduler.
#pragma once
#include <cstdint>
#include <initializer_list>

constexpr int SPEECH_TOKENARGS = 19;

struct SpeechToken {
    uint32_t time;
    int32_t puckx, pucky;
    uint32_t id;
    int32_t args[SPEECH_TOKENARGS];
};
static_assert(sizeof(SpeechToken) == 92);

// The puck's rounded rink position; false when no actor table exists.
using SpeechPuckFn = bool (*)(int32_t* x, int32_t* y);
void SPEECH_SetPuckSource(SpeechPuckFn fn);
// The tick source for posting (the sound layer's tick unless set).
void SPEECH_SetTokenClock(uint32_t (*ticks)());

SpeechToken* SPEECH_CreateTokenList(int n);
void SPEECH_FreeTokenList();
void SPEECH_EnableForwarding(bool on);
// At most 19 arguments are written; more are ignored. The advanced write
// index (n when it wrapped), -1 without a list.
int SPEECH_PostToken(uint32_t id, int count, const int32_t* args);
int SPEECH_PostToken(uint32_t id, std::initializer_list<int32_t> args);
int32_t SPEECH_GetTokenArg(int r, int a);
int32_t SPEECH_GetTokenTime(int r);
int SPEECH_TokenWriteIndex();
// Filters are pairs {argument index, value}.
int SPEECH_FindTokenFrom(int start, uint32_t id, uint32_t limit, int k, const int32_t* filters);
int SPEECH_FindToken(uint32_t id, uint32_t limit, int k = 0, const int32_t* filters = nullptr);
