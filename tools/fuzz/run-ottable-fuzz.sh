#!/usr/bin/env bash
# Builds the one-timer table reader's libFuzzer target with clang and runs it for
# FUZZ_SECONDS (default 60), starting from a valid table and a short file.
# Not part of CI or the default build. Output and corpora go to
# $TMPDIR (default /tmp)/hockey-fuzz-ottable or FUZZ_OUT.
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
out=${FUZZ_OUT:-${TMPDIR:-/tmp}/hockey-fuzz-ottable}
secs=${FUZZ_SECONDS:-60}
command -v clang++ >/dev/null || { echo "run-ottable-fuzz: clang++ not found (apt-get install clang)" >&2; exit 1; }
mkdir -p "$out/corpus"
bin="$out/ottable_fuzz"
clang++ -std=c++20 -O1 -g -I"$top" -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
    -o "$bin" "$top/tools/fuzz/ottable_fuzz.cpp" "$top/ai/reception/ottable.cpp"
seed="$out/seed"
clang++ -std=c++20 -O1 -I"$top" -o "$seed" -x c++ - "$top/ai/reception/ottable.cpp" <<'SEED'
#include "ai/reception/ottable.h"
#include <cstdio>
int main(int argc, char** argv) {
    if (argc < 2) return 1;
    OneTimerEntry t[192] = {};
    for (int i = 0; i < 192; ++i)
        if (i % 24 / 3 != 4) t[i] = {22u << 16 | uint32_t(59 + i % 100), 3 + i % 4, 8 + i % 4, 150.0f, float(i % 90), 0.0f};
    const std::vector<uint8_t> b = OTTABLE_Write(t);
    FILE* f = std::fopen(argv[1], "wb");
    if (!f) return 1;
    std::fwrite(b.data(), 1, b.size(), f);
    return std::fclose(f) == 0 ? 0 : 1;
}
SEED
"$seed" "$out/corpus/ottable.bin"
printf 'short' >"$out/corpus/short.bin"
echo "== ottable: $secs s"
if (cd "$out" && "$bin" -max_total_time="$secs" -max_len=8000 -print_final_stats=1 "$out/corpus" 2>"$out/ottable.log"); then
    grep -E "stat::number_of_executed_units|stat::new_units_added" "$out/ottable.log" || true
    echo "== ottable: clean"
else
    tail -40 "$out/ottable.log"
    echo "== ottable: FAILED (log in $out/ottable.log)"
    exit 1
fi
