#!/usr/bin/env bash
# A card with a file named "A:B.MOV", offloaded by the application running
# as an ordinary user to a shuttle disk formatted exFAT (mounted through
# FUSE), whose file system refuses ":" in a name. The card is not ready; the
# card's errors and the journal name the card's file and say that the
# destination's file system refuses that name and which character, never a
# hidden temporary file. Needs root (mounts, the change of user) and
# exfat-fuse with exfatprogs; exits 77 (skipped) otherwise.
#
# usage: refused_name.sh <path to the ravesk executable>
set -uo pipefail

ravesk=${1:?usage: refused_name.sh <path to the ravesk executable>}
tools="setpriv mkfs.exfat mount.exfat-fuse"
run_as=${RAVESK_E2E_USER:-nobody}
. "$(dirname "$0")/scenario.sh"

# --- the shuttle disk: exFAT in place of the tmpfs, owned by the user.
# Its image lies on a disk of its own (a tmpfs), apart from RAID's.
exfat_loop=""
exfatfs="$work/exfatfs"
trap 'stop_ravesk; umount "$navette" 2>/dev/null; [ -n "$exfat_loop" ] && losetup -d "$exfat_loop" 2>/dev/null;
      umount "$exfatfs" 2>/dev/null; cleanup' EXIT
umount "$navette" || fail "cannot take the tmpfs off $navette"
mkdir -p "$exfatfs"
mount -t tmpfs -o size=80m tmpfs "$exfatfs" || skip "cannot mount a tmpfs"
truncate -s 64M "$exfatfs/navette.img"
mkfs.exfat "$exfatfs/navette.img" > /dev/null || fail "mkfs.exfat failed"
exfat_loop=$(losetup -f --show "$exfatfs/navette.img") || { exfat_loop=""; skip "no loop device available"; }
mount.exfat-fuse "$exfat_loop" "$navette" -o "uid=$(id -u "$run_as"),gid=$(id -g "$run_as"),allow_other" > /dev/null \
    || fail "cannot mount exFAT on $navette"

# --- the card.
head -c 1500000 /dev/urandom > "$tree/PRIVATE/M4ROOT/CLIP/C0001.MP4"
mkdir -p "$tree/CLIPS"
head -c 5000 /dev/urandom > "$tree/CLIPS/A:B.MOV"
chmod -R a+rX "$tree"
make_card_image
give_to_user

launch
kill -0 "$ravesk_pid" 2>/dev/null || fail "ravesk ended early"
insert_card ro

wait_cards 60 '[.[] | select(.status != "running")] | length == 1' || fail "the offload did not end within 60 s"
card=$(cards_here '.[0]')
[ "$(echo "$card" | jq -r '.status')" != verified ] || fail "the card is called verified: $card"
dest=$(echo "$card" | jq -r --arg root "$navette" '.destinationPaths[] | select(startswith($root + "/"))')
[ -n "$dest" ] || fail "no copy under $navette: $card"
said="CLIPS/A:B.MOV : Écriture impossible : le système de fichiers de la destination $dest refuse le nom « A:B.MOV » (il n'admet pas le caractère « : ») : rien n'y est copié"
echo "$card" | jq -e --arg said "$said" '.errors | index($said) != null' >/dev/null \
    || fail "the card's errors do not say that the destination refuses the name: $(echo "$card" | jq -c '.errors')"
grep -q "vnpart" "$journal" && fail "the journal names a temporary file: $(grep vnpart "$journal")"
echo "$card" | jq -e '[.errors[] | select(contains("vnpart"))] | length == 0' >/dev/null \
    || fail "the card's errors name a temporary file: $(echo "$card" | jq -c '.errors')"
echo "said: $said"

stop_ravesk
echo "PASS"
