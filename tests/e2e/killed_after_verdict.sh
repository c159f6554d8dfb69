#!/usr/bin/env bash
# A card's verdict and the library saves around it: the application kills
# itself at its n-th rename onto the library file (a fault library), for
# n = 1, 2, … until it outlives the verdict, and is started again each time.
# Whenever the journal called the card "prête à formater" before the kill,
# the next start must find the card verified with its files; otherwise the
# card was never announced. Needs root for the mounts; exits 77 (skipped)
# otherwise.
#
# usage: killed_after_verdict.sh <ravesk executable> <fault library>
set -uo pipefail

ravesk=${1:?usage: killed_after_verdict.sh <ravesk> <fault library>}
shim=${2:?fault library}
. "$(dirname "$0")/scenario.sh"
[ -f "$shim" ] || fail "no fault library at $shim"

head -c 3000000 /dev/urandom > "$tree/PRIVATE/M4ROOT/CLIP/C0001.MP4"
head -c 1500000 /dev/urandom > "$tree/PRIVATE/M4ROOT/CLIP/C0002.MP4"
make_card_image
cp "$library" "$work/library.start"

announced_and_killed=0
for n in $(seq 1 12); do
    # Each attempt from the same start: the prepared library, empty disks.
    rm -rf "$support" "$raid"/* "$navette"/*
    mkdir -p "$support"
    cp "$work/library.start" "$library"
    launch LD_PRELOAD="$shim" RAVESK_KILL_PATH=/bibliotheque.json RAVESK_KILL_AT="$n"
    insert_card ro
    killed=0
    for _ in $(seq 400); do
        kill -0 "$ravesk_pid" 2>/dev/null || { killed=1; break; }
        # Outlived: the card is verified on disk and said, with a save more.
        if grep -q "prête à formater" "$journal" 2>/dev/null && cards_say '[.[] | select(.status == "verified")] | length == 1'; then
            sleep 2
            kill -0 "$ravesk_pid" 2>/dev/null || { killed=1; break; }
            break
        fi
        sleep 0.1
    done
    said=0
    grep -q "prête à formater" "$journal" 2>/dev/null && said=1
    if [ "$killed" = 0 ]; then
        stop_ravesk
        eject_card
        [ "$said" = 1 ] || fail "attempt $n: the card was never said ready"
        echo "attempt $n: outlived the verdict; done"
        break
    fi
    ravesk_pid=""
    eject_card
    echo "attempt $n: killed at rename $n onto the library; the journal said the card ready: $said"
    [ "$said" = 1 ] && announced_and_killed=1
    # The next start, without faults: a card said ready is ready.
    launch
    card=$(jq -c '[.projects[].days[]?.cards[]?][0]' "$library")
    if [ "$said" = 1 ]; then
        [ "$(echo "$card" | jq -r .status)" = verified ] \
            || fail "attempt $n: the card was said ready, and after the restart it is: $(echo "$card" | jq -c '{status, fileCount, errors}')"
        [ "$(echo "$card" | jq '.fileCount')" = 3 ] || fail "attempt $n: the card said ready lost its files: $card"
    fi
    stop_ravesk
done
[ "$killed" = 0 ] || fail "still killed at the 12th rename"
echo "killed after the card was said ready in some attempt: $announced_and_killed"
echo "PASS"
