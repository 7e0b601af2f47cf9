#!/usr/bin/env bash
# Installs what is missing, builds the studio, the client and the local development web API,
# starts that API and opens the studio signed in against it. The API stops when the studio ends.
# A file given as the argument holds more automation commands, one a line, run after the sign-in.
set -euo pipefail
# The studio runs in the folder the script is run in, so the commands file, the paths inside it, a
# relative screenshot path and a relative build folder are all taken from there.
if [[ $# -gt 1 ]]; then
  echo "usage: $0 [commands file]" >&2
  exit 2
fi
run=""
api_pid=""
cleanup() {
  if [[ -n "$api_pid" ]]; then
    kill "$api_pid" 2>/dev/null || true
    wait "$api_pid" 2>/dev/null || true
  fi
  if [[ -n "$run" ]]; then rm -rf "$run"; fi
}
trap cleanup EXIT
# The repository is where the script itself lies, through any links to it.
root=$(dirname "$(dirname "$(realpath -- "${BASH_SOURCE[0]}")")")
. "$root/scripts/steps.sh"
run=$(mktemp -d)
end_if_signalled
# The commands file is read once, now: a pipe or a process substitution (<(...)) can be read only
# once, and only by this process. It is read as the steps run, so that a signal ends the script even
# while nobody writes to the pipe.
if [[ $# -eq 1 ]]; then
  status=0
  if [[ -z "$1" || -d "$1" || ! -r "$1" ]]; then
    status=1
  else
    waiting tree cat -- "$1" >"$run/commands.txt" 2>/dev/null || status=$?
  fi
  end_if_signalled
  if ((status != 0)); then
    echo "cannot read $1" >&2
    exit 2
  fi
fi
if [[ -n "${BRIVEL_STUDIO_SCREENSHOT:-}" ]]; then
  BRIVEL_STUDIO_SCREENSHOT=$(realpath -m -- "$BRIVEL_STUDIO_SCREENSHOT")
  export BRIVEL_STUDIO_SCREENSHOT
fi
build=$(realpath -m -- "${BRIVEL_BUILD_DIR:-$root/build/release}")
# The API and the studio do not hold the build folder's lock.
install_and_build "$root" "$build" BrivelStudio BrivelClient brivel_fake_studio_api
bin="$build/bin"
if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
  echo "There is no display to open the studio on. To run it on a virtual display, where it writes a"
  echo "screenshot and quits once the commands of the file are done:"
  echo "  BRIVEL_STUDIO_SCREENSHOT=studio.png LIBGL_ALWAYS_SOFTWARE=1 ALSOFT_DRIVERS=null \\"
  shown=commands.txt
  if [[ $# -eq 1 && -f "$1" ]]; then shown=$1; fi
  echo "    xvfb-run -a -s \"-screen 0 1600x900x24\" $(printf '%q %q' "$0" "$shown")"
  exit 1
fi

# The API and the studio run in sessions of their own: a terminal's Ctrl+C or hang-up reaches them
# only through the script, so the studio has one request to end, and the API outlives it.
# The API writes the automation file (its base, then a sign-in link) before it prints its lines.
setsid "$bin/brivel_fake_studio_api" --automation "$run/automation.txt" >"$run/api.txt" &
api_pid=$!
for _ in $(seq 100); do
  end_if_signalled
  grep -q '^automation ' "$run/api.txt" 2>/dev/null && break
  kill -0 "$api_pid" 2>/dev/null || { echo "the local web API did not start" >&2; exit 1; }
  sleep 0.1
done
end_if_signalled
grep -q '^automation ' "$run/api.txt" || { echo "the local web API did not start" >&2; exit 1; }
certificate=$(sed -n 's/^certificate //p' "$run/api.txt")
echo "Local web API: $(sed -n 's/^api //p' "$run/api.txt")"
if [[ -f "$run/commands.txt" ]]; then
  cat "$run/commands.txt" >>"$run/automation.txt"
fi
# The studio trusts the API's test certificate authority. Its status is the script's: 128 + the
# signal that ended it.
status=0
waiting alone setsid env SSL_CERT_FILE="$certificate" BRIVEL_STUDIO_AUTOMATION="$run/automation.txt" "$bin/BrivelStudio" ||
  status=$?
exit "$status"
