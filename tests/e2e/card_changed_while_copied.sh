#!/usr/bin/env bash
# A card mounted read-write changes while the application copies it (a fault
# library slows the copy's writes down so that it lasts a few seconds): a file
# is added to its clip folder and 10 kB of another are rewritten, its size
# kept. Before its verdict the application lists the card again: the card must
# not be called ready, and it names both files. Needs root for the mounts;
# exits 77 (skipped) otherwise.
#
# usage: card_changed_while_copied.sh <ravesk executable> <fault library>
set -uo pipefail

ravesk=${1:?usage: card_changed_while_copied.sh <ravesk> <fault library>}
shim=${2:?fault library}
tools="dd"
navette_size=96m
cardfs_size=64m
. "$(dirname "$0")/scenario.sh"
[ -f "$shim" ] || fail "no fault library at $shim"

# --- files of more than one write each, so that the slowed writes spread
# the copy over a few seconds.
for i in 1 2 3 4 5 6; do head -c 3000000 /dev/urandom > "$tree/PRIVATE/M4ROOT/CLIP/C000$i.MP4"; done
make_card_image

# --- the application, its copies slowed down; the card, mounted read-write.
launch LD_PRELOAD="$shim" RAVESK_SLOW_WRITE_US=400000
insert_card rw
for _ in $(seq 300); do grep -q "Workflow A001" "$journal" 2>/dev/null && break; sleep 0.1; done
grep -q "Workflow A001" "$journal" || fail "the offload did not start"
sleep 1
clip="$mountpoint/PRIVATE/M4ROOT/CLIP"
head -c 2000000 /dev/urandom > "$clip/C0009.MP4"
head -c 10240 /dev/urandom | dd of="$clip/C0001.MP4" bs=10240 seek=10 conv=notrunc status=none
touch -d "+10 seconds" "$clip/C0001.MP4"
sync
echo "card changed during the copy: C0009.MP4 added, C0001.MP4 rewritten (same size)"

ended() { jq -e '[.projects[].days[]?.cards[]? | select(.status != "running")] | length == 1' "$library" >/dev/null 2>&1; }
for _ in $(seq 900); do ended && break; sleep 0.1; done
ended || fail "no verdict within 90 s: $(jq -c '[.projects[].days[]?.cards[]? | {status}]' "$library")"
card=$(jq -c '[.projects[].days[].cards[]][0]' "$library")
echo "library: $(echo "$card" | jq -c '{status, fileCount, errors}')"
[ "$(echo "$card" | jq -r .status)" != verified ] || fail "the card is called verified: $card"
echo "$card" | jq -e '.errors | index("PRIVATE/M4ROOT/CLIP/C0009.MP4 : apparu pendant la copie")' >/dev/null \
    || fail "the added file is not named: $card"
echo "$card" | jq -e '.errors | index("PRIVATE/M4ROOT/CLIP/C0001.MP4 : modifié sur la carte pendant la copie")' >/dev/null \
    || fail "the rewritten file is not named: $card"
# The rewritten file counts no copy.
[ "$(echo "$card" | jq '[.files[] | select(.relativePath == "PRIVATE/M4ROOT/CLIP/C0001.MP4") | .verifiedDestinations | length] | .[0]')" = 0 ] \
    || fail "the rewritten file still counts copies: $card"
grep -q "Ne pas formater" "$journal" || fail "the journal does not say not to format"
grep -q "prête à formater" "$journal" && fail "the journal calls the card ready"
stop_ravesk
echo "PASS"
