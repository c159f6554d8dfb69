#!/usr/bin/env bash
# The support folder on a memory file system that fills up while the
# application runs: a card offloaded then cannot be saved in the library.
# The card's record is written beside its copies at once; the end signal
# must write the library to a place that works (the user's cache folder),
# and the next start, with room again, must take it back: the card is
# found verified, and no rescue file is left. Needs root for the mounts; exits 77 (skipped)
# otherwise.
#
# usage: full_support_folder.sh <ravesk executable>
set -uo pipefail

ravesk=${1:?usage: full_support_folder.sh <ravesk executable>}
. "$(dirname "$0")/scenario.sh"

head -c 3000000 /dev/urandom > "$tree/PRIVATE/M4ROOT/CLIP/C0001.MP4"
head -c 1500000 /dev/urandom > "$tree/PRIVATE/M4ROOT/CLIP/C0002.MP4"
make_card_image

# --- the support folder on a memory file system of its own, with the
# prepared library.
cp "$library" "$work/library.start"
supportfs_mounted=""
mount -t tmpfs -o size=2m tmpfs "$support" || skip "cannot mount a tmpfs"
supportfs_mounted=1
trap 'stop_ravesk; [ -n "$supportfs_mounted" ] && umount -l "$support"; cleanup' EXIT
cp "$work/library.start" "$library"

launch
kill -0 "$ravesk_pid" 2>/dev/null || fail "ravesk ended early"
# Full: no library file can be written any more.
dd if=/dev/zero of="$support/remplissage" bs=4k 2>/dev/null
before=$(sha256sum "$library" | cut -d' ' -f1)

insert_card ro
# The copies end on both disks, sealed; the library cannot take the card.
for _ in $(seq 600); do
    n=$( (find "$raid" -path '*/ascmhl/*.mhl' | head -1; find "$navette" -path '*/ascmhl/*.mhl' | head -1) 2>/dev/null | wc -l)
    [ "$n" -ge 2 ] && break
    sleep 0.1
done
[ "$n" -ge 2 ] || fail "the card was not copied and sealed on both disks"
# The card's record is not only in memory: with the save that fails, the
# library holding it is written beside the copies.
for _ in $(seq 100); do
    [ -f "$raid/bibliotheque-de-secours.json" ] && [ -f "$navette/bibliotheque-de-secours.json" ] && break
    sleep 0.1
done
for beside in "$raid" "$navette"; do
    jq -e '[.projects[].days[]?.cards[]? | select(.status == "verified")] | length == 1' \
        "$beside/bibliotheque-de-secours.json" >/dev/null \
        || fail "no library holding the card verified beside the copies in $beside"
done
grep -q "écrite à côté des copies" "$journal" || fail "the journal does not say the library was written beside the copies"
[ "$(sha256sum "$library" | cut -d' ' -f1)" = "$before" ] || fail "the library file changed on a full disk"

# --- the end signal: the library goes where it can.
kill -TERM "$ravesk_pid"
for _ in $(seq 100); do kill -0 "$ravesk_pid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$ravesk_pid" 2>/dev/null && fail "ravesk did not end on SIGTERM"
ravesk_pid=""
rescue="$XDG_CACHE_HOME/Ravesk/bibliotheque-de-secours.json"
[ -f "$rescue" ] || fail "no rescue library in $XDG_CACHE_HOME/Ravesk: $(ls -la "$XDG_CACHE_HOME" 2>&1)"
jq -e '[.projects[].days[]?.cards[]? | select(.status == "verified")] | length == 1' "$rescue" >/dev/null \
    || fail "the rescue library does not hold the card verified"
eject_card

# --- room again: the next start takes it back.
rm -f "$support/remplissage"
launch
cards=$(jq -c '[.projects[].days[]?.cards[]? | {roll, status, fileCount}]' "$library")
for _ in $(seq 100); do
    jq -e '[.projects[].days[]?.cards[]? | select(.status == "verified" and .fileCount == 3)] | length == 1' "$library" >/dev/null 2>&1 && break
    sleep 0.1
done
jq -e '[.projects[].days[]?.cards[]? | select(.status == "verified" and .fileCount == 3)] | length == 1' "$library" >/dev/null \
    || fail "the card is not in the library after the next start: $(jq -c '[.projects[].days[]?.cards[]? | {roll, status, fileCount}]' "$library")"
grep -q "bibliotheque-de-secours.json" "$journal" || fail "the journal does not say the rescue library was taken back"
stop_ravesk
[ -f "$rescue" ] && fail "the rescue library is still there once taken back"
for beside in "$raid" "$navette"; do
    [ -f "$beside/bibliotheque-de-secours.json" ] && fail "the library written beside the copies is still in $beside"
done
echo "journal:"; sed 's/^/  /' "$journal" | tail -n 8
echo "PASS"
