#!/usr/bin/env bash
# A new user's first card, end to end: a library prepared with one production
# and two destination folders, the application started on a virtual display,
# then a camera card (an ext4 image with a Sony layout) mounted under /mnt.
# The card must be offloaded after the countdown without a click, and the
# library file, both destinations with their ASC MHL folders and the journal
# must show it. Needs root for the mounts; exits 77 (skipped) otherwise.
#
# usage: offload_card.sh <path to the ravesk executable>
set -uo pipefail

SKIP=77
ravesk=${1:?usage: offload_card.sh <ravesk executable>}

skip() { echo "SKIP: $*"; exit "$SKIP"; }
fail() { echo "FAIL: $*"; [ -f "${journal:-}" ] && { echo "--- journal.log"; cat "$journal"; }; \
         [ -f "${work:-}/ravesk.log" ] && { echo "--- ravesk output"; tail -n 40 "$work/ravesk.log"; }; exit 1; }

[ "$(id -u)" -eq 0 ] || skip "needs root to loop-mount a card image"

# The application watches the mount table. Other programs of the machine
# (other test runs among them) mount and unmount volumes at any time: seen
# here, they would be offloaded as cards of their own, take this card's roll
# or its countdown, and be held busy. The scenario runs in a mount namespace
# of its own, where only the mounts it makes come and go, and its mounts stay
# out of everyone else's table.
if [ -z "${RAVESK_E2E_OWN_MOUNTS:-}" ]; then
    unshare --mount --propagation private true 2>/dev/null || skip "cannot make a mount namespace of its own"
    RAVESK_E2E_OWN_MOUNTS=1 exec unshare --mount --propagation private bash "$0" "$@"
fi
for tool in xvfb-run mkfs.ext4 losetup mount umount jq cmp; do
    command -v "$tool" >/dev/null || skip "$tool is missing"
done
[ -x "$ravesk" ] || fail "no executable at $ravesk"

work=$(mktemp -d /tmp/ravesk-e2e.XXXXXX)
mountpoint=""
loopdev=""
navette=""
cardfs=""
ravesk_pid=""

cleanup() {
    if [ -n "$ravesk_pid" ] && kill -0 "$ravesk_pid" 2>/dev/null; then
        kill -TERM "$ravesk_pid" 2>/dev/null
        for _ in $(seq 50); do kill -0 "$ravesk_pid" 2>/dev/null || break; sleep 0.1; done
        kill -KILL "$ravesk_pid" 2>/dev/null
    fi
    if [ -n "$mountpoint" ]; then
        umount "$mountpoint" 2>/dev/null || umount -l "$mountpoint" 2>/dev/null
        rmdir "$mountpoint" 2>/dev/null
    fi
    [ -n "$loopdev" ] && losetup -d "$loopdev" 2>/dev/null
    if [ -n "$cardfs" ]; then
        umount "$cardfs" 2>/dev/null || umount -l "$cardfs" 2>/dev/null
    fi
    if [ -n "$navette" ]; then
        umount "$navette" 2>/dev/null || umount -l "$navette" 2>/dev/null
    fi
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM

# --- a private home and a library with one production and two destinations.
# The destinations are on two different disks (the second one a tmpfs), so
# that the checks before the offload find nothing to warn about and the
# countdown runs.
export HOME="$work/home"
export XDG_DATA_HOME="$HOME/.local/share" XDG_CONFIG_HOME="$HOME/.config" XDG_CACHE_HOME="$HOME/.cache"
export XDG_RUNTIME_DIR="$work/runtime"
export LANG=C.UTF-8 TZ=Europe/Paris
unset QT_QPA_PLATFORM
mkdir -p "$XDG_DATA_HOME/Ravesk" "$XDG_CONFIG_HOME" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
raid="$work/RAID"
navette="$work/Navette"
mkdir -p "$raid" "$navette"
mount -t tmpfs -o size=64m tmpfs "$navette" || { navette=""; skip "cannot mount a tmpfs"; }

support="$XDG_DATA_HOME/Ravesk"
library="$support/bibliotheque.json"
journal="$support/journal.log"
project_id=6F1C2E4A-0B7D-4C55-9A11-3D2E5F6A7B8C
jq -n --arg raid "$raid" --arg navette "$navette" --arg id "$project_id" '{
  projects: [{
    id: $id, name: "Essai", created: "2026-01-05T08:00:00Z",
    requiredCopies: 2, autoStart: true, autoStartDelay: 1,
    destinations: [
      {id: "0D4E2F10-1111-4A2B-8C3D-000000000001", label: "RAID", path: $raid, colorIndex: 0, enabled: true},
      {id: "0D4E2F10-1111-4A2B-8C3D-000000000002", label: "Navette", path: $navette, colorIndex: 1, enabled: true}
    ]
  }],
  currentProjectID: $id
}' > "$library" || fail "cannot write the library"

