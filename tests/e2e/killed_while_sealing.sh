#!/usr/bin/env bash
# A card that copies in about a second, the application killed while it seals
# the copies (a fault library makes the process kill itself at the n-th rename
# into an "ascmhl" folder: before the first generation takes its name, or once
# it has it and the chain has not), then the application started again. The
# card must have been on disk before the first byte was copied: the new launch
# finds it, shows it interrupted, removes every temporary file of the copy and
# of the sealing, and leaves each history whole or gone; the ASC reference
# tool reads what is left. Needs root for the mounts; exits 77 (skipped)
# otherwise.
#
# usage: killed_while_sealing.sh <ravesk executable> <fault library> <n> <before|after>
set -uo pipefail

ravesk=${1:?usage: killed_while_sealing.sh <ravesk> <fault library> <n> <before|after>}
shim=${2:?fault library}
nth=${3:?n}
when=${4:?before or after}
. "$(dirname "$0")/scenario.sh"
[ -f "$shim" ] || fail "no fault library at $shim"

# --- a card that copies in about a second.
head -c 3000000 /dev/urandom > "$tree/PRIVATE/M4ROOT/CLIP/C0001.MP4"
head -c 1500000 /dev/urandom > "$tree/PRIVATE/M4ROOT/CLIP/C0002.MP4"
make_card_image

# --- first launch, with the fault library: it dies in the sealing.
launch LD_PRELOAD="$shim" RAVESK_KILL_PATH=/ascmhl/ RAVESK_KILL_AT="$nth" RAVESK_KILL_WHEN="$when"
insert_card ro
for _ in $(seq 300); do kill -0 "$ravesk_pid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$ravesk_pid" 2>/dev/null && fail "ravesk was not killed in the sealing"
ravesk_pid=""
echo "killed in the sealing (rename $nth into ascmhl, $when it)"
echo "left on the destinations:"; (cd "$work" && find RAID Navette -name '*' -type f | sort | sed 's/^/  /')
# What the next launch must mend: temporary files, histories without a chain.
left=$(cd "$work" && { find RAID Navette \( -name '*.vnpart' -o -name '.ravesk-mhl-*' -o -name '.ascmhl_chain.xml.*' \);
       for d in $(find RAID Navette -type d -name ascmhl); do [ -f "$d/ascmhl_chain.xml" ] || echo "$d"; done; } | sort)

# The card was on disk before the copy began: still running, with the
# folders it was writing.
card=$(jq -c '[.projects[].days[]?.cards[]?][0]' "$library")
[ "$card" != null ] || fail "the killed copy left no card in the library: $(cat "$library")"
[ "$(echo "$card" | jq -r .status)" = running ] || fail "the card on disk should still be running: $card"
[ "$(echo "$card" | jq '.writingTo | length')" = 2 ] || fail "the card should name the two folders it was writing: $card"

# --- the next launch, without faults.
eject_card
launch
cleaned() { jq -e '[.projects[].days[]?.cards[]? | select(.status == "interrupted" and ((.writingTo // []) | length) == 0)] | length == 1' "$library" >/dev/null 2>&1; }
for _ in $(seq 300); do cleaned && break; sleep 0.1; done
cleaned || fail "the card is not shown interrupted and cleaned: $(jq -c '[.projects[].days[]?.cards[]? | {status, writingTo, errors}]' "$library")"
stop_ravesk

leftovers=$(cd "$work" && find RAID Navette \( -name '*.vnpart' -o -name '.ravesk-mhl-*' -o -name '.ascmhl_chain.xml.*' \) | sort)
[ -z "$leftovers" ] || fail "temporary files left: $leftovers"
for dest in $(jq -r '.projects[].days[].cards[].destinationPaths[]' "$library"); do
    check_history "$dest" 1 0
done
if [ -n "$left" ]; then
    grep -q "remis en ordre" "$journal" || grep -q "temporaire" "$journal" || fail "the journal does not say what was cleaned"
fi
echo "journal:"; sed 's/^/  /' "$journal" | tail -n 12
echo "PASS"
