#!/usr/bin/env bash
# A first start on an empty home, on a display of its own (Xvfb, the X11
# platform as on a desktop) and without a sound server: nothing is printed
# on stderr at the default logging level, from the launch to the end signal.
#
# usage: quiet_start.sh <path to the ravesk executable>
set -uo pipefail

ravesk=${1:?usage: quiet_start.sh <ravesk executable>}
fail() { echo "FAIL: $*"; [ -f "${work:-}/stderr" ] && { echo "--- stderr"; cat "$work/stderr"; }; exit 1; }
[ -x "$ravesk" ] || fail "no executable at $ravesk"
command -v xvfb-run >/dev/null || { echo "SKIP: needs xvfb-run"; exit 77; }

work=$(mktemp -d /tmp/ravesk-quiet.XXXXXX)
trap 'rm -rf "$work"' EXIT

# A desktop session's environment, over an empty home.
export HOME="$work/home"
unset XDG_DATA_HOME XDG_CONFIG_HOME XDG_CACHE_HOME QT_LOGGING_RULES QT_QPA_PLATFORM PULSE_SERVER
export XDG_RUNTIME_DIR="$work/runtime"
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
journal="$HOME/.local/share/Ravesk/journal.log"

# Started, left until its launch is over (its decoder lines are in the
# journal), then ended by the end signal.
cat > "$work/session.sh" <<SESSION
"$ravesk" 2> "$work/stderr" &
app=\$!
for _ in \$(seq 600); do
    grep -q "R3D" "$journal" 2>/dev/null && break
    kill -0 \$app 2>/dev/null || break
    sleep 0.1
done
grep -q "R3D" "$journal" 2>/dev/null || echo "launch not over" > "$work/unfinished"
kill -TERM \$app 2>/dev/null
wait \$app
echo \$? > "$work/code"
SESSION
xvfb-run -a bash "$work/session.sh" > "$work/stdout" 2>&1

[ -f "$work/unfinished" ] && fail "the launch did not finish"
[ "$(cat "$work/code" 2>/dev/null)" = 0 ] || fail "ravesk ended with $(cat "$work/code" 2>/dev/null)"
[ -s "$work/stderr" ] && fail "stderr is not empty"
echo "nothing on stderr"
