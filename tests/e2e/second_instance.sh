#!/usr/bin/env bash
# One running Ravesk per user: a second launch while one runs hands over to
# the first one and exits at once, without reading or writing the library;
# the end signal saves and ends the first; once it has ended, the next launch
# runs normally.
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
echo "PASS"
