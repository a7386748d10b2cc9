#!/usr/bin/env bash
# Builds the reach table reader's libFuzzer target with clang and runs it for
# FUZZ_SECONDS (default 60), starting from a valid table and a short file.
# Not part of CI or the default build. Output and corpora go to
# $TMPDIR (default /tmp)/hockey-fuzz-reach or FUZZ_OUT.
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
out=${FUZZ_OUT:-${TMPDIR:-/tmp}/hockey-fuzz-reach}
secs=${FUZZ_SECONDS:-60}
command -v clang++ >/dev/null || { echo "run-reach-fuzz: clang++ not found (apt-get install clang)" >&2; exit 1; }
mkdir -p "$out/corpus"
bin="$out/reach_fuzz"
clang++ -std=c++20 -O1 -g -I"$top" -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
    -o "$bin" "$top/tools/fuzz/reach_fuzz.cpp" "$top/match/shot/reach.cpp"
seed="$out/seed"
clang++ -std=c++20 -O1 -I"$top" -o "$seed" -x c++ - "$top/match/shot/reach.cpp" <<'SEED'
#include "match/shot/reach.h"
#include <cstdio>
int main(int argc, char** argv) {
    if (argc < 2) return 1;
    std::vector<ReachEntry> e(REACH_ENTRIES);
    for (int i = 0; i < REACH_ENTRIES; ++i) e[size_t(i)] = {uint32_t(i % 3) << 16 | 4u, uint16_t(i % 101), 50};
    const std::vector<uint8_t> b = REACH_Write(e);
    FILE* f = std::fopen(argv[1], "wb");
    if (!f) return 1;
    std::fwrite(b.data(), 1, b.size(), f);
    return std::fclose(f) == 0 ? 0 : 1;
}
SEED
"$seed" "$out/corpus/reach.bin"
printf 'short' >"$out/corpus/short.bin"
echo "== reach: $secs s"
if (cd "$out" && "$bin" -max_total_time="$secs" -max_len=70000 -print_final_stats=1 "$out/corpus" 2>"$out/reach.log"); then
    grep -E "stat::number_of_executed_units|stat::new_units_added" "$out/reach.log" || true
    echo "== reach: clean"
else
    tail -40 "$out/reach.log"
    echo "== reach: FAILED (log in $out/reach.log)"
    exit 1
fi
