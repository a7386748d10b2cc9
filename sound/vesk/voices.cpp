// Voices: allocation by priority and age, linked channels and zone groups,
// starts from bank samples and streams, the per-voice operations on software
// voices, the volume and pitch arithmetic and the per-tick stepping.
#include "sound/vesk/internal.h"
#include "sound/vesk/mixer.h"

#include <cmath>
#include <cstring>

namespace {

// Base of the last key handed out. It moves in steps of 256 so the low byte stays free for a voice
// index, and it restarts at 0 before the sign bit is set, because callers read a negative key as
// an error.
uint32_t g_serial = 0;
// Last group id tried. The value 0 marks an ungrouped voice, so VESK_newgroupid skips it when the
// byte wraps.
uint8_t g_groupcounter = 0;

// Pan angles, 0 hard left .. 64 front .. 127 hard right. The curve is the
// table the banks were voiced against: a quarter turn taken as 1.57 radians
// and 16383 units, truncated, with the two ends exactly hard left and right.
struct PanTable {
    uint16_t a[128];
    PanTable() {
        for (int p = 0; p < 128; ++p) {
            // The left side has 64 steps and the right side 63, so separate divisors make both
            // ends reach a full -1 or 1. Pan 32 gives d = -0.5 and a sine of about -0.707, stored
            // as -11579 in 16 bits, which reads as 53957 unsigned: angles left of front sit in the
            // top quarter of the circle.
            double d = p < 64 ? (p - 64) / 64.0 : (p - 64) / 63.0;
            a[p] = uint16_t(int16_t(16383.0 * std::sin(1.57 * d)));
        }
        a[0] = 0xC000;
        a[127] = 0x3FFF;
    }
};
const PanTable& pantable() {
    static const PanTable t;
    return t;
}

VeskVoice* voices() { return g_vesk.voices; }

int32_t rd_be32(const uint8_t* p) { return int32_t(uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]); }

// Envelope entry i {ticks, level}, from the table or the built-in one.
bool envelope_entry(const VeskVoice& v, int i, int32_t* ticks, int32_t* level) {
    // A voice without a table gets one entry that holds level 127. A tick count of 2147483647
    // means "hold": VESK_stepvoices doesn't count it down, so it never asks for entry 1.
    if (!v.envelope) {
        if (i > 0) return false;
        *ticks = 2147483647;
        *level = 127;
        return true;
    }
    // Entries are 8 bytes, two big-endian words. The end is set by the entry count and, when the
    // voice has a limit, by the end of the bank, so a table cut short reads as if it ended there.
    const uint8_t* p = v.envelope + 8 * size_t(i);
    if (i >= v.envcount || (v.limit && p + 8 > v.limit)) return false;
    *ticks = rd_be32(p);
    *level = rd_be32(p + 4);
    if (*level < 0) *level = 0;
    if (*level > 127) *level = 127;
    return true;
}

// Reads one byte of a modulation or curve table. A missing table, or an index at or past the
// limit, gives the caller's fallback, which callers choose so that it leaves the sound unchanged.
uint8_t table_byte(const uint8_t* t, int i, const uint8_t* limit, uint8_t fallback) {
    if (!t || (limit && t + i >= limit)) return fallback;
    return t[i];
}

// Multiplies four 0-127 factors and divides by 127 cubed, so four full factors give 127. Sample
// volume 100, envelope 127, fade 64 and master 127 give 50. The result only goes into outvolume;
// op_volume has to follow for it to be heard.
void compute_volume(VeskVoice& v) {
    int64_t level = v.envlevel >> 16;
    if (level < 0) level = 0;
    int64_t fade = v.fadelevel >> 16;
    if (fade < 0) fade = 0;
    if (fade > 127) fade = 127;
    int64_t vol = int64_t(v.samplevolume) * level * fade * g_vesk.master / 2048383;
    if (v.volmod && v.volmodlen) vol = vol * table_byte(v.volmod, v.volmodpos, v.limit, 127) / 127;
    // The curve comes last and is indexed by the finished volume, modulation included. Its
    // fallback is that same volume, so an entry past the limit acts as a straight line.
    if (v.volcurve) vol = table_byte(v.volcurve, int(vol), v.limit, uint8_t(vol));
    v.outvolume = uint8_t(vol > 127 ? 127 : vol < 0 ? 0 : vol);
}

// Sums the base pitch, the modulation and the bend in cents, then turns the sum into a ratio where
// 4096 is normal speed. The byte 64 is the centre of both the modulation table and the bend: a
// range of 200 cents with a bend of 96 adds 200 * 32 / 64 = 100 cents.
void compute_pitch(VeskVoice& v) {
    int cents = v.pitch;
    if (v.pitchmod && v.pitchmodlen)
        cents += v.pitchmoddepth * (table_byte(v.pitchmod, v.pitchmodpos, v.limit, 64) - 64) / 64;
    int bend = v.bendcurve ? table_byte(v.bendcurve, v.bend, v.limit, 64) : v.bend;
    cents += v.bendrange * (bend - 64) / 64;
    uint32_t ratio = VESK_centsratio(cents);
    // Only the stored pitchratio is capped to 16 bits. The playratio below is built from the full
    // ratio, scaled by pitchmul with 4096 as one.
    v.pitchratio = int16_t(ratio > 32767 ? 32767 : ratio);
    v.playratio = uint32_t(uint64_t(ratio) * v.pitchmul / 4096);
}

// ---- Software voice operations ----

VeskPlatformVoice* pvoice(int v) { return g_vesk.platvoices ? &g_vesk.platvoices[v] : nullptr; }

namespace ds = plat::dsound;

// Attenuation in hundredths of a dB for volumes 0-127.
int32_t attenuation(int v) {
    if (v <= 0) return -10000;
    if (v >= 127) return 0;
    // Listed volumes use these values in place of the formula: 64 gives -601 where the logarithm
    // would give -595. Other volumes take 20 * log10(v / 127) dB, so 100 gives -208.
    static const int fixed[][2] = {{1, -4200}, {2, -3700}, {3, -3300}, {4, -3000}, {5, -2800},
                                   {16, -1790}, {32, -1202}, {64, -601}, {96, -246}};
    for (auto& f : fixed)
        if (f[0] == v) return f[1];
    return int32_t(std::lround(2000.0 * std::log10(v / 127.0)));
}

