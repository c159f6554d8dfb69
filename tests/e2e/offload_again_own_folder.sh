#!/usr/bin/env bash
# A card named like a roll ("A001") offloaded to RAID and Navette, ready,
# taken out and put back in: the station suggests its name's roll again,
# whose folders hold the card's verified copy. The card offloaded again
# would be a second card of the library in them, its files unsealed there
# until it ends: the checks hold it, naming the next free folder, and the
# first card's folders stay as they were, each history verified by the
# reference tool (when RAVESK_ASCMHL names it). Needs root for the mounts,
# Xvfb and xdotool; exits 77 (skipped) otherwise.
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

# --- put back in: held by the checks, the next free folder named.
held=$(grep -c "démarrage automatique suspendu" "$journal")
eject_card
reinsert_card "$place" ro
for _ in $(seq 200); do [ "$(grep -c "démarrage automatique suspendu" "$journal")" -gt "$held" ] && break; sleep 0.1; done
said=$(grep "démarrage automatique suspendu" "$journal" | tail -n 1)
echo "held: $said"
for c in $copies; do
    grep -qF "Le dossier $c tient déjà la copie de la bobine A001 : la carte déchargée encore ne s'y copie pas. Dossier libre suivant : ${c%A001}A002 (bobine A002)." <<< "$said" \
        || { shot not-held; fail "the card put back should be held off $c: $said"; }
done
[ "$(jq '[.projects[].days[]?.cards[]?] | length' "$library")" = 1 ] \
    || fail "nothing should have been offloaded again: $(jq -c '[.projects[].days[]?.cards[]? | {roll, status}]' "$library")"
after=$(for c in $copies; do (cd "$c" && find . | sort); done)
[ "$before" = "$after" ] || fail "the first card's folders changed: $(diff <(echo "$before") <(echo "$after"))"
for c in $copies; do check_history "$c" 0 1; done
[ "$(status)" = verified ] || fail "the first card should still be ready: $(card | jq -c '{status, errors}')"

stop_ravesk
echo "PASS"
