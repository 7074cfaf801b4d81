#!/bin/bash
# Runs the fuzz targets of a KESTRIN_FUZZ build, each for a fixed time, several at once.
#   fuzz/run.sh BUILD_DIR SECONDS [TARGET...]      (all targets when none is named)
# Each target starts from a corpus in BUILD_DIR/fuzz/corpus/TARGET, seeded from the build's sample
# data and fuzz/seeds/TARGET; what it finds grows that corpus, so later runs start further on. A
# crash, a hang (over 10 s on one input) or an allocation over the limits fails the run, and the
# input that did it is left in BUILD_DIR/fuzz/crashes. JOBS sets how many run at once.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="$(cd "$1" && pwd)"
seconds="$2"
shift 2
data="$build/data"
jobs="${JOBS:-$(( $(nproc) > 1 ? $(nproc) / 2 : 1 ))}"

# target | sample-data files that seed it (find -iname patterns) | largest input in bytes
table="
world|*.w|16384
bezier|*.bzr|16384
xfile|*.x|65536
texture|*.tga *.dds *.bmp|65536
effect|*.fxc|16384
wav|*.wav|65536
ogg|*.ogg|65536
texttable|text_keys.txt|16384
consolescript|qz.cfg|16384
videocfg||4096
keyscfg||8192
ffe|*.ffe|4096
inputscript||4096
cookedmesh||4096
levelscript|*.txt|16384
meshsockets|brama_*.txt beetwin*.txt|4096
texturescript|textures.txt ludzik.txt texture_substitutes.txt|8192
inertiatensor||8192
profile|*.prf|16384
fxdef|*.afx|8192
binanimation|*.bin|65536
skinmodel|ludzik.x|65536
skinmodeltext|collisions.txt sockets.txt animations_desc.txt|4096
skyphases|niebo.txt|16384
plantcache||65536
ragdoll|particles.txt selfcollision_constraints.txt|16384
"

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  while IFS='|' read -r name _ _; do [ -n "$name" ] && targets+=("$name"); done <<<"$table"
fi

mkdir -p "$build/fuzz/crashes" "$build/fuzz/logs"
prepare() {
  local name="$1" patterns="$2" corpus="$build/fuzz/corpus/$1"
  mkdir -p "$corpus"
  if [ -d "$here/seeds/$name" ]; then cp -n "$here/seeds/$name"/* "$corpus"/; fi
  local p
  for p in $patterns; do
    # Sample files no larger than the largest input, each under a name of its own.
    find "$data" -type f -iname "$p" -size -65k -print0 |
      while IFS= read -r -d '' f; do cp -n "$f" "$corpus/data_$(echo "${f#"$data"/}" | tr '/ ' '__')"; done
  done
}

run_one() {
  local name="$1" maxlen="$2"
  # Each target starts in a scratch directory of its own: what the globals' constructors write
  # before the target enters its temporary directory lands there.
  mkdir -p "$build/fuzz/work/$name"
  cd "$build/fuzz/work/$name"
  "$build/fuzz/fuzz_$name" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -malloc_limit_mb=512 \
    -max_len="$maxlen" -print_final_stats=1 -artifact_prefix="$build/fuzz/crashes/$name-" \
    "$build/fuzz/corpus/$name" >"$build/fuzz/logs/$name.log" 2>&1
}

declare -A maxlens
for name in "${targets[@]}"; do
  line="$(grep "^$name|" <<<"$table" || true)"
  if [ -z "$line" ]; then echo "no fuzz target $name" >&2; exit 2; fi
  IFS='|' read -r _ patterns maxlen <<<"$line"
  prepare "$name" "$patterns"
  maxlens[$name]="$maxlen"
done

failed=()
running=0
declare -A pids
for name in "${targets[@]}"; do
  run_one "$name" "${maxlens[$name]}" &
  pids[$name]=$!
  running=$((running + 1))
  if [ "$running" -ge "$jobs" ]; then wait -n || true; running=$((running - 1)); fi
done
for name in "${targets[@]}"; do
  if wait "${pids[$name]}"; then
    echo "fuzz $name: $(grep -m1 -o 'stat::number_of_executed_units: *[0-9]*' "$build/fuzz/logs/$name.log" | grep -o '[0-9]*$') runs, no fault"
  else
    failed+=("$name")
    echo "fuzz $name FAILED; from its log ($build/fuzz/logs/$name.log):"
    # From the sanitizer's or the fuzzer's report on, else the log's end.
    report="$(sed -n '/==ERROR\|runtime error\|ALARM\|out-of-memory\|malloc(/,$p' "$build/fuzz/logs/$name.log" | head -n 60)"
    if [ -n "$report" ]; then echo "$report"; else tail -n 40 "$build/fuzz/logs/$name.log"; fi
  fi
done
[ ${#failed[@]} -eq 0 ] || { echo "fuzz targets failed: ${failed[*]}"; exit 1; }
