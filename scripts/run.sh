#!/usr/bin/env bash
# Installs what is missing, builds the programs and runs the main job.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
build=${BRIVEL_BUILD_DIR:-build/release}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build"
if [[ -x "$build/bin/BrivelClient" ]]; then
  exec "$build/bin/BrivelClient" "$@"
fi
echo "The engine libraries are built; BrivelClient is not part of the build yet, so there is no game to run."