void hw_frequency(int v) {
    VeskVoice& vc = voices()[v];
    VeskPlatformVoice* p = pvoice(v);
    uint32_t hz = uint32_t(uint64_t(vc.playratio) * p->hwrate / 4096);
    // Keeps the rate handed to the buffer within 4000 to 96000 Hz. A 22050 Hz sample at a
    // playratio of 8192 asks for 44100 and passes unchanged.
    hz = std::max(4000u, std::min(96000u, hz));
    ds::buffer_set_frequency(p->buffer, hz);
}

void hw_direction(int v) {
    VeskVoice& vc = voices()[v];
    int32_t x, y, z;
    VESK_directionvector(vc.azimuth, vc.elevation, &x, &y, &z);
    ds::buffer_set_3dposition(pvoice(v)->buffer, float(x) / 65536.0f, float(y) / 65536.0f, float(z) / 65536.0f);
}

void op_frequency(int v) {
    VeskVoice& vc = voices()[v];
    VeskPlatformVoice* p = pvoice(v);
    // A hardware voice has a buffer only between a successful duplicate and its stop. Outside that
    // span the operation does nothing; op_volume and op_direction follow the same rule.
    if (!p->software) {
        if (p->buffer) hw_frequency(v);
        return;
    }
    // Source samples per output sample in 16.16 form, since rateratio already holds a factor of
    // 16. A 22050 Hz sample on a 44100 Hz output has a rateratio of 8, so a playratio of 4096
    // gives 32768, half a sample per step.
    uint32_t step = uint32_t(double(vc.playratio) * p->rateratio);
    for (int c = 0; c < p->channels; ++c) VESK_channelstep(vc.chanvoice[c], step);
}

void op_volume(int v) {
    VeskVoice& vc = voices()[v];
    VeskPlatformVoice* p = pvoice(v);
    if (!p->software) {
        if (p->buffer) ds::buffer_set_volume(p->buffer, attenuation(vc.outvolume));
        return;
    }
    // The volume is scaled by 256 and combined with the stored gains of each channel, so a volume
    // change needs no new panning.
    for (int c = 0; c < p->channels; ++c) VESK_channelgains(vc.chanvoice[c], int32_t(vc.outvolume) * 256, p->gains[c]);
}

void op_direction(int v) {
    VeskVoice& vc = voices()[v];
    VeskPlatformVoice* p = pvoice(v);
    if (!p->software) {
        if (p->buffer) hw_direction(v);
        return;
    }
    // Rebuilds the stored gains, which also replaces anything VESK_setgains put there. The
    // op_volume call at the end is what passes them to the mixer.
    for (int c = 0; c < p->channels; ++c) {
        // A single channel follows the azimuth alone; linked channels add their own offset. The
        // 16-bit sum wraps, which is right for an angle where 65536 is a full turn.
        uint16_t angle = p->channels == 1 ? vc.azimuth : uint16_t(vc.azimuth + p->angle[c]);
        VESK_pangains(angle, p->gains[c]);
    }
    op_volume(v);
}

void op_send(int v) {
    VeskVoice& vc = voices()[v];
    VeskPlatformVoice* p = pvoice(v);
    if (!p->software) return; // no effects or filters on hardware voices here
    for (int c = 0; c < p->channels; ++c) VESK_channelsend(vc.chanvoice[c], int32_t(vc.softsend) * 256);
}

void op_filtera(int v, int value) {
    VeskVoice& vc = voices()[v];
    VeskPlatformVoice* p = pvoice(v);
    if (!p->software) return; // no effects or filters on hardware voices here
    // The mixer takes the value as a fraction of half the output rate: 12000 at an output rate of
    // 48000 becomes 0.5.
    float coef = float(value) / (float(g_vesk.config.set.rate) / 2.0f);
    for (int c = 0; c < p->channels; ++c) VESK_channelonepole(vc.chanvoice[c], coef);
}

void op_filterb(int v, int value) {
    VeskVoice& vc = voices()[v];
    VeskPlatformVoice* p = pvoice(v);
    if (!p->software) return; // no effects or filters on hardware voices here
    for (int c = 0; c < p->channels; ++c) VESK_channelhighpass(vc.chanvoice[c], float(value));
}

// Works out both send levels from the voice, the sample and the effect slot, then passes the
// software one on. The divisor is 128 squared, so three factors of 127 give 125; larger effect
// levels are held at 127.
void apply_sends(VeskVoice& v, int i) {
    const VeskEffectSlot& e = g_vesk.effect;
    v.softsend = uint8_t(std::min<int64_t>(127, int64_t(v.send) * v.samplesend * e.level[0] / 16384));
    v.hardsend = uint8_t(std::min<int64_t>(127, int64_t(v.send) * v.samplesend * e.level[1] / 16384));
    op_send(i);
}

// Stops a voice's platform part: its channels fade and its slots free.
void platform_stop(int v) {
    VeskVoice& vc = voices()[v];
    VeskPlatformVoice* p = pvoice(v);
    // A hardware voice gives its buffer back here. Clearing the pointer turns later operations on
    // the slot into no-ops and keeps VESK_pollhardware from handling it twice.
    if (p && !p->software && p->buffer) {
        ds::buffer_stop(p->buffer);
        ds::buffer_release(p->buffer);
        p->buffer = nullptr;
        VESK_voicerelease(v);
        return;
    }
    // Expects the first voice of a linked set, since only that one lists all channels. All
    // channels are told to stop before any slot is released, and entries of -1 are skipped in the
    // release.
    int n = vc.channels ? vc.channels : 1;
    int16_t list[4];
    std::memcpy(list, vc.chanvoice, sizeof list);
    for (int c = 0; c < n; ++c) VESK_channelstop(list[c]);
    for (int c = 0; c < n; ++c)
        if (list[c] >= 0 && list[c] < g_vesk.nvoices) VESK_voicerelease(list[c]);
}

// The voice that owns channel ch (its first voice).
int owner(int ch) {
    // A linked voice carries key -1 and the index of its first voice in master; other voices own
    // themselves.
    VeskVoice& v = voices()[ch];
    return v.key == -1 && v.master >= 0 ? v.master : ch;
}

