#!/usr/bin/env bash
# Loads the machine with N busy processes (default: twice the cores this shell may run on) until it is
# stopped (Ctrl-C, SIGTERM) or, given a command after "--", until that command ends; its status is kept.
# Start it pinned to the same cores as the work it is to slow down, e.g.
#   taskset -c 0,1 scripts/load.sh 4 -- ctest --repeat until-fail:3
# or in the background around a run of your own:
#   taskset -c 0,1 scripts/load.sh 4 & load=$!; ...; kill $load
set -uo pipefail
count="${1:-$(($(nproc) * 2))}"
shift || true
case "$count" in
'' | *[!0-9]*)
    echo "usage: $0 [processes] [-- command ...]" >&2
    exit 2
    ;;
esac
[ "${1:-}" = "--" ] && shift

pids=()
command_pid=""
stop() {
    [ -n "$command_pid" ] && kill "$command_pid" 2>/dev/null
    [ ${#pids[@]} -gt 0 ] && kill "${pids[@]}" 2>/dev/null
    wait 2>/dev/null
    pids=()
    command_pid=""
}
trap 'stop; exit 143' TERM
trap 'stop; exit 130' INT
trap stop EXIT

for _ in $(seq "$count"); do
    # A busy loop in a shell of its own: no output, no memory, ends with its signal.
    bash -c 'trap "exit 0" TERM; while :; do :; done' &
    pids+=("$!")
done
echo "load.sh: ${#pids[@]} busy processes (${pids[*]})" >&2

if [ $# -gt 0 ]; then
    # In the background and waited for, so a signal to this script is handled at once.
    "$@" &
    command_pid=$!
    wait "$command_pid"
    status=$?
    command_pid=""
    stop
    exit $status
fi
# No command: stay until stopped (a signal interrupts the wait and runs the trap).
wait
