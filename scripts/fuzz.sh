#!/usr/bin/env bash
# Builds the libFuzzer targets (clang 14, AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs each on a copy of its committed seed
# corpus (tests/fuzz/corpus/<target>/), after replaying its recorded
# failures (tests/fuzz/regressions/<target>/), failing on any crash, sanitizer
# report, leak, or input slower than 1 second.
#
#   scripts/fuzz.sh [seconds per target, default 30] [target ...]
#
# Environment: FUZZ_BUILD_DIR (default build-fuzz), FUZZ_JOBS (targets run
# at once, default 4), FUZZ_RUNS (stop a target after this many executions,
# default: none), FUZZ_OUT (folder kept with each target's log, the corpus it
# grew and any failing input; default: a temporary folder, removed on success),
# FUZZ_NO_BUILD=1 (run the targets already built in FUZZ_BUILD_DIR).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-30}
shift || true
build=${FUZZ_BUILD_DIR:-$top/build-fuzz}
jobs=${FUZZ_JOBS:-4}

# target -> dictionary of its format's markers
declare -A dict=(
  [asciitobin]=asciitobin [uncrypt]=envelope [decryptermem4]=envelope
  [splitsignedblock]=signature [demimer]=mime [deisochaine]=rfc2047
  [verificationcrcclefs]=keyfile [infoclefs]=keyfile
  [loadstruct]=attachment [decrypterpj]=attachment [extractxmlblock]=tags
  [mailboxreplies]=replies [httpreply]=http [userexport]=userexport
  [journalreply]=journal [pjbase64]=pjbase64 [senderpage]=senderpage)
if [ $# -gt 0 ]; then targets=("$@"); else
  targets=(asciitobin uncrypt decryptermem4 splitsignedblock demimer deisochaine
           verificationcrcclefs infoclefs loadstruct decrypterpj extractxmlblock
           mailboxreplies httpreply userexport journalreply pjbase64 senderpage)
fi

if [ "${FUZZ_NO_BUILD:-0}" != 1 ]; then
  CC=clang-14 CXX=clang++-14 cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DSENTORIVE_FUZZ=ON -DSENTORIVE_BUILD_TESTS=OFF -DSENTORIVE_BUILD_BENCH=OFF -DSENTORIVE_BUILD_APP=OFF >/dev/null
  cmake --build "$build" --target $(printf 'fuzz_%s ' "${targets[@]}") -j "$(nproc)"
fi

out=${FUZZ_OUT:-}
keep=1
if [ -z "$out" ]; then out=$(mktemp -d); keep=0; fi
mkdir -p "$out"
# The targets write their key folders and output folders under TMPDIR: in
# memory when the machine has /dev/shm (several times faster than a disk).
if [ -z "${TMPDIR:-}" ] && [ -d /dev/shm ] && [ -w /dev/shm ]; then
  export TMPDIR=$(mktemp -d /dev/shm/sentorive-fuzz.XXXXXX)
  trap 'rm -rf "$TMPDIR"' EXIT
fi

run_one() {  # <target>
  local t=$1 dir="$out/$1"
  rm -rf "$dir"; mkdir -p "$dir/corpus" "$dir/artifacts"
  cp "$top/tests/fuzz/corpus/$t/"* "$dir/corpus/"
  # The inputs that once failed are run once first: this build's sanitizers
  # (clang's) catch what the suite's build may not. They stay out of the
  # corpus, where their size (some are long on purpose) would slow the run.
  if [ -d "$top/tests/fuzz/regressions/$t" ]; then
    if ! ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1 UBSAN_OPTIONS=print_stacktrace=1 \
         "$build/tests/fuzz/fuzz_$t" -timeout=1 -rss_limit_mb=2048 "$top/tests/fuzz/regressions/$t/"* \
         >"$dir/replay.log" 2>&1; then
      echo "fuzz $t: a recorded failure fails again (log: $dir/replay.log)"
      grep -E 'ERROR|SUMMARY|runtime error|property broken' "$dir/replay.log" | head -20
      return 1
    fi
  fi
  local args=(-max_total_time="$seconds" -timeout=1 -rss_limit_mb=2048 -print_final_stats=1
              -dict="$top/tests/fuzz/dict/${dict[$t]}.dict" -artifact_prefix="$dir/artifacts/")
  [ -n "${FUZZ_RUNS:-}" ] && args+=(-runs="$FUZZ_RUNS")
  if ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1 UBSAN_OPTIONS=print_stacktrace=1 \
       "$build/tests/fuzz/fuzz_$t" "${args[@]}" "$dir/corpus" >"$dir/log" 2>&1; then
    echo "fuzz $t: ok ($(grep -E '^stat::number_of_executed_units' "$dir/log" | awk '{print $2}') executions," \
         "$(grep -oE 'cov: [0-9]+' "$dir/log" | tail -1))"
  else
    echo "fuzz $t: FAILED (log: $dir/log)"
    grep -E 'ERROR|SUMMARY|runtime error|Test unit written|property broken' "$dir/log" | head -20
    return 1
  fi
}

failed=0
running=0
for t in "${targets[@]}"; do
  if [ -z "${dict[$t]:-}" ]; then echo "unknown fuzz target: $t"; exit 2; fi
  run_one "$t" & running=$((running + 1))
  if [ "$running" -ge "$jobs" ]; then wait -n || failed=1; running=$((running - 1)); fi
done
while [ "$running" -gt 0 ]; do wait -n || failed=1; running=$((running - 1)); done

if [ "$failed" -ne 0 ]; then
  echo "Fuzzing found a failure; logs and inputs in $out"
  exit 1
fi
[ "$keep" -eq 0 ] && rm -rf "$out"
echo "All fuzz targets ran clean."