# --- the card: two clips and the camera's index file.
tree="$work/card"
mkdir -p "$tree/PRIVATE/M4ROOT/CLIP"
head -c 3000000 /dev/urandom > "$tree/PRIVATE/M4ROOT/CLIP/C0001.MP4"
head -c 1500000 /dev/urandom > "$tree/PRIVATE/M4ROOT/CLIP/C0002.MP4"
printf '<?xml version="1.0" encoding="UTF-8"?>\n<MediaProfile/>\n' > "$tree/PRIVATE/M4ROOT/MEDIAPRO.XML"
# Its image lies on a disk of its own (a tmpfs): a card read from the disk
# that holds a destination is flagged by the checks, and no countdown runs.
cardfs="$work/cardfs"
mkdir -p "$cardfs"
mount -t tmpfs -o size=48m tmpfs "$cardfs" || { cardfs=""; skip "cannot mount a tmpfs"; }
image="$cardfs/card.img"
truncate -s 32M "$image"
mkfs.ext4 -q -F -L A7S_CARTE -d "$tree" "$image" || fail "mkfs.ext4 failed"

# --- the application, on its own virtual display.
xvfb-run -a -s "-screen 0 1600x1000x24" \
    sh -c 'echo $$ > "$0/ravesk.pid"; exec "$1"' "$work" "$ravesk" > "$work/ravesk.log" 2>&1 &
for _ in $(seq 100); do [ -s "$work/ravesk.pid" ] && break; sleep 0.1; done
ravesk_pid=$(cat "$work/ravesk.pid" 2>/dev/null)
[ -n "$ravesk_pid" ] || fail "ravesk did not start"
# Running once the decoder probe has written its lines.
for _ in $(seq 200); do grep -q "R3D" "$journal" 2>/dev/null && break; sleep 0.1; done
grep -q "R3D" "$journal" 2>/dev/null || fail "ravesk did not finish launching"
kill -0 "$ravesk_pid" 2>/dev/null || fail "ravesk ended early"

# --- the card is put in.
mountpoint=$(mktemp -d /mnt/ravesk-e2e-XXXX)
loopdev=$(losetup -f --show "$image") || { loopdev=""; skip "no loop device available"; }
mount -o ro "$loopdev" "$mountpoint" || fail "cannot mount $loopdev"
echo "card $loopdev mounted on $mountpoint"

# --- no click: the countdown starts the offload; wait for the verdict.
verified() {
    jq -e --arg src "$mountpoint" \
        '[.projects[].days[]?.cards[]? | select(.sourcePath == $src or (.sourcePath | rtrimstr("/")) == $src)
          | select(.status == "verified")] | length == 1' "$library" >/dev/null 2>&1
}
for _ in $(seq 600); do verified && break; sleep 0.1; done
verified || fail "the library does not show the card verified within 60 s: $(jq -c '[.projects[].days[]?.cards[]? | {sourcePath, status, errors}]' "$library" 2>&1)"
card=$(jq -c --arg src "$mountpoint" '[.projects[].days[].cards[] | select((.sourcePath | rtrimstr("/")) == $src)][0]' "$library")
echo "library: $(echo "$card" | jq -c '{roll, volumeName, status, fileCount, totalBytes, destinationPaths}')"
[ "$(echo "$card" | jq '.fileCount')" = 3 ] || fail "three files expected on the card: $card"
[ "$(echo "$card" | jq '[.files[] | select(.status == "verified" and (.verifiedDestinations | length) == 2)] | length')" = 3 ] \
    || fail "every file verified on both destinations expected: $card"

# --- both destinations hold the card, byte for byte, sealed with ASC MHL.
for root in "$raid" "$navette"; do
    dest=$(echo "$card" | jq -r --arg root "$root" '.destinationPaths[] | select(startswith($root + "/"))')
    [ -n "$dest" ] && [ -d "$dest" ] || fail "no card folder under $root"
    for f in PRIVATE/M4ROOT/CLIP/C0001.MP4 PRIVATE/M4ROOT/CLIP/C0002.MP4 PRIVATE/M4ROOT/MEDIAPRO.XML; do
        cmp -s "$tree/$f" "$dest/$f" || fail "$dest/$f differs from the card"
    done
    ls "$dest"/ascmhl/*.mhl >/dev/null 2>&1 || fail "no ASC MHL generation in $dest/ascmhl"
    [ -f "$dest/ascmhl/ascmhl_chain.xml" ] || fail "no ASC MHL chain in $dest/ascmhl"
    grep -q "C0001.MP4" "$dest"/ascmhl/*.mhl || fail "the generation in $dest does not list C0001.MP4"
    echo "destination $dest sealed: $(ls "$dest/ascmhl" | tr '\n' ' ')"
done

# --- the journal tells the story.
# Without udisks2 the volume is named after its mount point.
volume=$(echo "$card" | jq -r '.volumeName')
grep -q "\\[INFO\\] $volume · Sony" "$journal" || fail "the journal does not tell the card was detected"
roll=$(echo "$card" | jq -r '.roll')
[ "$roll" = A001 ] || fail "the first card of camera A is A001, not $roll"
grep -q "\\[OK\\] $roll : 3 fichiers" "$journal" || fail "the journal does not tell the card is safe"
echo "journal:"; sed 's/^/  /' "$journal"

# --- the end signal saves and ends the application.
kill -TERM "$ravesk_pid"
for _ in $(seq 100); do kill -0 "$ravesk_pid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$ravesk_pid" 2>/dev/null && fail "ravesk did not end on SIGTERM"
ravesk_pid=""
verified || fail "the library lost the card at the end"
echo "PASS"
