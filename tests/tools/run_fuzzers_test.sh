#!/bin/sh
# The fuzz runner against stand-in targets: a run fails when a target stops
# with an error and also when it exits 0 with a sanitizer report in its log.
#   run_fuzzers_test.sh <source dir>
set -u
runner="$1/tools/run-fuzzers.sh"
work=$(mktemp -d "${TMPDIR:-/tmp}/ostrel-fuzzrun-XXXXXX")
trap 'rm -rf "$work"' EXIT
bad=0

# case: what the stand-in prints on stderr, its exit status, the runner's wanted result
check() {
  what=$1 text=$2 status=$3 want=$4
  rm -rf "$work/build"
  mkdir -p "$work/build/fuzz"
  for t in fuzz_a fuzz_b; do
    printf '#!/bin/sh\necho "#1 INITED" >&2\n' >"$work/build/fuzz/$t"
    chmod +x "$work/build/fuzz/$t"
  done
  printf '#!/bin/sh\necho "%s" >&2\nexit %s\n' "$text" "$status" >"$work/build/fuzz/fuzz_c"
  chmod +x "$work/build/fuzz/fuzz_c"
  if FUZZ_SECONDS=1 FUZZ_JOBS=2 sh "$runner" "$work/build" >"$work/out.txt" 2>&1; then got=pass; else got=fail; fi
  if [ "$got" != "$want" ]; then
    echo "$what: the runner gave $got, wanted $want"
    cat "$work/out.txt"
    bad=1
  fi
  # Every target ran, also those after a failing one.
  for t in fuzz_a fuzz_b fuzz_c; do
    [ -f "$work/build/$t.log" ] || { echo "$what: $t did not run"; bad=1; }
  done
}

check "clean" "Done 100 runs" 0 pass
check "undefined behaviour that recovered" "x.cpp:1:2: runtime error: signed integer overflow" 0 fail
check "address error" "==1==ERROR: AddressSanitizer: heap-buffer-overflow" 0 fail
check "leak" "==1==ERROR: LeakSanitizer: detected memory leaks" 0 fail
check "crash" "deadly signal" 1 fail
check "libFuzzer's own error" "==1== ERROR: libFuzzer: out-of-memory" 0 fail
exit "$bad"
