#!/usr/bin/env bash
# "Relancer" after a clip left the card. The card, mounted read-write, is
# offloaded to RAID and Navette (two ext4 disks on loop devices); a fault
# library fails the first read of C0002 (one EIO), so the card is to review
# with C0001 secured on both. Then, before "Relancer":
#   deleted  C0001 is deleted from the card;
#   renamed  C0001 is renamed C0101 on the card (size and time kept);
#   deleted-unsealed  C0001 is deleted from the card and Navette's history
#            removed: the new history sealed there must still list C0001.
# C0001's copies on both disks are still its copies: the library keeps its
# record with both proofs and its clip (the same record, with what the user
# gave it), and the card ends ready with every file on both disks. A renamed
# clip is copied under its new name as well. The histories verify clean with
# the reference tool (when RAVESK_ASCMHL names it), and "Relire les copies"
# right after finds every copy identical and leaves the card ready. Needs
# root for the mounts, Xvfb and xdotool; exits 77 (skipped) otherwise.
#
# usage: relaunch_clip_gone.sh <ravesk executable> <fault library> deleted|renamed|deleted-unsealed
set -uo pipefail

ravesk=${1:?usage: relaunch_clip_gone.sh <ravesk executable> <fault library> deleted|renamed|deleted-unsealed}
shim=${2:?fault library}
case_=${3:?deleted or renamed}
tools="Xvfb xdotool cmp dd xxhsum"
cardfs_size=64m
. "$(dirname "$0")/scenario.sh"
. "$(dirname "$0")/schedule_sheet.sh"
[ -n "${RAVESK_E2E_TRACE:-}" ] && set -x

two_destinations 32
three_clips_card
offload_failing_one_read
copies=$(card | jq -r '.destinationPaths[]')
clip_id() { card | jq -r --arg f "PRIVATE/M4ROOT/CLIP/$1" '[.clips[] | select(.relativePath == $f) | .id][0] // empty'; }
id=$(clip_id C0001.MP4)
[ -n "$id" ] || fail "the card has no clip C0001 after its first attempt: $(card | jq -c '.clips')"

clip="$mountpoint/PRIVATE/M4ROOT/CLIP/C0001.MP4"
case "$case_" in
deleted) rm "$clip" ;;
deleted-unsealed)
    rm "$clip"
    unsealed=$(echo "$copies" | tail -n 1)
    rm -r "$unsealed/ascmhl" || fail "no history to remove in $unsealed"
    echo "$unsealed: history removed"
    ;;
renamed) mv "$clip" "$mountpoint/PRIVATE/M4ROOT/CLIP/C0101.MP4" ;;
*) fail "unknown case $case_" ;;
esac
sync
echo "C0001.MP4 $case_ on the card"

relaunch_first_run
sleep 1
echo "after it: $(card | jq -c '{status, errors}')"

[ "$(clip_id C0001.MP4)" = "$id" ] || fail "C0001's clip is no longer the one the library had: $(card | jq -c '.clips')"
[ "$(proofs_of C0001.MP4)" = "[0,1]" ] || fail "C0001 should stay proven on both disks: $(proofs_of C0001.MP4)"
if [ "$case_" = renamed ]; then
    [ -n "$(clip_id C0101.MP4)" ] || fail "the renamed clip is not in the library: $(card | jq -c '.clips')"
    [ "$(proofs_of C0101.MP4)" = "[0,1]" ] || fail "C0101 should be proven on both disks: $(proofs_of C0101.MP4)"
fi
for copy in $copies; do
    same_as_card "$copy" "$mountpoint" || fail "the relaunch did not copy the card as it is now"
    cmp -s "$copy/PRIVATE/M4ROOT/CLIP/C0001.MP4" "$tree/PRIVATE/M4ROOT/CLIP/C0001.MP4" \
        || fail "$copy no longer holds C0001 as the card had it"
    check_history "$copy" 0 1
done
[ "$(status)" = verified ] || fail "the card should be ready with every file on both disks: $(card)"
grep -q "\\[OK\\] A001 : .* — prête à formater (2 copies vérifiées)" "$journal" \
    || fail "the journal does not call the card ready on its two disks"

reread_first_card
echo "$reread" | grep -q "fichiers identiques sur 2 copie(s)" || fail "the re-read does not find every copy identical: $reread"
[ "$(status)" = verified ] || fail "the re-read put the card back to review: $(card | jq -c '{status, errors}')"
[ "$(clip_id C0001.MP4)" = "$id" ] || fail "the re-read dropped C0001's clip"
stop_ravesk
echo "journal:"; sed 's/^/  /' "$journal" | tail -n 8
echo "PASS"
