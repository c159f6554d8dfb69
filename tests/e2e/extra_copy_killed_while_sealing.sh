#!/usr/bin/env bash
# A card offloaded and verified, then an extra copy to a third folder asked
# for in "Programmer des tâches…", as a person does it (keys typed on the
# application's own display), and the application killed while it seals that
# copy (a fault library makes the process kill itself at the n-th rename into
# an "ascmhl" folder). The next launch must mend the new folder whatever the
# card's status: no temporary file of the copy or of the sealing left, the
# history whole (the ASC reference tool reads it) or gone; the card still
# verified on its two copies, the cut-short folder not counted as a copy.
# Needs root for the mounts, Xvfb and xdotool; exits 77 (skipped) otherwise.
#
# usage: extra_copy_killed_while_sealing.sh <ravesk executable> <fault library> <n> <before|after>
set -uo pipefail

ravesk=${1:?usage: extra_copy_killed_while_sealing.sh <ravesk> <fault library> <n> <before|after>}
shim=${2:?fault library}
nth=${3:?n}
when=${4:?before or after}
tools="Xvfb xdotool"
. "$(dirname "$0")/scenario.sh"
[ -f "$shim" ] || fail "no fault library at $shim"

# --- a third folder, known to the production but not a destination of its
# offloads: the extra copy goes there.
extra="$work/Extra"
mkdir -p "$extra"
jq --arg extra "$extra" '.projects[0].destinations += [{id: "0D4E2F10-1111-4A2B-8C3D-000000000003",
    label: "Extra", path: $extra, colorIndex: 2, enabled: false}]' "$library" > "$library.new" \
    && mv "$library.new" "$library" || fail "cannot add the third folder to the library"

# --- a card that copies in about a second, offloaded without a fault.
head -c 3000000 /dev/urandom > "$tree/PRIVATE/M4ROOT/CLIP/C0001.MP4"
head -c 1500000 /dev/urandom > "$tree/PRIVATE/M4ROOT/CLIP/C0002.MP4"
make_card_image
launch
insert_card ro
verified() { jq -e '[.projects[].days[]?.cards[]? | select(.status == "verified")] | length == 1' "$library" >/dev/null 2>&1; }
for _ in $(seq 600); do verified && break; sleep 0.1; done
verified || fail "the card was not verified: $(jq -c '[.projects[].days[]?.cards[]? | {status, errors}]' "$library")"
stop_ravesk
eject_card
copies=$(jq -c '[.projects[].days[].cards[0].destinationPaths[]]' "$library")
first_copy=$(echo "$copies" | jq -r '.[0]')
echo "card verified on $copies"

# --- the application again, with the fault library, on a display of its own
# that the keys are typed on.
exec 4> "$work/display"
Xvfb -displayfd 4 -screen 0 1600x1000x24 -nolisten tcp > "$work/xvfb.log" 2>&1 &
xvfb_pid=$!
trap 'kill "$xvfb_pid" 2>/dev/null; cleanup' EXIT
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || fail "Xvfb did not start"
export DISPLAY=":$(head -n 1 "$work/display")"
lines=$(grep -c "R3D" "$journal")
rm -f "$work/ravesk.pid"
env LD_PRELOAD="$shim" RAVESK_KILL_PATH=/ascmhl/ RAVESK_KILL_AT="$nth" RAVESK_KILL_WHEN="$when" \
    sh -c 'echo $$ > "$0/ravesk.pid"; exec "$1"' "$work" "$ravesk" >> "$work/ravesk.log" 2>&1 &
for _ in $(seq 100); do [ -s "$work/ravesk.pid" ] && break; sleep 0.1; done
ravesk_pid=$(cat "$work/ravesk.pid")
for _ in $(seq 200); do [ "$(grep -c "R3D" "$journal")" -gt "$lines" ] && break; sleep 0.1; done
window=""
for _ in $(seq 100); do
    window=$(xdotool search --onlyvisible --name '^Ravesk' 2>/dev/null | head -n 1)
    [ -n "$window" ] && break
    sleep 0.1
done
[ -n "$window" ] || fail "no application window"
xdotool windowactivate --sync "$window" 2>/dev/null || xdotool windowfocus --sync "$window"
shot() { [ -n "${RAVESK_E2E_SHOTS:-}" ] && import -window root "$RAVESK_E2E_SHOTS/$1.png" 2>/dev/null; return 0; }
shot 1-window

# "Programmer des tâches…": its sheet is a window of its own over the main one.
xdotool key --clearmodifiers ctrl+shift+p
sheet=""
for _ in $(seq 100); do
    sheet=$(xdotool search --onlyvisible --pid "$ravesk_pid" 2>/dev/null | grep -vx "$window" | tail -n 1)
    [ -n "$sheet" ] && break
    sleep 0.1
