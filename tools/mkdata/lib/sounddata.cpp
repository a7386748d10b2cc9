// The game's sound data: a small set of synthesised sounds wired into the
// node networks that the module's events drive.
#include "tools/mkdata/lib/sounddata.h"

#include "tools/mkdata/lib/sound.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace mkdata {

namespace {

constexpr int RATE = 22050;
constexpr int SFX_ARCHIVE = 17; // the sound archive, beside the required files
constexpr double PI = 3.14159265358979323846;

// Sounds.

struct Noise {
    uint32_t state;
    explicit Noise(uint32_t seed) : state(seed) {}
    double next() {
        state = state * 1664525u + 1013904223u;
        return double(int32_t(state) >> 8) / double(1 << 23);
    }
};

int16_t clip(double v) { return int16_t(v > 32767 ? 32767 : v < -32768 ? -32768 : v); }

// Noise through a one-pole low-pass: a crowd's roar or murmur.
std::vector<int16_t> roar(int frames, double amplitude, double smooth, uint32_t seed, double swell = 0) {
    Noise n(seed);
    std::vector<int16_t> out(static_cast<size_t>(frames));
    double y = 0;
    for (int i = 0; i < frames; ++i) {
        y += smooth * (n.next() - y);
        double env = swell > 0 ? std::min(1.0, double(i) / (swell * RATE)) : 1.0;
        out[size_t(i)] = clip(amplitude * env * y / std::sqrt(smooth));
    }
    return out;
}

std::vector<int16_t> click() {
    std::vector<int16_t> out(1200);
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = clip(12000 * std::exp(-double(i) / 200) * std::sin(2 * PI * 2000 * double(i) / RATE));
    return out;
}

std::vector<int16_t> horn() {
    std::vector<int16_t> out(static_cast<size_t>(RATE));
    for (size_t i = 0; i < out.size(); ++i) {
        double t = double(i) / RATE, s = 0;
        for (double f : {220.0, 277.2, 329.6}) s += std::sin(2 * PI * f * t) + 0.3 * std::sin(4 * PI * f * t);
        double edge = std::min({1.0, t / 0.05, (1.0 - t) / 0.1});
        out[i] = clip(2600 * edge * s);
    }
    return out;
}

BankZone zone(const std::vector<int16_t>& pcm, bool looped = false) {
    BankZone z{{{133, int64_t(pcm.size())}, {160, 7}, {132, RATE}}, {}, {pcm16(pcm)}};
    if (looped) {
        z.tags.push_back({134, 0});
        z.tags.push_back({135, int64_t(pcm.size()) - 1});
    }
    return z;
}

// Networks. Links name (node index, input); a player has ten inputs.

VskNode value(uint32_t id, std::vector<VskLink> to) { return VskNode{id, 1, 0, {}, {to}, {}, -1, {}}; }
VskNode constant(uint32_t id, int32_t v, std::vector<VskLink> to) { return VskNode{id, 20, 0, {v}, {to}, {}, -1, {}}; }
VskNode player(uint32_t id, uint16_t ref, std::vector<VskLink> playing = {}) {
    VskNode n{id, 4, 10, {}, {}, {}, -1, {ref}};
    if (!playing.empty()) n.outs = {playing};
    return n;
}
// in 0 x in 1 / divisor
VskNode scale(uint32_t id, int32_t divisor, std::vector<VskLink> to) { return VskNode{id, 13, 2, {divisor, 2}, {to}, {}, -1, {}}; }
VskNode stopnode(uint32_t id) { return VskNode{id, 28, 1, {}, {}, {}, -1, {}}; }
// max(in 0 - in 1, 0): with a constant 1 and the player's playing output,
// 1 once the sample has ended.
VskNode ended(uint32_t id, std::vector<VskLink> to) { return VskNode{id, 12, 2, {0}, {to}, {}, -1, {}}; }

Bytes words(std::initializer_list<int32_t> values) {
    Bytes b;
    for (int32_t v : values)
        for (int i = 0; i < 4; ++i) b.push_back(uint8_t(uint32_t(v) >> (8 * i)));
    return b;
}

// The crowd: (home + away) x crowd level / 2 as the volume of a looped
// streamed sample, until the event stops.
VskObject crowd_object() {
    VskObject o;
    o.id = 1;
    o.owner = SND_CROWD;
    o.mode = 0;
    o.nodes = {
        value(100, {{6, 7}}),
        value(101, {{3, 0}}),
        value(102, {{3, 1}}),
        VskNode{110, 11, 2, {2, 1022}, {{{5, 0}}}, {}, -1, {}},
        value(103, {{5, 1}}),
        scale(111, 2, {{6, 2}}),
        player(112, 0xC000),
        constant(113, 4096, {{6, 0}}),
        constant(114, 64, {{6, 5}}),
        value(199, {{10, 0}}),
        stopnode(198),
    };
    return o;
}

// A one-shot at the effects level x 258 that frees itself when it ends.
VskObject click_object() {
    VskObject o;
    o.id = 1;
    o.owner = SND_CLICK;
    o.mode = 0;
    o.maxinstances = 4;
    o.nodes = {
        value(300, {{3, 7}}),
        value(301, {{2, 0}}),
        scale(310, 1, {{3, 2}}),
        player(311, 0x4000, {{5, 1}}),
        constant(312, 1, {{5, 0}}),
        ended(313, {{6, 0}}),
        stopnode(398),
        constant(314, 258, {{2, 1}}),
        constant(315, 4096, {{3, 0}}),
    };
    return o;
}

// A looped murmur at level (0-100) x 327 until the event stops.
VskObject murmur_object() {
    VskObject o;
    o.id = 2;
    o.owner = SND_MURMUR;
    o.mode = 0;
    o.nodes = {
        value(200, {{3, 7}}),
        value(201, {{2, 0}}),
        scale(210, 1, {{3, 2}}),
        player(211, 0x4001),
        constant(212, 327, {{2, 1}}),
        constant(213, 4096, {{3, 0}}),
        value(299, {{7, 0}}),
        stopnode(298),
    };
    return o;
}

// A cheer whose volume follows an envelope (up in 200 ms, down to 0 by one
// second); a one-shot timer ends the instance after a second.
VskObject cheer_object() {
    VskObject o;
    o.id = 3;
    o.owner = SND_CHEER;
    o.mode = 0;
    o.maxinstances = 4;
    o.nodes = {
        value(400, {{1, 0}, {2, 0}, {3, 7}}),
        VskNode{410, 6, 1, {0, 3, 0}, {{{3, 2}}}, words({200, 32767, 300, 26000, 500, 0}), 12, {}},
        VskNode{411, 18, 1, {1000}, {{{5, 0}}}, {}, -1, {}},
        player(412, 0x4002),
        constant(413, 4096, {{3, 0}}),
        stopnode(498),
    };
    return o;
}

// The horn; its event starter starts the answering horn (SND_ECHO) once.
VskObject horn_object() {
    VskObject o;
    o.id = 1;
    o.owner = SND_HORN;
    o.mode = 0;
    o.maxinstances = 2;
    o.nodes = {
        value(500, {{1, 7}, {5, 0}}),
        player(510, 0x4000, {{3, 1}}),
        constant(511, 1, {{3, 0}}),
        ended(512, {{4, 0}}),
        stopnode(598),
        VskNode{513, 29, 1, {1, SND_ECHO}, {}, {}, -1, {}},
        constant(514, 32767, {{1, 2}}),
        constant(515, 4096, {{1, 0}}),
    };
    return o;
}

VskObject echo_object() {
    VskObject o;
    o.id = 2;
    o.owner = SND_ECHO;
    o.mode = 0;
    o.maxinstances = 4;
    o.nodes = {
        value(600, {{1, 7}}),
        player(610, 0x4000, {{3, 1}}),
        constant(611, 1, {{3, 0}}),
        ended(612, {{4, 0}}),
        stopnode(698),
        constant(613, 12000, {{1, 2}}),
        constant(614, 3072, {{1, 0}}),
    };
    return o;
}

VskModuleDesc system_module() {
    VskModuleDesc m;
    m.targets = {{0, 511, 1, 1, 101}, {0, 511, 1, 1, 102}, {0, 127, 1, 1, 103}, {0, 100, 3, 2, 201},
                 {0, 127, 3, 1, 301}};
    m.actions = {{1, 1, 100}, {1, 1, 199}, {3, 2, 200}, {3, 2, 299}, {3, 1, 300}, {3, 3, 400}, {7, 1, 500}, {7, 2, 600}};
    m.events.resize(SND_EVENTS);
    m.events[SND_CROWD] = {{{0}, {1}}, {0}, {}, {1}};
    m.events[SND_CHEER] = {{}, {5}, {}, {}};
    m.events[SND_ECHO] = {{{}}, {7}, {}, {}};
    m.events[SND_HORN] = {{}, {6}, {}, {}};
    m.events[SND_MURMUR] = {{{3}, {}}, {2}, {}, {3}};
    m.events[SND_CLICK] = {{}, {4}, {}, {}};
    m.variables = {{2}, {}, {4}, {}};
    return m;
}

AbkDesc bank(uint16_t id) {
    AbkDesc d;
    d.version = 8;
    d.id = id;
    return d;
}

AbkDesc effects_bank() {
    AbkDesc d = bank(3);
    d.objects = {click_object(), murmur_object(), cheer_object()};
    d.samplebank = sample_bank({BankSample{{zone(click())}}, BankSample{{zone(roar(RATE, 5000, 0.2, 7), true)}},
                                BankSample{{zone(roar(RATE, 9000, 0.5, 11))}}});
    return d;
}

AbkDesc arena_bank() {
    AbkDesc d = bank(7);
    d.objects = {horn_object(), echo_object()};
    d.samplebank = sample_bank({BankSample{{zone(horn())}}});
    return d;
}

// The crowd's stream file: a swelling start part, then the loop part.
Bytes crowd_stream(uint32_t* loop) {
    Bytes start = snd_pcm_stream({roar(RATE, 6000, 0.3, 21, 1.0)});
    Bytes part = snd_pcm_stream({roar(2 * RATE, 6000, 0.3, 23)});
    *loop = uint32_t(start.size());
    start.insert(start.end(), part.begin(), part.end());
    return start;
}

AbkDesc crowd_bank(uint32_t loop) {
    AbkDesc d = bank(1);
    d.objects = {crowd_object()};
    d.streamed = {{0, 70, true, 0, loop}};
    return d;
}

} // namespace

