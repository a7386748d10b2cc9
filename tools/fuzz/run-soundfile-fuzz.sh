#!/usr/bin/env bash
# Fuzzes the sound library's format modules (identify, open, info and read
# of every importing row, movies included) with libFuzzer for FUZZ_SECONDS
# (default 60). Not part of CI or the default build. Needs clang (Debian:
# apt-get install clang); seeds are made with sox, twolame and ffmpeg where
# they are installed. Output and the corpus go to build/fuzz/soundfile.
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
out=${FUZZ_OUT:-$top/build/fuzz}/soundfile
secs=${FUZZ_SECONDS:-60}
command -v clang++ >/dev/null || { echo "run-soundfile-fuzz: clang++ not found (apt-get install clang)" >&2; exit 2; }
mkdir -p "$out/corpus"
san="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined"
CC=clang CXX=clang++ cmake -S "$top" -B "$out/lib" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
    -DHOCKEY_TESTS=OFF -DHOCKEY_BENCH=OFF \
    -DCMAKE_C_FLAGS_DEBUG="-O1 -g $san" -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g $san" >/dev/null
cmake --build "$out/lib" --target soundlib -j3 >/dev/null
libs=("$out/lib/soundlib/libsoundlib.a" "$out/lib/sys/libsys.a" "$out/lib/platform/libplatform.a")
clang++ -std=c++20 -O1 -g -I"$top" -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
    -o "$out/soundfile_fuzz" "$top/tools/fuzz/soundfile_fuzz.cpp" \
    "${libs[@]}" "${libs[@]}" $(pkg-config --libs sdl2) -ldl -lpthread
cd "$out"
# Seeds: short files of each kind, each behind its row's number and the raw
# layout byte. The SND rows have seeds of their own (run-snd-fuzz.sh).
if [ -z "$(ls corpus)" ]; then
    seed() { { printf "$1\\x11"; cat "$2"; } > "corpus/$3"; }
    if command -v sox >/dev/null; then
        sox -n -r 8000 -c 2 -b 16 s.aiff synth 0.02 sine 300 && seed '\x00' s.aiff aiff
        sox -n -r 8000 -c 1 -b 16 -e signed s.aifc synth 0.02 sine 300 && seed '\x00' s.aifc aifc
        sox -n -r 8000 -c 1 -b 8 s.wav synth 0.02 sine 300 && seed '\x01' s.wav wave
        seed '\x05' s.wav raw
        if command -v twolame >/dev/null; then
            sox -n -r 32000 -c 2 -b 16 m.wav synth 0.3 sine 300
            twolame -b 64 m.wav s.mp2 >/dev/null 2>&1 && head -c 3000 s.mp2 > s2.mp2 && seed '\x22' s2.mp2 mpeg
        fi
        if command -v ffmpeg >/dev/null; then
            ffmpeg -y -v error -i s.wav -c:a pcm_s16be -f mov s.mov && seed '\x1e' s.mov movie
        fi
        rm -f s.aiff s.aifc s.wav m.wav s.mp2 s2.mp2 s.mov
    fi
    { printf 'VAGp\x00\x00\x00\x02\x00\x00\x00\x00\x00\x00\x00\x40\x00\x00\x56\x22'; head -c 28 /dev/zero;
      for i in 1 2 3 4; do printf '\x14\x00\x37\x37\x37\x37\x37\x37\x37\x37\x37\x37\x37\x37\x37\x37'; done; } > v.vag
    seed '\x04' v.vag vag
    { printf '\x01\x01\x64\x01\x01\x01\x64\x01'; head -c 2328 /dev/urandom; } > x.xa && seed '\x03' x.xa cdxa
    { printf 'N64b\x00\x00\x00\x04\x00\x00\x00\x00NATb\x00\x00\x01\x40'; printf 'FORM\x00\x00\x01\x38AIFF';
      printf 'COMM\x00\x00\x00\x12\x00\x01\x00\x00\x00\x80\x00\x10\x40\x0b\xfa\x00\x00\x00\x00\x00\x00\x00';
      printf 'SSND\x00\x00\x01\x08'; head -c 264 /dev/urandom; } > h.n64 && seed '\x06' h.n64 hybrid
    rm -f v.vag x.xa h.n64
fi
if ./soundfile_fuzz -max_total_time="$secs" -max_len=16384 -print_final_stats=1 corpus 2>"$out/fuzz.log"; then
    grep -E "stat::number_of_executed_units|stat::new_units_added" "$out/fuzz.log" || true
    echo "soundfile: clean"
else
    tail -40 "$out/fuzz.log"
    echo "soundfile: FAILED (log in $out/fuzz.log)"
    exit 1
fi
