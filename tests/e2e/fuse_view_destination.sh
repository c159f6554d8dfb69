#!/usr/bin/env bash
# A card offloaded to RAID (an ext4 disk on a loop device) and to Navette, a
# FUSE view (bindfs) of a disk of its own: the station cannot tell that view's
# disk from RAID's, so it holds the countdown and saying why, and a copy there
# never counts as a second one. The operator starts the offload anyway; the
# fault library fails one read of C0002, so the card is to review. Then, as
# the case says:
#   another_card  another card of the card's name (same folders and clip
#                 names, other bytes) goes in at its place before "Relancer":
#                 refused, nothing of the card moved on either disk;
#   swapped       C0001 and C0003 swap their bytes on the card (sizes and
#                 times kept) before "Relancer".
# Then "Copier vers" EXT, a plain disk: the card may be called ready only
# with its bytes as they are now at its own paths on RAID and EXT, every
# history verified by the reference tool (when RAVESK_ASCMHL names it), and
# "Relire les copies" right after keeps it ready. Needs root for the mounts,
# bindfs, Xvfb and xdotool; exits 77 (skipped) otherwise.
#
# usage: fuse_view_destination.sh <ravesk executable> <fault library> another_card|swapped
set -uo pipefail

ravesk=${1:?usage: fuse_view_destination.sh <ravesk executable> <fault library> another_card|swapped}
shim=${2:?fault library}
case_=${3:?another_card or swapped}
tools="Xvfb xdotool cmp bindfs"
cardfs_size=80m
fuse_views=NAVETTE
. "$(dirname "$0")/scenario.sh"
. "$(dirname "$0")/schedule_sheet.sh"
[ -n "${RAVESK_E2E_TRACE:-}" ] && set -x

two_destinations 32
extra_disk 32 memory
three_clips_card "2026-03-02 10:00:00"
clips="PRIVATE/M4ROOT/CLIP"

# --- the offload, held by the check of Navette's disk, started by hand
# ("Démarrer", the offload sheet's default button); C0002 cannot be read once.
launch_on_display LD_PRELOAD="$shim" RAVESK_EIO_PATH=/$clips/C0002.MP4
insert_card rw
place=$mountpoint
for _ in $(seq 300); do grep -q "démarrage automatique suspendu" "$journal" && break; sleep 0.1; done
held=$(grep "démarrage automatique suspendu" "$journal" | tail -n 1)
echo "held: $held"
grep -qF "Navette : disque non identifié (FUSE)" <<< "$held" || fail "the station does not say why it holds the card"
sleep 2
[ -z "$(card | jq -r '.status // empty')" ] || fail "the card started without being asked"
xdotool key --clearmodifiers Return
verdict_after 0
sleep 2
echo "first attempt: $(card | jq -c '{status, errors}')"
[ "$(status)" = incomplete ] || fail "the card should be to review: $(card | jq -c '{status, errors}')"
copies=$(card | jq -r '.destinationPaths[]')
[ "$(wc -w <<< "$copies")" = 2 ] || fail "the card should lie on RAID and Navette: $copies"
record=$(card | jq -c '[.files[] | {relativePath, hash, verifiedDestinations, status}]')

