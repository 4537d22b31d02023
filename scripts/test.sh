#!/usr/bin/env bash
# Checks the formatting and the includes of the sources, builds Sentorive
# and runs its whole test suite: once in a normal build and
# once under AddressSanitizer and UndefinedBehaviorSanitizer; runs every
# benchmark once for a minimal time; then runs each fuzz target for 30 seconds
# on its committed corpus.
# Installs what is missing first (Debian 12, as root).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/install-deps.sh"
jobs=$(nproc)

# Fails fast: every source keeps the repository's clang-format style, and no
# folder's include crosses the layering.
git -C "$top" ls-files -z -- '*.c' '*.cpp' '*.h' | (cd "$top" && xargs -0 clang-format --dry-run -Werror)
python3 "$top/scripts/check-includes.py" "$top"

run_suite() {  # <build dir> <cmake args...>
  local dir=$1; shift
  cmake -S "$top" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
  # The credential store tests talk to a real Secret Service: a private
  # D-Bus session with its own gnome-keyring, in a throw-away HOME.
  local home; home=$(mktemp -d)
  HOME="$home" XDG_RUNTIME_DIR="$home" QT_QPA_PLATFORM=offscreen \
    dbus-run-session -- bash "$top/scripts/with-keyring.sh" \
    ctest --test-dir "$dir" --output-on-failure -j "$jobs" --timeout 300
  rm -rf "$home"
}

run_suite "$top/build" -DSENTORIVE_SANITIZE=OFF
bash "$top/scripts/run-benchmarks.sh" "$top/build"
ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  run_suite "$top/build-sanitize" -DSENTORIVE_SANITIZE=ON -DSENTORIVE_BUILD_BENCH=OFF
FUZZ_JOBS=$jobs bash "$top/scripts/fuzz.sh" 30
echo "All test runs passed."
