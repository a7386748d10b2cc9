#!/usr/bin/env bash
# Builds the .rip reader's libFuzzer target with clang (the libraries it
# needs built alike) and runs it for FUZZ_SECONDS (default 60), starting from
# the data builder's net. Not part of CI or the default build. Output and
# corpora go to $TMPDIR (default /tmp)/hockey-fuzz-rip or FUZZ_OUT.
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
out=${FUZZ_OUT:-${TMPDIR:-/tmp}/hockey-fuzz-rip}
secs=${FUZZ_SECONDS:-60}
command -v clang++ >/dev/null || { echo "run-rip-fuzz: clang++ not found (apt-get install clang)" >&2; exit 1; }
san="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined"
CC=clang CXX=clang++ cmake -S "$top" -B "$out/lib" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
    -DHOCKEY_TESTS=OFF -DHOCKEY_BENCH=OFF \
    -DCMAKE_C_FLAGS_DEBUG="-O1 -g $san" -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g $san" >/dev/null
cmake --build "$out/lib" --target sys platform -j3 >/dev/null
libs=("$out/lib/sys/libsys.a" "$out/lib/platform/libplatform.a")
bin="$out/rip_fuzz"
clang++ -std=c++20 -O1 -g -I"$top" -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
    -o "$bin" "$top/tools/fuzz/rip_fuzz.cpp" "$top/match/net/rip.cpp" "$top/match/net/netmesh.cpp" \
    "$top/match/rink/geom.cpp" "${libs[@]}" "${libs[@]}" $(pkg-config --libs sdl2) -ldl -lpthread
# The seed: the net the data builder writes.
mkdir -p "$out/corpus"
seed="$out/seed"
clang++ -std=c++20 -O1 -I"$top" -o "$seed" -x c++ - "$top/tools/mkdata/lib/rip.cpp" <<'SEED'
#include "tools/mkdata/lib/rip.h"
#include <cstdio>
int main(int argc, char** argv) {
    if (argc < 2) return 1;
    mkdata::Bytes b = mkdata::make_collnet();
    FILE* f = std::fopen(argv[1], "wb");
    if (!f) return 1;
    std::fwrite(b.data(), 1, b.size(), f);
    return std::fclose(f) == 0 ? 0 : 1;
}
SEED
"$seed" "$out/corpus/collnet.rip"
echo "== rip: $secs s"
if (cd "$out" && "$bin" -max_total_time="$secs" -max_len=8192 -print_final_stats=1 "$out/corpus" 2>"$out/rip.log"); then
    grep -E "stat::number_of_executed_units|stat::new_units_added" "$out/rip.log" || true
    echo "== rip: clean"
else
    tail -40 "$out/rip.log"
    echo "== rip: FAILED (log in $out/rip.log)"
    exit 1
fi
