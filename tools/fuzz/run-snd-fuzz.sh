#!/usr/bin/env bash
# Fuzzes the SND container's header, data, stream and bank readers with
# libFuzzer for FUZZ_SECONDS (default 60). Not part of CI or the default
# build. Needs clang (Debian: apt-get install clang). Output and the corpus
# go to $TMPDIR (default /tmp)/hockey-fuzz/snd or FUZZ_OUT.
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
out=${FUZZ_OUT:-${TMPDIR:-/tmp}/hockey-fuzz}/snd
secs=${FUZZ_SECONDS:-60}
command -v clang++ >/dev/null || { echo "run-snd-fuzz: clang++ not found (apt-get install clang)" >&2; exit 2; }
mkdir -p "$out/corpus"
san="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined"
CC=clang CXX=clang++ cmake -S "$top" -B "$out/lib" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
    -DHOCKEY_TESTS=OFF -DHOCKEY_BENCH=OFF \
    -DCMAKE_C_FLAGS_DEBUG="-O1 -g $san" -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g $san" >/dev/null
cmake --build "$out/lib" --target soundlib -j3 >/dev/null
libs=("$out/lib/soundlib/libsoundlib.a" "$out/lib/sys/libsys.a" "$out/lib/platform/libplatform.a")
clang++ -std=c++20 -O1 -g -I"$top" -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
    -o "$out/snd_fuzz" "$top/tools/fuzz/snd_fuzz.cpp" \
    "${libs[@]}" "${libs[@]}" $(pkg-config --libs sdl2) -ldl -lpthread
# Seeds: a PC patch, a PC stream and a PC bank of two frames a channel by
# hand, and a bank and a stream of every platform from the library's writers.
if [ -z "$(ls "$out/corpus")" ]; then
    clang++ -std=c++20 -O1 -g -I"$top" -fsanitize=address,undefined -o "$out/snd_seeds" \
        "$top/tools/fuzz/snd_seeds.cpp" "${libs[@]}" "${libs[@]}" $(pkg-config --libs sdl2) -ldl -lpthread
    "$out/snd_seeds" "$out/corpus"
    printf '\x00\x00PT\x00\x00\x82\x01\x02\x85\x01\x02\x88\x01\x0e\xff\x01\x00\x02\x00\x03\x00\x04\x00' \
        > "$out/corpus/patch"
    printf '\x00\x01SCHl\x10\x00\x00\x00PT\x00\x00\x85\x01\x04\xffSCCl\x0c\x00\x00\x00\x01\x00\x00\x00' \
        > "$out/corpus/stream"
    printf 'SCDl\x14\x00\x00\x00\x04\x00\x00\x00\x01\x00\x02\x00\x03\x00\x04\x00SCEl\x08\x00\x00\x00' \
        >> "$out/corpus/stream"
    printf '\x00\x02BNKl\x04\x00\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x04\x00\x00\x00' \
        > "$out/corpus/bank"
    printf 'PT\x00\x00\x85\x01\x02\x88\x01\x03\xff\x05\x00\x06\x00' >> "$out/corpus/bank"
    for p in 1 2 3 5 6 7; do
        sed "s/^\\x00\\x00PT\\x00/\\x0$p\\x00PT\\x0$p/" "$out/corpus/patch" > "$out/corpus/patch$p" || true
    done
fi
cd "$out"
if ./snd_fuzz -max_total_time="$secs" -max_len=8192 -print_final_stats=1 corpus 2>"$out/fuzz.log"; then
    grep -E "stat::number_of_executed_units|stat::new_units_added" "$out/fuzz.log" || true
    echo "snd: clean"
else
    tail -40 "$out/fuzz.log"
    echo "snd: FAILED (log in $out/fuzz.log)"
    exit 1
fi
