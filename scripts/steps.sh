# Sourced by the scripts that install, build and run: each step runs in the background while the
# script waits for it, so that a SIGTERM, SIGINT or SIGHUP to the script (a supervisor's stop, Ctrl+C,
# a closed terminal) is acted on at once, whatever the step is doing: the step has it too, and the
# script then ends with 128 + its number once the step has ended (end_unless_done). Two runs never
# configure or build one build folder at once (lock_build_folder).
child=""
child_mode=""
signalled=""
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
# The signal goes on to the step the script waits for, by the step's mode: `alone` to its program
# only (the studio, whose forked copy that writes its recovery copy must not have it); `group` to
# the process group of its own it runs in (a configure or a build, with every tool it starts);
# `tree` to every process it started (the install, which may ask for sudo's password on the
# terminal, so keeps the script's group).
pass_on() {
  signalled=$1
  if [[ -z "$child" ]]; then return 0; fi
  case $child_mode in
    alone) kill -s "$1" "$child" 2>/dev/null || true ;;
    group) kill -s "$1" -- "-$child" 2>/dev/null || true ;;
    *)
      # shellcheck disable=SC2046  # ids, split on spaces
      kill -s "$1" $(process_tree "$child") 2>/dev/null || true
      ;;
  esac
}
# Whether the step still runs: a group's, while any process of it does.
step_running() {
  kill -0 "$child" 2>/dev/null && return 0
  [[ $child_mode == group ]] && kill -0 -- "-$child" 2>/dev/null
}
trap 'pass_on TERM' TERM
trap 'pass_on INT' INT
trap 'pass_on HUP' HUP
# 128 + the signal the script was sent, when it was.
signalled_status() {
  if [[ -n "$signalled" ]]; then echo $((128 + $(kill -l "$signalled"))); fi
}
# Runs a command in the background, with the script's standard input as in the foreground, and
# waits for it, again after each signal passed on to it; returns its status. MODE says who has the
# signals passed on (see pass_on): tree, group or alone. A background command would start with
# SIGINT ignored: it gets it back, unless the script itself was started with it ignored.
waiting() {
  child_mode=$1
  shift
  (
    trap - INT QUIT
    if [[ $child_mode == group ]]; then exec setsid "$@"; fi
    exec "$@"
  ) <&0 &
  child=$!
  # Sent before the program was known: it is passed on now.
  if [[ -n "$signalled" ]]; then pass_on "$signalled"; fi
  # A signal to the script cuts a wait short while the program still runs; once it has ended,
  # waiting again gives its own status. cmake --build goes on through SIGTERM and starts its build
  # tool a few milliseconds in, and a tool may outlive a cmake that a hang-up ended: once signalled,
  # the step has the signal again every tenth of a second for as long as any of it runs.
  while step_running; do
    if [[ -n "$signalled" && $child_mode != alone ]]; then
      pass_on "$signalled"
      sleep 0.1
    else
      wait "$child" || true
    fi
  done
  local status=0
  wait "$child" || status=$?
  child=""
  return "$status"
}
# Ends the script by the signal it was sent, when it was.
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

# Takes a lock on FOLDER/build.lock (flock, on a descriptor kept open in $build_lock until
# unlock_build_folder) and, when another run holds it, says so and waits for it; a signal ends the
# wait with the script.
lock_build_folder() {
  mkdir -p -- "$1"
  exec {build_lock}>>"$1/build.lock"
  flock -n "$build_lock" && return 0
  echo "Another run is building $1; waiting for it to finish" >&2
  local status=0
  waiting tree flock "$build_lock" || status=$?
  end_unless_done "$status"
}

unlock_build_folder() { exec {build_lock}>&-; }

# Installs what is missing, configures BUILD (a folder in the repository ROOT) and builds TARGETS
# there, holding the build folder's lock throughout; ends the script on a failure or a signal.
install_and_build() {
  local root=$1 build=$2 status=0
  shift 2
  lock_build_folder "$build"
  waiting tree "$root/scripts/install-deps.sh" || status=$?
  end_unless_done "$status"
  waiting group cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo || status=$?
  end_unless_done "$status"
  waiting group cmake --build "$build" --target "$@" || status=$?
  end_unless_done "$status"
  unlock_build_folder
}
