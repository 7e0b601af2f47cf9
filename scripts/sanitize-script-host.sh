#!/usr/bin/env bash
# Builds the script host's tests, with those of the VM layer and the core scripts, using clang's
# address and undefined-behaviour checkers, and runs them: several exist to catch a thread, a
# callback or an instance used after it was freed. Exits non-zero when a test fails or a checker
# reports.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
build=${BRIVEL_BUILD_DIR:-build/asan-script}
checks="-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBRIVEL_BUILD_BENCH=OFF \
    -DCMAKE_C_FLAGS="$checks" -DCMAKE_CXX_FLAGS="$checks -Wno-unknown-warning-option" \
    -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined"
cmake --build "$build" --target script_host_tests script_run luavm_tests core_scripts_tests
cd "$build"
export ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
bin/script_host_tests
bin/core_scripts_tests
# That test caps the address space, which leaves the address checker no room for its shadow memory.
bin/luavm_tests --gtest_filter=-State.TextBuiltOutsideTheStateCountsAgainstTheCap
ctest --output-on-failure --no-tests=error -R '^script_run\.'
