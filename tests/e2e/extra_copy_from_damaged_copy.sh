#!/usr/bin/env bash
# An extra copy asked for when one of the card's copies no longer holds the
# card's bytes. The card is offloaded to RAID and Navette (ext4 disks on
# loop devices, RAID's kept on the machine's disk, Navette's in memory) and
# verified; one byte of RAID's C0001 is
# then changed behind the application's back, and "Copier vers" a third disk,
# EXT, is asked for in "Programmer des tâches…", as a person does it:
#   card_in   the card is still in: the copy is read from it;
#   card_out  the card is gone: the copy is read from a copy, which must
#             give the card's checksum file by file; C0001 fails, and
#             "Copier vers" EXT is asked for once more.
# Whatever the case, EXT never holds a sealed C0001 that is not the card's
# (the reference tool, when RAVESK_ASCMHL names it, must not vouch for other
# bytes), and the card is ready only with the card's bytes at the card's own
# path on EXT; no copy kept under another name (C0001_VN2.MP4) counts.
# Needs root for the mounts, Xvfb and xdotool; exits 77 (skipped) otherwise.
#
# usage: extra_copy_from_damaged_copy.sh <ravesk executable> card_in|card_out
set -uo pipefail

ravesk=${1:?usage: extra_copy_from_damaged_copy.sh <ravesk executable> card_in|card_out}
case_=${2:?usage: extra_copy_from_damaged_copy.sh <ravesk executable> card_in|card_out}
tools="Xvfb xdotool cmp od dd"
cardfs_size=64m
. "$(dirname "$0")/scenario.sh"
. "$(dirname "$0")/schedule_sheet.sh"
[ -n "${RAVESK_E2E_TRACE:-}" ] && set -x

# --- the three disks; EXT, kept on the machine's disk like RAID, is known to
# the production but no destination of its offloads. RAID and EXT are one
# drive, and Navette another: once RAID's C0001 is found damaged, EXT and
# Navette are what can hold C0001 twice.
loop_disk "$raid" RAID 32 disk
loop_disk "$navette" NAVETTE 32 memory
extra_disk 32 disk

clip=PRIVATE/M4ROOT/CLIP/C0001.MP4
proofs_of_clip() { card | jq -c --arg f "$clip" '[.files[] | select(.relativePath == $f) | .verifiedDestinations][0]'; }
# Every destination whose copy of C0001 was read whole, counted or not (the
# list above holds only the copies that count, on disks told apart).
proven_on_clip() {
    card | jq -c --arg f "$clip" '[.files[] | select(.relativePath == $f) | .proofs[]? | select(.how != "failed") | .destination]'
}

# --- the card offloaded and verified, then RAID's C0001 damaged.
offload_verified_card
copies=$(card | jq -c '.destinationPaths')
raid_copy=$(echo "$copies" | jq -r '.[0]')
folder="$ext/${raid_copy#"$raid/"}"
[ -f "$raid_copy/$clip" ] || fail "no C0001 on RAID: $copies"
flip_byte "$raid_copy/$clip" 1000000
cmp -s "$tree/$clip" "$raid_copy/$clip" && fail "RAID's copy was not changed"
echo "card verified on $copies; one byte of RAID's C0001 changed"

if [ "$case_" = card_in ]; then
    # Put back where it was offloaded from, before the application starts
    # (a card already there at launch is not offered for an offload).
    reinsert_card "$card_place" ro
fi

