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
child=""
child_alone=""
signalled=""
cleanup() {
  if [[ -n "$api_pid" ]]; then
    kill "$api_pid" 2>/dev/null || true
    wait "$api_pid" 2>/dev/null || true
  fi
  if [[ -n "$run" ]]; then rm -rf "$run"; fi
}
trap cleanup EXIT
# The process and every process below it, parents first, as /proc lists them now.
process_tree() {
  local -A below=()
  local stat id line tree=("$1") i=0
  for stat in /proc/[0-9]*/stat; do
    { read -r line <"$stat"; } 2>/dev/null || continue
    id=${stat#/proc/}
    # The parent's id follows the state, after the name in parentheses (which may hold either).
    line=${line##*) }
    line=${line#* }
    below[${line%% *}]+=" ${id%/stat}"
  done
  while ((i < ${#tree[@]})); do
    # shellcheck disable=SC2206  # ids, split on spaces
    tree+=(${below[${tree[i]}]:-})
    i=$((i + 1))
  done
  echo "${tree[@]}"
}
# A request to end (a supervisor's SIGTERM, Ctrl+C, a closed terminal) goes on to the program the
# script waits for; the script ends only once that program has, and only then stops the API. An
# install, a configure or a build has it with every process it started (cmake goes on building
# through SIGTERM, its build tool ends on it); the studio has it alone, as the forked copy that
# writes its recovery copy must not.
pass_on() {
  signalled=$1
  if [[ -z "$child" ]]; then return 0; fi
  if [[ -n "$child_alone" ]]; then
    kill -s "$1" "$child" 2>/dev/null || true
  else
    # shellcheck disable=SC2046  # ids, split on spaces
    kill -s "$1" $(process_tree "$child") 2>/dev/null || true
  fi
}
trap 'pass_on TERM' TERM
trap 'pass_on INT' INT
trap 'pass_on HUP' HUP
# 128 + the signal the script was sent, when it was.
signalled_status() {
  if [[ -n "$signalled" ]]; then echo $((128 + $(kill -l "$signalled"))); fi
}
# Runs a command in the background, with the script's standard input as in the foreground, and
# waits for it, again after each signal passed on to it; returns its status. A background command
# would start with SIGINT ignored: it gets it back, unless the script itself was started with it
# ignored.
waiting() {
  (
    trap - INT QUIT
    exec "$@"
  ) <&0 &
  child=$!
  # Sent before the program was known: it is passed on now.
  if [[ -n "$signalled" ]]; then pass_on "$signalled"; fi
  # A signal to the script cuts a wait short while the program still runs; once it has ended,
  # waiting again gives its own status.
  while kill -0 "$child" 2>/dev/null; do
    wait "$child" || true
  done
  local status=0
  wait "$child" || status=$?
  child=""
  return "$status"
}
# Ends the script by the signal it was sent while it was not running the studio.
end_if_signalled() {
  local status
  status=$(signalled_status)
  if [[ -n "$status" ]]; then exit "$status"; fi
}
# Ends the script by the signal it was sent while it ran a step, or by the step's failure.
end_unless_done() {
  end_if_signalled
  if (($1 != 0)); then exit "$1"; fi
}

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
    waiting cat -- "$1" >"$run/commands.txt" 2>/dev/null || status=$?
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
# The repository is where the script itself lies, through any links to it.
root=$(dirname "$(dirname "$(realpath -- "${BASH_SOURCE[0]}")")")
build=$(realpath -m -- "${BRIVEL_BUILD_DIR:-$root/build/release}")
# Two runs never configure or build one build folder at once: each holds a lock on build.lock in it
# (flock, on the descriptor opened here) until it has built, and a second run waits for it.
mkdir -p -- "$build"
exec {lock}>>"$build/build.lock"
status=0
if ! flock -n "$lock"; then
  echo "Another run is building $build; waiting for it to finish" >&2
  waiting flock "$lock" || status=$?
fi
end_unless_done "$status"
waiting "$root/scripts/install-deps.sh" || status=$?
end_unless_done "$status"
waiting cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo || status=$?
end_unless_done "$status"
waiting cmake --build "$build" --target BrivelStudio BrivelClient brivel_fake_studio_api || status=$?
end_unless_done "$status"
# The API and the studio do not hold the lock.
exec {lock}>&-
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
child_alone=1
waiting setsid env SSL_CERT_FILE="$certificate" BRIVEL_STUDIO_AUTOMATION="$run/automation.txt" "$bin/BrivelStudio" ||
  status=$?
exit "$status"
