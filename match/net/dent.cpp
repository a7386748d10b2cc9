#include "match/net/dent.h"

#include "arena/services.h"
#include "match/state/state.h"

#include <cmath>
#include <cstring>

namespace {
NetDent gDent;
constexpr int32_t kReplayUnitsPerTick = 330;
CReplayChannel* gChannel = nullptr;

void put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
uint32_t get32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
void put_float(uint8_t* p, float f) {
    uint32_t v;
    std::memcpy(&v, &f, 4);
    put32(p, v);
}
float get_float(const uint8_t* p) {
    const uint32_t v = get32(p);
    float f;
    std::memcpy(&f, &v, 4);
    return f;
}

void record_dent() {
    if (!gChannel) return;
    if (!gDent.active) {
        gChannel->Write(nullptr, 0, 0);
        return;
    }
    uint8_t r[28];
    NET_EncodeDent(gDent, r);
    gChannel->Write(r, sizeof r, 1);
}

void play_dent(const ReplayPlayback* p) {
    if (!p) return;
    if (p->subId == 0) {
        NET_ResetDent();
        return;
    }
    NetDent d;
    if (p->subId == 1 && NET_DecodeDent(p->data, p->length, &d)) NET_StartDent(d);
}

// The net settles whenever a replay starts or ends.
void dent_mode(int mode) {
    if (mode >= 1) NET_ResetDent();
}

} // namespace

void NET_EncodeDent(const NetDent& d, uint8_t out[28]) {
    const float v[6] = {d.hit.x, d.hit.h, d.hit.y, d.velocity.x, d.velocity.h, d.velocity.y};
    for (int i = 0; i < 6; ++i) put_float(out + 4 * i, v[i]);
    put32(out + 24, uint32_t(d.startTime));
}

bool NET_DecodeDent(const uint8_t* data, int length, NetDent* d) {
    if (!data || length < 28) return false;
    float v[6];
    for (int i = 0; i < 6; ++i) {
        v[i] = get_float(data + 4 * i);
        if (!std::isfinite(v[i])) return false;
    }
    *d = NetDent{};
    d->hit = {v[0], v[1], v[2]};
    d->velocity = {v[3], v[4], v[5]};
    d->startTime = int32_t(get32(data + 24));
    return true;
}

void NET_InitSoftNets() {
    NET_ResetDent();
    gChannel = REPLAY_FindChannel("Soft Nets");
    if (!gChannel) gChannel = REPLAY_AddChannel(record_dent, play_dent, dent_mode, "Soft Nets");
}

void NET_ShutdownSoftNets() {
    gChannel = nullptr;
    NET_ResetDent();
}

void NET_StartDent(const NetDent& dent) {
    if (gDent.active) return;
    gDent = dent;
    gDent.net = dent.hit.y >= 0.0f ? 0 : 1;
    gDent.active = true;
}

void NET_Dent(float hitX, float hitH, float hitY, float velX, float velH, float velY) {
    NetDent d;
    d.hit = {hitX, hitH, hitY};
    d.velocity = {velX, velH, velY};
    d.startTime = int32_t(gMatch.tick * uint32_t(kReplayUnitsPerTick));
    NET_StartDent(d);
}

void NET_ResetDent() {
    gDent = NetDent{};
}

const NetDent& NET_GetDent() {
    return gDent;
}
