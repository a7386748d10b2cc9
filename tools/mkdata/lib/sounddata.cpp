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
constexpr uint16_t S_TUNE = 0x400C; // the effects bank's looped organ riff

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

// Noise through a one-pole low-pass: a crowd's roar or murmur. waves > 0
// gives the bed that many slow swells over its length (a whole number, so
// that a loop of it joins).
std::vector<int16_t> roar(int frames, double amplitude, double smooth, uint32_t seed, double swell = 0, int waves = 0) {
    Noise n(seed);
    std::vector<int16_t> out(static_cast<size_t>(frames));
    double y = 0;
    for (int i = 0; i < frames; ++i) {
        y += smooth * (n.next() - y);
        double env = swell > 0 ? std::min(1.0, double(i) / (swell * RATE)) : 1.0;
        if (waves > 0) env *= 0.8 - 0.2 * std::cos(2 * PI * waves * double(i) / frames);
        out[size_t(i)] = clip(amplitude * env * y / std::sqrt(smooth));
    }
    return out;
}

// A shaped burst: noise through a one-pole low-pass under an envelope of
// attack, hold and decay (seconds).
std::vector<int16_t> burst(double attack, double hold, double decay, double amplitude, double smooth, uint32_t seed) {
    int frames = int((attack + hold + decay) * RATE);
    Noise n(seed);
    std::vector<int16_t> out(static_cast<size_t>(frames));
    double y = 0;
    for (int i = 0; i < frames; ++i) {
        double t = double(i) / RATE;
        double env = t < attack ? t / attack : t < attack + hold ? 1.0 : std::max(0.0, 1.0 - (t - attack - hold) / decay);
        y += smooth * (n.next() - y);
        out[size_t(i)] = clip(amplitude * env * y / std::sqrt(smooth));
    }
    return out;
}

// Decaying partials {frequency, level, decay time constant} over a short
// noise strike: a stick's clack, a puck's thud on the boards, a post's ring.
struct Partial {
    double f, level, tau;
};
std::vector<int16_t> strike(double seconds, std::initializer_list<Partial> partials, double noise, double noisetau,
                            uint32_t seed) {
    Noise n(seed);
    std::vector<int16_t> out(static_cast<size_t>(seconds * RATE));
    double y = 0;
    for (size_t i = 0; i < out.size(); ++i) {
        double t = double(i) / RATE, v = 0;
        for (const Partial& p : partials) v += p.level * std::exp(-t / p.tau) * std::sin(2 * PI * p.f * t);
        y += 0.5 * (n.next() - y);
        v += noise * std::exp(-t / noisetau) * y;
        double edge = std::min(1.0, double(out.size() - i) / 200.0);
        out[i] = clip(v * edge);
    }
    return out;
}

// A skate's scrape: bright noise, rising quickly and tailing off.
std::vector<int16_t> scrape() {
    Noise n(41);
    std::vector<int16_t> out(static_cast<size_t>(0.45 * RATE));
    double lp = 0, hp = 0;
    for (size_t i = 0; i < out.size(); ++i) {
        double t = double(i) / RATE;
        double env = t < 0.04 ? t / 0.04 : std::exp(-(t - 0.04) / 0.12);
        double x = n.next();
        lp += 0.35 * (x - lp);
        double band = lp - hp;
        hp += 0.08 * (lp - hp);
        out[i] = clip(9000 * env * band * (1.0 + 0.3 * std::sin(2 * PI * 37 * t)));
    }
    return out;
}

std::vector<int16_t> whistle() {
    std::vector<int16_t> out(static_cast<size_t>(0.6 * RATE));
    double phase = 0;
    for (size_t i = 0; i < out.size(); ++i) {
        double t = double(i) / RATE;
        phase += 2 * PI * (2900 + 60 * std::sin(2 * PI * 28 * t)) / RATE;
        double edge = std::min({1.0, t / 0.02, (0.6 - t) / 0.08});
        out[i] = clip(5000 * edge * std::sin(phase));
    }
    return out;
}

