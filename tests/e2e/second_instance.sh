#!/usr/bin/env bash
# One running Ravesk per user: a second launch while one runs hands over to
# the first one and exits at once, without reading or writing the library;
# while the first does not answer (stopped, as one stuck on a disk), a launch
# says so and names its process (with no display, on stderr, ending with 1;
# on a display, in an alert that the end signal closes); the end signal saves
# and ends the first;
# once it has ended, the next launch runs normally, and so does one while
# the last is killed and not yet reaped (a zombie holding the lock's name).
#
# usage: second_instance.sh <path to the ravesk executable>
set -uo pipefail

ravesk=${1:?usage: second_instance.sh <ravesk executable>}
fail() { echo "FAIL: $*"; [ -f "${work:-}/first.log" ] && { echo "--- first instance"; tail -n 20 "$work/first.log"; }; exit 1; }
[ -x "$ravesk" ] || fail "no executable at $ravesk"

work=$(mktemp -d /tmp/ravesk-instance.XXXXXX)
pids=()
cleanup() {
    for p in "${pids[@]}"; do kill -KILL "$p" 2>/dev/null; done
    rm -rf "$work"
}
trap cleanup EXIT

. "$(dirname "$0")/home.sh"
private_home
export QT_QPA_PLATFORM=offscreen

# Sends SIGTERM to `$1`, which must end within 10 s with the status `$2`.
ended_on_term() {
    kill -TERM "$1"
    for _ in $(seq 100); do kill -0 "$1" 2>/dev/null || break; sleep 0.1; done
    kill -0 "$1" 2>/dev/null && fail "$3 did not end on SIGTERM"
    wait "$1"
    local code=$?
    [ "$code" -eq "$2" ] || fail "$3 ended with $code on SIGTERM"
}

started() { # waits until the instance has written its decoder lines
    for _ in $(seq 200); do
        [ "$(grep -c "R3D" "$journal" 2>/dev/null)" = "$1" ] && return 0
        sleep 0.1
    done
    return 1
}

"$ravesk" > "$work/first.log" 2>&1 &
first=$!
pids+=("$first")
started 1 || fail "the first instance did not finish launching"
for _ in $(seq 50); do [ -f "$library" ] && break; sleep 0.1; done
[ -f "$library" ] || fail "the first instance did not save its library"
before=$(stat -c %Y.%s "$library")

# The second launch: exits at once, successfully, and touches nothing.
start=$(date +%s%N)
timeout 10 "$ravesk" > "$work/second.log" 2>&1
code=$?
elapsed_ms=$(( ($(date +%s%N) - start) / 1000000 ))
# It ends by itself (timeout gives 124 for one that would wait forever),
# while the first one still runs; how fast depends on the machine's load.
[ "$code" -eq 0 ] || fail "the second launch ended with $code"
kill -0 "$first" 2>/dev/null || fail "the first instance ended"
sleep 0.5
[ "$(grep -c "R3D" "$journal")" = 1 ] || fail "the second launch wrote to the journal"
[ "$(stat -c %Y.%s "$library")" = "$before" ] || fail "the second launch wrote the library"
echo "second launch handed over in $elapsed_ms ms"

# A first one that does not answer: the launch says so and names the process,
# without touching the library. With no display to answer an alert on
# (offscreen), it says it on stderr and ends with 1 at once.
kill -STOP "$first"
timeout 30 "$ravesk" > "$work/silent.log" 2>&1
code=$?
[ "$code" -eq 1 ] || fail "a launch beside a silent one with no display ended with $code: $(cat "$work/silent.log")"
grep -qF "Ravesk est déjà ouvert mais ne répond pas (processus $first)." "$work/silent.log" \
    || fail "a launch beside a first one that does not answer says: $(cat "$work/silent.log")"
echo "with no display, a launch beside a stopped instance says: $(head -n 1 "$work/silent.log")"
# On a display, it shows its alert and waits for it to be closed; the end
# signal ends it like the application.
if command -v Xvfb >/dev/null && command -v xdotool >/dev/null; then
    exec 3> "$work/display"
    Xvfb -displayfd 3 -screen 0 1180x700x24 -nolisten tcp > "$work/xvfb.log" 2>&1 &
    pids+=("$!")
    exec 3>&-
    for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
    [ -s "$work/display" ] || fail "Xvfb did not start"
    DISPLAY=":$(head -n 1 "$work/display")" QT_QPA_PLATFORM=xcb "$ravesk" > "$work/alert.log" 2>&1 &
    silent=$!
    pids+=("$silent")
    alert=
    for _ in $(seq 200); do
        alert=$(DISPLAY=":$(head -n 1 "$work/display")" xdotool search --onlyvisible --pid "$silent" 2>/dev/null | head -n 1)
        [ -n "$alert" ] && break
        kill -0 "$silent" 2>/dev/null || break
        sleep 0.1
    done
    [ -n "$alert" ] || fail "a launch beside a silent one on a display showed no alert: $(cat "$work/alert.log")"
    kill -0 "$silent" 2>/dev/null || fail "the launch ended at once instead of showing its alert"
    grep -qF "ne répond pas (processus $first)." "$work/alert.log" || fail "the alert's launch says: $(cat "$work/alert.log")"
    ended_on_term "$silent" 1 "the launch showing its alert"
    echo "on a display, the alert showed and ended on SIGTERM"
else
    echo "no Xvfb: the alert on a display is not tried"
fi
[ "$(stat -c %Y.%s "$library")" = "$before" ] || fail "the launch beside a silent one wrote the library"
kill -CONT "$first"

# The end signal: the first saves and ends.
ended_on_term "$first" 0 "the first instance"
jq -e '.projects | length >= 1' "$library" >/dev/null || fail "the library is not readable after the end"

# Once it has ended, the next launch runs.
"$ravesk" > "$work/third.log" 2>&1 &
third=$!
pids+=("$third")
started 2 || fail "a launch after the end did not run"
kill -INT "$third"
wait "$third"
code=$?
[ "$code" -eq 0 ] || fail "the launch after the end ended with $code on SIGINT"

# Killed, but its parent has not reaped it yet: the lock names a zombie, and
# the next launch takes the lock over.
python3 -c 'import os, sys, time
p = os.fork()
if p == 0:
    os.execv(sys.argv[2], sys.argv[2:])
with open(sys.argv[1], "w") as f:
    f.write(str(p))
time.sleep(600)' "$work/fourth.pid" "$ravesk" > "$work/fourth.log" 2>&1 &
pids+=("$!")
started 3 || fail "the fourth launch did not run"
fourth=$(cat "$work/fourth.pid")
kill -KILL "$fourth"
for _ in $(seq 50); do grep -q '^State:.*Z' "/proc/$fourth/status" 2>/dev/null && break; sleep 0.1; done
grep -q '^State:.*Z' "/proc/$fourth/status" || fail "the killed instance is not a zombie"
"$ravesk" > "$work/fifth.log" 2>&1 &
fifth=$!
pids+=("$fifth")
started 4 || fail "a launch while the last one is a zombie did not run: $(cat "$work/fifth.log")"
kill -INT "$fifth"
wait "$fifth"
echo "PASS"
