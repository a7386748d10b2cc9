#!/usr/bin/env bash
# Builds the libFuzzer target for the shape-file reader with clang and runs it
# for FUZZ_SECONDS (default 60) from a corpus the data builder writes. Not part
# of CI or the default build. Output and corpus go to $TMPDIR (default /tmp)/hockey-fuzz or FUZZ_OUT.
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
out=${FUZZ_OUT:-${TMPDIR:-/tmp}/hockey-fuzz}
secs=${FUZZ_SECONDS:-60}
cxx=${CXX_FUZZ:-clang++}
command -v "$cxx" >/dev/null || { echo "run-shape-fuzz: $cxx not found (apt-get install clang)" >&2; exit 1; }
mkdir -p "$out"
flags=(-std=c++20 -O1 -g -fno-omit-frame-pointer -I"$top")
pack=("$top"/sys/pack/*.cpp)
gfx=("$top"/gfx/shape/*.cpp "$top"/gfx/palette/*.cpp)

"$cxx" "${flags[@]}" -o "$out/shape_seeds" "$top/tools/fuzz/shape_seeds.cpp" "${pack[@]}" \
    "$top/tools/mkdata/lib/pack.cpp" "$top/tools/mkdata/lib/shapes.cpp"
"$out/shape_seeds" "$out/corpus/shape"

bin="$out/shape_fuzz"
"$cxx" "${flags[@]}" -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
    -o "$bin" "$top/tools/fuzz/shape_fuzz.cpp" "$top/tools/fuzz/shape_stubs.cpp" "${gfx[@]}" "${pack[@]}"
echo "== shape: $secs s"
if (cd "$out" && "$bin" -max_total_time="$secs" -max_len=8192 -print_final_stats=1 \
        "$out/corpus/shape" 2>"$out/shape.log"); then
    grep -E "stat::number_of_executed_units|stat::new_units_added" "$out/shape.log" || true
    echo "== shape: clean"
else
    tail -40 "$out/shape.log"
    echo "== shape: FAILED (log in $out/shape.log)"
    exit 1
fi
