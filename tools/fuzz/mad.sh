#!/usr/bin/env bash
# Fuzzes the movie frame decoder and blitter with libFuzzer for a while
# (default 60 seconds). Not part of CI. Needs clang (Debian: apt-get install
# clang). Crashes land in $TMPDIR (default /tmp)/hockey-fuzz/mad/ or FUZZ_OUT.
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
seconds=${1:-60}
out=${FUZZ_OUT:-${TMPDIR:-/tmp}/hockey-fuzz}/mad
if ! command -v clang++ >/dev/null; then
    echo "mad.sh: clang++ is missing (apt-get install clang)" >&2
    exit 2
fi
mkdir -p "$out/corpus"
cd "$top"
flags=(-std=c++20 -g -O1 -I"$top" -fno-sanitize-recover=undefined)
clang++ "${flags[@]}" -fsanitize=fuzzer,address,undefined \
    tools/fuzz/mad_fuzz.cpp sys/movie/*.cpp -o "$out/mad_fuzz"
clang++ "${flags[@]}" tools/fuzz/mad_seeds.cpp tools/mkdata/lib/movie.cpp sys/movie/*.cpp -o "$out/mad_seeds"
"$out/mad_seeds" "$out/corpus"
cd "$out"
exec ./mad_fuzz -max_total_time="$seconds" -max_len=65536 -print_final_stats=1 corpus
