#!/usr/bin/env bash
# "Relancer" over a card that changed since the attempt that failed. The card,
# mounted read-write, is offloaded to RAID and Navette (two ext4 disks on
# loop devices, one kept on the machine's disk, one in memory); a fault
# library fails the first read of
# C0002 (one EIO), so the card is to review with C0001 secured on both. Then
# 10 kB in the middle of C0001 are rewritten on the card, its size kept, and
# "Relancer" is chosen in the jobs view's menu, as a person does it:
#   new_time   C0001 gets a new modification time;
#   same_time  its modification time is put back as it was (a camera's
#              clock, a tool that keeps dates): only its bytes tell;
#   swapped    instead, C0001 and C0003 swap their bytes (same sizes, times
#              kept): two clips change at once;
#   other_format  the card was sealed at its root by the reference tool in
#              xxh64, then its C0001 rewritten before the station copied it
#              in sha1 (so the card's own history knows another C0001); the
#              relaunch sets the earlier C0001 copy aside (.ancienne), which
#              must be sealed as what it is, not as the card's first C0001
#              renamed (needs RAVESK_ASCMHL).
#   every_secured  every file the failed attempt secured (C0001, C0003 and
#              the camera's index file) rewritten in place, sizes and times
#              kept: nothing the record knows by its bytes is on the card as
#              it was, so it is another card of the same names, sizes and
#              times to the record, whatever made it. The relaunch is refused
#              with the station's sentence, and nothing of the record moves.
# The card may be called ready only if both disks hold the
# card's current bytes at every path, C0001 among them; a relaunch that skips
# C0001 on its earlier proofs leaves the old bytes on both. A ready card's
# histories verify clean with the reference tool (when RAVESK_ASCMHL names
# it), and "Relire les copies" right after finds them identical and leaves
# the card ready: both verdicts agree. Needs root for the mounts, Xvfb and
# xdotool; exits 77 (skipped) otherwise.
#
# usage: relaunch_changed_card.sh <ravesk executable> <fault library> new_time|same_time|swapped|other_format|every_secured
set -uo pipefail

ravesk=${1:?usage: relaunch_changed_card.sh <ravesk executable> <fault library> new_time|same_time}
shim=${2:?fault library}
case_=${3:?new_time or same_time}
tools="Xvfb xdotool cmp dd xxhsum"
cardfs_size=64m
. "$(dirname "$0")/scenario.sh"
. "$(dirname "$0")/schedule_sheet.sh"
[ -n "${RAVESK_E2E_TRACE:-}" ] && set -x

# --- both destinations on disks of their own.
two_destinations 32

# --- the card: three clips and the camera's index file.
if [ "$case_" = other_format ]; then
    [ -n "${RAVESK_ASCMHL:-}" ] || skip "RAVESK_ASCMHL does not name the reference tool"
    for i in 1 2 3; do head -c 1500000 /dev/urandom > "$tree/PRIVATE/M4ROOT/CLIP/C000$i.MP4"; done
    "$RAVESK_ASCMHL" create -h xxh64 "$tree" > "$work/sealed.txt" 2>&1 || fail "the tool cannot seal the card: $(cat "$work/sealed.txt")"
    head -c 10240 /dev/urandom | dd of="$tree/PRIVATE/M4ROOT/CLIP/C0001.MP4" bs=10240 seek=30 conv=notrunc status=none
    edit_library '.projects[0].algorithm = "sha1"'
    make_card_image
    mkdir -p "$(dirname "$journal")" && : >> "$journal"
else
    three_clips_card
fi

# --- the offload: C0002 cannot be read once. The card sealed in xxh64 by
# the tool before its C0001 changed: no copy of C0001 counts, the card's own
# history contradicting it.
if [ "$case_" = other_format ]; then
    offload_failing_one_read "[]"
else
    offload_failing_one_read
fi
[ "$(proofs_of C0002.MP4)" = "[]" ] || fail "C0002 should be secured nowhere: $(proofs_of C0002.MP4)"
copies=$(card | jq -r '.destinationPaths[]')

# --- the card changes: 10 kB in the middle of C0001, its size kept; or
# C0001 and C0003 swap their bytes.
clip="$mountpoint/PRIVATE/M4ROOT/CLIP/C0001.MP4"
other="$mountpoint/PRIVATE/M4ROOT/CLIP/C0003.MP4"
old=$(md5sum < "$clip")
touch -r "$clip" "$work/stamp"
touch -r "$other" "$work/stamp3"
changed=1
case "$case_" in
new_time|same_time|other_format) head -c 10240 /dev/urandom | dd of="$clip" bs=10240 seek=70 conv=notrunc status=none ;;
swapped)
    cp "$clip" "$work/swap" && cp "$other" "$clip" && cp "$work/swap" "$other"
    touch -r "$work/stamp3" "$other"
    changed=2 ;;
every_secured)
    head -c 10240 /dev/urandom | dd of="$clip" bs=10240 seek=70 conv=notrunc status=none
    head -c 10240 /dev/urandom | dd of="$other" bs=10240 seek=30 conv=notrunc status=none
    touch -r "$work/stamp3" "$other"
    index="$mountpoint/PRIVATE/M4ROOT/MEDIAPRO.XML"
    touch -r "$index" "$work/stampx"
    sed -i 's/MediaProfile/MediaProfilf/g' "$index"
    touch -r "$work/stampx" "$index"
    ;;
