#!/usr/bin/env bash
# Builds the libFuzzer targets of the small file readers (archive
# directories, the user list) with clang and runs each for FUZZ_SECONDS
# (default 60), one process at a time. The corpus starts from the seeds the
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
)
status=0
for t in ${FUZZ_TARGETS:-archive ulist}; do
    corpus="$out/corpus/$t"
    mkdir -p "$corpus"
    for d in "$seeds/$t" "$top/tools/fuzz/repro/$t"; do
        [ -d "$d" ] && cp -n "$d"/* "$corpus"/ 2>/dev/null || true
    done
    bin="$out/${t}_fuzz"
    "$cxx" "${flags[@]}" -o "$bin" "$top/tools/fuzz/${t}_fuzz.cpp" ${sources[$t]}
    echo "== $t: $secs s"
    if (cd "$out" && "$bin" -max_total_time="$secs" -max_len=${FUZZ_MAXLEN:-8192} -print_final_stats=1 "$corpus" \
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
