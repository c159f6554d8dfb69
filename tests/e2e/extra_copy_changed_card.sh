#!/usr/bin/env bash
# "Copier vers" a third disk, EXT, of a card called ready, read from the card
# (mounted read-write) when the card is not as its record holds it:
#   grew       the camera went on: a clip more on the card before the copy;
#   rewritten  C0001 is rewritten on the card (its size kept, a new time)
#              after the extra copy read it (the fault library slows the
#              copy's writes down so that it lasts a few seconds);
#   appeared   a clip is written onto the card during the extra copy;
#   replaced   a clip deleted from the card and another shot before the copy:
#              the card no longer holds all it secured, and the copy reads
#              one of its copies instead of the card.
#   leftover   as rewritten, EXT holding already what an earlier extra copy
#              left there: C0001 and C0002 at their paths with other bytes
#              (a write that landed wrong, an older card): the new copy's
#              read-back there fails too, and must not hide the card's change;
#   refused    C0001 is rewritten on the card (its size kept, a new time)
#              before the copy, and EXT cannot take C0001 (a folder stands
#              where its temporary goes): the copy gives it up unread.
# The card is offloaded to RAID and Navette (ext4 disks on loop devices)
# first. Whatever the case, the card is no longer ready: its current bytes
# are not on two disks. The new clip is a file of the card, secured nowhere
# (grew: its one copy on EXT proven there; replaced: no copy of it at all);
# the rewritten clip counts no copy. Needs root for the mounts, Xvfb and
# xdotool; exits 77 (skipped) otherwise.
#
# usage: extra_copy_changed_card.sh <ravesk executable> <fault library> grew|rewritten|appeared|replaced|refused
set -uo pipefail

ravesk=${1:?usage: extra_copy_changed_card.sh <ravesk executable> <fault library> grew|rewritten|appeared|replaced|leftover|refused}
shim=${2:?fault library}
case_=${3:?grew, rewritten, appeared, replaced, leftover or refused}
tools="Xvfb xdotool cmp dd"
cardfs_size=80m
. "$(dirname "$0")/scenario.sh"
. "$(dirname "$0")/schedule_sheet.sh"
[ -n "${RAVESK_E2E_TRACE:-}" ] && set -x

two_destinations 48
extra_disk 48 memory

file_of() { card | jq -c --arg f "PRIVATE/M4ROOT/CLIP/$1" '[.files[] | select(.relativePath == $f)][0] // empty'; }

# --- the card: six clips, offloaded and verified.
for i in 1 2 3 4 5 6; do head -c 2000000 /dev/urandom > "$tree/PRIVATE/M4ROOT/CLIP/C000$i.MP4"; done
make_card_image
launch
insert_card ro
one='[.projects[].days[]?.cards[]? | select(.status == "verified")] | length == 1'
for _ in $(seq 600); do jq -e "$one" "$library" >/dev/null 2>&1 && break; sleep 0.1; done
jq -e "$one" "$library" >/dev/null 2>&1 || fail "the card was not verified: $(card | jq -c '{status, errors}')"
stop_ravesk
eject_card
reinsert_card "$card_place" rw
clip="$mountpoint/PRIVATE/M4ROOT/CLIP"
case "$case_" in
grew) head -c 1000000 /dev/urandom > "$clip/C0007.MP4" ;;
replaced) rm "$clip/C0002.MP4" && head -c 1000000 /dev/urandom > "$clip/C0007.MP4" ;;
leftover)
    first=$(card | jq -r '.destinationPaths[0]')
    left="$ext${first#"$raid"}/PRIVATE/M4ROOT/CLIP"
    mkdir -p "$left" || fail "cannot make $left"
    for c in C0001 C0002; do head -c 2000000 /dev/urandom > "$left/$c.MP4"; done
    ;;
