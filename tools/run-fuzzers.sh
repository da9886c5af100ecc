#!/bin/sh
# Runs every fuzz target for a short while (FUZZ_SECONDS, default 20), up to
# FUZZ_JOBS of them at once (default: the number of processors). A target
# fails when it stops with an error and also when its log holds any
# sanitizer report: a report that let the run go on is a fault all the same.
#   tools/run-fuzzers.sh [build/fuzz]
set -e

# One target: its corpus, its log, its exit status beside the log.
if [ "$1" = "--one" ]; then
  dir=$2 f=$3
  name=$(basename "$f")
  mkdir -p "$dir/corpus/$name" "$dir/artifacts"
  rc=0
  "$f" -max_total_time="${FUZZ_SECONDS:-20}" -print_final_stats=0 \
    -artifact_prefix="$dir/artifacts/$name-" "$dir/corpus/$name" >"$dir/$name.log" 2>&1 || rc=$?
  echo "$rc" >"$dir/$name.rc"
  exit 0
fi

dir=${1:-build/fuzz}
secs=${FUZZ_SECONDS:-20}
jobs=${FUZZ_JOBS:-$(nproc)}
targets=$(find "$dir/fuzz" -maxdepth 1 -type f -name 'fuzz_*' -perm -u+x 2>/dev/null | sort)
if [ -z "$targets" ]; then
  echo "no fuzz targets yet"
  exit 0
fi

count=$(echo "$targets" | wc -l)
echo "fuzzing $count targets for ${secs}s each, $jobs at a time"
for f in $targets; do rm -f "$dir/$(basename "$f").rc"; done
echo "$targets" | FUZZ_SECONDS=$secs xargs -P "$jobs" -I{} sh "$0" --one "$dir" {}

# Every line by which a sanitizer or libFuzzer reports a fault.
reports='runtime error:|ERROR: [A-Za-z]*Sanitizer|WARNING: [A-Za-z]*Sanitizer|SUMMARY: [A-Za-z]*Sanitizer|ERROR: libFuzzer'
failed=0
for f in $targets; do
  name=$(basename "$f")
  log="$dir/$name.log"
  rc=$(cat "$dir/$name.rc" 2>/dev/null || echo missing)
  if [ "$rc" != 0 ] || grep -Eq "$reports" "$log"; then
    tail -50 "$log"
    echo "$name failed (exit status $rc)"
    failed=1
  else
    echo "$name passed"
  fi
done
exit "$failed"
