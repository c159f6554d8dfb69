#!/usr/bin/env bash
# "Reprendre" with another card at the card's place, when the card's record
# kept no file. The first card is offloaded to RAID and Navette (ext4 disks
# on loop devices, one kept on the machine's disk, one in memory); the fault
# library kills the application (SIGKILL) once the sealing's first
# generation has its name: the library keeps no file of the card, only its
# folders do (the copies and that generation). The application is started
# again and another card of the same volume name goes in at the same mount
# point:
#   other_bytes  the same clip names, other bytes, sizes and times;
#   same_times   the same names, sizes and modification times, other bytes
#                (only the bytes tell it from the first card);
#   itself       the first card put back;
#   other_names  other clip names, the first copy killed before its third
#                clip took its name (no generation: nothing tells the cards
#                apart);
#   one_shared   the same, but for one clip name the cards share (C0003,
#                other bytes), the one the kill caught.
# The station, knowing no file of A001, asks to take its copy up; its
# "Reprendre" must be refused with the station's sentence, A001 not called
# ready, and nothing in A001's folders moved, added or withdrawn; the first
# card itself is taken up and ready with its bytes at its paths on both
# disks. With nothing to tell by, the card in place is taken up and ready,
# and the first card's copies lie aside (".ancienne") where the history
# lists them: the reference tool verifies both copies. Needs root for the
# mounts, Xvfb and xdotool; exits 77 (skipped) otherwise.
#
# usage: takeup_another_card.sh <ravesk executable> <fault library> other_bytes|same_times|itself|other_names
set -uo pipefail

ravesk=${1:?usage: takeup_another_card.sh <ravesk executable> <fault library> other_bytes|same_times|itself|other_names|one_shared}
shim=${2:?fault library}
case_=${3:?other_bytes, same_times, itself, other_names or one_shared}
tools="Xvfb xdotool cmp"
cardfs_size=80m
. "$(dirname "$0")/scenario.sh"
. "$(dirname "$0")/schedule_sheet.sh"
[ -n "${RAVESK_E2E_TRACE:-}" ] && set -x

two_destinations 32

# --- the first card: three clips and the camera's index file.
three_clips_card "2026-03-02 10:00:00"
first_image=$image
# --- the second card, of the first one's names.
if [ "$case_" = itself ]; then second_image=$image; else another_card_image "$case_"; fi

cards() { jq -c '[.projects[].days[]?.cards[]?]' "$library" 2>/dev/null; }
# Every file of A001's folders with its checksum.
folders_now() { (cd "$work" && find RAID Navette -type f ! -name '*.log' -print0 | sort -z | xargs -0 -r md5sum); }

# --- the first offload, killed once the first generation has its name
# (other_names: before the third clip takes its name on the first disk).
if [ "$case_" = other_names ] || [ "$case_" = one_shared ]; then
    launch_on_display LD_PRELOAD="$shim" RAVESK_KILL_PATH=/CLIP/C0003.MP4
else
    launch_on_display LD_PRELOAD="$shim" RAVESK_KILL_PATH=/ascmhl/ RAVESK_KILL_AT=2 RAVESK_KILL_WHEN=after
