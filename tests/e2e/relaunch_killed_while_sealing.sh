#!/usr/bin/env bash
# A copy finished from the jobs view killed (SIGKILL) while it seals, then
# "Reprendre". The card, mounted read-write, is offloaded to RAID and Navette
# (ext4 disks on loop devices); the fault library fails the first read of
# its C0002, so it is to review. The application is started again with the
# fault library killing it at the n-th rename into an "ascmhl" folder
# (before it or once done), and the first entry of the run's menu ("Reprendre"
# across a restart) is killed in its sealing. Before it, as the case says:
#   same     the card as it was;
#   swapped  C0001 and C0003 swap their bytes on the card (sizes and times
#            kept).
# The application started again, the card put back in, asked: "Reprendre"
# (the question's default button). The card may be called ready only with
# its current bytes at its own paths on both disks, no other copy or
# temporary file left beside them, every history verified by the reference
# tool (when RAVESK_ASCMHL names it). Needs root for the mounts, Xvfb and
# xdotool; exits 77 (skipped) otherwise.
#
# usage: relaunch_killed_while_sealing.sh <ravesk executable> <fault library> <n> before|after same|swapped
set -uo pipefail

ravesk=${1:?usage: relaunch_killed_while_sealing.sh <ravesk executable> <fault library> <n> before|after same|swapped}
shim=${2:?fault library}
nth=${3:?n}
when=${4:?before or after}
case_=${5:?same or swapped}
tools="Xvfb xdotool cmp"
cardfs_size=64m
. "$(dirname "$0")/scenario.sh"
. "$(dirname "$0")/schedule_sheet.sh"
[ -n "${RAVESK_E2E_TRACE:-}" ] && set -x

two_destinations 32
three_clips_card "2026-03-02 10:00:00"
clips="PRIVATE/M4ROOT/CLIP"

# --- the first attempt: C0002 cannot be read once.
offload_failing_one_read
copies=$(card | jq -r '.destinationPaths[]')

if [ "$case_" = swapped ]; then
    a="$mountpoint/$clips/C0001.MP4"; b="$mountpoint/$clips/C0003.MP4"
    touch -r "$a" "$work/stamp1"; touch -r "$b" "$work/stamp3"
    cp "$a" "$work/swap" && cp "$b" "$a" && cp "$work/swap" "$b"
    touch -r "$work/stamp1" "$a"; touch -r "$work/stamp3" "$b"
    sync
    echo "C0001.MP4 and C0003.MP4 swapped on the card"
fi

# --- the application started again with the fault library that kills it
# at the n-th rename into an "ascmhl" folder (before it, or once done, as the
# case says); the card, still in, held and asked about: the question closed.
# The run's first entry ("Relancer", or across the restart "Reprendre"):
# killed while it seals.
stop_ravesk
held=$(grep -c "démarrage automatique suspendu" "$journal")
launch_on_display LD_PRELOAD="$shim" RAVESK_KILL_PATH=/ascmhl/ RAVESK_KILL_AT="$nth" RAVESK_KILL_WHEN="$when"
for _ in $(seq 100); do [ "$(grep -c "démarrage automatique suspendu" "$journal")" -gt "$held" ] && break; sleep 0.1; done
sleep 2
run_menu 1
for _ in $(seq 300); do kill -0 "$ravesk_pid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$ravesk_pid" 2>/dev/null && { shot not-killed; fail "ravesk was not killed in the relaunch's sealing: $(card | jq -c '{status, errors}')"; }
ravesk_pid=""
# Across a restart the run's first entry takes the copy up ("Reprendre").
grep -q "A001 : relance de la copie\|A001 : reprise de la copie" "$journal" || fail "the process died before the relaunch"
echo "killed in the relaunch's sealing (rename $nth into ascmhl, $when it)"
echo "left on the destinations:"; (cd "$work" && find RAID Navette -path '*/ascmhl/*' | sort | sed 's/^/  /')

# --- started again, the card put back in: "Reprendre".
reinsert_and_take_up
# --- ready only with the card as it is now at its paths on both disks.
ready_as_card_is_now "$mountpoint"

stop_ravesk
echo "journal:"; sed 's/^/  /' "$journal" | tail -n 10
echo "PASS"
