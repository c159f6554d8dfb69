#!/usr/bin/env bash
# A camera card as it is, offloaded by the application running as an
# ordinary user: a fixed folder tree with empty folders, its own ASC MHL
# history written by the format's reference tool (which records folders),
# and the file system's own lost+found at its root (an ext4 card, where
# that folder is closed to everyone but root). The card must become ready
# to format without a click; both destinations must hold every folder of
# the card, dated as on the card; the reference tool must find each
# destination whole and verify it.
# Needs root (mounts, the change of user) and the reference tool
# (RAVESK_ASCMHL; a failure under CI, a skip elsewhere); exits 77 (skipped)
# otherwise.
#
# usage: card_as_it_is.sh <path to the ravesk executable>
set -uo pipefail

ravesk=${1:?usage: card_as_it_is.sh <path to the ravesk executable>}
tools="setpriv find stat"
run_as=${RAVESK_E2E_USER:-nobody}
. "$(dirname "$0")/scenario.sh"

ascmhl="${RAVESK_ASCMHL:-}"
if [ -z "$ascmhl" ]; then
    [ -n "${CI:-}" ] && fail "RAVESK_ASCMHL is not set: the reference tool must read the destinations under CI"
    skip "RAVESK_ASCMHL is not set: the reference tool cannot seal the card nor read the destinations"
fi

# --- the card: a clip, empty folders of the camera's tree, sealed by the
# reference tool at its root, every folder dated.
head -c 2000000 /dev/urandom > "$tree/PRIVATE/M4ROOT/CLIP/C0001.MP4"
mkdir -p "$tree/PRIVATE/M4ROOT/SUB/empty" "$tree/PRIVATE/M4ROOT/THMBNL" "$tree/DCIM/100MSDCF"
"$ascmhl" create -h xxh64 "$tree" > "$work/create.txt" 2>&1 || fail "the reference tool cannot seal the card: $(cat "$work/create.txt")"
stamp=202503201000
find "$tree" -depth -type d -exec touch -t "$stamp" {} +
chmod -R a+rX "$tree"
make_card_image
give_to_user

launch
kill -0 "$ravesk_pid" 2>/dev/null || fail "ravesk ended early"
insert_card ro
[ -d "$mountpoint/lost+found" ] || fail "the card has no lost+found to leave out"

wait_cards 60 '[.[] | select(.status == "verified")] | length == 1' || fail "the card is not verified within 60 s: $(jq -c '[.projects[].days[]?.cards[]? | {status, errors}]' "$library" 2>&1)"
card=$(cards_here '.[0]')
[ "$(echo "$card" | jq '.errors | length')" = 0 ] || fail "the card has errors: $(echo "$card" | jq -c '.errors')"
echo "$card" | jq -e '[.files[].relativePath | select(startswith("lost+found"))] | length == 0' >/dev/null \
    || fail "lost+found was taken for the card's content"
grep -q "lost+found" "$journal" && fail "the journal speaks of lost+found: $(grep "lost+found" "$journal")"
owner=$(stat -c %U "$(echo "$card" | jq -r '.destinationPaths[0]')")
[ "$owner" = "$(id -un "$run_as")" ] || fail "the copy was made by $owner, not by $run_as"

# --- every destination holds every folder of the card, dated as on it, and
# the reference tool finds it whole.
folders=$(cd "$mountpoint" && find . -mindepth 1 -type d ! -name lost+found ! -path './lost+found/*' ! -path './ascmhl*' | sort)
for dest in $(echo "$card" | jq -r '.destinationPaths[]'); do
    for f in $folders; do
        [ -d "$dest/$f" ] || fail "$dest lacks the card's folder $f"
        [ "$(stat -c %Y "$dest/$f")" = "$(stat -c %Y "$mountpoint/$f")" ] \
            || fail "$dest/$f is dated $(stat -c %y "$dest/$f"), the card's folder $(stat -c %y "$mountpoint/$f")"
    done
    [ -d "$dest/lost+found" ] && fail "$dest got a lost+found"
    "$ascmhl" diff "$dest" > "$work/diff.txt" 2>&1 || fail "the reference tool finds $dest changed: $(cat "$work/diff.txt")"
    "$ascmhl" debug verify "$dest" > "$work/verify.txt" 2>&1 \
        || fail "the reference tool does not verify $dest: $(cat "$work/verify.txt")"
    echo "$dest: $(echo "$folders" | wc -l) folders dated as on the card; verified by the reference tool"
done

stop_ravesk
echo "PASS"