// Called by the mixer through VESK_setvoiceend when a channel ends. The slots go back only once no
// channel of the voice is active: for a stereo voice the first end returns early and the second
// one releases both.
void voice_end(int ch) {
    if (!g_vesk.voices || ch < 0 || ch >= g_vesk.nvoices) return;
    int v = owner(ch);
    VeskVoice& vc = voices()[v];
    int n = vc.channels ? vc.channels : 1;
    for (int c = 0; c < n; ++c) {
        VeskMixChannel* m = VESK_mixchannel(vc.chanvoice[c]);
        if (m && m->state != 0) return; // other channels still play
    }
    int16_t list[4];
    std::memcpy(list, vc.chanvoice, sizeof list);
    for (int c = 0; c < n; ++c) VESK_voicerelease(list[c]);
}

int free_slot_all(int32_t key) {
    (void)key;
    return 0;
}

template <class F>
int each_member(int32_t key, F fn) {
    // Runs fn on each sounding member of the key's group, or on the one voice if it has no group.
    // Returning 1 from fn ends the walk early and still counts as success. Held anchors aren't
    // visited, so a group with no sounding member gives VESK_ERR_NOSUCH.
    if (!g_vesk.running) return VESK_ERR_NOTRUNNING;
    int v = VESK_voiceindex(key);
    if (v < 0) return v;
    int pos = -1, m;
    int any = 0;
    while ((m = VESK_nextgroupvoice(v, &pos)) >= 0) {
        any = 1;
        if (fn(m) == 1) break;
    }
    return any ? 0 : VESK_ERR_NOSUCH;
}

int start_platform(int v, int32_t loopstart, int32_t loopend, int filtera, int filterb, const uint8_t* const data[4],
                   int stream, const uint8_t* limit, const uint8_t* const stretch[4] = nullptr,
                   const uint32_t* stretchlen = nullptr, const void* key = nullptr) {
    VeskVoice& vc = voices()[v];
    VeskPlatformVoice* p = pvoice(v);
    if (!p) return VESK_ERR_NOSLOT;
    // Clears what the slot's previous voice left, so a failure below leaves no buffer and software
    // at 0, and the operations above then do nothing.
    std::memset(p, 0, sizeof *p);
    if (vc.kind & VESK_KIND_HARDWARE) {
        if (vc.channels > 1) return VESK_ERR_UNAVAILABLE;
        if (!(vc.kind & VESK_KIND_PRELOADED)) return VESK_ERR_NOSLOT; // streamed hardware voices: not offered
        if (!key) return VESK_ERR_ARGUMENT;
        // The sample's header address is the key to a buffer that was loaded earlier. The voice
        // plays a duplicate of it, so several voices can sound the same sample with their own
        // rate, volume and position.
        VeskSampleKey* k = VESK_samplekeyfind(key);
        if (!k || !k->entry) return VESK_ERR_NOSLOT;
        if (ds::buffer_duplicate(g_vdev.ds, VESK_samplebufferbuffer(k->entry), &p->buffer) != ds::DS_OK)
            return VESK_ERR_NOSLOT;
        p->hwrate = vc.rate;
        // Rate, volume and position are set before play so that the first samples already come out
        // right. compute_volume must precede op_volume, which reads outvolume.
        hw_frequency(v);
        compute_volume(vc);
        op_volume(v);
        hw_direction(v);
        if (ds::buffer_play(p->buffer, loopend > 0) != ds::DS_OK) {
            // The caller only releases the voice slots after an error, so the duplicate has to be
            // given back here.
            ds::buffer_release(p->buffer);
            p->buffer = nullptr;
            return VESK_ERR_DEVICE;
        }
        return 0;
    }
    p->software = 1;
    p->channels = vc.channels;
    p->rateratio = float(vc.rate) * 16.0f / float(g_vesk.config.set.rate);
    for (int c = 0; c < vc.channels; ++c) {
        p->angle[c] = vc.chanangle[c];
        // Streams pass no data, so the channel is prepared with length 0 and the stream number
        // instead.
        VESK_channelprepare(vc.chanvoice[c], vc.codec, data ? data[c] : nullptr, data ? vc.length : 0, loopstart,
                            loopend, stream, c, limit);
        if (stretch && stretch[c]) VESK_channelstretch(vc.chanvoice[c], stretch[c], stretchlen[c], stream);
    }
    for (int c = 0; c < vc.channels; ++c) VESK_channelspeed(vc.chanvoice[c], vc.speed);
    // Step, gains and filters are in place before the first channel starts. op_direction ends in
    // op_volume, so outvolume must be computed ahead of it.
    op_frequency(v);
    compute_volume(vc);
    op_direction(v);
    // 65535 for filter A, and 0 or less for filter B, mean that the filter is left off.
    if (filtera != 65535) op_filtera(v, filtera);
    if (filterb > 0) op_filterb(v, filterb);
    for (int c = 0; c < vc.channels; ++c) VESK_channelstart(vc.chanvoice[c]);
    op_send(v);
    return 0;
}

void fill_common(VeskVoice& v, const VeskVoiceParams& prm) {
    v.fadestep = 0;
    // Fade levels are kept in 16.16 form, with the volume in the upper half. Target equal to level
    // and a step of 0 mean no fade is running.
    v.fadelevel = int32_t(prm.volume) << 16;
    v.fadetarget = v.fadelevel;
    v.envseg = 0;
    v.bend = prm.bend;
    v.pitchratio = 0;
    // A speed of 0 in the parameters stands for normal speed, 4096.
    v.speed = prm.speed ? prm.speed : 4096;
    v.pitchmul = prm.pitchmul;
    v.send = prm.send;
    v.elevation = prm.elevation;
}

