# Sourced by the scripts that build. Two runs never configure or build one build folder at once:
# lock_build_folder FOLDER takes a lock on FOLDER/build.lock (flock, on the descriptor it opens, kept
# in $build_lock) and, when another run holds it, says so and waits, in the background so that a
# signal ends the wait with the script (128 + its number). unlock_build_folder lets it go.
lock_build_folder() {
  mkdir -p -- "$1"
  exec {build_lock}>>"$1/build.lock"
  flock -n "$build_lock" && return 0
  echo "Another run is building $1; waiting for it to finish" >&2
  local waiter="" signal
  for signal in TERM INT HUP; do
    # shellcheck disable=SC2064  # the status, known now
    trap "kill \$waiter 2>/dev/null || true; exit $((128 + $(kill -l "$signal")))" "$signal"
  done
  flock "$build_lock" &
  waiter=$!
  wait "$waiter"
  trap - TERM INT HUP
}

unlock_build_folder() { exec {build_lock}>&-; }
