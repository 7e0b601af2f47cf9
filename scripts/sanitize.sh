#!/usr/bin/env bash
# Builds everything (tests included) with clang and the address, leak and undefined-behaviour
# checkers in its own build folder, and runs every test as scripts/test.sh does. Exits non-zero
# when a build step, a test or a checker fails.
#
#   scripts/sanitize.sh                      the whole suite
#   scripts/sanitize.sh script_host_tests luavm_tests core_scripts_tests script_run
#                                            only these programs, and only their tests
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
build=${BRIVEL_SANITIZE_BUILD_DIR:-build/sanitize}
CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DBRIVEL_SANITIZE=ON -DBRIVEL_BUILD_BENCH=OFF
select=()
if (($#)); then
    cmake --build "$build" --target "$@"
    # Each test carries the name of its program as a label.
    select=(-L "^($(IFS='|'; echo "$*"))\$")
else
    cmake --build "$build"
fi
suppressions=$(pwd)/scripts/sanitize-leaks.supp
cd "$build"
export ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1:strict_string_checks=1:check_initialization_order=1
export LSAN_OPTIONS=suppressions=$suppressions:print_suppressions=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export LIBGL_ALWAYS_SOFTWARE=1 ALSOFT_DRIVERS=null
# Mesa's software driver stays loaded for the life of every test, so the leaks it reports at exit
# carry its own frames (a module unloaded by then shows as unknown and cannot be told apart).
driver=$(ls /usr/lib/*/dri/swrast_dri.so 2>/dev/null | head -n 1 || true)
# Tests without a time limit of their own get 900 s: the checkers make everything slower.
xvfb-run -a -s "-screen 0 1280x1024x24" env ${driver:+LD_PRELOAD=$driver} \
    ctest --output-on-failure --no-tests=error -j "$(nproc)" --timeout 900 "${select[@]}"