int32_t start_zone(int slot, int sample, const VeskZone& z, const VeskVoiceParams& prm, int sharedspread,
                   const uint8_t* bank, uint32_t banksize) {
    const VeskSettings& s = g_vesk.config.set;
    int32_t key = 0;
    int err = VESK_ERR_NOSLOT;
    // Tries the configured kinds in order and returns the key of the first that starts. If none
    // does, the error of the last attempt is returned, or VESK_ERR_NOSLOT if no kind matched.
    for (int k = 0; k < s.kindcount; ++k) {
        uint16_t kind = VESK_matchkind(s.kinds[k], z.kind, z.channels);
        if (!kind) continue;
        bool hw = kind & VESK_KIND_HARDWARE;
        if (hw && z.channels > 1) {
            err = VESK_ERR_UNAVAILABLE; // a hardware voice plays one channel: try the next kind
            continue;
        }
        // The voice table is split: software voices fill the indices below softvoices and hardware
        // voices the rest. VESK_pollhardware relies on this split.
        int first = hw ? s.softvoices : 0, end = hw ? s.voices : s.softvoices;
        int v = VESK_voicealloc(z.channels, z.priority, &key, first, end);
        if (v < 0) {
            err = v;
            continue;
        }
        VeskVoice& vc = voices()[v];
        int pan = z.pan + VESK_randomspread(z.panspread);
        vc.panangle = int16_t(VESK_panangle(pan < 0 ? 0 : pan > 127 ? 127 : pan));
        // In cents: note 64 on root 60 with a fine tune of 5 gives 405 before the spreads. The
        // shared spread is drawn once per start, so layered zones drift together, while the zone's
        // own spread is drawn for each.
        vc.pitch = int16_t((prm.note - z.rootnote) * 100 + z.finetune + sharedspread + VESK_randomspread(z.pitchspread));
        vc.volcurve = z.volcurve;
        vc.bendcurve = z.bendcurve;
        fill_common(vc, prm);
        int vol = z.volume + VESK_randomspread(z.volspread);
        // Velocity scales the zone volume after its random spread: velocity 64 on a volume of 100
        // gives 6400 / 127 = 50.
        vc.samplevolume = uint8_t(prm.velocity * (vol < 0 ? 0 : vol > 127 ? 127 : vol) / 127);
        vc.bendrange = int16_t(z.bendrange * 100);
        vc.envcount = z.envsegments;
        vc.envelope = z.envelope;
        // End of the bank. Envelope, modulation and curve reads made during playback are checked
        // against it.
        vc.limit = bank + banksize;
        vc.envlevel = int32_t(z.initlevel) << 16;
        vc.byte8 = z.voicebyte;
        int32_t ticks, level;
        // With no readable first entry the step below divides out to 0, so the voice stays at its
        // initial level instead of moving to 127.
        if (!envelope_entry(vc, 0, &ticks, &level)) {
            ticks = 2147483647;
            level = 127;
        }
        vc.envticks = ticks < 0 ? 2147483647 : ticks;
        // Change per tick in 16.16 form. From level 0 to 100 in 50 ticks it is 6553600 / 50 =
        // 131072, two levels a tick. Zero ticks give a step of 0, which avoids the division, and
        // VESK_stepvoices moves on at its next pass.
        vc.envstep = vc.envticks ? int32_t(((int64_t(level) << 16) - vc.envlevel) / vc.envticks) : 0;
        vc.volmod = z.volmod;
        vc.volmodlen = uint8_t(z.volmodlength);
        vc.pitchmod = z.pitchmod;
        vc.pitchmodlen = uint8_t(z.pitchmodlength);
        vc.pitchmoddepth = int16_t(z.pitchmoddepth);
        // The volume table starts at a random place below volmodrandom, while for the pitch table
        // pitchmodrandom is only a switch and the start may fall anywhere in its length.
        vc.volmodpos = uint8_t(z.volmodrandom ? VESK_random() % uint32_t(z.volmodrandom) : 0);
        vc.pitchmodpos = uint8_t(z.pitchmodrandom && z.pitchmodlength ? VESK_random() % uint32_t(z.pitchmodlength) : 0);
        vc.samplesend = z.send;
        vc.sample = int16_t(sample);
        vc.bankslot = int16_t(slot);
        vc.azimuth = uint16_t(prm.direction + vc.panangle);
        vc.loopend = z.loopend;
        vc.length = z.length;
        vc.rate = uint16_t(z.rate);
        vc.codec = z.codec;
        vc.channels = z.channels;
        vc.kind = kind;
        vc.stream = -1;
        const uint16_t* ang = VESK_channelangles(z.channels);
        // A stereo sample on a stereo output keeps the standard channel angles; the zone's own
        // offsets are added in other layouts only.
        bool plain = z.channels == 2 && s.channels == 2;
        for (int c = 0; c < 4; ++c) vc.chanangle[c] = int16_t(ang[c] + (plain ? 0 : z.angle[c]));
        compute_pitch(vc);
        const VeskEffectSlot& e = g_vesk.effect;
        vc.softsend = uint8_t(std::min<int64_t>(127, int64_t(vc.send) * vc.samplesend * e.level[0] / 16384));
        vc.hardsend = uint8_t(std::min<int64_t>(127, int64_t(vc.send) * vc.samplesend * e.level[1] / 16384));
        const uint8_t* data[4] = {};
        for (int c = 0; c < z.channels; ++c) data[c] = bank + z.dataoffset[c];
        int r = start_platform(v, z.loopstart, z.loopend, prm.filtera, prm.filterb, data, -1, bank + banksize,
                               z.stretch, z.stretchlength, z.header);
        if (r < 0) {
            // Gives back the slots taken for this kind before the next one is tried. Releasing the
            // first voice leaves its chanvoice list intact, so the loop can keep reading it.
            for (int c = 0; c < z.channels; ++c) VESK_voicerelease(vc.chanvoice[c]);
            err = r;
            continue;
        }
        return key;
    }
    return err;
}

}  // namespace

// ---- Table and allocation ----

const VeskVoice* VESK_voice(int i) { return g_vesk.voices && i >= 0 && i < g_vesk.nvoices ? &g_vesk.voices[i] : nullptr; }

uint16_t VESK_panangle(int pan) { return pantable().a[pan < 0 ? 0 : pan > 127 ? 127 : pan]; }

int32_t VESK_randomspread(int32_t range) {
    if (range <= 0) return 0;
    if (range > 65536) range = 65536;
    // The random part runs from -16384 to 16383, so a range of 100 gives -100 to 99. A range of 0
    // or less means no spread and draws no random number.
    return int32_t((int64_t(range) * (int32_t(VESK_random() & 0x7FFF) - 0x4000)) >> 14);
}

// The low byte of a key is the slot: 0x305 is slot 5. The whole key must still match, so an old
// key fails once its slot has been reused. Held anchors pass, since their state isn't 0.
int VESK_voiceindex(int32_t key) {
    int i = key & 0xFF;
    if (!g_vesk.voices || key == -1 || key == 0 || i >= g_vesk.nvoices) return VESK_ERR_NOSUCH;
    const VeskVoice& v = g_vesk.voices[i];
    return v.state != 0 && v.key == key ? i : VESK_ERR_NOSUCH;
}

