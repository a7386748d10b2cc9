#include "tools/mkdata/lib/speechdata.h"

#include <algorithm>
#include <cmath>

namespace mkdata {

namespace {

struct Writer {
    Bytes b;
    void u8(int v) { b.push_back(uint8_t(v)); }
    void u16(int v) { u8(v & 0xFF), u8(v >> 8 & 0xFF); }
    void be16(int v) { u8(v >> 8 & 0xFF), u8(v & 0xFF); }
    void u32(uint32_t v) { u16(int(v & 0xFFFF)), u16(int(v >> 16)); }
    void pad() {
        while (b.size() % 4) u8(0);
    }
    void at16(size_t pos, int v) { b[pos] = uint8_t(v & 0xFF), b[pos + 1] = uint8_t(v >> 8 & 0xFF); }
};

constexpr int RATE = 22050;
constexpr double PI = 3.14159265358979;

} // namespace

Bytes evt_table(const EvtTableDesc& t) {
    Writer w;
    w.u8(3), w.u8(8);
    for (int i = 0; i < 6; ++i) w.u8(0);
    w.u8(t.ida), w.u8(t.idb);
    for (int i = 0; i < 6; ++i) w.u8(0);
    w.u16(int(t.events.size())), w.u16(0), w.u16(t.shortlimit), w.u16(t.calm);
    size_t table = w.b.size();
    for (size_t i = 0; i < t.events.size(); ++i) w.u16(0);
    w.pad();
    for (size_t n = 0; n < t.events.size(); ++n) {
        const EvtEventDesc& ev = t.events[n];
        size_t start = w.b.size();
        w.at16(table + 2 * n, int(start / 4));
        w.u16(ev.number), w.u16(ev.lifetime), w.u16(ev.priority), w.u8(int(ev.variants.size())),
            w.u8(int(ev.params.size())), w.u8(ev.repeat), w.u8(ev.chance), w.u8(ev.flags), w.u8(0);
        size_t offsets = w.b.size();
        for (size_t v = 0; v < ev.variants.size(); ++v) w.u16(0);
        w.pad();
        for (const EvtParam& p : ev.params) w.u8(p.code), w.u8(p.word), w.u8(p.kind);
        w.pad();
        if (ev.flags & 8) {
            w.u32(ev.conditionword);
            for (size_t v = 0; v < ev.variants.size(); ++v) w.u16(v < ev.masks.size() ? ev.masks[v] : 0);
            w.pad();
        }
        if (ev.flags & 16) {
            w.u8(int(ev.followups.size())), w.u8(0);
            for (int f : ev.followups) w.u16(f);
            w.pad();
        }
        for (size_t v = 0; v < ev.variants.size(); ++v) {
            const EvtVariant& var = ev.variants[v];
            size_t vs = w.b.size();
            w.at16(offsets + 2 * v, int((vs - start) / 4));
            w.u8(var.weightcode), w.u8(var.care), w.u8(var.wanted), w.u8(int(var.slots.size()) << 2 | var.mode);
            size_t slotoffs = w.b.size();
            for (size_t s = 0; s < var.slots.size(); ++s) w.u8(0);
            w.pad();
            for (size_t s = 0; s < var.slots.size(); ++s) {
                const EvtSlot& sl = var.slots[s];
                w.b[slotoffs + s] = uint8_t((w.b.size() - vs) / 4);
                w.u16(sl.bank), w.u8(sl.word), w.u8(sl.choice), w.u8(int(sl.conditions.size())), w.u8(0), w.u8(0),
                    w.u8(0);
                for (int j = 0; j < 4; ++j) w.u8(j < int(sl.conditions.size()) ? sl.conditions[size_t(j)].value : 0);
                for (int j = 0; j < 4; ++j)
                    w.u8(j < int(sl.conditions.size()) ? sl.conditions[size_t(j)].report : 255);
                for (int j = 0; j < 4; ++j)
                    w.u32(j < int(sl.conditions.size()) ? sl.conditions[size_t(j)].allowed : 0);
            }
        }
    }
    return w.b;
}

Bytes bank_header(const BankHeaderDesc& b) {
    Writer w;
    int n = int(b.samples.size());
    w.u16(b.key), w.u16(b.subid);
    w.u8(b.attrs | int(b.descriptors.size()) << 4 | (b.partitions ? 0x80 : 0));
    w.u8(n), w.u8(b.ring), w.u8(b.unit), w.u16(b.total), w.u16(b.groups);
    for (int i = 0; i < n; ++i) {
        w.be16(b.samples[size_t(i)]);
        for (int j = 0; j < b.attrs; ++j) {
            const auto* a = size_t(i) < b.attributes.size() ? &b.attributes[size_t(i)] : nullptr;
            w.u8(a && size_t(j) < a->size() ? (*a)[size_t(j)] : 255);
        }
    }
    for (uint16_t d : b.descriptors) w.be16(d);
    if (b.partitions) {
        w.u8(b.partitions);
        for (int i = 0; i < (n + 7) / 8; ++i) w.u8(0);
    }
    if (b.ring) {
        w.u8(0);
        for (int i = 0; i < b.ring; ++i) w.u8(255);
    }
    if (b.groups != 0xFFFF) {
        size_t at = w.b.size();
        w.b.resize(at + (size_t(b.groups) * size_t(n) + 7) / 8);
        for (size_t g = 0; g < b.members.size(); ++g)
            for (int s : b.members[g]) {
                size_t bit = g * size_t(n) + size_t(s);
                w.b[at + bit / 8] |= uint8_t(1 << (bit % 8));
            }
    }
    return w.b;
}

Bytes speech_index(const std::vector<uint32_t>& words, std::vector<IndexEntry> entries) {
    std::sort(entries.begin(), entries.end(), [](const IndexEntry& a, const IndexEntry& b) {
        return (uint32_t(a.kind) << 24 | uint32_t(a.id)) < (uint32_t(b.kind) << 24 | uint32_t(b.id));
    });
    Writer w;
    w.u32(uint32_t(words.size()));
    for (int i = 1; i <= 20; ++i) w.u32(size_t(i) <= words.size() ? words[size_t(i - 1)] : 0);
    w.u32(uint32_t(entries.size()));
    size_t dir = w.b.size();
    for (size_t i = 0; i < entries.size() * 4; ++i) w.u32(0);
    for (size_t i = 0; i < entries.size(); ++i) {
        const IndexEntry& e = entries[i];
        uint32_t off = uint32_t(w.b.size());
        w.b.insert(w.b.end(), e.header.begin(), e.header.end());
        w.pad();
        const uint32_t v[4] = {uint32_t(e.kind) << 24 | uint32_t(e.id), uint32_t(e.header.size()), off, e.audio};
        for (int k = 0; k < 4; ++k)
            for (int by = 0; by < 4; ++by) w.b[dir + 16 * i + 4 * size_t(k) + size_t(by)] = uint8_t(v[k] >> (8 * by));
    }
    return w.b;
}

std::vector<int16_t> speech_phrase(int number) {
    // Vowel formants (F1, F2, F3) in Hz.
    static const double vowels[6][3] = {{730, 1090, 2440}, {270, 2290, 3010}, {300, 870, 2240},
                                        {530, 1840, 2480}, {570, 840, 2410},  {660, 1720, 2410}};
    int syllables = 2 + number % 2;
    double pitch = 120 + 7 * (number % 5);
    std::vector<double> wave;
    double phase = 0;
    double state[3][2] = {};
    int code = number;
    for (int s = 0; s < syllables; ++s) {
        const double* f = vowels[code % 6];
        code = code / 6 + 3 * s + 1;
        int frames = RATE * (14 + (number * 7 + s * 3) % 6) / 100;
        int gap = RATE * 4 / 100;
        for (int i = 0; i < frames; ++i) {
            double t = double(i) / frames;
            double f0 = pitch * (1.15 - 0.3 * t) * (s == syllables - 1 ? 0.9 : 1.0);
            phase += f0 / RATE;
            // A glottal pulse train through three resonators.
            double x = phase - std::floor(phase) < 0.08 ? 1.0 : 0.0;
            double y = 0;
            for (int k = 0; k < 3; ++k) {
                double bw = 80 + 40 * k;
                double r = std::exp(-PI * bw / RATE);
                double c = 2 * r * std::cos(2 * PI * f[k] / RATE);
                double v = x + c * state[k][0] - r * r * state[k][1];
                state[k][1] = state[k][0], state[k][0] = v;
                y += v / (k + 1);
            }
            // A quick onset and release: each syllable is at full voice from
            // its first hundredth of a second, as a caller's words are.
            double env = std::min({1.0, double(i) / (0.015 * RATE), double(frames - i) / (0.04 * RATE)});
            wave.push_back(y * env);
        }
        wave.insert(wave.end(), size_t(gap), 0.0);
    }
    // Pressed as a broadcast voice is (a soft limit, no flat tops) to one
    // peak for every phrase: loud and dense enough to carry over a goal's
    // roar, with room left under full scale for the crowd beneath it.
    double peak = 0;
    for (double v : wave) peak = std::max(peak, std::abs(v));
    const double scale = peak > 0 ? SPEECH_PRESS / peak : 0;
    std::vector<int16_t> out(wave.size());
    for (size_t i = 0; i < wave.size(); ++i)
        out[i] = int16_t(std::lround(SPEECH_PEAK * std::tanh(scale * wave[i]) / std::tanh(SPEECH_PRESS)));
    return out;
}

SpeechData speaker_data(const SpeakerDesc& d) {
    SpeechData out;
    BankHeaderDesc bank;
    bank.key = d.bankkey, bank.attrs = 1, bank.ring = 4, bank.unit = 0;
    for (int i = 0; i < SPEECH_PHRASES; ++i) {
        Bytes stream = snd_pcm_stream({speech_phrase(i + d.voice)});
        out.offsets.push_back(uint32_t(out.big.size()));
        bank.samples.push_back(uint16_t(out.big.size() / 256));
        bank.attributes.push_back({uint8_t(i)});
        out.big.insert(out.big.end(), stream.begin(), stream.end());
        out.big.resize((out.big.size() + 255) / 256 * 256, 0);
    }
    bank.total = int(out.big.size() / 256);
    out.idx = speech_index(d.words, {{2, 0, bank_header(bank), 0}});
    EvtTableDesc t;
    t.ida = d.ida, t.idb = d.idb;
    t.shortlimit = 2000, t.calm = 0;
    for (int e : d.events) {
        EvtEventDesc ev;
        // Said at most twice in a row.
        ev.number = e, ev.lifetime = 600, ev.priority = 10 + e % 50, ev.chance = 100, ev.repeat = 2;
        // The colour lines that only follow a play line wait behind it.
        if (d.ida == 0 && (e == 78 || e == 79 || e == 160 || e == 163)) ev.priority = 5;
        // A play line names its colour line as its follow-up, so that the
        // colour line is said next even when newer lines of higher priority
        // are waiting (they would otherwise pass it over and drop it).
        if (d.ida == 0) {
            if (e == 4) ev.followups = {78};
            if (e == 6) ev.followups = {79};
            if (e == 7) ev.followups = {163};
            if (e == 8 || (e >= 210 && e <= 212)) ev.followups = {160};
            if (!ev.followups.empty()) ev.flags |= 16;
        }
        EvtSlot slot;
        slot.bank = d.bankkey;
        slot.conditions.push_back({0, 255, 1u << (e % SPEECH_PHRASES)});
        ev.variants.push_back({1, 0, 0, 0, {slot}});
        t.events.push_back(ev);
    }
    out.evt = evt_table(t);
    return out;
}

SpeechData speech_data(int language) {
    SpeakerDesc d;
    // The German commentator speaks the same syllables a little lower.
    d.voice = language * 7;
    d.words = {0, 1};
    for (int e = 0; e < SPEECH_EVENTS; ++e) d.events.push_back(e);
    return speaker_data(d);
}

SpeechData rink_data() {
    SpeakerDesc d;
    d.voice = RINK_VOICE;
    d.bankkey = 2;
    d.ida = d.idb = 7;
    // One kind-2 bank; 100 numbers and 55 penalty phrases counted, their
    // banks not built (their places in the bank table stay empty).
    d.words = {0, 1, 0, 100, 0, 55};
    for (int e = 0; e <= 0x16; ++e) d.events.push_back(0xE000 + e);
    return speaker_data(d);
}

SpeechData local_data(int language) {
    SpeakerDesc d;
    d.voice = LOCAL_VOICE + 3 * language;
    d.bankkey = 3;
    d.ida = d.idb = 1;
    d.words = {0, 1};
    d.events = {0x2048, 0x20B5};
    return speaker_data(d);
}

bool build_speech(GameTree& tree, std::string* error) {
    for (int language : {0, 1}) {
        SpeechData d = speech_data(language);
        if (d.big.empty()) {
            if (error) *error = "no speech data";
            return false;
        }
        tree.put_in_archive(17, language ? "eventg.evt" : "evente.evt", d.evt);
        tree.put_in_archive(17, language ? "audpbpg.idx" : "audpbpe.idx", d.idx);
        tree.put_row(language ? 236 : 235, d.big);
    }
    SpeechData rink = rink_data();
    tree.put_in_archive(17, "revente.evt", rink.evt);
    tree.put_in_archive(17, "audrinke.idx", rink.idx);
    tree.put_row(234, rink.big);
    // Swedish, French, Czech and Finnish (rows 237-240); French speaks by
    // the Swedish event table.
    static const struct {
        int language, row;
        const char *index, *events;
    } locals[] = {{1, 237, "swedish.idx", "swedish.evt"},
                  {4, 238, "french.idx", nullptr},
                  {5, 239, "czech.idx", "czech.evt"},
                  {3, 240, "finnish.idx", "finnish.evt"}};
    for (const auto& l : locals) {
        SpeechData d = local_data(l.language);
        tree.put_in_archive(17, l.index, d.idx);
        if (l.events) tree.put_in_archive(17, l.events, d.evt);
        tree.put_row(l.row, d.big);
    }
    return true;
}

} // namespace mkdata
