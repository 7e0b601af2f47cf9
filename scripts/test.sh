#!/usr/bin/env bash
# Installs what is missing, builds everything (tests and benchmarks included) and runs every test.
# Exits non-zero when anything fails.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BRIVEL_BUILD_DIR:-build/release}
# Two runs never configure or build one build folder at once: each holds a lock on build.lock in it
# (flock, on the descriptor opened here) until it has built, and a second run waits for it. The
# tests run without it.
mkdir -p -- "$build"
exec {lock}>>"$build/build.lock"
if ! flock -n "$lock"; then
  echo "Another run is building $build; waiting for it to finish" >&2
  # In the background, so that a signal ends the wait with the script.
  waiter=""
  for signal in TERM INT HUP; do
    # shellcheck disable=SC2064  # the status, known now
    trap "kill \$waiter 2>/dev/null || true; exit $((128 + $(kill -l "$signal")))" "$signal"
  done
  flock "$lock" &
  waiter=$!
  wait "$waiter"
  trap - TERM INT HUP
fi
scripts/install-deps.sh
# Engine libraries include only the libraries below them.
scripts/check-layers.py
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build"
exec {lock}>&-
cd "$build"
# Window and GUI tests need a display: a virtual one with software GL.
export LIBGL_ALWAYS_SOFTWARE=1 ALSOFT_DRIVERS=null
xvfb-run -a -s "-screen 0 1280x1024x24" ctest --output-on-failure --no-tests=error -j "$(nproc)"
