#!/usr/bin/env bash
# A card that holds its own ASC MHL history at its root (sealed by the
# reference tool, as a camera or another station does), whose C0001 left the
# card before its first copy:
#   renamed  C0001 is renamed C0101 on the card;
#   deleted  C0001 is deleted from the card.
# The card, mounted read-write, is offloaded to RAID and Navette (two ext4
# disks on loop devices); a fault library fails the first read of C0002, so
# the first attempt is to review; then "Relancer". The card's history goes on
# as each copy's and still lists C0001.
#   renamed: the card ends ready, and the reference tool verifies both copies
#            (the rename is recorded as one), as "Relire les copies" does.
#   deleted: no copy can hold C0001, which the history lists: the card is
#            not called ready, and the journal names the missing file.
# Needs root for the mounts, Xvfb, xdotool and the reference tool
# (RAVESK_ASCMHL); exits 77 (skipped) otherwise.
#
# usage: sealed_card_clip_gone.sh <ravesk executable> <fault library> renamed|deleted
set -uo pipefail

ravesk=${1:?usage: sealed_card_clip_gone.sh <ravesk executable> <fault library> renamed|deleted}
shim=${2:?fault library}
case_=${3:?renamed or deleted}
tools="Xvfb xdotool cmp dd xxhsum"
cardfs_size=64m
. "$(dirname "$0")/scenario.sh"
. "$(dirname "$0")/schedule_sheet.sh"
[ -n "${RAVESK_E2E_TRACE:-}" ] && set -x
[ -n "${RAVESK_ASCMHL:-}" ] || skip "RAVESK_ASCMHL does not name the reference tool, which seals the card"

two_destinations 32
for i in 1 2 3; do head -c 1500000 /dev/urandom > "$tree/PRIVATE/M4ROOT/CLIP/C000$i.MP4"; done
"$RAVESK_ASCMHL" create -h xxh64 "$tree" > "$work/seal.txt" 2>&1 || fail "the tool cannot seal the card: $(cat "$work/seal.txt")"
clip="$tree/PRIVATE/M4ROOT/CLIP/C0001.MP4"
case "$case_" in
renamed) mv "$clip" "$tree/PRIVATE/M4ROOT/CLIP/C0101.MP4" ;;
deleted) rm "$clip" ;;
*) fail "unknown case $case_" ;;
esac
echo "C0001.MP4 $case_ on the card after the tool sealed it"
make_card_image
mkdir -p "$(dirname "$journal")" && : >> "$journal"

launch_on_display LD_PRELOAD="$shim" RAVESK_EIO_PATH=/PRIVATE/M4ROOT/CLIP/C0002.MP4
insert_card rw
verdict_after 0
echo "first attempt: $(card | jq -c '{status, errors}')"
[ "$(status)" = incomplete ] || fail "the card should be to review after the read error: $(card)"
copies=$(card | jq -r '.destinationPaths[]')

relaunch_first_run
sleep 1
echo "after it: $(card | jq -c '{status, errors}')"
# The card's generations at their own path; its chain goes on with ours.
for copy in $copies; do
    for f in $(cd "$mountpoint" && find . -type f ! -path ./ascmhl/ascmhl_chain.xml ! -path './lost+found/*' | sed 's|^\./||'); do
        cmp -s "$mountpoint/$f" "$copy/$f" || fail "$copy/$f is not the card's"
    done
done

if [ "$case_" = deleted ]; then
    [ "$(status)" != verified ] || fail "the card is called ready while its copies' histories list a file none holds"
    grep -q "A001 : .* prête à formater" "$journal" && fail "the journal calls the card ready"
    grep -q "absent(s) de la copie (PRIVATE/M4ROOT/CLIP/C0001.MP4)" "$journal" \
        || fail "the journal does not name the file the histories list and the copies lack"
    for copy in $copies; do
        "$RAVESK_ASCMHL" debug verify "$copy" > "$work/verify.txt" 2>&1 \
            && fail "the reference tool verifies $copy, though C0001 is listed and missing"
        grep -q "PRIVATE/M4ROOT/CLIP/C0001.MP4" "$work/verify.txt" \
            || fail "the reference tool refuses $copy for another reason: $(cat "$work/verify.txt")"
    done
else
    for copy in $copies; do check_history "$copy" 0 1; done
    [ "$(status)" = verified ] || fail "the card should be ready with every file on both disks: $(card)"
    grep -q "\\[OK\\] A001 : .* — prête à formater (2 copies vérifiées)" "$journal" \
        || fail "the journal does not call the card ready on its two disks"
    reread_first_card
    echo "$reread" | grep -q "fichiers identiques sur 2 copie(s)" || fail "the re-read does not find every copy identical: $reread"
    [ "$(status)" = verified ] || fail "the re-read put the card back to review: $(card | jq -c '{status, errors}')"
fi
stop_ravesk
echo "journal:"; sed 's/^/  /' "$journal" | tail -n 8
echo "PASS"
