#!/usr/bin/env bash
# Runs every benchmark of a build once, for a minimal time: a benchmark that no
# longer starts, reports an error or leaves files in the temporary folder
# fails. No figure is asserted.
set -euo pipefail
build=$(cd "${1:?usage: run-benchmarks.sh <build dir>}" && pwd)
shopt -s nullglob
benches=("$build"/bench/bench_*)
[ ${#benches[@]} -gt 0 ] || { echo "no benchmark in $build/bench" >&2; exit 1; }
failed=0
for bench in "${benches[@]}"; do
  [ -x "$bench" ] && [ -f "$bench" ] || continue
  tmp=$(mktemp -d)
  out="$tmp.out"
  echo "-- $(basename "$bench")"
  if ! (cd "$tmp" && TMPDIR="$tmp" XDG_RUNTIME_DIR="$tmp" QT_QPA_PLATFORM=offscreen \
          timeout 600 "$bench" --benchmark_min_time=0.01 >"$out" 2>&1); then
    echo "   failed (exit code); its output:" >&2; cat "$out" >&2; failed=1
  elif grep -q 'ERROR OCCURRED' "$out"; then
    echo "   reported an error:" >&2; grep 'ERROR OCCURRED' "$out" >&2; failed=1
  fi
  # Qt's own runtime folder is not the benchmark's doing.
  left=$(cd "$tmp" && find . -mindepth 1 -maxdepth 1 ! -name runtime-root | head -5)
  if [ -n "$left" ]; then
    echo "   left files in the temporary folder: $left" >&2; failed=1
  fi
  rm -rf "$tmp" "$out"
done
[ $failed -eq 0 ] || { echo "Some benchmarks failed." >&2; exit 1; }
echo "Every benchmark ran."