refused)
    head -c 10240 /dev/urandom | dd of="$clip/C0001.MP4" bs=10240 seek=20 conv=notrunc status=none
    touch -d "+10 seconds" "$clip/C0001.MP4"
    first=$(card | jq -r '.destinationPaths[0]')
    mkdir -p "$ext${first#"$raid"}/PRIVATE/M4ROOT/CLIP/.C0001.MP4.vnpart" || fail "cannot stand a folder in C0001's way on EXT"
    ;;
esac
sync
new=C0007.MP4
[ "$case_" = appeared ] && new=C0009.MP4

# --- "Copier vers" EXT, the copy's writes slowed down.
mkdir -p "$(dirname "$journal")" && : >> "$journal"
launch_on_display LD_PRELOAD="$shim" RAVESK_SLOW_WRITE_BPS=700000
before=$(grep -c "copie supplémentaire" "$journal")
copy_to_last_folder "$case_-copy"
case "$case_" in
rewritten|leftover)
    sleep 0.5
    head -c 10240 /dev/urandom | dd of="$clip/C0001.MP4" bs=10240 seek=20 conv=notrunc status=none
    touch -d "+10 seconds" "$clip/C0001.MP4"
    sync
    echo "C0001.MP4 rewritten on the card during the extra copy" ;;
appeared)
    sleep 0.5
    head -c 1000000 /dev/urandom > "$clip/C0009.MP4"
    sync
    echo "C0009.MP4 written onto the card during the extra copy" ;;
esac
for _ in $(seq 900); do [ "$(grep -c "copie supplémentaire" "$journal")" -gt "$before" ] && break; sleep 0.1; done
[ "$(grep -c "copie supplémentaire" "$journal")" -gt "$before" ] \
    || { shot "$case_-no-end"; fail "the extra copy did not end: $(card | jq -c '{status, errors}')"; }
sleep 2
echo "copy: $(grep "copie supplémentaire" "$journal" | tail -n 1)"
echo "card: $(card | jq -c '{status, errors, files: [.files[] | {relativePath, status, verifiedDestinations}]}')"

# --- the card is not ready: its current bytes are not on two disks.
[ "$(status)" != verified ] || fail "the card stays ready: $(card | jq -c '{status, errors}')"
case "$case_" in
rewritten|leftover|refused)
    [ "$(file_of C0001.MP4 | jq -c .verifiedDestinations)" = "[]" ] \
        || fail "the rewritten C0001 still counts copies: $(file_of C0001.MP4)"
    ;;
grew|appeared|replaced)
    f=$(file_of "$new")
    [ -n "$f" ] || fail "the library does not know $new: $(card | jq -c '[.files[].relativePath]')"
    [ "$(jq -r .status <<< "$f")" = failed ] || fail "$new is taken as secured: $f"
    grep -q "A001 : 1 fichier(s) nouveau(x) sur la carte depuis sa copie (PRIVATE/M4ROOT/CLIP/$new)" "$journal" \
        || fail "the journal does not name the new clip"
    if [ "$case_" = grew ]; then
        [ "$(jq -c .verifiedDestinations <<< "$f")" = "[2]" ] || fail "$new is not proven on EXT alone: $f"
        cmp -s "$clip/$new" "$(card | jq -r '.destinationPaths[2]')/PRIVATE/M4ROOT/CLIP/$new" \
            || fail "EXT does not hold the card's $new"
    fi
    if [ "$case_" = replaced ]; then
        [ "$(jq -c .verifiedDestinations <<< "$f")" = "[]" ] || fail "$new counts a copy: $f"
        [ -z "$(find "$work/RAID" "$work/Navette" "$work/EXT" -name "$new")" ] || fail "$new was copied without the card being read"
    fi
    ;;
*) fail "unknown case $case_" ;;
esac
after=$(grep -n "copie supplémentaire" "$journal" | tail -n 1 | cut -d: -f1)
tail -n +"$after" "$journal" | grep -q "prête à formater" && fail "the journal calls the card ready after the copy"
stop_ravesk
echo "journal:"; sed 's/^/  /' "$journal" | tail -n 6
echo "PASS"
