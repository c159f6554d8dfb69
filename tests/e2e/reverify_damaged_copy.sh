#!/usr/bin/env bash
# A card offloaded and verified, then one of its copies damaged behind the
# application's back: its history removed and one byte of a clip changed.
# A re-verification asked for in "Programmer des tâches…", as a person does
# it, cannot check that copy against a history: it reads the copy's files
# against the card's checksums, and the changed file loses that copy. The
# card is then no longer ready to format, the file counts one copy, and the
# journal names the file and the copy. Needs root for the mounts, Xvfb and
# xdotool; exits 77 (skipped) otherwise.
#
# usage: reverify_damaged_copy.sh <ravesk executable>
set -uo pipefail

ravesk=${1:?usage: reverify_damaged_copy.sh <ravesk executable>}
tools="Xvfb xdotool"
. "$(dirname "$0")/scenario.sh"
. "$(dirname "$0")/schedule_sheet.sh"

# --- a card offloaded and verified.
offload_verified_card

# --- the copy on Navette damaged: no history, one byte of C0001 changed.
copy=$(jq -r --arg root "$navette" '.projects[].days[].cards[0].destinationPaths[] | select(startswith($root + "/"))' "$library")
[ -d "$copy" ] || fail "no copy under $navette"
rm -rf "$copy/ascmhl"
clip="$copy/PRIVATE/M4ROOT/CLIP/C0001.MP4"
flip_byte "$clip" 1000000
cmp -s "$tree/PRIVATE/M4ROOT/CLIP/C0001.MP4" "$clip" && fail "the copy was not changed"

# --- "Programmer des tâches…": the card, "Relire les copies", "Lancer".
launch_on_display
open_schedule_sheet
sheet_click 17 120
sheet_click 304 104
shot 3-reverify
sheet_click 766 535
checked() { jq -e '[.projects[].days[]?.cards[]? | select(.status != "verified")] | length == 1' "$library" >/dev/null 2>&1; }
for _ in $(seq 600); do checked && break; sleep 0.1; done
checked || { shot 4-not-checked; fail "the card is still called verified: $(jq -c '[.projects[].days[]?.cards[]? | {status, errors}]' "$library")"; }
stop_ravesk

card=$(jq -c '[.projects[].days[]?.cards[]?][0]' "$library")
echo "card: $(echo "$card" | jq -c '{status, files: [.files[] | {relativePath, verifiedDestinations}]}')"
[ "$(echo "$card" | jq -r .status)" = incomplete ] || fail "the card should be to review: $card"
[ "$(echo "$card" | jq -c '[.files[] | select(.relativePath == "PRIVATE/M4ROOT/CLIP/C0001.MP4") | .verifiedDestinations][0]')" = "[0]" ] \
    || fail "C0001.MP4 should count only its first copy: $card"
[ "$(echo "$card" | jq '[.files[] | select(.relativePath != "PRIVATE/M4ROOT/CLIP/C0001.MP4" and (.verifiedDestinations | length) == 2)] | length')" = 2 ] \
    || fail "the other files should keep both copies, read one by one against the card: $card"
grep -q "C0001.MP4 : copie 2 (Navette) différente de la carte" "$journal" \
    || fail "the journal does not name the file and the copy"
echo "journal:"; sed 's/^/  /' "$journal" | tail -n 6
echo "PASS"