int VESK_voicealloc(int n, int priority, int32_t* key, int first, int end) {
    VeskVoice* V = voices();
    if (!V || n < 1 || n > 4) return VESK_ERR_NOSLOT;
    g_serial += 256;
    if (int32_t(g_serial) < 0) g_serial = 0;
    int chosen[4], got = 0;
    auto taken = [&](int i) {
        for (int k = 0; k < got; ++k)
            if (chosen[k] == i) return true;
        return false;
    };
    // Free slots come first, those with the oldest age ahead of the others, so a slot just
    // released is the last to be reused.
    for (int pass = 0; pass < n; ++pass) {
        int best = -1;
        for (int i = first; i < end; ++i)
            if (V[i].state == 0 && !taken(i) && (best < 0 || V[i].age < V[best].age)) best = i;
        if (best < 0) break;
        chosen[got++] = best;
    }
    // When free slots run out, busy ones are taken by lowest priority, then by oldest age.
    // Priorities above 100 can't be taken. Nothing has been stopped yet at this point, so a
    // failure leaves all voices playing.
    while (got < n) {
        int best = -1;
        for (int i = first; i < end; ++i) {
            if (taken(i) || V[i].priority > 100) continue;
            if (best < 0 || V[i].priority < V[best].priority ||
                (V[i].priority == V[best].priority && V[i].age < V[best].age))
                best = i;
        }
        if (best < 0) return VESK_ERR_NOSLOT;
        chosen[got++] = best;
    }
    // Sorts the slots so that the first channel has the lowest index; the key carries that index
    // in its low byte.
    for (int i = 1; i < n; ++i)
        for (int j = i; j > 0 && chosen[j] < chosen[j - 1]; --j) std::swap(chosen[j], chosen[j - 1]);
    int32_t k = int32_t(g_serial | uint32_t(chosen[0]));
    // Slot 0 under serial 0 would give the key 0, which VESK_voiceindex rejects.
    if (k == 0 || k == -1) k = int32_t(g_serial | 0x100 | uint32_t(chosen[0]));
    for (int c = 0; c < n; ++c) {
        VeskVoice& v = V[chosen[c]];
        if (v.state != 0) {
            // The slot may be a linked channel, which has no key of its own, so the stop goes
            // through its first voice. That ends the whole voice and its group. The state is
            // checked anew each time because an earlier stop may have freed this slot already.
            int o = v.key == -1 && v.master >= 0 ? v.master : chosen[c];
            VESK_stopvoice(V[o].key);
        }
    }
    // Slots are cleared only after all stops are done, because a stop still reads the channel
    // lists of the voices it ends.
    for (int c = 0; c < n; ++c) {
        VeskVoice& v = V[chosen[c]];
        std::memset(&v, 0, sizeof v);
        v.state = 1;
        v.age = g_vesk.ticks_run;
        v.priority = uint8_t(priority);
        v.bankslot = -1;
        v.stream = -1;
        v.channels = uint8_t(n);
        for (int i = 0; i < 4; ++i) v.chanvoice[i] = -1;
        // The first voice holds the key and the list of all slots. The others hold key -1, the way
        // back through master and just their own slot.
        if (c == 0) {
            v.key = k;
            v.master = -1;
            for (int i = 0; i < n; ++i) v.chanvoice[i] = int16_t(chosen[i]);
        } else {
            v.key = -1;
            v.master = int16_t(chosen[0]);
            v.chanvoice[0] = int16_t(chosen[c]);
        }
    }
    if (key) *key = k;
    return chosen[0];
}

void VESK_voicerelease(int i) {
    VeskVoice* V = voices();
    if (!V || i < 0 || i >= g_vesk.nvoices) return;
    VeskVoice& v = V[i];
    auto free_one = [&](VeskVoice& x) {
        x.age = g_vesk.ticks_run;
        x.state = 0;
        x.group = 0;
        x.anchor = 0;
    };
    // Linked channels have no group either, as VESK_startsample marks first voices only, so they
    // are freed here at once.
    if (!v.group) {
        free_one(v);
        return;
    }
    // Counts the group's voices still in use, this one included, and finds its anchor.
    int live = 0, anchor = -1;
    for (int k = 0; k < g_vesk.nvoices; ++k)
        if (V[k].group == v.group && V[k].key != -1 && V[k].state != 0) {
            ++live;
            if (V[k].anchor) anchor = k;
        }
    if (live == 1) {
        // The anchor's key stands for the whole group, so its slot is kept while others sound. In
        // a group of three whose anchor ends first, the anchor goes to state 2; the next end frees
        // just its own voice, and the last one frees both itself and the held anchor.
        free_one(v);
    } else if (anchor >= 0 && V[anchor].state == 2 && anchor != i && live == 2) {
        free_one(v);
        free_one(V[anchor]);
    } else if (anchor == i && v.state == 1) {
        v.state = 2;
    } else {
        free_one(v);
    }
}

int VESK_nextgroupvoice(int v, int* position) {
    VeskVoice* V = voices();
    if (!V) return -1;
    // The caller starts with a position of -1 and passes it back unchanged. A voice without a
    // group is returned once. In a group only members in state 1 are returned, so v itself may be
    // a held anchor.
    if (!V[v].group) {
        if (*position < 0) {
            *position = v;
            return v;
        }
        return -1;
    }
    for (int i = *position + 1; i < g_vesk.nvoices; ++i)
        if (V[i].group == V[v].group && V[i].state == 1 && V[i].key != -1 && V[i].key != 0) {
            *position = i;
            return i;
        }
    *position = g_vesk.nvoices;
    return -1;
}

// Picks the next id that no voice in use carries. The id isn't reserved until it has been written
// to a voice.
int VESK_newgroupid() {
    for (int tries = 0; tries < 256; ++tries) {
        if (++g_groupcounter == 0) g_groupcounter = 1;
        bool used = false;
        for (int i = 0; i < g_vesk.nvoices && !used; ++i)
            used = g_vesk.voices[i].state != 0 && g_vesk.voices[i].group == g_groupcounter;
        if (!used) return g_groupcounter;
    }
    return g_groupcounter;
}

