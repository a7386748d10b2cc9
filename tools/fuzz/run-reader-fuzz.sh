#!/usr/bin/env bash
# Builds the libFuzzer targets of the small file readers (archive
# directories, the user list, card files, layout files, story scripts, speech event
# tables, speech indexes and bank headers, the facial animation, the face
# template and face files) with clang and runs each for FUZZ_SECONDS (default 60), one process
# at a time. The layout and card readers keep their data in the memory pool: the system
# and platform libraries are built once with the fuzzer's instrumentation
# under the output folder for it. The corpus starts from the seeds the
# test build writes (ctest -R fuzz_seeds, into build/asan/fuzzseeds; FUZZ_SEEDS
# names another folder) and the reproducers kept in tools/fuzz/repro/. Not
# part of CI: CI replays the same seeds and reproducers through the same
# targets (the fuzz_replay_* tests). Output and corpora go to $TMPDIR
# (default /tmp)/hockey-fuzz or FUZZ_OUT; a new crash is copied to
# repro/<target>/ only by hand.
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
out=${FUZZ_OUT:-${TMPDIR:-/tmp}/hockey-fuzz}
secs=${FUZZ_SECONDS:-60}
cxx=${CXX_FUZZ:-clang++}
seeds=${FUZZ_SEEDS:-$top/build/asan/fuzzseeds}
command -v "$cxx" >/dev/null || { echo "run-reader-fuzz: $cxx not found (apt-get install clang)" >&2; exit 1; }
flags=(-std=c++20 -O1 -g -fno-omit-frame-pointer -I"$top" -fsanitize=fuzzer,address,undefined
       -fno-sanitize-recover=undefined)
declare -A sources=(
    [archive]="$top/sys/archive/big.cpp"
    [ulist]="$top/frontend/data/ulistcodec.cpp"
    [layout]="$top/frontend/data/layouttext.cpp $top/frontend/data/dafi.cpp $top/frontend/data/parse.cpp"
    [story]="$top/broadcast/story/diagram.cpp $top/broadcast/story/conditions.cpp"
    [evt]="$top/sound/speech/evtdb.cpp"
    [speechindex]="$top/sound/speech/index.cpp $top/sound/speech/sched.cpp $top/sound/speech/evtdb.cpp"
    [speechbank]="$top/sound/speech/sched.cpp $top/sound/speech/evtdb.cpp"
    [facial]="$top/arena/chars/facefiles.cpp"
    [facetemplate]="$top/arena/chars/facefiles.cpp"
    [card]="$top/frontend/profile/profile.cpp $top/tools/fuzz/card_stubs.cpp $(echo $top/sys/pack/*.cpp)"
    [faceshape]="$top/arena/chars/facefiles.cpp $top/tools/fuzz/shape_stubs.cpp $(echo $top/gfx/shape/*.cpp $top/gfx/palette/*.cpp $top/sys/pack/*.cpp)"
)
# Targets whose seeds are larger than the default input length (the whole
# facial animation, a face file, a speech index) get room for them.
declare -A maxlen=([facial]=80000 [faceshape]=40000 [speechindex]=40000)
# The targets that need the memory pool link these.
declare -A pooled=([layout]=1 [card]=1)
pool_libs() {
    local lib="$out/lib" san="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined"
    if [ ! -f "$lib/sys/libsys.a" ] || [ ! -f "$lib/platform/libplatform.a" ]; then
        CC=clang CXX=clang++ cmake -S "$top" -B "$lib" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DHOCKEY_TESTS=OFF \
            -DHOCKEY_BENCH=OFF -DCMAKE_C_FLAGS_DEBUG="-O1 -g $san" -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g $san" >/dev/null
        cmake --build "$lib" --target sys platform -j${FUZZ_JOBS:-3} >/dev/null
    fi
    echo "$lib/sys/libsys.a $lib/platform/libplatform.a $lib/sys/libsys.a $(pkg-config --libs sdl2) -ldl -lpthread"
}
status=0
for t in ${FUZZ_TARGETS:-archive ulist card layout story evt speechindex speechbank facial facetemplate faceshape}; do
    corpus="$out/corpus/$t"
    mkdir -p "$corpus"
    for d in "$seeds/$t" "$top/tools/fuzz/repro/$t"; do
        [ -d "$d" ] && cp -n "$d"/* "$corpus"/ 2>/dev/null || true
    done
    bin="$out/${t}_fuzz"
    libs=""
    [ -n "${pooled[$t]:-}" ] && libs=$(pool_libs)
    "$cxx" "${flags[@]}" -o "$bin" "$top/tools/fuzz/${t}_fuzz.cpp" ${sources[$t]} $libs
    echo "== $t: $secs s"
    if (cd "$out" && "$bin" -max_total_time="$secs" -max_len=${FUZZ_MAXLEN:-${maxlen[$t]:-8192}} -close_fd_mask=1 -print_final_stats=1 "$corpus" \
            2>"$out/$t.log"); then
        grep -E "stat::number_of_executed_units|stat::new_units_added" "$out/$t.log" || true
        echo "== $t: clean"
    else
        tail -40 "$out/$t.log"
        echo "== $t: FAILED (log in $out/$t.log)"
        status=1
    fi
done
exit $status
