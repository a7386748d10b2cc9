#!/usr/bin/env bash
# Builds the settings store reader's libFuzzer target with clang and runs it
# for FUZZ_SECONDS (default 60), starting from a few well-formed stores. Not
# part of CI or the default build. Output and corpus go to $TMPDIR (default /tmp)/hockey-fuzz or FUZZ_OUT.
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
out=${FUZZ_OUT:-${TMPDIR:-/tmp}/hockey-fuzz}
secs=${FUZZ_SECONDS:-60}
cxx=${CXX_FUZZ:-clang++}
command -v "$cxx" >/dev/null || { echo "run-registry-fuzz: $cxx not found (apt-get install clang)" >&2; exit 1; }
corpus="$out/corpus/registry"
mkdir -p "$corpus"
printf '[HKEY_LOCAL_MACHINE\\SOFTWARE\\QV RORURU\\KREVONA REVU]\n"Version"=dword:00000004\n"Chat Name"="KREVONA"\n' \
    > "$corpus/seed1"
printf '# c\n[HKEY_USERS\\A]\n"b"=hex:01,02\n"t"=hex(7):41,00,00\n"e"="\\x41\\t\\"\\\\"\n' > "$corpus/seed2"
bin="$out/registry_fuzz"
"$cxx" -std=c++20 -O1 -g -fno-omit-frame-pointer -I"$top" -fsanitize=fuzzer,address,undefined \
    -fno-sanitize-recover=undefined -o "$bin" "$top/tools/fuzz/registry_fuzz.cpp" "$top/platform/registry/store.cpp"
echo "== registry: $secs s"
if (cd "$out" && "$bin" -max_total_time="$secs" -max_len=4096 -print_final_stats=1 "$corpus" \
        2>"$out/registry.log"); then
    grep -E "stat::number_of_executed_units|stat::new_units_added" "$out/registry.log" || true
    echo "== registry: clean"
else
    tail -40 "$out/registry.log"
    echo "== registry: FAILED (log in $out/registry.log)"
    exit 1
fi
