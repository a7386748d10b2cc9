#!/usr/bin/env bash
# Builds the animation record reader's libFuzzer target with clang and runs it
# for FUZZ_SECONDS (default 60) from a few hand-made records. Not part of CI
# or the default build. Output and corpora go to $TMPDIR (default /tmp)/hockey-fuzz or FUZZ_OUT.
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
out=${FUZZ_OUT:-${TMPDIR:-/tmp}/hockey-fuzz}
secs=${FUZZ_SECONDS:-60}
cxx=${CXX_FUZZ:-clang++}
command -v "$cxx" >/dev/null || { echo "run-anim-fuzz: $cxx not found (apt-get install clang)" >&2; exit 1; }
mkdir -p "$out/corpus/anim"
flags=(-std=c++20 -O1 -g -fno-omit-frame-pointer -I"$top" -fsanitize=fuzzer,address,undefined
       -fno-sanitize-recover=undefined)
bin="$out/anim_fuzz"
"$cxx" "${flags[@]}" -o "$bin" "$top/tools/fuzz/anim_fuzz.cpp" "$top/engine/anim/bankdecode.cpp"
echo "== anim: $secs s"
if (cd "$out" && "$bin" -max_total_time="$secs" -max_len=${FUZZ_MAXLEN:-4096} -print_final_stats=1 "$out/corpus/anim" \
        2>"$out/anim.log"); then
    grep -E "stat::number_of_executed_units|stat::new_units_added" "$out/anim.log" || true
    echo "== anim: clean"
else
    tail -40 "$out/anim.log"
    echo "== anim: FAILED (log in $out/anim.log)"
    exit 1
fi