// Matches a configured kind K against a requested kind R and returns 0 for no match. Where R names
// bits of a field, K must share at least one of them; where R leaves the field empty, K's own bits
// are taken.
uint16_t VESK_matchkind(uint16_t K, uint16_t R, int channels) {
    uint16_t r;
    if (R & VESK_KIND_IMPLMASK) {
        r = R & K & VESK_KIND_IMPLMASK;
        if (!r) return 0;
    } else {
        r = K & VESK_KIND_IMPLMASK;
    }
    if (R & VESK_KIND_POSMASK) {
        uint16_t p = R & K & VESK_KIND_POSMASK;
        if (!p) return 0;
        r |= p;
    } else {
        r |= K & VESK_KIND_POSMASK;
    }
    if (K & VESK_KIND_HARDWARE) {
        if (R & 0x03) {
            uint16_t p = R & K & 0x03;
            if (!p) return 0;
            r |= p;
        } else {
            r |= K & 0x03;
        }
    }
    // A 3D voice places a single point, so material with more channels is refused.
    if ((r & VESK_KIND_3D) && channels != 1) return 0;
    return r;
}

// ---- Starts ----

void VESK_initvoiceparams(VeskVoiceParams* params) {
    if (params) *params = VeskVoiceParams{};
}

int32_t VESK_startsample(int slot, int sample, const VeskVoiceParams* params) {
    if (!g_vesk.running) return VESK_ERR_NOTRUNNING;
    if (VESK_checksamplebankslot(slot) != 0) return VESK_ERR_NOSUCH;
    const uint8_t* bank = g_vesk.banks[slot].bank;
    uint32_t size = VESK_samplebankbytes(bank);
    if (!size || sample < 0 || sample >= (bank[6] | bank[7] << 8)) return VESK_ERR_NOSUCH;
    const uint8_t* h = VESK_samplebankheader(bank, sample);
    if (!h) return VESK_ERR_NOSUCH;
    VeskVoiceParams prm = params ? *params : VeskVoiceParams{};
    VESK_lock();
    int group = VESK_newgroupid();
    const uint8_t* cur = h + 4;
    int32_t keys[64];
    int nkeys = 0;
    int32_t last = VESK_ERR_NOSLOT;
    int shared = 0;
    for (int zi = 0; zi < 256; ++zi) {
        VeskZone z;
        z.header = h;
        int more = VESK_parsezone(&cur, &z, bank, size);
        // Drawn from the first zone alone and passed to the zones that follow, whether or not the
        // first one matches the note.
        if (zi == 0 && z.sharedspread) shared = VESK_randomspread(z.sharedspread);
        if (z.valid && prm.velocity >= z.minvel && prm.velocity <= z.maxvel && prm.note >= z.minnote &&
            prm.note <= z.maxnote) {
            int32_t k = start_zone(slot, sample, z, prm, shared, bank, size);
            // A lack of voices just drops this layer. Any other error undoes the start: the layers
            // already playing are stopped and the error is returned.
            if (k < 0 && k != VESK_ERR_NOSLOT) {
                for (int i = 0; i < nkeys; ++i) VESK_stopvoice(keys[i]);
                VESK_unlock();
                return k;
            }
            last = k;
            if (k >= 0) {
                if (nkeys < 64) keys[nkeys++] = k;
                for (int i = z.usercount - 1; i >= 0; --i) {
                    VeskDataRecord r{1, z.user[i].data, z.user[i].size, 0};
                    VESK_reportdata(&r);
                }
            }
        }
        if (!more) break;
    }
    // A later layer may have taken the slot of an earlier one, so only keys that still resolve are
    // kept.
    int live = 0;
    for (int i = 0; i < nkeys; ++i)
        if (VESK_voiceindex(keys[i]) >= 0) keys[live++] = keys[i];
    if (live == 1) {
        VeskVoice& v = voices()[keys[0] & 0xFF];
        v.group = 0;
        v.anchor = 0;
    } else if (live > 1) {
        // Groups are set after all layers have started; marked sooner, a layer whose slot is taken
        // would bring down its siblings. The last live voice is the anchor.
        for (int i = 0; i < live; ++i) {
            VeskVoice& v = voices()[keys[i] & 0xFF];
            v.group = uint8_t(group);
            v.anchor = i == live - 1;
        }
    }
    VESK_unlock();
    return last;
}

int32_t VESK_startstreamvoice(int stream, const VeskRate* rate, const VeskFormat* format, const VeskVoiceParams* params) {
    if (!g_vesk.running) return VESK_ERR_NOTRUNNING;
    VeskPlatformStream* ps = VESK_platformstream(stream);
    if (!ps || !rate || !format) return VESK_ERR_ARGUMENT;
    VeskVoiceParams prm = params ? *params : VeskVoiceParams{};
    int channels = rate->channels >= 1 && rate->channels <= 4 ? rate->channels : 1;
    VESK_lock();
    // A stream's queue starts empty for each voice, so counters left from an earlier one must not
    // carry over.
    std::memset(ps->readindex, 0, sizeof ps->readindex);
    std::memset(ps->queuedcount, 0, sizeof ps->queuedcount);
    ps->writeindex = ps->releaseindex = 0;
    ps->queued = ps->handedout = 0;
    ps->datapresent = 1;
    ps->format = *rate;
    for (int c = 0; c < 4; ++c) ps->stretch[c] = format->stretch[c];
    const VeskSettings& s = g_vesk.config.set;
    int32_t result = VESK_ERR_NOSLOT;
    for (int k = 0; k < s.kindcount; ++k) {
        uint16_t kind = VESK_matchkind(s.kinds[k], format->kind, channels);
        if (!kind || (kind & VESK_KIND_HARDWARE)) continue;
        int32_t key;
        // Priority 101 is above the limit of 100 in VESK_voicealloc, so a stream's voice isn't
        // taken for other sounds.
        int v = VESK_voicealloc(channels, 101, &key, 0, s.softvoices);
        if (v < 0) {
            result = v;
            continue;
        }
        VeskVoice& vc = voices()[v];
        ps->accounting = 0;
        // Finds the channel with the highest slot. As slots are handed out in rising order, this
        // is the last channel.
        for (int c = 1; c < channels; ++c)
            if (vc.chanvoice[c] > vc.chanvoice[ps->accounting]) ps->accounting = c;
        fill_common(vc, prm);
        vc.panangle = 0;
        vc.azimuth = prm.direction;
        vc.samplevolume = format->volume;
        vc.samplesend = format->send;
        vc.bendrange = int16_t(format->bendrange * 100);
        vc.pitch = format->pitch;
        // With no envelope table and an endless tick count the level stays at 127 until the voice
        // is stopped.
        vc.envcount = 1;
        vc.envlevel = 127 << 16;
        vc.envticks = 2147483647;
        vc.loopend = -1;
        vc.length = 0;
        vc.rate = rate->rate;
        vc.codec = rate->codec;
        vc.channels = uint8_t(channels);
        vc.kind = kind;
        vc.stream = stream;
        for (int c = 0; c < 4; ++c) vc.chanangle[c] = format->angle[c];
        compute_pitch(vc);
        const VeskEffectSlot& e = g_vesk.effect;
        vc.softsend = uint8_t(std::min<int64_t>(127, int64_t(vc.send) * vc.samplesend * e.level[0] / 16384));
        const uint8_t* st[4];
        for (int c = 0; c < 4; ++c) st[c] = static_cast<const uint8_t*>(format->stretch[c]);
        int r = start_platform(v, -1, -1, prm.filtera, prm.filterb, nullptr, stream, nullptr, st, format->stretchlength);
        if (r < 0) {
            for (int c = 0; c < channels; ++c) VESK_voicerelease(vc.chanvoice[c]);
            result = VESK_ERR_NOSLOT;
            continue;
        }
        ps->voicekey = key;
        result = key;
        break;
    }
    VESK_unlock();
    return result;
}

