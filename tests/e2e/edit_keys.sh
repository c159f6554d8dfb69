#!/usr/bin/env bash
# The Edit menu's keys typed in the clip list of the real application, on a
# display of its own (Xvfb, the X11 platform) as a person types them: undo,
# redo (both its keys), cut, copy, paste, paste and match style, delete and
# select all. The application outlives every key, and quits normally after.
#
# usage: edit_keys.sh <ravesk executable> <ravesk_fixture_home executable>
set -uo pipefail

ravesk=${1:?usage: edit_keys.sh <ravesk executable> <fixture home tool>}
fixture=${2:?usage: edit_keys.sh <ravesk executable> <fixture home tool>}
fail() { echo "FAIL: $*"; [ -f "${work:-}/app.log" ] && { echo "--- application"; tail -n 30 "$work/app.log"; }; exit 1; }
[ -x "$ravesk" ] || fail "no executable at $ravesk"
[ -x "$fixture" ] || fail "no fixture tool at $fixture"
command -v Xvfb >/dev/null || { echo "SKIP: needs Xvfb"; exit 77; }
command -v xdotool >/dev/null || { echo "SKIP: needs xdotool"; exit 77; }

work=$(mktemp -d /tmp/ravesk-keys.XXXXXX)
pids=()
cleanup() {
    for p in "${pids[@]}"; do kill -KILL "$p" 2>/dev/null && wait "$p" 2>/dev/null; done
    rm -rf "$work"
}
trap cleanup EXIT

export HOME="$work/home"
export XDG_DATA_HOME="$HOME/.local/share" XDG_CONFIG_HOME="$HOME/.config" XDG_CACHE_HOME="$HOME/.cache"
export XDG_RUNTIME_DIR="$work/runtime"
unset QT_QPA_PLATFORM QT_SCALE_FACTOR
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
"$fixture" "$HOME" > "$work/fixture.log" 2>&1 || fail "the fixture home could not be written"

# A display of its own: Xvfb picks a free number and writes it.
exec 3> "$work/display"
Xvfb -displayfd 3 -screen 0 1440x900x24 -nolisten tcp > "$work/xvfb.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || fail "Xvfb did not start"
export DISPLAY=":$(head -n 1 "$work/display")"

"$ravesk" > "$work/app.log" 2>&1 &
app=$!
pids+=("$app")
window=""
for _ in $(seq 300); do
    window=$(xdotool search --onlyvisible --name '^Ravesk$' 2>/dev/null | head -n 1)
    [ -n "$window" ] && break
    kill -0 "$app" 2>/dev/null || fail "the application ended while starting"
    sleep 0.1
done
[ -n "$window" ] || fail "no main window"
# The launch is over once the decoders are listed in the journal.
for _ in $(seq 300); do grep -q "R3D" "$XDG_DATA_HOME/Ravesk/journal.log" 2>/dev/null && break; sleep 0.1; done

eval "$(xdotool getwindowgeometry --shell "$window")"
# The splash screen, when it is still up in the middle, goes at a click;
# then a clip row of the list: the centre column, below the toolbar and the
# sub-bar, clear of the sidebar and the inspector.
xdotool mousemove --sync $((X + WIDTH / 2)) $((Y + HEIGHT / 2)) click 1
sleep 0.3
xdotool mousemove --sync $((X + WIDTH / 2)) $((Y + 200)) click 1
sleep 0.3

keys=(ctrl+z ctrl+shift+z ctrl+y ctrl+x ctrl+c ctrl+v ctrl+alt+shift+v Delete ctrl+a)
for key in "${keys[@]}"; do
    # Typed through the X server's test extension, as a keyboard does.
    xdotool key "$key"
    sleep 0.2
    kill -0 "$app" 2>/dev/null || fail "the application ended on $key"
done

# The end signal comes after the keys: an application that fell on one of
# them, however late, does not end with 0.
kill -TERM "$app"
wait "$app"
code=$?
[ "$code" = 0 ] || fail "ravesk ended with $code after the keys"
echo "the clip list took ${keys[*]} and the application quit normally"