bool build_sound(GameTree& tree, std::string* error) {
    uint32_t loop = 0;
    Bytes crowds = crowd_stream(&loop);
    Bytes ambience = snd_qvxa_stream({roar(2 * RATE, 3000, 0.1, 31), roar(2 * RATE, 3000, 0.1, 37)});
    if (crowds.empty() || ambience.empty()) {
        if (error) *error = "no stream data";
        return false;
    }
    tree.put_row(248, crowds);
    tree.put_row(249, ambience);
    tree.put_row(250, crowds);
    tree.put_row(251, ambience);
    Bytes module = vsk_module(system_module());
    tree.put_in_archive(SFX_ARCHIVE, "system.vsk", module);
    tree.put_in_archive(SFX_ARCHIVE, "system_low.vsk", module);
    tree.put_in_archive(SFX_ARCHIVE, "rink.fx",
                        effect_data({{100, 64, 0}, {70, 64, 95}}, {{49, 76, 0}}, {{34, 76, 95}}, 250));
    Bytes effects = abk_bank(effects_bank()), arena = abk_bank(arena_bank());
    const struct {
        const char* name;
        Bytes data;
    } banks[] = {
        {"CROWDS", abk_bank(crowd_bank(loop))}, {"CAMERAAM", abk_bank(bank(2))}, {"CORESFX", effects},
        {"FIREWORKS", abk_bank(bank(4))},        {"HECKLE", abk_bank(bank(5))},  {"PLAYERYELLS", abk_bank(bank(6))},
        {"HORNS", arena},
    };
    for (const auto& b : banks) {
        tree.put_in_archive(SFX_ARCHIVE, std::string(b.name) + ".ABK", b.data);
        // The low-quality set: the same sounds, the ambience bank under its own name.
        std::string low = std::string(b.name) == "CAMERAAM" ? "AMB" : b.name;
        tree.put_in_archive(SFX_ARCHIVE, low + "_LOW.ABK", b.data);
    }
    char name[32];
    for (int h = 0; h < 30; ++h) {
        std::snprintf(name, sizeof name, "ZH%02d.ABK", h);
        tree.put_in_archive(SFX_ARCHIVE, name, arena);
        std::snprintf(name, sizeof name, "ZH%02d_LOW.ABK", h);
        tree.put_in_archive(SFX_ARCHIVE, name, arena);
    }
    tree.put_row(252, effects); // the front end's bank: the same effects
    return true;
}

} // namespace mkdata