// ---- Operations by key ----

int VESK_stopvoice(int32_t key) {
    if (!g_vesk.running) return VESK_ERR_NOTRUNNING;
    int v = VESK_voiceindex(key);
    if (v < 0) return v;
    VESK_lock();
    VeskVoice* V = voices();
    // An ungrouped voice stops alone. For a group the id is copied first, because each release
    // clears it in the voice.
    if (!V[v].group) {
        platform_stop(v);
    } else {
        // Every member of the group, held ones included.
        int g = V[v].group;
        for (int i = 0; i < g_vesk.nvoices; ++i)
            if (V[i].group == g && V[i].state != 0 && V[i].key != -1) platform_stop(i);
    }
    VESK_unlock();
    return 0;
}

// Stops each first voice directly, without a lookup by key. Held anchors are included.
void VESK_stopallvoices() {
    if (!g_vesk.voices) return;
    for (int i = 0; i < g_vesk.nvoices; ++i)
        if (g_vesk.voices[i].state != 0 && g_vesk.voices[i].key != -1) platform_stop(i);
}

// Playing voices keep pointers into their bank, so they must be stopped before its memory goes
// away. Streams have bankslot -1 and aren't touched.
void VESK_stopbankvoices(int slot) {
    if (!g_vesk.voices) return;
    for (int i = 0; i < g_vesk.nvoices; ++i)
        if (g_vesk.voices[i].state != 0 && g_vesk.voices[i].key != -1 && g_vesk.voices[i].bankslot == slot)
            VESK_stopvoice(g_vesk.voices[i].key);
}

int VESK_setsend(int32_t key, int slot, int level) {
    (void)slot;
    return each_member(key, [&](int m) {
        VeskVoice& v = voices()[m];
        v.send = uint8_t(level < 0 ? 0 : level > 127 ? 127 : level);
        apply_sends(v, m);
        return 0;
    });
}

int VESK_fade(int32_t key, int ticks, int level) {
    if (ticks < 1) ticks = 1;
    return each_member(key, [&](int m) {
        VeskVoice& v = voices()[m];
        v.fadetarget = level << 16;
        // Division truncates, so a fade can land a tick late: 127 to 0 in 100 ticks steps by
        // -83230, leaves 72 after 100 ticks and is set to the target on the next. A negative level
        // fades out and then stops the voice in VESK_stepvoices.
        v.fadestep = (v.fadetarget - v.fadelevel) / ticks;
        return 0;
    });
}

int VESK_setlevel(int32_t key, int level) {
    return each_member(key, [&](int m) {
        VeskVoice& v = voices()[m];
        v.fadestep = 0;
        if (v.fadelevel == level << 16) return 1;
        v.fadelevel = v.fadetarget = level << 16;
        compute_volume(v);
        op_volume(m);
        return 0;
    });
}

int VESK_setgains(int32_t key, const uint8_t* gains) {
    return each_member(key, [&](int m) {
        VeskVoice& v = voices()[m];
        VeskPlatformVoice* p = pvoice(m);
        if (!p->software) return 0;
        // Expects four gains for each channel of the voice, in channel order. They last until the
        // next direction change rebuilds them.
        for (int c = 0; c < p->channels; ++c)
            for (int o = 0; o < 4; ++o) p->gains[c][o] = uint16_t(gains[4 * c + o] * 256);
        (void)v;
        op_volume(m);
        return 0;
    });
}

int VESK_setpitchmul(int32_t key, int mul) {
    return each_member(key, [&](int m) {
        VeskVoice& v = voices()[m];
        if (v.pitchmul == mul) return 1;
        v.pitchmul = uint16_t(mul);
        compute_pitch(v);
        op_frequency(m);
        return 0;
    });
}

int VESK_setspeed(int32_t key, int speed) {
    return each_member(key, [&](int m) {
        VeskVoice& v = voices()[m];
        v.speed = uint16_t(speed);
        for (int c = 0; c < v.channels; ++c) VESK_channelspeed(v.chanvoice[c], speed);
        return 0;
    });
}

int VESK_setfiltera(int32_t key, int value) {
    return each_member(key, [&](int m) {
        op_filtera(m, value);
        return 0;
    });
}

int VESK_setfilterb(int32_t key, int value) {
    return each_member(key, [&](int m) {
        op_filterb(m, value);
        return 0;
    });
}

int VESK_setdirection(int32_t key, int azimuth, int elevation) {
    if (elevation < -0x4000) elevation = -0x4000;
    if (elevation > 0x3FFF) elevation = 0x3FFF;
    return each_member(key, [&](int m) {
        VeskVoice& v = voices()[m];
        v.elevation = int16_t(elevation);
        // Each member's pan is added again, so layered zones keep their places around the new
        // direction.
        v.azimuth = uint16_t(azimuth + v.panangle);
        op_direction(m);
        return 0;
    });
}

int32_t VESK_voiceposition(int32_t key) {
    int v = VESK_voiceindex(key);
    if (v < 0) return v;
    VeskMixChannel* c = VESK_mixchannel(voices()[v].chanvoice[0]);
    return c ? VESK_sourceposition(c->decoder) : 0;
}

