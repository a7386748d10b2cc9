#!/usr/bin/env bash
# Builds the image library's libFuzzer targets with clang and runs each for
# FUZZ_SECONDS (default 60), seeded with small files of every kind that the
# seed program (the target's source built with FUZZ_SEEDS) writes, and with
# the library tests' own files when there are any. A unit slower than
# FUZZ_TIMEOUT seconds (default 30) counts as a failure. Not part of CI or the
# default build. Output goes to $TMPDIR (default /tmp)/hockey-fuzz or FUZZ_OUT.
# Targets: bmp_stream bmp_memory unpack png jpeg dct fsh (default: all).
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
out=${FUZZ_OUT:-${TMPDIR:-/tmp}/hockey-fuzz}
secs=${FUZZ_SECONDS:-60}
cxx=${CXX_FUZZ:-clang++}
command -v "$cxx" >/dev/null || { echo "run-imagelib-fuzz: $cxx not found (apt-get install clang)" >&2; exit 1; }
mkdir -p "$out"
# Shape files may zero-fill copies up to 64 MiB a file: 1 MiB keeps each run quick.
flags=(-std=c++20 -O1 -g -fno-omit-frame-pointer -I"$top" "-DFSH_COPY_MEMORY=(size_t(1)<<20)")
lib=("$top"/imagelib/paldo/*.cpp "$top"/imagelib/bmp/*.cpp "$top"/imagelib/clip/*.cpp "$top"/imagelib/pack/*.cpp
     "$top"/imagelib/png/*.cpp "$top"/imagelib/jpeg/*.cpp "$top"/imagelib/dct/*.cpp
     "$top"/imagelib/fsh/*.cpp "$top"/imagelib/block/*.cpp "$top"/imagelib/quant/*.cpp
     "$top"/platform/clipboard/*.cpp "$top"/sys/fstream/fstream.cpp "$top"/sys/movie/madcodes.cpp)
libs=(-lpng -ljpeg -lz)
timeout=${FUZZ_TIMEOUT:-30}
extra=(${IMAGELIB_FUZZ_SOURCES:-})

targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=(bmp_stream bmp_memory unpack png jpeg dct fsh)

# Seeds: files the library's own tests wrote, when there are any.
seeds="$out/corpus/imagelib"
mkdir -p "$seeds"
seeder=$(mktemp "$out/imagelib_seeds.XXXXXX")
"$cxx" "${flags[@]}" -DFUZZ_SEEDS -o "$seeder" "$top/tools/fuzz/imagelib_fuzz.cpp" "${lib[@]}" "${extra[@]}" "${libs[@]}"
"$seeder" "$seeds"
rm -f "$seeder"
for f in "$top"/build/asan/testtmp/imagelib*/*/*.{bmp,png,jpg,dctf,fsh}; do [ -f "$f" ] && cp "$f" "$seeds/" || true; done

status=0
for t in "${targets[@]}"; do
    def=FUZZ_$(echo "$t" | tr a-z A-Z)
    bin="$out/imagelib_${t}_fuzz"
    "$cxx" "${flags[@]}" -D"$def" -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
        -o "$bin" "$top/tools/fuzz/imagelib_fuzz.cpp" "${lib[@]}" "${extra[@]}" "${libs[@]}"
    corpus="$out/corpus/imagelib_$t"
    mkdir -p "$corpus"
    echo "== $t: $secs s"
    if (cd "$out" && "$bin" -max_total_time="$secs" -max_len=16384 -rss_limit_mb=4096 -timeout="$timeout" -print_final_stats=1 \
            "$corpus" "$seeds" 2>"$out/imagelib_${t}.log"); then
        grep -E "stat::number_of_executed_units|stat::new_units_added" "$out/imagelib_${t}.log" || true
        echo "== $t: clean"
    else
        tail -40 "$out/imagelib_${t}.log"
        echo "== $t: FAILED (log in $out/imagelib_${t}.log)"
        status=1
    fi
done
exit $status
