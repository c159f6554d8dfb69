# Shared by the whole-application scenarios (sourced, not run): a private home
# with a library of one production and two destinations on two disks (a
# folder, and a tmpfs), a camera card as an ext4 image on a tmpfs of its own,
# the application started on a virtual display, and the clean-up of all of it.
# They need root for the mounts; without it they report themselves skipped.
#
# A scenario sets `usage` and the tools it needs in `tools`, sources this file
# with its own arguments, then calls the functions below.

SKIP=77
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
for tool in xvfb-run mkfs.ext4 losetup mount umount jq ${tools:-}; do
    command -v "$tool" >/dev/null || skip "$tool is missing"
done
[ -x "$ravesk" ] || fail "no executable at $ravesk"

work=$(mktemp -d /tmp/ravesk-e2e.XXXXXX)
mountpoint=""
card_place=""
loopdev=""
navette=""
cardfs=""
ravesk_pid=""

# The library's cards read from this scenario's card, as one JSON array,
# through the jq filter given (default: the array itself).
cards_here() {
    jq -c --arg src "$mountpoint" \
        "[.projects[].days[]?.cards[]? | select((.sourcePath | rtrimstr(\"/\")) == \$src)] | ${1:-.}" "$library" 2>/dev/null
}
# True when the jq test given holds for this card's records.
cards_say() { jq -e "$1" >/dev/null 2>&1 <<< "$(cards_here)"; }
# Waits up to $1 seconds for the jq test $2 over this card's records.
wait_cards() { for _ in $(seq $(($1 * 10))); do cards_say "$2" && return 0; sleep 0.1; done; cards_say "$2"; }

