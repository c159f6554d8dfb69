#!/usr/bin/env bash
# A card named like a roll ("A001") offloaded to RAID and Navette, ready,
# taken out and put back in: its name's roll is taken by the card of the
# library it is, so the station proposes the next free one, A002, and
# holds it to ask (it was offloaded already). "Démarrer", then "Décharger
# encore": a second card of the library in folders of its own, the first
# card's folders as they were, each history verified by the reference tool
# (when RAVESK_ASCMHL names it). Needs root for the mounts, Xvfb and
# xdotool; exits 77 (skipped) otherwise.
#
# usage: offload_again_own_folder.sh <ravesk executable>
set -uo pipefail

ravesk=${1:?usage: offload_again_own_folder.sh <ravesk executable>}
tools="Xvfb xdotool"
cardfs_size=64m
. "$(dirname "$0")/scenario.sh"
. "$(dirname "$0")/schedule_sheet.sh"
[ -n "${RAVESK_E2E_TRACE:-}" ] && set -x

two_destinations 32
three_clips_card "2026-03-02 10:00:00"
launch_on_display
# Without udisks2 a volume is named after its mount point.
place=$(mktemp -d /mnt/ravesk-e2e-XXXX)/A001
reinsert_card "$place" ro
verdict_after 0
[ "$(status)" = verified ] || fail "the card should be ready: $(card | jq -c '{status, errors}')"
copies=$(card | jq -r '.destinationPaths[]')
before=$(for c in $copies; do (cd "$c" && find . | sort); done)

# --- put back in: A002 proposed, held by the station to ask, not by an error.
held=$(grep -c "démarrage automatique suspendu" "$journal")
eject_card
reinsert_card "$place" ro
for _ in $(seq 200); do [ "$(grep -c "démarrage automatique suspendu" "$journal")" -gt "$held" ] && break; sleep 0.1; done
said=$(grep "démarrage automatique suspendu" "$journal" | tail -n 1)
echo "held: $said"
grep -qF "« A001 » a déjà été déchargée (bobine A001, " <<< "$said" \
    || { shot not-held; fail "the card put back should be held as offloaded already: $said"; }
! grep -qF "tient déjà la copie" <<< "$said" || { shot refused; fail "the card put back is refused: $said"; }
[ "$(jq '[.projects[].days[]?.cards[]?] | length' "$library")" = 1 ] \
    || fail "nothing should have been offloaded again yet: $(jq -c '[.projects[].days[]?.cards[]? | {roll, status}]' "$library")"
sleep 2
shot held
# "Démarrer" (the sheet's default button), then the question's default,
# "Décharger encore".
xdotool key --clearmodifiers Return
sleep 2
shot question
xdotool key --clearmodifiers Return
second() { jq -c '[.projects[].days[]?.cards[]? | select(.roll == "A002")][0] // empty' "$library" 2>/dev/null; }
for _ in $(seq 900); do [ "$(second | jq -r '.status // empty')" = verified ] && break; sleep 0.1; done
[ "$(second | jq -r '.status // empty')" = verified ] \
    || { shot not-again; fail "the card offloaded again should be ready as A002: $(jq -c '[.projects[].days[]?.cards[]? | {roll, status, errors}]' "$library")"; }
for c in $(second | jq -r '.destinationPaths[]'); do
    [ "$(basename "$c")" = A002 ] || fail "A002 is not in a folder of its own: $c"
    check_history "$c" 0 1
done
after=$(for c in $copies; do (cd "$c" && find . | sort); done)
[ "$before" = "$after" ] || fail "the first card's folders changed: $(diff <(echo "$before") <(echo "$after"))"
for c in $copies; do check_history "$c" 0 1; done
[ "$(status)" = verified ] || fail "the first card should still be ready: $(card | jq -c '{status, errors}')"

stop_ravesk
echo "PASS"
