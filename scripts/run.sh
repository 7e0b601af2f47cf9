#!/usr/bin/env bash
# Installs what is missing, builds the programs and plays the sample game in a window.
# Arguments, when given, go to BrivelClient instead (for example --version).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
build=${BRIVEL_BUILD_DIR:-build/release}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build"
client="$build/bin/BrivelClient"
if [[ $# -gt 0 ]]; then
  exec "$client" "$@"
fi
# The sample game, from the package the build signed with its own development key.
play=("$client" --debug --run 1 --package "$build/bin/games/sample.bvpk")
if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
  echo "There is no display to open the game window on. To play the sample game on a virtual display:"
  echo "  LIBGL_ALWAYS_SOFTWARE=1 ALSOFT_DRIVERS=null xvfb-run -a -s \"-screen 0 1280x1024x24\" ${play[*]}"
  exit 1
fi
exec "${play[@]}"
