#!/usr/bin/env bash
# A new user's first card, end to end: a library prepared with one production
# and two destination folders, the application started on a virtual display,
# then a camera card (an ext4 image with a Sony layout) mounted under /mnt.
# The card must be offloaded after the countdown without a click, and the
# library file, both destinations with their ASC MHL folders and the journal
# must show it. Needs root for the mounts; exits 77 (skipped) otherwise.
#
# usage: offload_card.sh <path to the ravesk executable>
set -uo pipefail

ravesk=${1:?usage: offload_card.sh <path to the ravesk executable>}
tools="cmp"
. "$(dirname "$0")/scenario.sh"

# --- the card: two clips and the camera's index file.
head -c 3000000 /dev/urandom > "$tree/PRIVATE/M4ROOT/CLIP/C0001.MP4"
head -c 1500000 /dev/urandom > "$tree/PRIVATE/M4ROOT/CLIP/C0002.MP4"
make_card_image

# --- the application, on its own virtual display.
launch
kill -0 "$ravesk_pid" 2>/dev/null || fail "ravesk ended early"

# --- the card is put in.
insert_card ro

# --- no click: the countdown starts the offload; wait for the verdict.
wait_cards 60 '[.[] | select(.status == "verified")] | length == 1' || fail "the library does not show the card verified within 60 s: $(jq -c '[.projects[].days[]?.cards[]? | {sourcePath, status, errors}]' "$library" 2>&1)"
card=$(cards_here '.[0]')
echo "library: $(echo "$card" | jq -c '{roll, volumeName, status, fileCount, totalBytes, destinationPaths}')"
[ "$(echo "$card" | jq '.fileCount')" = 3 ] || fail "three files expected on the card: $card"
[ "$(echo "$card" | jq '[.files[] | select(.status == "verified" and (.verifiedDestinations | length) == 2)] | length')" = 3 ] \
    || fail "every file verified on both destinations expected: $card"

# --- both destinations hold the card, byte for byte, sealed with ASC MHL.
for root in "$raid" "$navette"; do
    dest=$(echo "$card" | jq -r --arg root "$root" '.destinationPaths[] | select(startswith($root + "/"))')
    [ -n "$dest" ] && [ -d "$dest" ] || fail "no card folder under $root"
    for f in PRIVATE/M4ROOT/CLIP/C0001.MP4 PRIVATE/M4ROOT/CLIP/C0002.MP4 PRIVATE/M4ROOT/MEDIAPRO.XML; do
        cmp -s "$tree/$f" "$dest/$f" || fail "$dest/$f differs from the card"
    done
    ls "$dest"/ascmhl/*.mhl >/dev/null 2>&1 || fail "no ASC MHL generation in $dest/ascmhl"
    [ -f "$dest/ascmhl/ascmhl_chain.xml" ] || fail "no ASC MHL chain in $dest/ascmhl"
    grep -q "C0001.MP4" "$dest"/ascmhl/*.mhl || fail "the generation in $dest does not list C0001.MP4"
    echo "destination $dest sealed: $(ls "$dest/ascmhl" | tr '\n' ' ')"
done

# --- the journal tells the story.
# Without udisks2 the volume is named after its mount point.
volume=$(echo "$card" | jq -r '.volumeName')
grep -q "\\[INFO\\] $volume · Sony" "$journal" || fail "the journal does not tell the card was detected"
roll=$(echo "$card" | jq -r '.roll')
[ "$roll" = A001 ] || fail "the first card of camera A is A001, not $roll"
grep -q "\\[OK\\] $roll : 3 fichiers" "$journal" || fail "the journal does not tell the card is safe"
echo "journal:"; sed 's/^/  /' "$journal"

# --- the end signal saves and ends the application.
kill -TERM "$ravesk_pid"
for _ in $(seq 100); do kill -0 "$ravesk_pid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$ravesk_pid" 2>/dev/null && fail "ravesk did not end on SIGTERM"
ravesk_pid=""
cards_say '[.[] | select(.status == "verified")] | length == 1' || fail "the library lost the card at the end"
echo "PASS"
