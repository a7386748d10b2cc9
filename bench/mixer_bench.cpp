// The software mixer: one second of output from 32 voices, by codec,
// resampler and filters, at 22050 and 44100 Hz; and the decoders alone.
// "audio_s_per_s" is seconds of output made per second of one core: its
// inverse is the share of a core the mixer takes.
#include "platform/clock/clock.h"
#include "platform/dsound/dsound.h"
#include "sound/vesk/mixer.h"
#include "sound/vesk/vesk.h"
#include "tools/mkdata/lib/sound.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace {

std::vector<int16_t> tone(int n) {
    std::vector<int16_t> x(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) x[size_t(i)] = int16_t(9000 * std::sin(i * 0.031) + 3000 * std::sin(i * 0.17));
    return x;
}

// Tenvox frames of a few pulses (the decoder's cost does not depend on them).
mkdata::Bytes tenvox_data(int frames) {
    mkdata::TenvoxWriter w;
    w.header(1, 0, 3, 20);
    mkdata::TenvoxFrame f;
    f.k[0] = 40;
    f.k[1] = 20;
    for (auto& s : f.sub) {
        s.lag = 60;
        s.pitchgain = 8;
        s.gain = 10;
        s.quiet = 0;
        s.values.assign(54, 0);
        s.values[3] = 2;
        s.values[30] = -2;
    }
    for (int i = 0; i < frames; ++i) w.frame(f, 32);
    return w.bytes();
}

struct Setup {
    std::vector<uint8_t> heap;
    mkdata::Bytes bank;
    int slot = -1;
};

// codec 7, 10 or 4; quality 25 linear, 50 4-point.
bool start_engine(Setup& s, int rate, int codec, int quality) {
    plat::clock_use_manual(0);
    plat::dsound::set_backend(plat::dsound::Backend::null);
    VESK_forgetconfig();
    VeskConfig c;
    if (VESK_getconfig(&c) < 0) return false;
    c.set.rate = uint16_t(rate);
    c.set.softvoices = 32;
    c.set.quality = uint8_t(quality);
    VESK_setconfig(&c);
    s.heap.assign(4 << 20, 0);
    if (VESK_init(s.heap.data(), s.heap.size()) < 0) return false;
    int frames = 22050 * 3;
    auto x = tone(frames);
    mkdata::BankZone z{{{133, frames}, {132, 22050}, {160, codec}, {19, 127}, {134, 0}, {135, frames - 1}}, {}, {}};
    if (codec == 7) z.channels.push_back(mkdata::pcm16(x));
    else if (codec == 10) z.channels.push_back(mkdata::qvxa_encode(x));
    else z.channels.push_back(tenvox_data(frames / 432 + 1));
    if (codec == 4) z.tags.pop_back(), z.tags.pop_back(); // no loop: Tenvox has no looped source
    s.bank = mkdata::sample_bank({mkdata::BankSample{{z}}});
    return VESK_registersamplebank(&s.slot, s.bank.data()) == 8;
}

void stop_engine() {
    VESK_shutdown();
    plat::dsound::set_backend(plat::dsound::Backend::automatic);
    plat::clock_use_real();
}

void BM_Mix32(benchmark::State& state) {
    int codec = int(state.range(0)), quality = int(state.range(1)), filters = int(state.range(2));
    int rate = int(state.range(3)), reverb = int(state.range(4));
    Setup s;
    if (!start_engine(s, rate, codec, quality)) {
        state.SkipWithError("engine did not start");
        return;
    }
    if (reverb) VESK_seteffect(0x10, 70, 2, nullptr, -1); // the built-in room
    VeskVoiceParams p;
    p.pitchmul = 6144; // step 1.5 at 22050 Hz output
    if (filters) {
        p.filtera = 4000;
        p.filterb = 200;
    }
    std::vector<int16_t> out(size_t(rate) * 2);
    int16_t* outs[4] = {out.data()};
    int32_t keys[32] = {};
    for (auto _ : state) {
        // Fresh voices each second, so none has ended (Tenvox does not loop).
        state.PauseTiming();
        for (int32_t k : keys) VESK_stopvoice(k);
        for (int i = 0; i < 32; ++i) keys[i] = VESK_startsample(s.slot, 0, &p);
        state.ResumeTiming();
        VESK_lock();
        VESK_mixfill(outs, rate);
        VESK_unlock();
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["audio_s_per_s"] = benchmark::Counter(1.0, benchmark::Counter::kIsIterationInvariantRate);
    stop_engine();
}
BENCHMARK(BM_Mix32)
    ->ArgNames({"codec", "quality", "filters", "rate", "reverb"})
    ->Args({7, 25, 0, 22050, 0})
    ->Args({7, 50, 0, 22050, 0})
    ->Args({10, 25, 0, 22050, 0})
    ->Args({10, 50, 0, 22050, 0})
    ->Args({10, 50, 0, 22050, 1})
    ->Args({10, 50, 1, 22050, 0})
    ->Args({4, 50, 0, 22050, 0})
    ->Args({10, 50, 0, 44100, 0})
    ->Unit(benchmark::kMillisecond);

void BM_Decode(benchmark::State& state) {
    int codec = int(state.range(0));
    Setup s;
    if (!start_engine(s, 22050, codec == 0 ? 7 : codec, 25)) {
        state.SkipWithError("engine did not start");
        return;
    }
    int frames = 22050 * 3;
    auto x = tone(frames);
    mkdata::Bytes data = codec == 10 ? mkdata::qvxa_encode(x) : codec == 4 ? tenvox_data(frames / 432 + 1) : mkdata::pcm16(x);
    static float scratch[VESK_WORKFLOATS], out[VESK_WORKFLOATS];
    for (auto _ : state) {
        VESK_lock();
        VeskStage* src = VESK_makesource(codec == 0 ? 7 : codec, 0, data.data(), frames, -1, -1, -1, 0, nullptr);
        for (int done = 0; done < frames; done += 256) src->render(src, 256, scratch, out, 0);
        VESK_stagefree(src);
        VESK_unlock();
        benchmark::DoNotOptimize(out);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * frames);
    stop_engine();
}
// 0: 16-bit conversion (the PCM source), 10: QVXA, 4: Tenvox.
BENCHMARK(BM_Decode)->Arg(0)->Arg(10)->Arg(4)->Unit(benchmark::kMillisecond);

} // namespace
