#!/usr/bin/env bash
# Builds the control-segment bank reader's libFuzzer target with clang and
# runs it for FUZZ_SECONDS (default 60), seeded with the game's bank. Not
# part of CI or the default build. Output and corpora go to $TMPDIR (default /tmp)/hockey-fuzz-seq or FUZZ_OUT.
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
out=${FUZZ_OUT:-${TMPDIR:-/tmp}/hockey-fuzz-seq}
secs=${FUZZ_SECONDS:-60}
cxx=${CXX:-clang++}
command -v "$cxx" >/dev/null || { echo "run-seq-fuzz: $cxx not found (apt-get install clang)" >&2; exit 1; }
mkdir -p "$out/corpus"
flags=(-std=c++20 -O1 -g -fno-omit-frame-pointer -I"$top" -fsanitize=fuzzer,address,undefined
       -fno-sanitize-recover=undefined)
bin="$out/seq_fuzz"
"$cxx" "${flags[@]}" -o "$bin" "$top/tools/fuzz/seq_fuzz.cpp" "$top/engine/seq/sbkbank.cpp" \
    "$top/engine/seq/motion.cpp" "$top/engine/seq/segplayer.cpp" "$top/sys/math/math.cpp"
# Seeds: the game's bank (when the build wrote one) and the smallest bank.
seed=$(find "$top"/build/*/game -maxdepth 2 -iname scdata.sbk 2>/dev/null | head -1 || true)
[ -n "$seed" ] && cp "$seed" "$out/corpus/game.sbk"
printf '\0\0\0\0\0\0\0\0\0\0\0\0' >"$out/corpus/empty.sbk"
echo "== seq: $secs s"
if (cd "$out" && "$bin" -max_total_time="$secs" -max_len=${FUZZ_MAXLEN:-65536} -print_final_stats=1 "$out/corpus" \
        2>"$out/seq.log"); then
    grep -E "stat::number_of_executed_units|stat::new_units_added" "$out/seq.log" || true
    echo "== seq: clean"
else
    tail -40 "$out/seq.log"
    echo "== seq: FAILED (log in $out/seq.log)"
    exit 1
fi