fi
insert_card rw
place=$mountpoint
for _ in $(seq 300); do kill -0 "$ravesk_pid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$ravesk_pid" 2>/dev/null && fail "ravesk was not killed in the copy"
ravesk_pid=""
echo "killed; the record holds $(card | jq '.files | length') file(s)"
[ "$(card | jq '.files | length')" = 0 ] || fail "the killed copy kept file records: $(card | jq -c .files)"
ls "$work"/RAID/*/*/ascmhl/*.mhl "$work"/Navette/*/*/ascmhl/*.mhl 2>/dev/null | sed 's/^/  generation: /'

# --- started again; the first card pulled, the second put in at its place.
eject_card
launch_on_display
image=$second_image
before=$(folders_now)
seen=$(grep -c "Ne pas formater\|prête à formater" "$journal")
reinsert_card "$place" rw
for _ in $(seq 300); do grep -q "démarrage automatique suspendu" "$journal" && break; sleep 0.1; done
sleep 2
shot question
echo "station: $(grep "démarrage automatique suspendu" "$journal" | tail -n 1)"
# "Reprendre", the question's default button.
xdotool key --clearmodifiers Return
for _ in $(seq 100); do grep -q "A001 : reprise de la copie" "$journal" && break; sleep 0.1; done
grep -q "A001 : reprise de la copie" "$journal" || { shot no-takeup; fail "\"Reprendre\" did not take the copy up"; }
for _ in $(seq 900); do [ "$(status)" != running ] && break; sleep 0.1; done
sleep 2
shot taken-up
echo "after it: $(card | jq -c '{status, errors}')"

# --- the card itself: ready with its bytes at its paths on both disks.
if [ "$case_" = itself ]; then
    [ "$(status)" = verified ] || fail "A001's own card was not taken up to the end: $(card | jq -c '{status, errors}')"
    for copy in $(card | jq -r '.destinationPaths[]'); do
        same_as_card "$copy" "$mountpoint" || fail "$copy does not hold the card"
        check_history "$copy" 0 1
    done
    stop_ravesk
    echo "PASS"
    exit 0
fi

# --- nothing told the cards apart: the card in place is A001's now, ready,
# its bytes at its paths, the first card's copies aside and listed.
if [ "$case_" = other_names ] || [ "$case_" = one_shared ]; then
    ls "$work"/RAID/*/*/ascmhl/*.mhl "$work"/Navette/*/*/ascmhl/*.mhl 2>/dev/null | grep -q . \
        && fail "this case wants no generation from the killed copy"
    [ "$(status)" = verified ] || fail "the card in place was not taken up to the end: $(card | jq -c '{status, errors}')"
    # The kill left the first card's clips placed on some disk (each disk
    # places its copies in its own time).
    aside=0
    for copy in $(card | jq -r '.destinationPaths[]'); do
        same_as_card "$copy" "$work/card2" || fail "$copy does not hold the card in place"
        for i in 1 2 3; do
            [ "$case_" = one_shared ] && [ "$i" = 3 ] && continue
            [ -e "$copy/PRIVATE/M4ROOT/CLIP/C000$i.MP4" ] && fail "$copy: the first card's C000$i stays beside the card"
            [ -e "$copy/PRIVATE/M4ROOT/CLIP/C000$i.MP4.ancienne" ] || continue
            cmp -s "$copy/PRIVATE/M4ROOT/CLIP/C000$i.MP4.ancienne" "$tree/PRIVATE/M4ROOT/CLIP/C000$i.MP4" \
                || fail "$copy: C000$i.MP4.ancienne is not the first card's C000$i"
            aside=$((aside + 1))
        done
        check_history "$copy" 0 1
    done
    [ "$aside" -gt 0 ] || fail "no copy of the first card was left by the kill: the case shows nothing"
    echo "$aside copies of the first card aside"
    stop_ravesk
    echo "PASS"
    exit 0
fi

# --- refused with the station's sentence; nothing of A001's folders touched.
[ "$(status)" != verified ] || fail "A001 was called ready with another card's bytes: $(card)"
card | jq -r '.errors[]' | grep -qF "porte le nom d'une carte à la copie inachevée (bobine A001, " \
    || fail "the take-up does not say it is another card: $(card | jq -c .errors)"
card | jq -r '.errors[]' | grep -qF "mais pas ses fichiers : c'est une autre carte, à décharger comme une nouvelle bobine." \
    || fail "the take-up does not say it is another card: $(card | jq -c .errors)"
[ "$(card | jq '.files | length')" = 0 ] || fail "A001's record took files: $(card | jq -c '[.files[].relativePath]')"
[ "$(cards | jq length)" = 1 ] || fail "a card was added: $(cards | jq -c '[.[].roll]')"
[ "$(folders_now)" = "$before" ] || fail "A001's folders changed: $(diff <(echo "$before") <(folders_now))"
grep -q "A001 : .* — prête à formater" "$journal" && fail "the journal calls A001 ready"
stop_ravesk
echo "journal:"; sed 's/^/  /' "$journal" | tail -n 8
echo "PASS"