stop_ravesk() {
    if [ -n "$ravesk_pid" ] && kill -0 "$ravesk_pid" 2>/dev/null; then
        kill -TERM "$ravesk_pid" 2>/dev/null
        for _ in $(seq 50); do kill -0 "$ravesk_pid" 2>/dev/null || break; sleep 0.1; done
        kill -KILL "$ravesk_pid" 2>/dev/null
    fi
    ravesk_pid=""
}
# The card taken out; `card_place` keeps where it was mounted.
eject_card() {
    if [ -n "$mountpoint" ]; then
        card_place=$mountpoint
        umount "$mountpoint" 2>/dev/null || umount -l "$mountpoint" 2>/dev/null
        rmdir "$mountpoint" 2>/dev/null
    fi
    mountpoint=""
    [ -n "$loopdev" ] && losetup -d "$loopdev" 2>/dev/null
    loopdev=""
}
# Disks of the scenario's own (see loop_disk), unmounted in the reverse order.
loop_dirs=()
loop_devs=()
loop_mems=()
unmount_loop_disks() {
    local i
    for ((i = ${#loop_dirs[@]} - 1; i >= 0; i--)); do
        umount "${loop_dirs[i]}" 2>/dev/null || umount -l "${loop_dirs[i]}" 2>/dev/null
        [ -n "${loop_devs[i]}" ] && losetup -d "${loop_devs[i]}" 2>/dev/null
        [ -n "${loop_mems[i]}" ] && { umount "${loop_mems[i]}" 2>/dev/null || umount -l "${loop_mems[i]}" 2>/dev/null; }
    done
    loop_dirs=(); loop_devs=(); loop_mems=()
}
cleanup() {
    stop_ravesk
    eject_card
    unmount_loop_disks
    for m in "$cardfs" "$navette"; do
        [ -n "$m" ] && { umount "$m" 2>/dev/null || umount -l "$m" 2>/dev/null; }
    done
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM

# --- a private home and a library with one production and two destinations.
# The destinations are on two different disks (the second one a tmpfs of
# `navette_size`), so that the checks before the offload find nothing to warn
# about and the countdown runs.
. "$(dirname "${BASH_SOURCE[0]}")/home.sh"
private_home
export TZ=Europe/Paris
unset QT_QPA_PLATFORM
mkdir -p "$support" "$XDG_CONFIG_HOME"
raid="$work/RAID"
navette="$work/Navette"
mkdir -p "$raid" "$navette"
mount -t tmpfs -o "size=${navette_size:-64m}" tmpfs "$navette" || { navette=""; skip "cannot mount a tmpfs"; }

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

# Changes the library file, Ravesk stopped, as the jq filter `$1` says (the
# other arguments go to jq). The file a save wrote ends with a checksum of
# its text, which would call the edit damage: the edited file goes without
# it, as a file written before the checksum is read.
edit_library() {
    local filter=$1; shift
    jq "$@" "($filter) | del(.sha256)" "$library" > "$library.new" && mv "$library.new" "$library"
}

# The card's tree: a Sony layout, the camera's index file and what
# `card_files` adds (called with the clip folder).
tree="$work/card"
mkdir -p "$tree/PRIVATE/M4ROOT/CLIP"
printf '<?xml version="1.0" encoding="UTF-8"?>\n<MediaProfile/>\n' > "$tree/PRIVATE/M4ROOT/MEDIAPRO.XML"

# The card's image, made of its tree, lies on a disk of its own (a tmpfs of
# `cardfs_size`): a card read from the disk that holds a destination is
# flagged by the checks, and no countdown runs.
make_card_image() {
    cardfs="$work/cardfs"
    mkdir -p "$cardfs"
    mount -t tmpfs -o "size=${cardfs_size:-48m}" tmpfs "$cardfs" || { cardfs=""; skip "cannot mount a tmpfs"; }
    image="$cardfs/card.img"
    truncate -s 32M "$image"
    mkfs.ext4 -q -F -L A7S_CARTE -d "$tree" "$image" || fail "mkfs.ext4 failed"
}

# The application runs as an ordinary user when `run_as` names one (a user
# name or uid): its home, the destinations and the scenario's folder are
# given to that user first (call `give_to_user` once the folders are made).
run_as=${run_as:-}
give_to_user() {
    [ -n "$run_as" ] || return 0
    id "$run_as" >/dev/null 2>&1 || fail "no user $run_as"
    local uid gid
    uid=$(id -u "$run_as"); gid=$(id -g "$run_as")
    chmod 0777 "$work"
    chown -R "$uid:$gid" "$HOME" "$XDG_RUNTIME_DIR" "$raid" "$navette" "$@"
}

# The user the application runs as may not enter the folder the executable
# was built in (a clone in a private home, or in a folder of mode 0700): it
# then runs a copy of the executable placed in the scenario's own folder,
# which that user can reach. The executable needs nothing else of the build
# tree. Where even the copy cannot be run, the scenario skips and says why.
reachable_by_user() {
    "${drop[@]}" test -x "$ravesk" && return 0
    local copy="$work/bin/$(basename "$ravesk")"
    if [ "$ravesk" != "$copy" ]; then
        echo "$run_as cannot run $ravesk (a folder on its way is closed to that user): running a copy, $copy"
        mkdir -p "$work/bin" && chmod 0755 "$work/bin" && cp "$ravesk" "$copy" && chmod 0755 "$copy" \
            || fail "cannot place a copy of the executable in $work/bin"
        ravesk=$copy
    fi
    "${drop[@]}" test -x "$ravesk" || skip "$run_as cannot run the executable, nor a copy of it in $work/bin"
}

# The application, on its own virtual display, with the environment
# assignments given; returns once it has launched.
launch() {
    rm -f "$work/ravesk.pid"
    local drop=()
    if [ -n "$run_as" ]; then
        command -v setpriv >/dev/null || skip "setpriv is missing"
        drop=(setpriv --reuid="$(id -u "$run_as")" --regid="$(id -g "$run_as")" --clear-groups)
        reachable_by_user
    fi
    "${drop[@]}" env "$@" xvfb-run -a -s "-screen 0 1600x1000x24" \
        sh -c 'echo $$ > "$0/ravesk.pid"; exec "$1"' "$work" "$ravesk" >> "$work/ravesk.log" 2>&1 &
    for _ in $(seq 100); do [ -s "$work/ravesk.pid" ] && break; sleep 0.1; done
    ravesk_pid=$(cat "$work/ravesk.pid" 2>/dev/null)
    [ -n "$ravesk_pid" ] || fail "ravesk did not start"
    # Running once the decoder probe has written its lines.
    local lines
    probed() { [ "$(grep -c "R3D" "$journal" 2>/dev/null || true)" -gt "${lines:-0}" ] 2>/dev/null; }
    lines=$(grep -c "R3D" "$journal" 2>/dev/null)
    for _ in $(seq 200); do probed && break; sleep 0.1; done
    probed || fail "ravesk did not finish launching"
}

# The card put in, mounted with the options given (ro, rw).
insert_card() { reinsert_card "$(mktemp -d /mnt/ravesk-e2e-XXXX)" "$1"; }
# The card put back in at the place given (where it was: without udisks2 a
# volume is named after its mount point, and a card is known by its name).
reinsert_card() {
    mountpoint=$1
    mkdir -p "$mountpoint"
    loopdev=$(losetup -f --show "$image") || { loopdev=""; skip "no loop device available"; }
    mount -o "$2" "$loopdev" "$mountpoint" || fail "cannot mount $loopdev"
    echo "card $loopdev mounted on $mountpoint"
}

# A destination's ASC MHL history after a sealing that was cut short: none at
# all, which is allowed only when `absent_ok` is 1, or a whole chain that the
# reference tool (RAVESK_ASCMHL, when set) reads and, when `verify` is 1,
# verifies against the files.
check_history() {
    local dest=$1 absent_ok=$2 verify=$3 tool="${RAVESK_ASCMHL:-}"
    if [ ! -d "$dest/ascmhl" ]; then
        [ "$absent_ok" = 1 ] || fail "$dest lost its history"
        echo "$dest: no history (the sealing that was cut short is gone)"
        return
    fi
    [ -f "$dest/ascmhl/ascmhl_chain.xml" ] || fail "$dest/ascmhl has generations but no chain: $(ls -a "$dest/ascmhl")"
    if [ -z "$tool" ]; then
        echo "$dest: history whole; RAVESK_ASCMHL not set, the reference tool does not read it"
        return
    fi
    "$tool" info "$dest" > "$work/info.txt" 2>&1 || fail "the reference tool refuses $dest: $(cat "$work/info.txt")"
    if [ "$verify" = 1 ]; then
        "$tool" debug verify "$dest" > "$work/verify.txt" 2>&1 \
            || fail "the reference tool does not verify $dest: $(cat "$work/verify.txt")"
    fi
    echo "$dest: history read by the reference tool: $(ls "$dest/ascmhl" | tr '\n' ' ')"
}

# A disk of the scenario's own mounted on the folder given (made when
# missing): an ext4 image of `size` MiB labelled `label`, through a loop
# device, kept on a memory disk of its own (`memory`) or in the scenario's
# folder on the machine's disk (`disk`). Two memory disks are two stores the
# station tells apart within one reading of the disks; a memory disk and the
# machine's disk are apart at any time. `inodes`, when given, is the file
# entries the image has.
loop_disk() {
    local dir=$1 label=$2 size=${3:-32} where=${4:-memory} inodes=${5:-} mem="" image dev
    mkdir -p "$dir"
    if [ "$where" = memory ]; then
        mem="$work/mem-$label"
        mkdir -p "$mem"
        mount -t tmpfs -o "size=$((size + 4))m" tmpfs "$mem" || skip "cannot mount a tmpfs"
        image="$mem/disk.img"
    else
        image="$work/$label.img"
    fi
    truncate -s "${size}M" "$image"
    mkfs.ext4 -q -F ${inodes:+-N "$inodes"} -L "$label" "$image" || fail "mkfs.ext4 failed"
    dev=$(losetup -f --show "$image") || { [ -n "$mem" ] && umount "$mem"; skip "no loop device available"; }
    loop_dirs+=("$dir"); loop_devs+=("$dev"); loop_mems+=("$mem")
    mount "$dev" "$dir" || fail "cannot mount $label on $dir"
    echo "$label: $dev on $dir (image on the $where)"
    case " ${fuse_views:-} " in *" $label "*) fuse_view "$dir" ;; esac
}

# The disk mounted on `$1` seen through a FUSE view (bindfs, with its usual
# caches, as a user mounts one) in its place: the disk moves to a folder
# beside it. A scenario names the disks it wants seen so in `fuse_views`
# (labels, separated by spaces; RAVESK_E2E_FUSE_VIEWS by default).
fuse_views=${fuse_views:-${RAVESK_E2E_FUSE_VIEWS:-}}
fuse_view() {
    local dir=$1 backing="$1.disk" i
    command -v bindfs >/dev/null || skip "bindfs is missing"
    for ((i = ${#loop_dirs[@]} - 1; i >= 0; i--)); do [ "${loop_dirs[i]}" = "$dir" ] && break; done
    mkdir -p "$backing"
    mount --move "$dir" "$backing" || fail "cannot move the disk on $dir to $backing"
    loop_dirs[i]=$backing
    bindfs "$backing" "$dir" || fail "bindfs cannot show $backing on $dir"
    loop_dirs+=("$dir"); loop_devs+=(""); loop_mems+=("")
    echo "$dir: a FUSE view of $backing"
}

# One byte of a file changed behind the application's back, at `offset`.
flip_byte() {
    local file=$1 offset=$2 byte
    byte=$(od -An -tu1 -j "$offset" -N1 "$file" | tr -d ' ')
    printf "$(printf '\\%03o' $(( byte ^ 32 )))" | dd of="$file" bs=1 seek="$offset" conv=notrunc status=none
}

# A copy holds the card's bytes at every path of the card (of `$2`, the
# card's tree by default); files it holds beside them are not looked at.
same_as_card() {
    local root=$1 card=${2:-$tree} f
    for f in $(cd "$card" && find . -type f | sed 's|^\./||'); do
        cmp -s "$card/$f" "$root/$f" || { echo "$root/$f differs from the card"; return 1; }
    done
}

# The library's first card (JSON), and its status.
card() { jq -c '[.projects[].days[]?.cards[]?][0]' "$library" 2>/dev/null; }
status() { card | jq -r '.status // empty'; }
# The destinations that prove the card's clip `$1` (its name in the clips' folder).
proofs_of() { card | jq -c --arg f "PRIVATE/M4ROOT/CLIP/$1" '[.files[] | select(.relativePath == $f) | .verifiedDestinations][0]'; }
# Waits for the card's verdict after `$1` lines of the journal saying one.
verdict_after() {
    for _ in $(seq 900); do
        [ "$(grep -c "Ne pas formater\|prête à formater" "$journal")" -gt "$1" ] && [ "$(status)" != running ] && return 0
        sleep 0.1
    done
    shot verdict-missing
    fail "no verdict within 90 s: $(card | jq -c '{status, errors}')"
}

# The production's two destinations, RAID (on the machine's disk) and
# Navette (in memory), on disks of their own of `$1` MB; with the fault
# library `shim`, when the scenario names one, there to use.
two_destinations() {
    [ -z "${shim:-}" ] || [ -f "$shim" ] || fail "no fault library at $shim"
    loop_disk "$raid" RAID "$1" disk
    loop_disk "$navette" NAVETTE "$1" memory
}

# A third disk, EXT (in `ext`), of `$1` MB on the machine's disk or in
# memory (`$2`), known to the production but no destination of its offloads.
extra_disk() {
    ext="$work/EXT"
    loop_disk "$ext" EXT "$1" "$2"
    edit_library '.projects[0].destinations += [{id: "0D4E2F10-1111-4A2B-8C3D-000000000003",
        label: "EXT", path: $ext, colorIndex: 2, enabled: false}]' --arg ext "$ext" \
        || fail "cannot add EXT to the library"
}

# The card: three clips of 1.5 MB (of the modification time `$1`, when given)
# and the camera's index file, made into its image.
three_clips_card() {
    local i
    for i in 1 2 3; do head -c 1500000 /dev/urandom > "$tree/PRIVATE/M4ROOT/CLIP/C000$i.MP4"; done
    [ -n "${1:-}" ] && touch -d "$1" "$tree"/PRIVATE/M4ROOT/CLIP/*
    make_card_image
    mkdir -p "$(dirname "$journal")" && : >> "$journal"
}

# Another card of the card's volume name, its image in `second_image`: the
# camera's index file of the same size, and three clips as `$1` says:
#   other_bytes  the same clip names, other bytes, sizes and times;
#   other_names  other clip names (C0101...);
#   one_shared   other clip names but one (C0101, C0102, C0003);
#   same_times   the same names, sizes and modification times, other bytes.
another_card_image() {
    local second="$work/card2" i n
    mkdir -p "$second/PRIVATE/M4ROOT/CLIP"
    sed 's/MediaProfile/MediaProfilf/g' "$tree/PRIVATE/M4ROOT/MEDIAPRO.XML" > "$second/PRIVATE/M4ROOT/MEDIAPRO.XML"
    for i in 1 2 3; do
        case "$1" in
        other_bytes) head -c $((1400000 + i)) /dev/urandom > "$second/PRIVATE/M4ROOT/CLIP/C000$i.MP4"
                     touch -d "2026-03-03 15:30:00" "$second/PRIVATE/M4ROOT/CLIP/C000$i.MP4" ;;
        other_names) head -c 1500000 /dev/urandom > "$second/PRIVATE/M4ROOT/CLIP/C010$i.MP4"
                     touch -d "2026-03-03 15:30:00" "$second/PRIVATE/M4ROOT/CLIP/C010$i.MP4" ;;
        one_shared)  n=C010$i; [ "$i" = 3 ] && n=C0003
                     head -c 1500000 /dev/urandom > "$second/PRIVATE/M4ROOT/CLIP/$n.MP4"
                     touch -d "2026-03-03 15:30:00" "$second/PRIVATE/M4ROOT/CLIP/$n.MP4" ;;
        same_times)  head -c 1500000 /dev/urandom > "$second/PRIVATE/M4ROOT/CLIP/C000$i.MP4"
                     touch -r "$tree/PRIVATE/M4ROOT/CLIP/C000$i.MP4" "$second/PRIVATE/M4ROOT/CLIP/C000$i.MP4" ;;
        *) fail "unknown case $1" ;;
        esac
    done
    if [ "$1" = same_times ]; then
        touch -r "$tree/PRIVATE/M4ROOT/MEDIAPRO.XML" "$second/PRIVATE/M4ROOT/MEDIAPRO.XML"
    else
        touch -d "2026-03-03 15:30:00" "$second/PRIVATE/M4ROOT/MEDIAPRO.XML"
    fi
    second_image="$cardfs/second.img"
    truncate -s 32M "$second_image"
    mkfs.ext4 -q -F -L A7S_CARTE -d "$second" "$second_image" || fail "mkfs.ext4 failed"
}

# The card, mounted read-write, offloaded while the fault library (`shim`)
# fails the first read of its C0002: to review, C0001 secured on both disks
# (or on those `$1` lists, as the library's JSON does).
offload_failing_one_read() {
    local proven=${1:-[0,1]}
    launch_on_display LD_PRELOAD="$shim" RAVESK_EIO_PATH=/PRIVATE/M4ROOT/CLIP/C0002.MP4
    insert_card rw
    verdict_after 0
    echo "first attempt: $(card | jq -c '{status, errors}')"
    [ "$(status)" = incomplete ] || fail "the card should be to review after the read error: $(card)"
    [ "$(proofs_of C0001.MP4)" = "$proven" ] || fail "C0001 should be secured on disks $proven: $(proofs_of C0001.MP4)"
}
