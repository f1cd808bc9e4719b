#!/usr/bin/env bash
# Runs a test's command in a process group of its own and ends with its status:
#   run-group.sh [--watch PID WHAT] COMMAND [ARGUMENTS...]
# The whole group is killed when this script ends, however it ends (what COMMAND left running
# goes with it): ctest's TIMEOUT kills only its direct child (this script, or the shell of a
# test script), and Wine detaches every program it starts from its parent, so without this the
# programs of a test that ran out of time would live on, some holding ctest's output pipe.
# Every process that COMMAND starts stays in the group unless it makes a session of its own
# (Wine's server and its services do, and are left alone).
# With --watch, the group is also killed as soon as process PID (described as WHAT) ends or
# stops, and the run fails, saying why: a Wine program that waits on its server when the
# server dies waits forever, so the test fails at once rather than hangs.
set -uo pipefail
watch="" what=""
if [ "${1:-}" = --watch ]; then
    watch=$2 what=$3
    shift 3
fi

# A person at a terminal (ctest never gives a test a terminal for its output): a program in a
# process group of its own could not read the terminal, a password typed for fecrypt.exe say.
if [ -t 0 ] && [ -t 1 ]; then
    exec "$@"
fi

# Running: neither ended, nor a zombie, nor stopped. Read with builtins only: this is polled.
alive() {
    local line state
    [ -n "$1" ] && read -r line 2>/dev/null <"/proc/$1/stat" || return 1
    state=${line##*) }
    state=${state%% *}
    [ "$state" != Z ] && [ "$state" != T ] && [ "$state" != t ] && [ "$state" != X ]
}

# The command runs in a job, which job control gives a process group of its own, named by its
# pid. Its watchdog is in that group too, which keeps the group's number from being reused
# while it lives, and is no descendant of this script (started through a subshell that ends
# at once): ctest, at the time limit, kills this script and its descendants, and would kill the
# watchdog with them. The watchdog holds none of the caller's files, since ctest waits for its
# output pipe to close, and ends the group (itself last) when this script ends, or when the
# watched process ends first.
me=$$
set -m
(
    group=$BASHPID
    (
        (
            exec </dev/null >/dev/null 2>&1
            while alive "$me"; do
                if [ -n "$watch" ] && ! alive "$watch"; then
                    break
                fi
                sleep 0.5
            done
            kill -KILL -- "-$group"
        ) &
    )
    exec "$@"
) &
child=$!
set +m
trap 'kill -KILL -- "-$child" 2>/dev/null; exit 143' TERM INT HUP

wait "$child" 2>/dev/null
status=$?
# Whatever the status: a Wine program whose server closes the connection in the middle of a
# request exits with status 0, its work undone.
if [ -n "$watch" ] && ! alive "$watch"; then
    echo "run-group.sh: $what (pid $watch) ended or stopped while the test ran; its programs" \
         "were ended, since they would have waited for it forever, and its status ($status)" \
         "means nothing" >&2
    exit 1
fi
exit "$status"
