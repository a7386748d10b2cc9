#!/usr/bin/env bash
# Builds the skeleton reader's libFuzzer target with clang (the libraries it
# needs built alike) and runs it for FUZZ_SECONDS (default 60). Not part of
# CI or the default build. Output and corpora go to $TMPDIR (default /tmp)/hockey-fuzz-skel or FUZZ_OUT.
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
out=${FUZZ_OUT:-${TMPDIR:-/tmp}/hockey-fuzz-skel}
secs=${FUZZ_SECONDS:-60}
command -v clang++ >/dev/null || { echo "run-skel-fuzz: clang++ not found (apt-get install clang)" >&2; exit 1; }
san="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined"
CC=clang CXX=clang++ cmake -S "$top" -B "$out/lib" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
    -DHOCKEY_TESTS=OFF -DHOCKEY_BENCH=OFF \
    -DCMAKE_C_FLAGS_DEBUG="-O1 -g $san" -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g $san" >/dev/null
cmake --build "$out/lib" --target sys platform gfx -j3 >/dev/null
libs=("$out/lib/gfx/libgfx.a" "$out/lib/sys/libsys.a" "$out/lib/platform/libplatform.a")
bin="$out/skel_fuzz"
clang++ -std=c++20 -O1 -g -I"$top" -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
    -o "$bin" "$top/tools/fuzz/skel_fuzz.cpp" "$top/engine/skeleton/skelfile.cpp" "$top/engine/math/vecmath.cpp" \
    "${libs[@]}" "${libs[@]}" $(pkg-config --libs sdl2) -ldl -lpthread
mkdir -p "$out/corpus"
echo "== skel: $secs s"
if (cd "$out" && "$bin" -max_total_time="$secs" -max_len=8192 -print_final_stats=1 "$out/corpus" 2>"$out/skel.log"); then
    grep -E "stat::number_of_executed_units|stat::new_units_added" "$out/skel.log" || true
    echo "== skel: clean"
else
    tail -40 "$out/skel.log"
    echo "== skel: FAILED (log in $out/skel.log)"
    exit 1
fi
