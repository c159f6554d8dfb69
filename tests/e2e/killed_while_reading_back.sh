#!/usr/bin/env bash
# An offload whose copy on RAID lands wrong, killed (SIGKILL) while it reads
# that copy back, then taken up. The card, mounted read-write, is offloaded
# to RAID and Navette (ext4 disks on loop devices) with the fault library
# flipping a byte of the first block written on RAID (C0001's) and killing
# the application at its first read of a file on RAID: the read-back of that
# copy. No proof reached the library. Then, as the case says:
#   same     the card as it was;
#   changed  10 kB in the middle of C0001 rewritten on the card (size kept,
#            new time): neither disk's C0001 is the card's now.
# The application started again, the card put back in, asked: "Reprendre"
# (the question's default button); `twice` kills that take-up too, at its
# first read on RAID, and takes it up again. The card may be called
# ready only with its current bytes at its own paths on both disks, RAID's
# wrong copy set aside under "C0001.MP4.endommagee" (or, changed, as an
# older state of the clip), no copy of the card beside it under another
# name ("_VN2"), every history verified by the reference tool (when
# RAVESK_ASCMHL names it). Needs root for the mounts, Xvfb and xdotool;
# exits 77 (skipped) otherwise.
#
# usage: killed_while_reading_back.sh <ravesk executable> <fault library> same|changed [once|twice]
set -uo pipefail

ravesk=${1:?usage: killed_while_reading_back.sh <ravesk executable> <fault library> same|changed [once|twice]}
shim=${2:?fault library}
case_=${3:?same or changed}
times=${4:-once}
tools="Xvfb xdotool cmp dd"
cardfs_size=64m
. "$(dirname "$0")/scenario.sh"
. "$(dirname "$0")/schedule_sheet.sh"
[ -n "${RAVESK_E2E_TRACE:-}" ] && set -x

two_destinations 32
clips="PRIVATE/M4ROOT/CLIP"
# C0001 of 3 MB, copied alone; C0002 and C0003 of 1.5 MB, copied together.
head -c 3000000 /dev/urandom > "$tree/$clips/C0001.MP4"
for i in 2 3; do head -c 1500000 /dev/urandom > "$tree/$clips/C000$i.MP4"; done
touch -d "2026-03-02 10:00:00" "$tree/$clips"/*
make_card_image
mkdir -p "$(dirname "$journal")" && : >> "$journal"

# Waits for the application to die by the fault library's hand; `$1` says
# where, for the failure.
killed_by_shim() {
    for _ in $(seq 600); do kill -0 "$ravesk_pid" 2>/dev/null || break; sleep 0.1; done
    kill -0 "$ravesk_pid" 2>/dev/null && { shot not-killed; fail "ravesk was not killed $1: $(card | jq -c '{status, errors}')"; }
    ravesk_pid=""
}

# --- the first offload: RAID's C0001 lands wrong, killed reading it back.
launch_on_display LD_PRELOAD="$shim" RAVESK_FLIP_WRITE_PATH="$raid/" RAVESK_KILL_READ_PATH="$raid/"
insert_card rw
killed_by_shim "while reading back RAID's copy"
card_place=$mountpoint
copies=$(card | jq -r '.destinationPaths[]')
[ -n "$copies" ] || fail "the killed offload left no record of its folders"
raid_copy=$(grep "^$raid/" <<< "$copies")
[ -f "$raid_copy/$clips/C0001.MP4" ] || fail "the killed offload placed no C0001 on RAID: $(find "$raid" -type f)"
cmp -s "$raid_copy/$clips/C0001.MP4" "$tree/$clips/C0001.MP4" \
    && fail "RAID's C0001 should hold the flipped byte: $(cd "$raid_copy" && find . -type f -exec cmp -s {} "$tree/{}" \; -o -print)"
echo "killed reading back RAID's wrong C0001; the record: $(card | jq -c '{status, files: (.files | length)}')"

if [ "$case_" = changed ]; then
    head -c 10240 /dev/urandom | dd of="$mountpoint/$clips/C0001.MP4" bs=10240 seek=70 conv=notrunc status=none
    sync
    cp "$mountpoint/$clips/C0001.MP4" "$tree/$clips/C0001.MP4"
    echo "C0001.MP4 rewritten on the card"
fi

if [ "$times" = twice ]; then
    reinsert_and_take_up LD_PRELOAD="$shim" RAVESK_KILL_READ_PATH="$raid/"
    killed_by_shim "at the take-up's first read on RAID"
    echo "the take-up killed at its first read on RAID"
fi

# --- started again, the card put back in: "Reprendre".
reinsert_and_take_up
# --- ready only with the card as it is now at its paths on both disks,
# RAID's wrong copy set aside, nothing of the card's beside its paths.
ready_as_card_is_now "$tree"
aside=$(find "$raid_copy/$clips" -name 'C0001.MP4.endommagee*' -o -name 'C0001.MP4.ancienne*')
[ -n "$aside" ] || fail "RAID's wrong C0001 was not set aside: $(ls -a "$raid_copy/$clips")"
[ "$case_" = changed ] || [ -n "$(find "$raid_copy/$clips" -name 'C0001.MP4.endommagee')" ] \
    || fail "RAID's wrong C0001 of an unchanged card should be set aside as damaged: $aside"

stop_ravesk
echo "journal:"; sed 's/^/  /' "$journal" | tail -n 10
echo "PASS"
