#!/usr/bin/env bash
# Installs what is missing, builds everything (tests and benchmarks included) and runs every test.
# Exits non-zero when anything fails.
set -euo pipefail
# The repository is where the script itself lies, through any links to it.
cd "$(dirname "$(dirname "$(realpath -- "$0")")")"
build=$(realpath -m -- "${BRIVEL_BUILD_DIR:-build/release}")
. scripts/steps.sh
lock_build_folder "$build"
status=0
waiting tree scripts/install-deps.sh || status=$?
end_unless_done "$status"
# Engine libraries include only the libraries below them.
waiting tree scripts/check-layers.py || status=$?
end_unless_done "$status"
waiting group cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo || status=$?
end_unless_done "$status"
waiting group cmake --build "$build" || status=$?
end_unless_done "$status"
unlock_build_folder
cd "$build"
# Window and GUI tests need a display: a virtual one with software GL.
export LIBGL_ALWAYS_SOFTWARE=1 ALSOFT_DRIVERS=null
waiting group xvfb-run -a -s "-screen 0 1280x1024x24" ctest --output-on-failure --no-tests=error -j "$(nproc)" || status=$?
end_unless_done "$status"