case "$case_" in
another_card)
    second="$work/card2"
    mkdir -p "$second/$clips"
    sed 's/MediaProfile/MediaProfilf/g' "$tree/PRIVATE/M4ROOT/MEDIAPRO.XML" > "$second/PRIVATE/M4ROOT/MEDIAPRO.XML"
    for i in 1 2 3; do head -c $((1400000 + i)) /dev/urandom > "$second/$clips/C000$i.MP4"; done
    touch -d "2026-03-03 15:30:00" "$second/$clips"/* "$second/PRIVATE/M4ROOT/MEDIAPRO.XML"
    second_image="$cardfs/second.img"
    truncate -s 32M "$second_image"
    mkfs.ext4 -q -F -L A7S_CARTE -d "$second" "$second_image" || fail "mkfs.ext4 failed"
    sleep 1
    eject_card
    sleep 1
    image=$second_image
    reinsert_card "$place" rw
    for _ in $(seq 300); do [ "$(grep -c "démarrage automatique suspendu" "$journal")" -gt 1 ] && break; sleep 0.1; done
    sleep 2
    ;;
swapped)
    a="$mountpoint/$clips/C0001.MP4"; b="$mountpoint/$clips/C0003.MP4"
    touch -r "$a" "$work/stamp1"; touch -r "$b" "$work/stamp3"
    cp "$a" "$work/swap" && cp "$b" "$a" && cp "$work/swap" "$b"
    touch -r "$work/stamp1" "$a"; touch -r "$work/stamp3" "$b"
    sync
    ;;
*) fail "unknown case $case_" ;;
esac

# --- "Relancer", the first entry of the run's menu in the jobs view, which
# the application shows after the verdict of a start asked by hand. No
# window has the keyboard since the sheet closed on "Démarrer": a click on
# the empty side panel gives it back to the main one first.
eval "$(xdotool getwindowgeometry --shell "$window")"
if [ "$case_" = another_card ]; then
    xdotool key --clearmodifiers Escape
    sleep 1
fi
xdotool mousemove --sync $((X + 1300)) $((Y + 650)) click 1
sleep 1
shot before-menu
run_menu 1 here
for _ in $(seq 100); do grep -q "A001 : relance de la copie" "$journal" && break; sleep 0.1; done
grep -q "A001 : relance de la copie" "$journal" || { shot no-relaunch; fail "\"Relancer\" did not relaunch the copy"; }
for _ in $(seq 900); do [ "$(status)" != running ] && break; sleep 0.1; done
sleep 2
echo "after the relaunch: $(card | jq -c '{status, errors}')"
[ "$(status)" != verified ] || fail "the card is called ready with Navette's copy counted: $(card | jq -c '{status, errors}')"

if [ "$case_" = another_card ]; then
    card | jq -r '.errors[]' | grep -qF "mais pas ses fichiers : c'est une autre carte, à décharger comme une nouvelle bobine." \
        || fail "the relaunch does not say it is another card: $(card | jq -c .errors)"
    [ "$(card | jq -c '[.files[] | {relativePath, hash, verifiedDestinations, status}]')" = "$record" ] \
        || fail "A001's record changed: $(card | jq -c '[.files[] | {relativePath, verifiedDestinations, status}]')"
    for copy in $copies; do
        for f in C0001.MP4 C0003.MP4; do
            cmp -s "$tree/$clips/$f" "$copy/$clips/$f" || fail "the first card's $f is no longer at its path on $copy"
        done
        [ -z "$(find "$copy" -name '*.ancienne' -o -name '*.endommagee' -o -name '*_VN[0-9]*')" ] \
            || fail "files were set aside on $copy: $(find "$copy" -type f)"
    done
    stop_ravesk
    echo "PASS"
    exit 0
fi

# Both copies hold the card as it is now; each history verifies.
for copy in $copies; do
    same_as_card "$copy" "$mountpoint" || fail "the relaunch did not copy the card as it is now to $copy"
    check_history "$copy" 0 1
done

# --- "Copier vers" EXT, a plain disk: now two copies count.
before=$(grep -c "copie supplémentaire" "$journal")
copy_to_last_folder extra-copy
for _ in $(seq 900); do [ "$(grep -c "copie supplémentaire" "$journal")" -gt "$before" ] && break; sleep 0.1; done
sleep 2
echo "extra copy: $(grep "copie supplémentaire" "$journal" | tail -n 1)"
echo "card: $(card | jq -c '{status, errors, destinationPaths}')"
[ "$(status)" = verified ] || fail "the card should be ready on RAID and EXT: $(card | jq -c '{status, errors}')"
for copy in $(card | jq -r '.destinationPaths[]'); do
    same_as_card "$copy" "$mountpoint" || fail "the card is called ready while $copy is not the card as it is now"
    check_history "$copy" 0 1
done

# --- "Relire les copies" right after, nothing changed: the same verdict.
reread_first_card
[ "$(status)" = verified ] || fail "the re-read put the card back to review: $(card | jq -c '{status, errors}')"
stop_ravesk
echo "journal:"; sed 's/^/  /' "$journal" | tail -n 8
echo "PASS"
