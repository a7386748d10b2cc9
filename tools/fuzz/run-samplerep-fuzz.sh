#!/usr/bin/env bash
# Fuzzes the sound library's sample import dispatcher (every samplerep's
# reader) with libFuzzer for FUZZ_SECONDS (default 60). Not part of CI or the
# default build. Needs clang (Debian: apt-get install clang). Output and the
# corpus go to $TMPDIR (default /tmp)/hockey-fuzz/samplerep or FUZZ_OUT.
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
out=${FUZZ_OUT:-${TMPDIR:-/tmp}/hockey-fuzz}/samplerep
secs=${FUZZ_SECONDS:-60}
command -v clang++ >/dev/null || { echo "run-samplerep-fuzz: clang++ not found (apt-get install clang)" >&2; exit 2; }
mkdir -p "$out/corpus"
san="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined"
CC=clang CXX=clang++ cmake -S "$top" -B "$out/lib" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
    -DHOCKEY_TESTS=OFF -DHOCKEY_BENCH=OFF \
    -DCMAKE_C_FLAGS_DEBUG="-O1 -g $san" -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g $san" >/dev/null
cmake --build "$out/lib" --target soundlib -j3 >/dev/null
libs=("$out/lib/soundlib/libsoundlib.a" "$out/lib/sys/libsys.a" "$out/lib/platform/libplatform.a")
clang++ -std=c++20 -O1 -g -I"$top" -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
    -o "$out/samplerep_fuzz" "$top/tools/fuzz/samplerep_fuzz.cpp" \
    "${libs[@]}" "${libs[@]}" $(pkg-config --libs sdl2) -ldl -lpthread
# Seeds: a few frames of every samplerep over a patterned file.
if [ -z "$(ls "$out/corpus")" ]; then
    for r in $(seq 0 18); do
        for c in 0 1 9; do
            { printf "\\x$(printf %02x "$r")\\x$(printf %02x "$c")\\xe8\\x03"; head -c 3000 /dev/urandom; } \
                > "$out/corpus/seed-$r-$c"
        done
    done
fi
cd "$out"
if ./samplerep_fuzz -max_total_time="$secs" -max_len=8192 -print_final_stats=1 corpus 2>"$out/fuzz.log"; then
    grep -E "stat::number_of_executed_units|stat::new_units_added" "$out/fuzz.log" || true
    echo "samplerep: clean"
else
    tail -40 "$out/fuzz.log"
    echo "samplerep: FAILED (log in $out/fuzz.log)"
    exit 1
fi