// Organ notes: drawbar-like harmonics, a little vibrato, short attack and
// release. Notes are {MIDI note, eighths}; note 0 is a rest.
struct Note {
    int note, eighths;
};
void organ(std::vector<double>& out, size_t at, int note, double seconds, double level) {
    if (note <= 0) return;
    double f = 440.0 * std::pow(2.0, (note - 69) / 12.0);
    static const double harm[6][2] = {{1, 1.0}, {2, 0.55}, {3, 0.35}, {4, 0.25}, {6, 0.12}, {8, 0.08}};
    size_t frames = size_t(seconds * RATE);
    for (size_t i = 0; i < frames && at + i < out.size(); ++i) {
        double t = double(i) / RATE;
        double vib = 1.0 + 0.003 * std::sin(2 * PI * 5.5 * t);
        double env = std::min({1.0, t / 0.012, (seconds - t) / 0.03});
        if (env < 0) env = 0;
        double v = 0;
        for (const auto& h : harm) v += h[1] * std::sin(2 * PI * f * h[0] * vib * t);
        out[at + i] += level * env * v;
    }
}
std::vector<int16_t> phrase(const std::vector<Note>& notes, double eighth, double level, int bass = 0) {
    int total = 0;
    for (const Note& n : notes) total += n.eighths;
    std::vector<double> mix(size_t((total * eighth + 0.05) * RATE), 0.0);
    size_t at = 0;
    for (const Note& n : notes) {
        organ(mix, at, n.note, n.eighths * eighth, level);
        if (bass > 0 && n.note > 0) organ(mix, at, n.note - 24, n.eighths * eighth, level * 0.5);
        at += size_t(n.eighths * eighth * RATE);
    }
    std::vector<int16_t> out(mix.size());
    for (size_t i = 0; i < mix.size(); ++i) out[i] = clip(mix[i]);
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

// The arena's organ riff: two bars that loop.
std::vector<int16_t> arena_riff() {
    const std::vector<Note> riff = {{60, 1}, {64, 1}, {67, 1}, {72, 1}, {67, 1}, {64, 1}, {65, 1}, {69, 1},
                                    {72, 2}, {69, 1}, {65, 1}, {67, 2}, {71, 1}, {74, 1}};
    std::vector<int16_t> p = phrase(riff, 0.14, 2200, 1);
    // Whole eighths only: the loop joins on the beat.
    p.resize(size_t(16 * 0.14 * RATE));
    return p;
}

// A horn's chord held for its seconds.
std::vector<int16_t> held_horn(std::initializer_list<double> chord, double seconds) {
    std::vector<int16_t> out(static_cast<size_t>(seconds * RATE));
    for (size_t i = 0; i < out.size(); ++i) {
        double t = double(i) / RATE, s = 0;
        for (double f : chord) s += std::sin(2 * PI * f * t) + 0.35 * std::sin(4 * PI * f * t) + 0.15 * std::sin(6 * PI * f * t);
        double edge = std::min({1.0, t / 0.04, (seconds - t) / 0.25});
        out[i] = clip(2400 * edge * s);
    }
    return out;
}

// The goal horn: G major held for two and a half seconds.
std::vector<int16_t> goal_horn() { return held_horn({196.0, 246.9, 293.7}, 2.5); }

// The game's final horn: lower (D major) and held for four seconds.
std::vector<int16_t> final_horn() { return held_horn({146.8, 185.0, 220.0}, 4.0); }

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

// A one-shot of sample (0x4000 + n) at the effects level x gain, freed when
// it ends, heard from the direction of its event's first word (the angle
// from the listener; 0 ahead). Its start node (the first: the instance's
// maker) is id x 100, its level node id x 100 + 1 and its direction node
// id x 100 + 2.
VskObject oneshot(uint16_t id, int owner, uint16_t sample, int gain, int16_t instances = 4) {
    const uint32_t b = uint32_t(id) * 100;
    VskObject o;
    o.id = id;
    o.owner = uint32_t(owner);
    o.mode = 0;
    o.maxinstances = instances;
    o.nodes = {
        value(b, {{4, 7}}),
        value(b + 2, {{4, 3}}),
        value(b + 1, {{3, 0}}),
        scale(b + 10, 1, {{4, 2}}),
        player(b + 11, sample, {{6, 1}}),
        constant(b + 12, 1, {{6, 0}}),
        ended(b + 13, {{7, 0}}),
        stopnode(b + 98),
        constant(b + 14, gain, {{3, 1}}),
        constant(b + 15, 4096, {{4, 0}}),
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

// The arena's tune: a looped organ riff at the music level x 200 until its
// event stops.
VskObject tune_object() {
    VskObject o;
    o.id = 40;
    o.owner = SND_TUNE;
    o.mode = 0;
    o.nodes = {
        value(4000, {{3, 7}}),
        value(4001, {{2, 0}}),
        scale(4010, 1, {{3, 2}}),
        player(4011, S_TUNE),
        constant(4012, 200, {{2, 1}}),
        constant(4013, 4096, {{3, 0}}),
        value(4099, {{7, 0}}),
        stopnode(4098),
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

// The one-shots: {event, bank id, object id, sample (0x4000 + n), gain}.
// The goal's roar and the arena's horns sit under the commentator's voice,
// as a broadcast mixes them: his goal call is said over both and must carry
// without the sum reaching full scale.
struct OneShot {
    int event;
    uint16_t bank, object, sample;
    int gain;
};
enum : uint16_t {
    S_CLACK = 0x4003, S_THUD = 0x4004, S_RING = 0x4005, S_SCRAPE = 0x4006, S_ROAR = 0x4007, S_GROAN = 0x4008,
    S_BOO = 0x4009, S_WHISTLE = 0x400A, S_TAP = 0x400B, S_GOALHORN = 0x4001, S_FINALHORN = 0x4002,
};
const OneShot kOneShots[] = {
    {SND_GOALROAR, 3, 10, S_ROAR, 160},  {SND_GROAN, 3, 11, S_GROAN, 200},    {SND_HOMECHEER, 3, 12, S_ROAR, 150},
    {SND_WHOO, 3, 13, S_ROAR, 90},       {SND_WHISTLE, 3, 14, S_WHISTLE, 160}, {SND_SHOT, 3, 15, S_CLACK, 230},
    {SND_WRIST, 3, 16, S_CLACK, 160},    {SND_SNAP, 3, 17, S_CLACK, 200},     {SND_SLAP, 3, 18, S_CLACK, 258},
    {SND_SAVE, 3, 19, S_THUD, 200},      {SND_BOARDS, 3, 20, S_THUD, 258},    {SND_GLASS, 3, 21, S_THUD, 220},
    {SND_POST, 3, 22, S_RING, 200},      {SND_CROSSBAR, 3, 23, S_RING, 200},  {SND_NET, 3, 24, S_THUD, 140},
    {SND_SKATE, 3, 25, S_SCRAPE, 200},   {SND_STOP, 3, 26, S_SCRAPE, 258},    {SND_CHECK, 3, 27, S_THUD, 258},
    {SND_BOUNCE, 3, 28, S_TAP, 150},     {SND_BOUNCE2, 3, 29, S_TAP, 120},    {SND_BOUNCE3, 3, 30, S_TAP, 100},
    {SND_STICKS, 3, 31, S_CLACK, 120},   {SND_CHEERS, 3, 32, S_ROAR, 140},    {SND_SWELL, 3, 33, S_ROAR, 110},
    {SND_JEER, 3, 34, S_BOO, 180},      {SND_OVATION, 3, 35, S_ROAR, 220},   {SND_ROAR, 3, 36, S_ROAR, 170},
    {SND_SHOUT, 3, 37, S_ROAR, 80},    {SND_ENDHORN, 7, 3, S_GOALHORN, 170},
    {SND_GOALHORN, 7, 4, S_GOALHORN, 170},  {SND_FINALHORN, 7, 5, S_FINALHORN, 170},
};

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
    // The arena's tune, under the music level.
    {
        int32_t start = int32_t(m.actions.size()), target = int32_t(m.targets.size());
        m.actions.push_back({3, 40, 4000});
        m.actions.push_back({3, 40, 4099});
        m.targets.push_back({0, 127, 3, 40, 4001});
        m.events[SND_TUNE] = {{}, {start}, {}, {start + 1}};
        m.variables[3].push_back(target);
    }
    // The match's one-shots: each its own object in its bank, started by its
    // event and following the effects level.
    for (const OneShot& o : kOneShots) {
        int32_t action = int32_t(m.actions.size()), target = int32_t(m.targets.size());
        m.actions.push_back({o.bank, o.object, uint32_t(o.object) * 100});
        m.targets.push_back({0, 127, o.bank, o.object, uint32_t(o.object) * 100 + 1});
        m.targets.push_back({0, 65535, o.bank, o.object, uint32_t(o.object) * 100 + 2});
        m.events[size_t(o.event)] = {{{target + 1}}, {action}, {}, {}};
        m.variables[2].push_back(target);
    }
    return m;
}

AbkDesc bank(uint16_t id) {
    AbkDesc d;
    d.version = 8;
    d.id = id;
    return d;
}

void add_oneshots(AbkDesc& d) {
    for (const OneShot& o : kOneShots)
        if (o.bank == d.id) d.objects.push_back(oneshot(o.object, o.event, o.sample, o.gain));
}

AbkDesc effects_bank() {
    AbkDesc d = bank(3);
    d.objects = {click_object(), murmur_object(), cheer_object(), tune_object()};
    add_oneshots(d);
    auto one = [](const std::vector<int16_t>& pcm) { return BankSample{{zone(pcm)}}; };
    d.samplebank = sample_bank({
        one(click()),
        BankSample{{zone(roar(RATE, 5000, 0.2, 7), true)}},
        one(roar(RATE, 9000, 0.5, 11)),
        // A stick's clack: a dry wooden strike.
        one(strike(0.12, {{820, 5200, 0.018}, {2350, 2600, 0.01}, {4100, 1200, 0.006}}, 9000, 0.004, 51)),
        // A puck's thud on the boards: a low knock and the boards' rattle.
        one(strike(0.35, {{85, 9000, 0.07}, {150, 5000, 0.05}, {420, 1500, 0.03}}, 6000, 0.012, 53)),
        // A post's ring.
        one(strike(0.7, {{1580, 4200, 0.22}, {2950, 2500, 0.15}, {4310, 1200, 0.08}}, 4000, 0.003, 55)),
        one(scrape()),
        // The crowd's roar at a goal: rises at once, holds through the
        // celebration, dies away slowly.
        one(burst(0.25, 3.2, 2.5, 11000, 0.35, 57)),
        // A groan and a boo: darker, slower.
        one(burst(0.3, 0.4, 0.9, 7000, 0.06, 59)),
        one(burst(0.2, 0.9, 0.6, 7000, 0.03, 61)),
        one(whistle()),
        // A puck's light tap on the ice.
        one(strike(0.08, {{610, 3000, 0.012}, {1900, 1500, 0.006}}, 4000, 0.003, 63)),
        BankSample{{zone(arena_riff(), true)}},
    });
    return d;
}

AbkDesc arena_bank() {
    AbkDesc d = bank(7);
    d.objects = {horn_object(), echo_object()};
    add_oneshots(d);
    d.samplebank =
        sample_bank({BankSample{{zone(horn())}}, BankSample{{zone(goal_horn())}}, BankSample{{zone(final_horn())}}});
    return d;
}

// The crowd's stream file: a start part that swells in, then the loop part.
// Each side of the stands is noise of its own, so that the bed fills the
// stereo field instead of sitting in the middle, and the loop is long with
// swells of its own on each side, so that no repeat is heard.
Bytes crowd_stream(uint32_t* loop) {
    Bytes start = snd_pcm_stream({roar(RATE, 16000, 0.3, 21, 0.3), roar(RATE, 16000, 0.3, 22, 0.3)});
    Bytes part = snd_pcm_stream({roar(12 * RATE, 16000, 0.3, 23, 0, 5), roar(12 * RATE, 16000, 0.3, 24, 0, 7)});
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

// The organ's stings: short phrases, each a stream of its own in the sting
// music file; ditties.dat lists them by category.
const std::vector<std::vector<Note>> kPhrases = {
    {{67, 1}, {72, 1}, {76, 1}, {79, 2}, {76, 1}, {79, 4}},
    {{60, 1}, {64, 1}, {67, 1}, {72, 3}, {0, 1}, {72, 1}, {74, 1}, {76, 4}},
    {{72, 2}, {71, 1}, {69, 1}, {67, 2}, {64, 2}, {62, 2}, {60, 4}},
    {{65, 1}, {65, 1}, {69, 1}, {72, 2}, {69, 1}, {72, 4}},
    {{62, 1}, {66, 1}, {69, 1}, {74, 1}, {78, 1}, {81, 3}, {78, 1}, {81, 4}},
    {{70, 2}, {70, 1}, {70, 1}, {72, 2}, {74, 2}, {77, 4}},
    {{64, 1}, {0, 1}, {64, 1}, {0, 1}, {64, 1}, {67, 1}, {71, 2}, {72, 4}},
    {{57, 1}, {60, 1}, {64, 1}, {69, 2}, {67, 1}, {64, 1}, {62, 2}, {60, 4}},
    {{69, 1}, {71, 1}, {72, 1}, {74, 1}, {76, 1}, {77, 1}, {79, 1}, {81, 4}},
    {{76, 2}, {74, 2}, {72, 1}, {74, 1}, {76, 2}, {79, 4}},
    {{60, 3}, {67, 1}, {65, 2}, {64, 2}, {62, 2}, {72, 4}},
    {{71, 1}, {74, 1}, {79, 2}, {78, 1}, {79, 1}, {83, 4}},
};
constexpr int kStingCounts[DITTY_CATEGORY_COUNT] = {
    2, 30, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 3, 2, 2, 2, 8, 3, 2, 2, 2, 2, 2, 2,
    2, 2, 3, 2, 3, 2, 2, 2, 2, 2, 2, 2, 0, 2, 2, 2, 2};

Bytes sting_music(std::vector<uint32_t>* offsets) {
    Bytes file;
    for (size_t i = 0; i < kPhrases.size(); ++i) {
        offsets->push_back(uint32_t(file.size()));
        Bytes s = snd_pcm_stream({phrase(kPhrases[i], 0.13 + 0.01 * double(i % 3), 2600, 1)});
        file.insert(file.end(), s.begin(), s.end());
    }
    return file;
}

Bytes ditties_table(const std::vector<uint32_t>& phrases) {
    std::vector<uint32_t> w = {0, uint32_t(DITTY_CATEGORY_COUNT)};
    for (int n : kStingCounts) w.push_back(uint32_t(n));
    for (int c = 0; c < DITTY_CATEGORY_COUNT; ++c)
        for (int k = 0; k < kStingCounts[c]; ++k) w.push_back(phrases[size_t(c * 5 + k * 7) % phrases.size()]);
    Bytes b;
    for (uint32_t v : w)
        for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
    return b;
}

// The front end's tune: sixteen bars of organ over a walking bass, at a
// steady level from its first note.
std::vector<int16_t> menu_tune() {
    const int chords[4][3] = {{60, 64, 67}, {57, 60, 64}, {53, 57, 60}, {55, 59, 62}};
    const double eighth = 0.15;
    std::vector<double> mix(size_t(16 * 8 * eighth * RATE + RATE / 10), 0.0);
    for (int bar = 0; bar < 16; ++bar) {
        const int* c = chords[bar % 4];
        size_t at = size_t(bar * 8 * eighth * RATE);
        for (int k = 0; k < 3; ++k) organ(mix, at, c[k], 8 * eighth, 1800);
        for (int q = 0; q < 4; ++q)
            organ(mix, at + size_t(q * 2 * eighth * RATE), c[q % 3] - 24 + (q == 3 ? 2 : 0), 2 * eighth, 2800);
        static const int melody[8] = {0, 2, 4, 7, 4, 2, 4, 0};
        for (int e = 0; e < 8; e += 2) organ(mix, at + size_t(e * eighth * RATE), c[0] + 12 + melody[(bar + e) % 8], 2 * eighth, 2600);
    }
    std::vector<int16_t> out(mix.size());
    for (size_t i = 0; i < mix.size(); ++i) out[i] = clip(mix[i]);
    return out;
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
    std::vector<uint32_t> phrases;
    tree.put_row(247, sting_music(&phrases));
    tree.put_in_archive(SFX_ARCHIVE, "ditties.dat", ditties_table(phrases));
    tree.put_row(241, snd_pcm_stream({menu_tune()}));
    return true;
}

} // namespace mkdata
