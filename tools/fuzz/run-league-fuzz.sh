#!/usr/bin/env bash
# Builds the league-file and text-bank readers' libFuzzer targets with clang
# and runs each for FUZZ_SECONDS (default 60), starting from a league and a
# bank the data builder makes. Not part of CI or the default build. Output and
# corpora go to $TMPDIR (default /tmp)/hockey-fuzz or FUZZ_OUT.
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
out=${FUZZ_OUT:-${TMPDIR:-/tmp}/hockey-fuzz}
secs=${FUZZ_SECONDS:-60}
cxx=${CXX_FUZZ:-clang++}
seeds=${FUZZ_SEEDS:-$top/build/asan/game}
command -v "$cxx" >/dev/null || { echo "run-league-fuzz: $cxx not found (apt-get install clang)" >&2; exit 1; }
mkdir -p "$out/corpus/league" "$out/corpus/textbank"
# Seeds from a built data tree: the base league cut to its head and first tables, and a bank.
if [ -f "$seeds/DB/krvlg000.dbf" ]; then
    cp "$seeds/DB/krvlg000.dbf" "$out/corpus/league/base"
    cp "$seeds/REQUIRED/HINTTEXT.ENG" "$out/corpus/textbank/hint"
    head -c 20000 "$seeds/REQUIRED/FRONT.ENG" > "$out/corpus/textbank/front"
fi
# A small league: one table of one raw team record.
python3 - "$out/corpus/league/small" <<'PY'
import struct, sys
head = struct.pack('<IHHII32s', 808, 0, 38, 1, 0, b'SMALL')
entry = struct.pack('<IIIII12s', 120, 0, 1, 120, 688, b'')
open(sys.argv[1], 'wb').write(head + entry + b'\0' * (640 - 32) + b'\1' * 120)
PY
flags=(-std=c++20 -O1 -g -fno-omit-frame-pointer -I"$top" -fsanitize=fuzzer,address,undefined
       -fno-sanitize-recover=undefined)
status=0
for t in league textbank; do
    def=FUZZ_$(echo "$t" | tr a-z A-Z)
    bin="$out/${t}_fuzz"
    "$cxx" "${flags[@]}" -D"$def" -o "$bin" "$top/tools/fuzz/league_fuzz.cpp" \
        "$top/shell/league/layout.cpp" "$top/shell/text/bankcheck.cpp"
    echo "== $t: $secs s"
    if (cd "$out" && "$bin" -max_total_time="$secs" -max_len=${FUZZ_MAXLEN:-4096} -print_final_stats=1 "$out/corpus/$t" \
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