# What EXT holds: at each path of the card, the card's bytes or nothing; no
# other file but its history and what was set aside under a name that says
# why (".endommagee", ".ancienne"); a history there read whole by the
# reference tool, which must then vouch for what lies there only.
check_ext() {
    [ -d "$folder" ] || { echo "EXT: nothing written"; return; }
    local f extra
    for f in $(cd "$tree" && find . -type f | sed 's|^\./||'); do
        [ ! -e "$folder/$f" ] || cmp -s "$tree/$f" "$folder/$f" || fail "EXT holds $f with bytes that are not the card's"
    done
    extra=$(cd "$folder" && find . -type f ! -path './ascmhl/*' ! -name '*.endommagee*' ! -name '*.ancienne*' \
            | sed 's|^\./||' | while read -r f; do [ -f "$tree/$f" ] || echo "$f"; done)
    [ -z "$extra" ] || fail "EXT holds files that are not the card's: $extra"
    [ -d "$folder/ascmhl" ] && check_history "$folder" 0 1
    echo "EXT: $(cd "$folder" && find . -type f ! -path './ascmhl/*' | sort | tr '\n' ' ')"
}

# "Programmer des tâches…": the card, "Copier vers", EXT (last of the list of
# folders), "Lancer"; returns once the journal tells how the copy ended.
copy_to_ext() {
    local before
    before=$(grep -c "copie supplémentaire" "$journal")
    copy_to_last_folder "$case_-$1-copy"
    for _ in $(seq 600); do [ "$(grep -c "copie supplémentaire" "$journal")" -gt "$before" ] && break; sleep 0.1; done
    [ "$(grep -c "copie supplémentaire" "$journal")" -gt "$before" ] \
        || { shot "$case_-$1-no-end"; fail "the extra copy did not end: $(card | jq -c '{status, errors}')"; }
    sleep 1
    echo "copy $1: $(grep "copie supplémentaire" "$journal" | tail -n 1)"
}

# The card, when it is ready: the card's bytes at its own path on EXT, proven
# there, and no file of it counted under another name.
check_ready_on_ext() {
    [ "$(status)" = verified ] || fail "the card should be ready: $(card | jq -c '{status, errors}')"
    cmp -s "$tree/$clip" "$folder/$clip" || fail "the card is ready without the card's C0001 at its path on EXT"
    proofs=$(proven_on_clip)
    echo "$proofs" | jq -e 'index(2) != null' >/dev/null || fail "C0001 is not proven on EXT: $proofs"
    stored=$(card | jq -c '[.files[] | .storedPaths // empty]')
    echo "$stored" | grep -q "_VN" && fail "a copy under another name is recorded: $stored"
    [ "$(card | jq -r '.destinationPaths[2]')" = "$folder" ] || fail "EXT is not a copy of the card: $(card | jq -c .destinationPaths)"
}

launch_on_display
copy_to_ext first
check_ext
case "$case_" in
card_in)
    # EXT lies on RAID's drive: a copy made, not one more.
    grep -q "A001 : copie supplémentaire vérifiée sur EXT, mais ce disque porte déjà une copie" "$journal" \
        || fail "the copy read from the card should succeed, on RAID's drive"
    check_ready_on_ext
    ;;
card_out)
    grep -q "A001 · copie supplémentaire : 1 fichier(s) en échec : copie non ajoutée" "$journal" \
        || fail "the copy should fail on C0001 alone"
    # RAID no longer counts for C0001: the card is to review.
    [ "$(proofs_of_clip)" = "[1]" ] || fail "C0001 should count on Navette alone: $(proofs_of_clip)"
    [ "$(status)" = incomplete ] || fail "the card should be to review: $(card | jq -c '{status, errors}')"
    [ "$(card | jq -c '.destinationPaths')" = "$copies" ] || fail "EXT should not be a copy yet: $(card | jq -c .destinationPaths)"
    copy_to_ext second
    check_ext
    grep -q "A001 : copie supplémentaire vérifiée sur EXT." "$journal" \
        || fail "the second copy, read from Navette, should succeed"
    check_ready_on_ext
    ;;
*) fail "unknown case $case_" ;;
esac
stop_ravesk
echo "card: $(card | jq -c '{status, destinationPaths, c0001: [.files[] | select(.relativePath == "PRIVATE/M4ROOT/CLIP/C0001.MP4") | .verifiedDestinations][0]}')"
echo "journal:"; sed 's/^/  /' "$journal" | tail -n 6
echo "PASS"
