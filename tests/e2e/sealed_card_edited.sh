#!/usr/bin/env bash
# A card that holds its own ASC MHL history (sealed by the reference tool, as
# a camera or another station does), edited on the card around its first
# copy, which fails on a read error of C0002 (the fault library):
#   twice      C0001 renamed C0101 before the copy, then C0201 before "Relancer";
#   put_back   C0001 renamed C0101 and C0003 deleted before the copy, C0003
#              put back (the same bytes) before "Relancer";
#   in_folder  the history sealed in PRIVATE (PRIVATE/ascmhl), C0001 renamed
#              C0101 before the copy.
# After "Relancer", then after "Copier vers" EXT: a card called ready holds
# the card as it is now at its paths on every disk, and the reference tool
# verifies each copy. The renames end ready; a card whose history in a folder
# of its own lists a clip renamed since is never ready (no copy can hold what
# that history lists), and the extra copy refused says why in the journal.
#
# usage: sealed_card_edited.sh <ravesk executable> <fault library> twice|put_back|in_folder
set -uo pipefail

ravesk=${1:?usage: sealed_card_edited.sh <ravesk executable> <fault library> twice|put_back|in_folder}
shim=${2:?fault library}
case_=${3:?twice, put_back or in_folder}
tools="Xvfb xdotool cmp dd xxhsum"
cardfs_size=64m
. "$(dirname "$0")/scenario.sh"
. "$(dirname "$0")/schedule_sheet.sh"
[ -n "${RAVESK_E2E_TRACE:-}" ] && set -x
[ -n "${RAVESK_ASCMHL:-}" ] || skip "RAVESK_ASCMHL does not name the reference tool, which seals the card"

two_destinations 32
extra_disk 32 memory
clips="$tree/PRIVATE/M4ROOT/CLIP"
for i in 1 2 3; do head -c 1500000 /dev/urandom > "$clips/C000$i.MP4"; done
sealed=$tree
[ "$case_" = in_folder ] && sealed=$tree/PRIVATE
"$RAVESK_ASCMHL" create -h xxh64 "$sealed" > "$work/seal.txt" 2>&1 || fail "the tool cannot seal the card: $(cat "$work/seal.txt")"
cp "$clips/C0003.MP4" "$work/C0003.MP4"
mv "$clips/C0001.MP4" "$clips/C0101.MP4"
[ "$case_" = put_back ] && rm "$clips/C0003.MP4"
make_card_image
mkdir -p "$(dirname "$journal")" && : >> "$journal"

launch_on_display LD_PRELOAD="$shim" RAVESK_EIO_PATH=/PRIVATE/M4ROOT/CLIP/C0002.MP4
insert_card rw
verdict_after 0
echo "first attempt: $(card | jq -c '{status, errors}')"
shot "$case_-first"
[ "$(status)" = incomplete ] || fail "the card should be to review after the read error: $(card)"
copies=$(card | jq -r '.destinationPaths[]')
onCard="$mountpoint/PRIVATE/M4ROOT/CLIP"
case "$case_" in
twice) mv "$onCard/C0101.MP4" "$onCard/C0201.MP4" ;;
put_back) cp -p "$work/C0003.MP4" "$onCard/C0003.MP4" ;;
esac
sync

# Ready only with the card as it is now on every folder given (`$3` names
# the card's files a folder may lack: an extra copy made from a copy holds a
# history of its own, without the card's generations), each history verified
# by the reference tool.
judge() {
    local copy f
    echo "$1: $(card | jq -c '{status, errors, files: [.files[] | {relativePath, status, verifiedDestinations}]}')"
    [ "$(status)" = verified ] || return 0
    for copy in $2; do
        # The card's chain goes on as each copy's, the rest is the card's.
        for f in $(cd "$mountpoint" && find . -type f ! -path '*/ascmhl/ascmhl_chain.xml' ! -path './lost+found/*' | sed 's|^\./||'); do
            case "$f" in ${3:-/}*) [ "$copy" = "$extcopy" ] && continue ;; esac
            cmp -s "$mountpoint/$f" "$copy/$f" || fail "$1: the card is called ready and $copy/$f is not the card's"
        done
        "$RAVESK_ASCMHL" debug verify "$copy" > "$work/verify.txt" 2>&1 \
            || fail "$1: the card is called ready and the reference tool refuses $copy: $(cat "$work/verify.txt")"
    done
}
relaunch_first_run
sleep 1
shot "$case_-relaunched"
judge relaunch "$copies"
if [ "$case_" = in_folder ]; then
    # The card's own history lists C0001, which no copy can hold: never ready,
    # and the journal names the file.
    [ "$(status)" != verified ] || fail "the card is called ready while its own history lists a file it lacks"
    grep -q "absent(s) de la copie (PRIVATE/M4ROOT/CLIP/C0001.MP4)" "$journal" \
        || fail "the journal does not name the file the card's history lists"
else
    [ "$(status)" = verified ] || fail "the card should be ready with every file on both disks: $(card | jq -c '{status, errors}')"
fi

first=$(card | jq -r '.destinationPaths[0]')
extcopy="$ext${first#"$raid"}"
lines=$(grep -c "copie supplémentaire" "$journal")
copy_to_last_folder "$case_-copy"
for _ in $(seq 900); do [ "$(grep -c "copie supplémentaire" "$journal")" -gt "$lines" ] && break; sleep 0.1; done
[ "$(grep -c "copie supplémentaire" "$journal")" -gt "$lines" ] || { shot "$case_-no-copy"; fail "the extra copy did not end"; }
sleep 2
shot "$case_-copied"
said=$(grep "copie supplémentaire" "$journal" | tail -n 1)
echo "copy: $said"
if [ "$case_" = in_folder ]; then
    # Refused, and the journal says why below its line.
    echo "$said" | grep -q "copie non ajoutée" || fail "the extra copy of a card its own history does not match was added"
    grep -A 3 -F "$said" "$journal" | grep -q "^.*\[ERROR\]   .*PRIVATE/M4ROOT/CLIP/C0001.MP4" \
        || fail "the refused extra copy does not say why"
    [ "$(status)" != verified ] || fail "the extra copy made the card ready"
else
    echo "$said" | grep -q "copie supplémentaire vérifiée" || fail "the extra copy failed: $said"
    judge "extra copy" "$copies $extcopy" ascmhl/
    [ "$(status)" = verified ] || fail "the extra copy took the card off ready: $(card | jq -c '{status, errors}')"
fi
stop_ravesk
echo "journal:"; sed 's/^/  /' "$journal" | tail -n 12
echo "PASS"
