#!/usr/bin/env bash
# Installs what is missing, builds the programs and plays the sample game in a window.
# Arguments, when given, go to BrivelClient instead (for example --version).
set -euo pipefail
# The client runs in the folder the script is run in, so paths among the arguments and a relative
# build folder are taken from there.
root=$(dirname "$(dirname "$(realpath -- "${BASH_SOURCE[0]}")")")
build=$(realpath -m -- "${BRIVEL_BUILD_DIR:-$root/build/release}")
. "$root/scripts/steps.sh"
# Only the client and what it reads beside it: the test programs and benchmarks are not needed to play.
install_and_build "$root" "$build" BrivelClient
# The client has the signals it is sent itself.
trap - TERM INT HUP
client="$build/bin/BrivelClient"
if [[ $# -gt 0 ]]; then
  exec "$client" "$@"
fi
# The sample game, from the package the build signed with its own development key.
play=("$client" --debug --run 1 --package "$build/bin/games/sample.bvpk")
if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
  echo "There is no display to open the game window on. To play the sample game on a virtual display:"
  # Each word quoted as the shell needs it, so the line runs as printed whatever the paths hold.
  printf -v quoted '%q ' "${play[@]}"
  echo "  LIBGL_ALWAYS_SOFTWARE=1 ALSOFT_DRIVERS=null xvfb-run -a -s \"-screen 0 1280x1024x24\" ${quoted% }"
  exit 1
fi
exec "${play[@]}"
