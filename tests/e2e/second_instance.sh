#!/usr/bin/env bash
# One running Ravesk per user: a second launch while one runs hands over to
# the first one and exits at once, without reading or writing the library;
# while the first does not answer (stopped, as one stuck on a disk), a launch
# says so and names its process; the end signal saves and ends the first;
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

# A first one that does not answer: the launch says so, names the process
# and waits for the alert to be closed, without touching the library.
kill -STOP "$first"
timeout 30 "$ravesk" > "$work/silent.log" 2>&1 &
silent=$!
pids+=("$silent")
for _ in $(seq 100); do grep -q "ne répond pas" "$work/silent.log" && break; sleep 0.1; done
grep -qF "Ravesk est déjà ouvert mais ne répond pas (processus $first)." "$work/silent.log" \
    || fail "a launch beside a first one that does not answer says: $(cat "$work/silent.log")"
sleep 0.5
kill -0 "$silent" 2>/dev/null || fail "the launch ended at once instead of showing its alert"
kill -TERM "$silent"; wait "$silent" 2>/dev/null
[ "$(stat -c %Y.%s "$library")" = "$before" ] || fail "the launch beside a silent one wrote the library"
kill -CONT "$first"
echo "a launch beside a stopped instance says: $(head -n 1 "$work/silent.log")"

# The end signal: the first saves and ends.
kill -TERM "$first"
for _ in $(seq 100); do kill -0 "$first" 2>/dev/null || break; sleep 0.1; done
kill -0 "$first" 2>/dev/null && fail "the first instance did not end on SIGTERM"
wait "$first"
code=$?
[ "$code" -eq 0 ] || fail "the first instance ended with $code"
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
