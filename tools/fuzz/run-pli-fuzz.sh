#!/usr/bin/env bash
# Builds the model-file reader's libFuzzer target with clang and runs it for
# FUZZ_SECONDS (default 60), starting from the models the data builder
# makes. Not part of CI or the default build. Output and corpora go to
# $TMPDIR (default /tmp)/hockey-fuzz or FUZZ_OUT.
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
out=${FUZZ_OUT:-${TMPDIR:-/tmp}/hockey-fuzz}
secs=${FUZZ_SECONDS:-60}
cxx=${CXX_FUZZ:-clang++}
seeds=${FUZZ_SEEDS:-$top/build/asan/game}
command -v "$cxx" >/dev/null || { echo "run-pli-fuzz: $cxx not found (apt-get install clang)" >&2; exit 1; }
mkdir -p "$out/corpus/pli"
if [ -d "$seeds/GAMEDATA" ]; then
    for m in net glass skater; do
        [ -f "$seeds/GAMEDATA/$m.pli" ] && cp "$seeds/GAMEDATA/$m.pli" "$out/corpus/pli/$m"
    done
fi
flags=(-std=c++20 -O1 -g -fno-omit-frame-pointer -I"$top" -fsanitize=fuzzer,address,undefined
       -fno-sanitize-recover=undefined)
bin="$out/pli_fuzz"
"$cxx" "${flags[@]}" -o "$bin" "$top/tools/fuzz/pli_fuzz.cpp" "$top/engine/plissen/plifile.cpp"
echo "== pli: $secs s"
if (cd "$out" && "$bin" -max_total_time="$secs" -max_len=${FUZZ_MAXLEN:-16384} -print_final_stats=1 "$out/corpus/pli" \
        2>"$out/pli.log"); then
    grep -E "stat::number_of_executed_units|stat::new_units_added" "$out/pli.log" || true
    echo "== pli: clean"
else
    tail -40 "$out/pli.log"
    echo "== pli: FAILED (log in $out/pli.log)"
    exit 1
fi