int32_t VESK_remaining(int32_t key) {
    if (!g_vesk.running) return VESK_ERR_NOTRUNNING;
    int v = VESK_voiceindex(key);
    if (v < 0) return VESK_ERR_UNAVAILABLE;
    // The longest remaining time in the group wins. Looping voices and those without a length,
    // such as streams, are left out; if nothing remains to measure, the result is
    // VESK_ERR_UNAVAILABLE.
    int64_t best = -1;
    int pos = -1, m;
    while ((m = VESK_nextgroupvoice(v, &pos)) >= 0) {
        VeskVoice& vc = voices()[m];
        if (vc.loopend > 0 || vc.length <= 0) continue;
        VeskMixChannel* c = VESK_mixchannel(vc.chanvoice[0]);
        if (!c || !c->decoder) continue;
        int64_t left = vc.length - VESK_sourceposition(c->decoder);
        if (left < 0) left = 0;
        int64_t t;
        if (vc.playratio <= 16) {
            t = 2147483647;
        } else {
            int speed = vc.speed ? vc.speed : 4096; // a speed of 0 counts as 1.0
            // In hundredths of a second: 22050 samples left at 22050 Hz with a playratio of 8192
            // and normal speed give 100 * 4096 / 8192 = 50.
            t = left * 100 / (vc.rate ? vc.rate : 1) * 4096 / vc.playratio * 4096 / speed;
        }
        if (t > best) best = t;
    }
    return best < 0 ? VESK_ERR_UNAVAILABLE : int32_t(best > 2147483647 ? 2147483647 : best);
}

void VESK_directionvector(uint16_t a, int16_t e, int32_t* x, int32_t* y, int32_t* z) {
    // Angles go from 65536 to 1024 steps a turn, and adding 256 steps, a quarter turn, makes a
    // cosine of the sine. The elevation is mirrored here, which the minus sign on y undoes, so a
    // positive elevation gives a positive y.
    int ep = 1024 - ((e / 64) & 1023);
    *x = int32_t(int64_t(VESK_sine(a / 64)) * VESK_sine(ep + 256) / 65536);
    *y = -VESK_sine(ep);
    *z = int32_t(int64_t(VESK_sine(a / 64 + 256)) * VESK_sine(ep + 256) / 65536);
}

// ---- Engine-side duties ----

void VESK_stepvoices() {
    VeskVoice* V = voices();
    if (!V) return;
    for (int i = 0; i < g_vesk.nvoices; ++i) {
        VeskVoice& v = V[i];
        // Only sounding first voices are stepped; linked channels follow theirs, and held anchors
        // have nothing to play.
        if (v.state != 1 || v.key == -1) continue;
        bool changed = false;
        if (v.pitchmod && v.pitchmodlen) {
            v.pitchmodpos = uint8_t((v.pitchmodpos + 1) % v.pitchmodlen);
            compute_pitch(v);
            op_frequency(i);
        }
        if (v.volmod && v.volmodlen) {
            v.volmodpos = uint8_t((v.volmodpos + 1) % v.volmodlen);
            changed = true;
        }
        if (v.fadestep) {
            v.fadelevel += v.fadestep;
            // The test depends on the fade's sign, so a step that overshoots is pulled back to the
            // exact target.
            if ((v.fadestep > 0 && v.fadelevel >= v.fadetarget) || (v.fadestep < 0 && v.fadelevel <= v.fadetarget)) {
                v.fadelevel = v.fadetarget;
                v.fadestep = 0;
            }
            changed = true;
            if (v.fadelevel < 0) {
                VESK_stopvoice(v.key);
                continue;
            }
        }
        // An endless entry with no step needs no work, which spares constant voices a volume
        // update each tick.
        if (v.envticks != 2147483647 || v.envstep) {
            v.envlevel += v.envstep;
            if (v.envticks != 2147483647 && --v.envticks <= 0) {
                int32_t ticks, level;
                // Running out of entries ends the voice, so a table that should sustain needs an
                // entry with negative ticks, handled below.
                if (!envelope_entry(v, ++v.envseg, &ticks, &level)) {
                    VESK_stopvoice(v.key);
                    continue;
                }
                if (ticks < 0) {
                    v.envlevel = level << 16;
                    v.envstep = 0;
                    v.envticks = 2147483647;
                } else {
                    // At least one tick, to keep the division valid. The step is taken from the
                    // level actually reached, so rounding errors don't build up from one entry to
                    // the next.
                    v.envticks = ticks ? ticks : 1;
                    v.envstep = int32_t(((int64_t(level) << 16) - v.envlevel) / v.envticks);
                }
            }
            changed = true;
        }
        // Fade, envelope and modulation changes share a single volume update per tick.
        if (changed) {
            compute_volume(v);
            op_volume(i);
        }
    }
}

// Recomputes sounding voices after a change of g_vesk.master, which compute_volume reads but
// doesn't watch.
void VESK_applymaster() {
    for (int i = 0; g_vesk.voices && i < g_vesk.nvoices; ++i) {
        VeskVoice& v = g_vesk.voices[i];
        if (v.state == 1 && v.key != -1) {
            compute_volume(v);
            op_volume(i);
        }
    }
}

void VESK_applysends(int) {
    for (int i = 0; g_vesk.voices && i < g_vesk.nvoices; ++i) {
        VeskVoice& v = g_vesk.voices[i];
        if (v.state == 1 && v.key != -1) apply_sends(v, i);
    }
}

void VESK_pollhardware() {
    for (int i = g_vesk.config.set.softvoices; g_vesk.voices && i < g_vesk.nvoices; ++i) {
        VeskPlatformVoice* p = pvoice(i);
        if (g_vesk.voices[i].state == 0 || !p || p->software || !p->buffer) continue;
        // Hardware voices are released by asking the buffer whether it still plays. Status starts
        // at 0, so a query that reports nothing counts as ended.
        uint32_t status = 0;
        ds::buffer_status(p->buffer, &status);
        if (!(status & ds::DSS_PLAYING)) platform_stop(i);
    }
}

// Registers voice_end with the mixer; without it, software voices that run out would keep their
// slots.
void VESK_voicesetup() {
    VESK_setvoiceend(voice_end);
    (void)free_slot_all;
}
