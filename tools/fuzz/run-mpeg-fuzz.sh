#!/usr/bin/env bash
# Fuzzes the MPEG audio decoder (memory and stream decoders, both number
# paths) with libFuzzer for FUZZ_SECONDS (default 60). Not part of CI or the
# default build. Needs clang (Debian: apt-get install clang); seeds are made
# with sox, twolame and lame where they are installed. Output and the corpus
# go to $TMPDIR (default /tmp)/hockey-fuzz/mpeg or FUZZ_OUT.
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
out=${FUZZ_OUT:-${TMPDIR:-/tmp}/hockey-fuzz}/mpeg
secs=${FUZZ_SECONDS:-60}
cxx=${CXX_FUZZ:-clang++}
command -v "$cxx" >/dev/null || { echo "run-mpeg-fuzz: $cxx not found (apt-get install clang)" >&2; exit 2; }
mkdir -p "$out/corpus"
"$cxx" -std=c++20 -O1 -g -fno-omit-frame-pointer -I"$top" \
    -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
    -o "$out/mpeg_fuzz" "$top/tools/fuzz/mpeg_fuzz.cpp" \
    "$top"/soundlib/mpeg/*.cpp "$top"/platform/cpu/cpu.cpp
cd "$out"
# Seeds: short layer-2 and layer-3 streams at MPEG-1 and MPEG-2 rates, each
# behind a choice byte.
if command -v sox >/dev/null && [ -z "$(ls corpus)" ]; then
    i=0
    for rate in 44100 22050; do
        sox -n -r $rate -c 2 -b 16 seed.wav synth 0.2 sine 200-5000 synth 0.2 square mix 7 vol 0.4
        command -v twolame >/dev/null && twolame -b 64 seed.wav seed.mp2 >/dev/null 2>&1 &&
            { printf "\\x0$i"; head -c 4000 seed.mp2; } > corpus/seed$i && i=$((i + 1))
        command -v lame >/dev/null && lame -t -b 64 seed.wav seed.mp3 >/dev/null 2>&1 &&
            { printf "\\x0$i"; head -c 4000 seed.mp3; } > corpus/seed$i && i=$((i + 1))
    done
    rm -f seed.wav seed.mp2 seed.mp3
fi
if ./mpeg_fuzz -max_total_time="$secs" -max_len=4096 -print_final_stats=1 corpus 2>"$out/fuzz.log"; then
    grep -E "stat::number_of_executed_units|stat::new_units_added" "$out/fuzz.log" || true
    echo "mpeg: clean"
else
    tail -40 "$out/fuzz.log"
    echo "mpeg: FAILED (log in $out/fuzz.log)"
    exit 1
fi
