#!/usr/bin/env bash
# Two cards that a camera named alike ("A001", a name that gives the roll),
# other bytes, put in together at two places. The first is armed and copied
# as roll A001, its writes slowed down by the fault library so that it is
# still copying when the second is armed; the second is given the camera's
# next roll, A002, never the first card's: each card lands in a folder of its own
# on RAID and Navette (ext4 disks on loop devices, one kept on the machine's
# disk, one in memory), each ends ready with its own bytes at its own paths,
# and each folder's history verifies clean with the reference tool (when
# RAVESK_ASCMHL names it). Needs root for the mounts and Xvfb; exits 77
# (skipped) otherwise.
#
# usage: two_cards_one_name.sh <ravesk executable> <fault library>
set -uo pipefail

ravesk=${1:?usage: two_cards_one_name.sh <ravesk executable> <fault library>}
shim=${2:?fault library}
tools="cmp"
. "$(dirname "$0")/scenario.sh"
[ -f "$shim" ] || fail "no fault library at $shim"
[ -n "${RAVESK_E2E_TRACE:-}" ] && set -x

loop_disk "$raid" RAID 32 disk
loop_disk "$navette" NAVETTE 32 memory

# --- the two cards: the same clip names and sizes, other bytes.
second="$work/card2"
mkdir -p "$second/PRIVATE/M4ROOT/CLIP"
cp "$tree/PRIVATE/M4ROOT/MEDIAPRO.XML" "$second/PRIVATE/M4ROOT/"
for i in 1 2; do
    head -c 1000000 /dev/urandom > "$tree/PRIVATE/M4ROOT/CLIP/C000$i.MP4"
    head -c 1000000 /dev/urandom > "$second/PRIVATE/M4ROOT/CLIP/C000$i.MP4"
done
cardfs="$work/cardfs"
mkdir -p "$cardfs"
mount -t tmpfs -o size=48m tmpfs "$cardfs" || { cardfs=""; skip "cannot mount a tmpfs"; }
for c in first second; do
    truncate -s 16M "$cardfs/$c.img"
    [ "$c" = first ] && from=$tree || from=$second
    mkfs.ext4 -q -F -L A001 -d "$from" "$cardfs/$c.img" || fail "mkfs.ext4 failed"
done
mkdir -p "$(dirname "$journal")" && : >> "$journal"

# Both cards, mounted one right after the other, each at a place of its own
# under the name A001 (without udisks2 a volume is named after its mount
# point); let go of at the end.
places=()
devs=()
let_go() {
    local i
    for ((i = ${#places[@]} - 1; i >= 0; i--)); do
        umount "${places[i]}/A001" 2>/dev/null || umount -l "${places[i]}/A001" 2>/dev/null
        [ -n "${devs[i]:-}" ] && losetup -d "${devs[i]}" 2>/dev/null
        rm -rf "${places[i]}"
    done
    places=()
    devs=()
}
trap 'let_go; cleanup' EXIT

launch LD_PRELOAD="$shim" RAVESK_SLOW_WRITE_BPS=400000
for c in first second; do
    place=$(mktemp -d /mnt/ravesk-e2e-XXXX)
    mkdir -p "$place/A001"
    dev=$(losetup -f --show "$cardfs/$c.img") || skip "no loop device available"
    places+=("$place")
    devs+=("$dev")
    mount -o ro "$dev" "$place/A001" || fail "cannot mount $dev"
    echo "card $c ($dev) mounted on $place/A001"
done

cards() { jq -c '[.projects[].days[]?.cards[]?]' "$library" 2>/dev/null; }
both_done() {
    [ "$(cards | jq '[.[] | select(.status != "running")] | length')" = 2 ] 2>/dev/null
}
end=$((SECONDS + 90))
while [ "$SECONDS" -lt "$end" ] && ! both_done; do sleep 0.5; done
stop_ravesk
echo "cards: $(cards | jq -c '[.[] | {roll, status, sourcePath, destinationPaths, errors}]')"
both_done || fail "both cards were not offloaded within 90 s"

# --- one roll each, a folder each, each ready with its own bytes.
[ "$(cards | jq -r '[.[].roll] | sort | join(" ")')" = "A001 A002" ] \
    || fail "the two cards should be rolls A001 and A002: $(cards | jq -c '[.[].roll]')"
[ "$(cards | jq '[.[].destinationPaths[]] | unique | length')" = 4 ] \
    || fail "each card should have folders of its own: $(cards | jq -c '[.[].destinationPaths]')"
for roll in A001 A002; do
    card=$(cards | jq -c --arg r "$roll" '[.[] | select(.roll == $r)][0]')
    [ "$(echo "$card" | jq -r .status)" = verified ] || fail "$roll is not ready: $card"
    source=$(echo "$card" | jq -r .sourcePath)
    [ "$source" = "${places[0]}/A001" ] && from=$tree || from=$second
    for copy in $(echo "$card" | jq -r '.destinationPaths[]'); do
        same_as_card "$copy" "$from" || fail "$copy does not hold the bytes of the card copied as $roll"
        [ -z "$(find "$copy" -name '*_VN[0-9]*')" ] || fail "$copy holds clips under other names: $(find "$copy" -name '*_VN[0-9]*')"
        check_history "$copy" 0 1
    done
done
grep -q "\\[OK\\] A001 : .* — prête à formater (2 copies vérifiées)" "$journal" || fail "A001 is not said ready"
grep -q "\\[OK\\] A002 : .* — prête à formater (2 copies vérifiées)" "$journal" || fail "A002 is not said ready"
echo "journal:"; sed 's/^/  /' "$journal" | tail -n 8
echo "PASS"
