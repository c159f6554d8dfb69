#!/usr/bin/env bash
# "Relancer" with another card at the card's place. The first card is
# offloaded to RAID and Navette (ext4 disks on loop devices, one kept on the
# machine's disk, one in memory); the fault library fails one read of its
# C0002, so it is to review with C0001 and C0003 secured on both. It is
# pulled and another card of the same volume name goes in at the same mount
# point:
#   other_bytes  the same clip names, other bytes, sizes and times;
#   other_names  other clip names (C0101...);
#   same_times   the same names, sizes and modification times, other bytes
#                (only the bytes tell it from the first card).
# "Relancer" on A001's line in the jobs view must refuse it with the
# station's sentence, and leave A001 as it was: its record (C0001 proven on
# both disks), its copies at their paths with the first card's bytes,
# nothing set aside. Needs root for the mounts, Xvfb and xdotool; exits 77
# (skipped) otherwise.
#
# usage: relaunch_another_card.sh <ravesk executable> <fault library> other_bytes|other_names|same_times
set -uo pipefail

ravesk=${1:?usage: relaunch_another_card.sh <ravesk executable> <fault library> other_bytes|other_names|same_times}
shim=${2:?fault library}
case_=${3:?other_bytes, other_names or same_times}
tools="Xvfb xdotool cmp"
cardfs_size=80m
. "$(dirname "$0")/scenario.sh"
. "$(dirname "$0")/schedule_sheet.sh"
[ -n "${RAVESK_E2E_TRACE:-}" ] && set -x

two_destinations 32

# --- the first card: three clips and the camera's index file.
three_clips_card "2026-03-02 10:00:00"
first_image=$image
# --- the second card, in the first one's folders.
another_card_image "$case_"

cards() { jq -c '[.projects[].days[]?.cards[]?]' "$library" 2>/dev/null; }

# --- the first offload: C0002 cannot be read once.
offload_failing_one_read
place=$mountpoint
record=$(card | jq -c '[.files[] | {relativePath, hash, verifiedDestinations, status}]')
copies=$(card | jq -r '.destinationPaths[]')

# --- the first card pulled, the second put in at its place.
sleep 1
eject_card
sleep 1
image=$second_image
reinsert_card "$place" rw
# The station holds it; its line says what it takes it for.
for _ in $(seq 300); do grep -q "démarrage automatique suspendu" "$journal" && break; sleep 0.1; done
sleep 2
shot second-in
echo "station: $(grep "démarrage automatique suspendu" "$journal" | tail -n 1)"
# Where the station takes it for the first card (same names, sizes, times:
# only bytes tell), it asks to take the copy up: that question is closed.
if [ "$case_" = same_times ]; then
    xdotool key --clearmodifiers Escape
    sleep 1
fi

# --- "Relancer", the first entry of the run's menu in the jobs view.
seen=$(grep -c "Ne pas formater\|prête à formater" "$journal")
run_menu 1
for _ in $(seq 100); do grep -q "A001 : relance de la copie" "$journal" && break; sleep 0.1; done
grep -q "A001 : relance de la copie" "$journal" || { shot no-relaunch; fail "\"Relancer\" did not relaunch the copy"; }
for _ in $(seq 900); do [ "$(status)" != running ] && break; sleep 0.1; done
sleep 2
shot relaunched
echo "after it: $(card | jq -c '{status, errors}')"

# --- refused with the station's sentence; nothing of A001 moved.
[ "$(status)" != verified ] || fail "A001 was called ready with another card's bytes: $(card)"
card | jq -r '.errors[]' | grep -qF "porte le nom d'une carte à la copie inachevée (bobine A001, " \
    || fail "the relaunch does not say it is another card: $(card | jq -c .errors)"
card | jq -r '.errors[]' | grep -qF "mais pas ses fichiers : c'est une autre carte, à décharger comme une nouvelle bobine." \
    || fail "the relaunch does not say it is another card: $(card | jq -c .errors)"
[ "$(card | jq -c '[.files[] | {relativePath, hash, verifiedDestinations, status}]')" = "$record" ] \
    || fail "A001's record changed: $(card | jq -c '[.files[] | {relativePath, verifiedDestinations, status}]')"
[ "$(cards | jq length)" = 1 ] || fail "a card was added: $(cards | jq -c '[.[].roll]')"
for copy in $copies; do
    for f in C0001.MP4 C0003.MP4; do
        cmp -s "$tree/PRIVATE/M4ROOT/CLIP/$f" "$copy/PRIVATE/M4ROOT/CLIP/$f" \
            || fail "the first card's $f is no longer at its path on $copy"
    done
    [ -z "$(find "$copy" -name '*.ancienne' -o -name '*.endommagee' -o -name '*_VN[0-9]*')" ] \
        || fail "files were set aside on $copy: $(find "$copy" -type f)"
    [ ! -e "$copy/PRIVATE/M4ROOT/CLIP/C0101.MP4" ] || fail "the other card was copied into A001's folder on $copy"
done
grep -q "A001 : .* — prête à formater" "$journal" && fail "the journal calls A001 ready"
stop_ravesk
echo "journal:"; sed 's/^/  /' "$journal" | tail -n 8
echo "PASS"
