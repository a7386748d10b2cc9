#!/usr/bin/env bash
# Fuzzes the sound library's format modules (identify, open, info and read
# of every importing row, movies included) with libFuzzer for FUZZ_SECONDS
# (default 60). Not part of CI or the default build. Needs clang (Debian:
# apt-get install clang); the seeds are the tests' damaged-file corpus.
# Output and the corpus go to $TMPDIR (default /tmp)/hockey-fuzz/soundfile or FUZZ_OUT.
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
out=${FUZZ_OUT:-${TMPDIR:-/tmp}/hockey-fuzz}/soundfile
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
# Seeds: the tests' damaged-file corpus (every kind of file the library
# reads, whole and damaged), each file behind its row's number and the raw
# layout byte. The SND rows have seeds of their own too (run-snd-fuzz.sh).
if [ -z "$(ls corpus)" ]; then
    clang++ -std=c++20 -O1 -g -I"$top" -fsanitize=address,undefined -o "$out/soundfile_seeds" \
        "$top/tools/fuzz/soundfile_seeds.cpp" "${libs[@]}" "${libs[@]}" $(pkg-config --libs sdl2) -ldl -lpthread
    "$out/soundfile_seeds" corpus
fi
if ./soundfile_fuzz -max_total_time="$secs" -max_len=16384 -print_final_stats=1 corpus 2>"$out/fuzz.log"; then
    grep -E "stat::number_of_executed_units|stat::new_units_added" "$out/fuzz.log" || true
    echo "soundfile: clean"
else
    tail -40 "$out/fuzz.log"
    echo "soundfile: FAILED (log in $out/fuzz.log)"
    exit 1
fi