done
[ -n "$sheet" ] || fail "the sheet \"Programmer des tâches\" did not open"
eval "$(xdotool getwindowgeometry --shell "$sheet")"
echo "sheet at $X,$Y, ${WIDTH}x$HEIGHT"
shot 2-sheet
# Within the sheet (820 by 560): the card, "Copier vers", then the third
# folder in the list of folders, and "Lancer".
click() { xdotool mousemove --sync $((X + $1)) $((Y + $2)) click 1; sleep 1; }
click 17 120
click 304 130
click 490 133
xdotool key --clearmodifiers End Return
sleep 1
shot 3-copy
# The copy starts, and the fault library ends the process in its sealing.
click 766 535
for _ in $(seq 300); do kill -0 "$ravesk_pid" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$ravesk_pid" 2>/dev/null; then
    shot 4-not-killed
    fail "ravesk was not killed in the sealing of the extra copy: $(jq -c '[.projects[].days[].cards[] | {status, destinationPaths, writingTo}]' "$library")"
fi
ravesk_pid=""
echo "killed in the sealing of the extra copy (rename $nth into ascmhl, $when it)"
echo "left in the extra folder:"; (cd "$work" && find Extra -type f | sort | sed 's/^/  /')
left=$(cd "$work" && { find Extra \( -name '*.vnpart' -o -name '.ravesk-mhl-*' -o -name '.ascmhl_chain.xml.*' \);
       for d in $(find Extra -type d -name ascmhl); do [ -f "$d/ascmhl_chain.xml" ] || echo "$d"; done; } | sort)

# The card, verified, names the folder the copy was writing (the card's
# layout below the folder chosen), said once the rest is checked.
folder="$extra/${first_copy#"$raid/"}"
card=$(jq -c '[.projects[].days[]?.cards[]?][0]' "$library")
[ "$(echo "$card" | jq -r .status)" = verified ] || fail "the card should still be verified: $card"
[ "$(echo "$card" | jq -c '.destinationPaths')" = "$copies" ] || fail "the cut-short copy should not be a copy of the card: $card"
named=$(echo "$card" | jq -r '(.writingTo // [])[0] // empty')

# --- the next launch, without faults: it mends the folder.
launch
mended() { jq -e '[.projects[].days[]?.cards[]? | select(((.writingTo // []) | length) == 0)] | length == 1' "$library" >/dev/null 2>&1; }
for _ in $(seq 300); do mended && break; sleep 0.1; done
mended || fail "the extra copy's folder was not mended: $(jq -c '[.projects[].days[]?.cards[]? | {status, writingTo}]' "$library")"
stop_ravesk

card=$(jq -c '[.projects[].days[]?.cards[]?][0]' "$library")
[ "$(echo "$card" | jq -r .status)" = verified ] || fail "the card should still be verified: $card"
[ "$(echo "$card" | jq -c '.destinationPaths')" = "$copies" ] || fail "the cut-short copy should not be a copy of the card: $card"
leftovers=$(cd "$work" && find Extra \( -name '*.vnpart' -o -name '.ravesk-mhl-*' -o -name '.ascmhl_chain.xml.*' \) | sort)
[ -z "$leftovers" ] || fail "temporary files left: $leftovers"
tool="${RAVESK_ASCMHL:-}"
for dest in $(echo "$copies" | jq -r '.[]') "$folder"; do
    if [ ! -d "$dest/ascmhl" ]; then
        [ "$dest" = "$folder" ] || fail "$dest lost its history"
        echo "$dest: no history (the sealing that was cut short is gone)"
        continue
    fi
    [ -f "$dest/ascmhl/ascmhl_chain.xml" ] || fail "$dest/ascmhl has generations but no chain: $(ls -a "$dest/ascmhl")"
    if [ -z "$tool" ]; then
        echo "$dest: history whole; RAVESK_ASCMHL not set, the reference tool does not read it"
        continue
    fi
    "$tool" info "$dest" > "$work/info.txt" 2>&1 || fail "the reference tool refuses $dest: $(cat "$work/info.txt")"
    "$tool" debug verify "$dest" > "$work/verify.txt" 2>&1 \
        || fail "the reference tool does not verify $dest: $(cat "$work/verify.txt")"
    echo "$dest: history read by the reference tool: $(ls "$dest/ascmhl" | tr '\n' ' ')"
done
if [ -n "$left" ]; then
    grep -q "remis en ordre" "$journal" || grep -q "temporaire" "$journal" || fail "the journal does not say what was cleaned"
fi
[ "$named" = "$folder" ] || fail "the card should have named the extra copy's folder ($folder) while it was written: ${named:-none}"
echo "journal:"; sed 's/^/  /' "$journal" | tail -n 8
echo "PASS"
