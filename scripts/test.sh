#!/usr/bin/env bash
# Installs what is missing, builds everything (tests and benchmarks included) and runs every test.
# Exits non-zero when anything fails.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BRIVEL_BUILD_DIR:-build/release}
. scripts/build-lock.sh
lock_build_folder "$build"
scripts/install-deps.sh
# Engine libraries include only the libraries below them.
scripts/check-layers.py
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build"
unlock_build_folder
cd "$build"
# Window and GUI tests need a display: a virtual one with software GL.
export LIBGL_ALWAYS_SOFTWARE=1 ALSOFT_DRIVERS=null
xvfb-run -a -s "-screen 0 1280x1024x24" ctest --output-on-failure --no-tests=error -j "$(nproc)"