*) fail "unknown case $case_" ;;
esac
case "$case_" in
new_time|other_format) touch -d "+10 seconds" "$clip" ;;
*) touch -r "$work/stamp" "$clip" ;;
esac
sync
[ "$(md5sum < "$clip")" != "$old" ] || fail "C0001 did not change on the card"
[ "$(stat -c %s "$clip")" = 1500000 ] || fail "C0001 changed size"
echo "C0001.MP4 rewritten on the card (same size, modification time: $case_)"

# --- "Relancer", the first entry of the run's menu in the jobs view.
if [ "$case_" = every_secured ]; then
    for copy in $copies; do
        (cd "$copy" && find . -type f ! -path './ascmhl/*' -exec md5sum {} + | sort -k 2) > "$work/before-$(basename "$(dirname "$copy")")"
    done
    proofs=$(card | jq -c '[.files[] | {relativePath, verifiedDestinations}]')
    run_menu 1
    for _ in $(seq 100); do grep -q "A001 : relance de la copie" "$journal" && break; sleep 0.1; done
    grep -q "A001 : relance de la copie" "$journal" || { shot no-relaunch; fail "\"Relancer\" did not relaunch the copy"; }
    for _ in $(seq 600); do grep -q "c'est une autre carte" "$journal" && break; sleep 0.1; done
    grep -q "c'est une autre carte" "$journal" \
        || fail "the relaunch did not call the card another: $(card | jq -c '{status, errors}')"
    sleep 1
    echo "relaunch: $(grep "c'est une autre carte" "$journal" | tail -n 1)"
    [ "$(status)" != verified ] || fail "the card is called ready: $(card | jq -c '{status, errors}')"
    [ "$(card | jq -c '[.files[] | {relativePath, verifiedDestinations}]')" = "$proofs" ] \
        || fail "the record's proofs moved: $(card | jq -c '[.files[] | {relativePath, verifiedDestinations}]')"
    for copy in $copies; do
        (cd "$copy" && find . -type f ! -path './ascmhl/*' -exec md5sum {} + | sort -k 2) \
            | cmp -s - "$work/before-$(basename "$(dirname "$copy")")" || fail "$copy changed"
    done
    stop_ravesk
    echo "PASS"
    exit 0
fi
relaunch_first_run
sleep 1
shot relaunched
echo "relaunch: $(grep "A001 : relance après" "$journal" | tail -n 1)"
# C0001 is not counted as kept: it was copied again, and the line says why.
grep -q "A001 : relance après [0-9]* fichier(s) déjà sécurisé(s) ; $changed copié(s) à nouveau, modifié(s) sur la carte depuis\." \
    "$journal" || fail "the relaunch's line should count $changed clip(s) as copied again, not as kept"
echo "after it: $(card | jq -c '{status, errors}')"

# --- the verdict holds against the bytes: ready only with the card as it is
# now on both disks, at its own paths; and each history, which records the
# earlier copies moved aside and the card's bytes that took their names,
# verifies clean with the reference tool (when RAVESK_ASCMHL names it).
# The card's own history goes on in each copy's: its generations are the
# card's, byte for byte, its chain lists more.
now="$mountpoint"
if [ "$case_" = other_format ]; then
    now="$work/card_now"
    cp -a "$mountpoint/." "$now" && rm "$now/ascmhl/ascmhl_chain.xml" || fail "cannot read the card's history"
fi
for copy in $copies; do
    if ! same_as_card "$copy" "$now"; then
        [ "$(status)" != verified ] || fail "the card is called ready while a copy is not the card as it is now"
        fail "the relaunch did not copy the card as it is now"
    fi
    check_history "$copy" 0 1
    [ "$case_" != other_format ] || [ -f "$copy/PRIVATE/M4ROOT/CLIP/C0001.MP4.ancienne" ] \
        || fail "$copy: the earlier C0001 copy is not set aside"
    if [ -n "${RAVESK_ASCMHL:-}" ]; then
        echo "$copy: the reference tool verifies it: exit 0"
    fi
done
[ "$(status)" = verified ] || fail "the card should be ready once both disks hold it: $(card)"
grep -q "\\[OK\\] A001 : .* — prête à formater (2 copies vérifiées)" "$journal" \
    || fail "the journal does not call the card ready on its two disks"
[ "$(proofs_of C0001.MP4)" = "[0,1]" ] || fail "C0001 should be proven on both disks: $(proofs_of C0001.MP4)"

# --- "Relire les copies" right after, nothing changed: the same verdict.
reread_first_card
if [ "$case_" = other_format ]; then
    # The files the card's own history seals in xxh64 alone are read one by
    # one against the card, the copies' seals not vouching for them in sha1.
    ! echo "$reread" | grep -q "différent\|manquant\|illisible\|ne porte pas" \
        || fail "the re-read finds a copy that is not the card: $reread"
else
    echo "$reread" | grep -q "fichiers identiques sur 2 copie(s)" || fail "the re-read does not find both copies identical: $reread"
fi
[ "$(status)" = verified ] || fail "the re-read put the card back to review: $(card | jq -c '{status, errors}')"
stop_ravesk
echo "journal:"; sed 's/^/  /' "$journal" | tail -n 8
echo "PASS"
