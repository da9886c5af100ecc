#!/bin/sh
# Runs every fuzz target for a short while (FUZZ_SECONDS, default 20).
set -e
dir=${1:-build/fuzz}
secs=${FUZZ_SECONDS:-20}
found=0
for f in "$dir"/fuzz/fuzz_*; do
  [ -x "$f" ] || continue
  found=1
  name=$(basename "$f")
  corpus="$dir/corpus/$name"
  mkdir -p "$corpus"
  echo "fuzzing $name for ${secs}s"
  "$f" -max_total_time="$secs" -print_final_stats=0 "$corpus" >"$dir/$name.log" 2>&1 || {
    tail -50 "$dir/$name.log"; echo "$name failed"; exit 1; }
done
[ "$found" = 1 ] || echo "no fuzz targets yet"
