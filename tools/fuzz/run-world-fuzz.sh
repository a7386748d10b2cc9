#!/usr/bin/env bash
# Builds the world-script reader's libFuzzer target with clang and runs it for
# FUZZ_SECONDS (default 60) from a small script and the reader's keywords.
# Not part of CI or the default build. Output and corpus go to $TMPDIR (default /tmp)/hockey-fuzz or FUZZ_OUT.
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
out=${FUZZ_OUT:-${TMPDIR:-/tmp}/hockey-fuzz}
secs=${FUZZ_SECONDS:-60}
cxx=${CXX_FUZZ:-clang++}
command -v "$cxx" >/dev/null || { echo "run-world-fuzz: $cxx not found (apt-get install clang)" >&2; exit 1; }
mkdir -p "$out/corpus/world"
cat >"$out/corpus/world/seed.wms" <<'WMS'
VERSION 4.0
scriptname seed
variablecount 1
variable LEN 1200
regioncount 2
region R_A bounds -<LEN> <LEN> -100 100
region R_B bounds 0 5000 -100 100
objectcount 1
object O_Post filename post.pli boundingbox 1 2 3 4 5 6 appendvar none
texturecount 1
texture T_Plain filename tiles keeptextures no backcolour 0 appendvar LEN
instancecount 2
instance I_Near parentobject O_Post parenttexture T_Plain reflectx no reflectz no cull yes
  position 0 0 0 orientation 1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1
instance I_Far parentobject O_Post parenttexture none reflectx yes reflectz no cull no
  position 0 0 9 orientation 1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1
drawcount 3
draw D_Near instance I_Near type model parm none
draw D_Part instance I_Far type partition parm body
draw D_Region instance R_A type region parm none
lightgroupcount 2
lightgroup LG_One word I_Near word I_Far endless
lightgroup LG_Two end
WMS
dict="$out/world.dict"
: >"$dict"
for k in VERSION scriptname variablecount variable regioncount region bounds objectcount object filename \
         boundingbox appendvar none texturecount texture keeptextures yes backcolour instancecount instance \
         parentobject parenttexture reflectx reflectz cull no position orientation drawcount draw type model \
         partition bsp parm lightgroupcount lightgroup end "<" "-<"; do
    printf '"%s"\n' "$k" >>"$dict"
done
bin="$out/world_fuzz"
"$cxx" -std=c++20 -O1 -g -fno-omit-frame-pointer -I"$top" -fsanitize=fuzzer,address,undefined \
    -fno-sanitize-recover=undefined -o "$bin" "$top/tools/fuzz/world_fuzz.cpp" "$top/engine/world/wmsread.cpp"
echo "== world: $secs s"
if (cd "$out" && "$bin" -max_total_time="$secs" -max_len=${FUZZ_MAXLEN:-8192} -dict="$dict" -print_final_stats=1 \
        "$out/corpus/world" 2>"$out/world.log"); then
    grep -E "stat::number_of_executed_units|stat::new_units_added" "$out/world.log" || true
    echo "== world: clean"
else
    tail -40 "$out/world.log"
    echo "== world: FAILED (log in $out/world.log)"
    exit 1
fi
