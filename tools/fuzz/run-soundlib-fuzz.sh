#!/usr/bin/env bash
# Fuzzes the sound library's sample decoders (QV XA, CD-XA, VAG, DVI,
# Tenvox) with libFuzzer for FUZZ_SECONDS (default 60). Not part of CI or the
# default build. Needs clang (Debian: apt-get install clang). Output and the
# corpus go to $TMPDIR (default /tmp)/hockey-fuzz/soundlib or FUZZ_OUT.
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
out=${FUZZ_OUT:-${TMPDIR:-/tmp}/hockey-fuzz}/soundlib
secs=${FUZZ_SECONDS:-60}
cxx=${CXX_FUZZ:-clang++}
command -v "$cxx" >/dev/null || { echo "run-soundlib-fuzz: $cxx not found (apt-get install clang)" >&2; exit 2; }
mkdir -p "$out/corpus"
"$cxx" -std=c++20 -O1 -g -fno-omit-frame-pointer -I"$top" \
    -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
    -o "$out/soundlib_fuzz" "$top/tools/fuzz/soundlib_fuzz.cpp" \
    "$top"/soundlib/adpcm/*.cpp "$top"/soundlib/tenvox/*.cpp
cd "$out"
if ./soundlib_fuzz -max_total_time="$secs" -max_len=4096 -print_final_stats=1 corpus 2>"$out/fuzz.log"; then
    grep -E "stat::number_of_executed_units|stat::new_units_added" "$out/fuzz.log" || true
    echo "soundlib: clean"
else
    tail -40 "$out/fuzz.log"
    echo "soundlib: FAILED (log in $out/fuzz.log)"
    exit 1
fi
