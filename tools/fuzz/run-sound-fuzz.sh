#!/usr/bin/env bash
# Builds the sound engine's libFuzzer targets with clang (a build of the
# libraries under $TMPDIR (default /tmp)/hockey-fuzz-sound or FUZZ_OUT with fuzzer instrumentation) and runs each
# for FUZZ_SECONDS (default 60). Not part of CI or the default build.
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
out=${FUZZ_OUT:-${TMPDIR:-/tmp}/hockey-fuzz-sound}
secs=${FUZZ_SECONDS:-60}
command -v clang++ >/dev/null || { echo "run-sound-fuzz: clang++ not found (apt-get install clang)" >&2; exit 1; }
san="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined"
CC=clang CXX=clang++ cmake -S "$top" -B "$out/lib" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
    -DHOCKEY_TESTS=OFF -DHOCKEY_BENCH=OFF \
    -DCMAKE_C_FLAGS_DEBUG="-O1 -g $san" -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g $san" >/dev/null
cmake --build "$out/lib" --target sound -j3 >/dev/null
libs=("$out/lib/sound/libsound.a" "$out/lib/sys/libsys.a" "$out/lib/platform/libplatform.a")
clang++ -std=c++20 -O1 -g -I"$top" -o "$out/sound_seeds" "$top/tools/fuzz/sound_seeds.cpp" \
    "$top/tools/mkdata/lib/sound.cpp" "$top/tools/mkdata/lib/soundmodule.cpp"
"$out/sound_seeds" "$out/corpus"
status=0
for t in ${FUZZ_TARGETS:-stream header decode stretch module effect}; do
    def=FUZZ_$(echo "$t" | tr a-z A-Z)
    bin="$out/sound_${t}_fuzz"
    clang++ -std=c++20 -O1 -g -I"$top" -D"$def" -fsanitize=fuzzer,address,undefined \
        -fno-sanitize-recover=undefined -o "$bin" "$top/tools/fuzz/sound_fuzz.cpp" \
        "${libs[@]}" "${libs[@]}" $(pkg-config --libs sdl2) -ldl -lpthread
    mkdir -p "$out/corpus/$t"
    echo "== $t: $secs s"
    if (cd "$out" && "$bin" -max_total_time="$secs" -max_len=65536 -print_final_stats=1 \
            "$out/corpus/$t" 2>"$out/sound_${t}.log"); then
        grep -E "stat::number_of_executed_units" "$out/sound_${t}.log" || true
        echo "== $t: clean"
    else
        tail -40 "$out/sound_${t}.log"
        echo "== $t: FAILED (log in $out/sound_${t}.log)"
        status=1
    fi
done
exit $status
