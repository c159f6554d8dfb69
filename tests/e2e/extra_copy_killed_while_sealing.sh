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
. "$(dirname "$0")/schedule_sheet.sh"
[ -f "$shim" ] || fail "no fault library at $shim"

# --- a third folder, known to the production but not a destination of its
# offloads: the extra copy goes there.
extra="$work/Extra"
mkdir -p "$extra"
jq --arg extra "$extra" '.projects[0].destinations += [{id: "0D4E2F10-1111-4A2B-8C3D-000000000003",
    label: "Extra", path: $extra, colorIndex: 2, enabled: false}] | del(.sha256)' "$library" > "$library.new" \
    && mv "$library.new" "$library" || fail "cannot add the third folder to the library"

# --- a card that copies in about a second, offloaded without a fault.
offload_verified_card
copies=$(jq -c '[.projects[].days[].cards[0].destinationPaths[]]' "$library")
first_copy=$(echo "$copies" | jq -r '.[0]')
echo "card verified on $copies"

# --- the application again, with the fault library, on a display of its own
# that the keys are typed on: "Programmer des tâches…", the card, "Copier
# vers", the third folder (last in the list of folders), "Lancer".
launch_on_display LD_PRELOAD="$shim" RAVESK_KILL_PATH=/ascmhl/ RAVESK_KILL_AT="$nth" RAVESK_KILL_WHEN="$when"
# The copy starts, and the fault library ends the process in its sealing.
copy_to_last_folder 3-copy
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
# Only the cut-short copy's own folder may have lost its history.
for dest in $(echo "$copies" | jq -r '.[]'); do
    check_history "$dest" 0 1
done
check_history "$folder" 1 1
if [ -n "$left" ]; then
    grep -q "remis en ordre" "$journal" || grep -q "temporaire" "$journal" || fail "the journal does not say what was cleaned"
fi
[ "$named" = "$folder" ] || fail "the card should have named the extra copy's folder ($folder) while it was written: ${named:-none}"
echo "journal:"; sed 's/^/  /' "$journal" | tail -n 8
echo "PASS"
