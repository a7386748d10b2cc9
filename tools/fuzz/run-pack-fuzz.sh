#!/usr/bin/env bash
# Builds one libFuzzer target per packed-data decoder (and a pack/unpack round
# trip) with clang, and runs each for FUZZ_SECONDS (default 60). Not part of
# CI or the default build. Output and corpora go to $TMPDIR (default /tmp)/hockey-fuzz or FUZZ_OUT.
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
out=${FUZZ_OUT:-${TMPDIR:-/tmp}/hockey-fuzz}
secs=${FUZZ_SECONDS:-60}
cxx=${CXX_FUZZ:-clang++}
command -v "$cxx" >/dev/null || { echo "run-pack-fuzz: $cxx not found (apt-get install clang)" >&2; exit 1; }
mkdir -p "$out"
flags=(-std=c++20 -O1 -g -fno-omit-frame-pointer -I"$top")
pack=("$top"/sys/pack/*.cpp)

"$cxx" "${flags[@]}" -o "$out/pack_seeds" "$top/tools/fuzz/pack_seeds.cpp" "${pack[@]}" \
    "$top/tools/mkdata/lib/pack.cpp"
"$out/pack_seeds" "$out/corpus"

status=0
for t in lz huff pair block lzpack; do
    def=FUZZ_$(echo "$t" | tr a-z A-Z)
    bin="$out/pack_${t}_fuzz"
    "$cxx" "${flags[@]}" -D"$def" -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
        -o "$bin" "$top/tools/fuzz/pack_fuzz.cpp" "${pack[@]}"
    echo "== $t: $secs s"
    if (cd "$out" && "$bin" -max_total_time="$secs" -max_len=4096 -print_final_stats=1 \
            "$out/corpus/$t" 2>"$out/pack_${t}.log"); then
        grep -E "stat::number_of_executed_units|stat::new_units_added" "$out/pack_${t}.log" || true
        echo "== $t: clean"
    else
        tail -40 "$out/pack_${t}.log"
        echo "== $t: FAILED (log in $out/pack_${t}.log)"
        status=1
    fi
done
exit $status
