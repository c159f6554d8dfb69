#!/usr/bin/env bash
# Two cards of one common name: the name a camera or a computer gives every
# card it formats. Both hold the same clip names and sizes, with other bytes
# and other dates; each is a disk image on a loop device, put in at the same
# place, so that the application sees the same volume name:
#   ext4        "Untitled", ext4 cards;
#   exfat       "NO NAME", exFAT cards read through exfat-fuse;
#   unfinished  "Untitled", ext4 cards; the first card's offload falls short
#               (the fault library fails one read of its C0002).
# The first card is offloaded to RAID and Navette (ext4 disks on loop
# devices, one kept on the machine's disk, one in memory). The second is
# held: it is never said to be the card already offloaded, nor the one whose
# copy is unfinished (its files are on no disk), it is said to be another
# card of that name, and "Démarrer" asks to offload it as a new roll; said
# yes, its own bytes end up on both disks, the library holding two cards,
# the first card's copies untouched. Then the first card is put back: that
# one is still said to hold the very clips already offloaded ("Annuler"
# leaves the library as it is), or to have a copy to take up ("Reprendre"
# makes it ready with its own bytes). The questions are read on the
# accessibility bus, as a screen reader reads them. Needs root for the
# mounts, Xvfb, xdotool, D-Bus, the accessibility bus's launcher and Python
# with PyGObject; exits 77 (skipped) otherwise.
#
# usage: namesake_card.sh <ravesk executable> ext4|exfat
#        namesake_card.sh <ravesk executable> unfinished <fault library>
set -uo pipefail

ravesk=${1:?usage: namesake_card.sh <ravesk executable> ext4|exfat|unfinished [fault library]}
case_=${2:?usage: namesake_card.sh <ravesk executable> ext4|exfat|unfinished [fault library]}
tools="Xvfb xdotool cmp dbus-daemon gdbus pgrep"
name=Untitled
fs=ext4
fault=()
case "$case_" in
ext4) ;;
exfat) name="NO NAME"; fs=exfat; tools="$tools mkfs.exfat mount.exfat-fuse" ;;
unfinished) fault=(LD_PRELOAD="${3:?the unfinished case needs the fault library}"
                   RAVESK_EIO_PATH=/PRIVATE/M4ROOT/CLIP/C0002.MP4) ;;
*) echo "unknown case $case_"; exit 2 ;;
esac
. "$(dirname "$0")/scenario.sh"
. "$(dirname "$0")/schedule_sheet.sh"
[ -n "${RAVESK_E2E_TRACE:-}" ] && set -x
[ "$fs" != exfat ] || grep -qw fuse /proc/filesystems || skip "no FUSE in this kernel"
[ "$case_" != unfinished ] || [ -f "${3:-}" ] || fail "no fault library at ${3:-}"

# --- both destinations on disks of their own.
loop_disk "$raid" RAID 32 disk
loop_disk "$navette" NAVETTE 32 memory

# --- the two cards: a Sony layout, the same names and sizes, other bytes,
# written on other days.
first=$tree
second="$work/card2"
mkdir -p "$second/PRIVATE/M4ROOT/CLIP"
clips="PRIVATE/M4ROOT/CLIP/C0001.MP4 PRIVATE/M4ROOT/CLIP/C0002.MP4"
fill_card() {
    local root=$1 when=$2 seed=$3 f
    head -c 1500000 /dev/urandom > "$root/PRIVATE/M4ROOT/CLIP/C0001.MP4"
    head -c 700000 /dev/urandom > "$root/PRIVATE/M4ROOT/CLIP/C0002.MP4"
    printf '<?xml version="1.0"?>\n<NonRealTimeMeta take="%s"/>\n' "$seed" > "$root/PRIVATE/M4ROOT/CLIP/C0001M01.XML"
    printf '<?xml version="1.0" encoding="UTF-8"?>\n<MediaProfile id="%s"/>\n' "$seed" > "$root/PRIVATE/M4ROOT/MEDIAPRO.XML"
    for f in $(cd "$root" && find . -type f); do touch -d "$when" "$root/$f"; done
}
fill_card "$first" "2026-03-02 10:00:00" A
fill_card "$second" "2026-03-03 15:30:00" B
for f in $clips; do
    [ "$(stat -c %s "$first/$f")" = "$(stat -c %s "$second/$f")" ] || fail "the cards' $f differ in size"
    cmp -s "$first/$f" "$second/$f" && fail "the cards' $f are the same bytes"
done

# The images lie on a memory disk of their own (a card read from a
# destination's disk is flagged, and does not count down).
cardfs="$work/cardfs"
mkdir -p "$cardfs"
mount -t tmpfs -o size=64m tmpfs "$cardfs" || { cardfs=""; skip "cannot mount a tmpfs"; }
make_image() {
    local tree_=$1 img=$2 at
    truncate -s 24M "$img"
    if [ "$fs" = ext4 ]; then
        mkfs.ext4 -q -F -L "$name" -d "$tree_" "$img" || fail "mkfs.ext4 failed"
        return
    fi
    mkfs.exfat -L "$name" "$img" > /dev/null || fail "mkfs.exfat failed"
    at="$work/filling"
    mkdir -p "$at"
    mount_card "$img" "$at" rw
    cp -r --preserve=timestamps "$tree_/." "$at/" || fail "cannot fill the exFAT card"
    umount "$at" || fail "cannot unmount the exFAT card being filled"
    losetup -d "$loopdev"
    loopdev=""
}
# Mounts the image given on the folder given, through a loop device of its
# own kept in `loopdev` (which `eject_card` lets go).
mount_card() {
    loopdev=$(losetup -f --show "$1") || { loopdev=""; skip "no loop device available"; }
    if [ "$fs" = ext4 ]; then
        mount -o "$3" "$loopdev" "$2" || fail "cannot mount $loopdev"
    else
        mount -t exfat-fuse -o "$3" "$loopdev" "$2" || skip "cannot mount exFAT through FUSE"
    fi
}
make_image "$first" "$cardfs/first.img"
make_image "$second" "$cardfs/second.img"

# Both cards are put in at the same place (`place`, made once the
# application runs): without udisks2 a volume is named after its mount point.
put_in() {
    mountpoint="$place/$name"
    mkdir -p "$mountpoint"
    mount_card "$cardfs/$1.img" "$mountpoint" ro
    echo "card $1 ($loopdev) mounted on $mountpoint"
}
# Screenshots (when RAVESK_E2E_SHOTS names a folder) of the whole display.
shot() {
    [ -n "${RAVESK_E2E_SHOTS:-}" ] && [ -n "${DISPLAY:-}" ] \
        && ffmpeg -loglevel error -y -f x11grab -i "$DISPLAY" -frames:v 1 "$RAVESK_E2E_SHOTS/$case_-$1.png" </dev/null
    return 0
}

cards() { jq -c '[.projects[].days[]?.cards[]?]' "$library" 2>/dev/null; }
roll() { cards | jq -c --arg r "$1" '[.[] | select(.roll == $r)][0] // empty'; }
verified() { [ "$(roll "$1" | jq -r '.status // empty')" = verified ]; }
wait_verified() {
    for _ in $(seq 900); do verified "$1" && return 0; sleep 0.1; done
    shot "$1-not-verified"
    fail "$1 is not ready within 90 s: $(cards | jq -c '[.[] | {roll, status, errors}]')"
}
# The card given put in, once the library holds a card of its name: it is
# held, and the journal's line saying why is in `said`.
put_in_held() {
    local key="$name : démarrage automatique suspendu" seen
    seen=$(grep -c "$key" "$journal")
    put_in "$1"
    for _ in $(seq 300); do [ "$(grep -c "$key" "$journal")" -gt "$seen" ] && break; sleep 0.1; done
    [ "$(grep -c "$key" "$journal")" -gt "$seen" ] || { shot not-held; fail "the card was not held"; }
    said=$(grep "$key" "$journal" | tail -n 1)
    echo "held: $said"
}
# The application's texts are read as a screen reader reads them: a
# session bus of the scenario's own, where the accessibility bus's launcher
# answers (the application asks it where to publish its widgets).
launcher=""
for l in /usr/libexec/at-spi-bus-launcher /usr/lib/at-spi2-core/at-spi-bus-launcher; do
    [ -x "$l" ] && launcher=$l && break
done
[ -n "$launcher" ] || skip "at-spi-bus-launcher is missing"
reader=""
for p in python3 /usr/bin/python3; do
    command -v "$p" >/dev/null && "$p" -c 'from gi.repository import Gio' 2>/dev/null && reader=$p && break
done
[ -n "$reader" ] || skip "no Python with PyGObject (gi) to read the accessibility bus"
session_pid=""
launcher_pid=""
stop_buses() {
    local child
    if [ -n "$launcher_pid" ]; then
        for child in $(pgrep -P "$launcher_pid"); do kill "$child" 2>/dev/null; done
        kill "$launcher_pid" 2>/dev/null
    fi
    [ -n "$session_pid" ] && kill "$session_pid" 2>/dev/null
    launcher_pid=""; session_pid=""
}
session=$(dbus-daemon --session --fork --print-address=1 --print-pid=3 3>"$work/session.pid" | head -n 1)
session_pid=$(cat "$work/session.pid")
trap 'cleanup; stop_buses' EXIT
[ -n "$session" ] || skip "cannot start a session bus"
DBUS_SESSION_BUS_ADDRESS=$session "$launcher" --launch-immediately --a11y=1 > "$work/a11y.log" 2>&1 &
launcher_pid=$!
a11y=""
for _ in $(seq 50); do
    a11y=$(gdbus call --address "$session" --dest org.a11y.Bus --object-path /org/a11y/bus \
               --method org.a11y.Bus.GetAddress 2>/dev/null | sed -n "s/^('\(.*\)',)$/\1/p")
    [ -n "$a11y" ] && break
    sleep 0.1
done
[ -n "$a11y" ] || { stop_buses; skip "the accessibility bus did not start: $(cat "$work/a11y.log")"; }

# The message box open over the window: its title, text and buttons, in
# `asked`.
question() {
    asked=""
    for _ in $(seq 100); do
        asked=$("$reader" "$(dirname "$0")/alert_texts.py" "$a11y" 2>&1)
        grep -q "^--- alert" <<< "$asked" && return 0
        sleep 0.1
    done
    shot no-question
    fail "no question was asked: $asked"
}
must_say() { grep -qF -- "$2" <<< "$1" || fail "$3 does not say \"$2\": $1"; }
must_not_say() { ! grep -qF -- "$2" <<< "$1" || fail "$3 says \"$2\": $1"; }

# --- the first card: offloaded by itself, verified or (unfinished) to review
# with all but C0002 secured on both disks.
mkdir -p "$(dirname "$journal")" && : >> "$journal"
launch_on_display DBUS_SESSION_BUS_ADDRESS="$session" QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 "${fault[@]}"
place=$(mktemp -d /mnt/ravesk-e2e-XXXX)
trap 'kill "$xvfb_pid" 2>/dev/null; cleanup; stop_buses; rmdir "$place/$name" "$place" 2>/dev/null' EXIT
put_in first
if [ "$case_" = unfinished ]; then
    for _ in $(seq 600); do
        [ "$(roll A001 | jq -r '.status // empty')" = incomplete ] && break
        sleep 0.1
    done
    [ "$(roll A001 | jq -r '.status // empty')" = incomplete ] || fail "A001 should be to review: $(roll A001)"
    first_files="PRIVATE/M4ROOT/CLIP/C0001.MP4 PRIVATE/M4ROOT/CLIP/C0001M01.XML PRIVATE/M4ROOT/MEDIAPRO.XML"
else
    wait_verified A001
    first_files=$(cd "$first" && find . -type f | sed 's|^\./||')
fi
a001=$(roll A001)
a001_copies=$(jq -r '.destinationPaths[]' <<< "$a001")
# The first card's files its copies hold, untouched by what comes after.
first_kept() {
    local copy f
    for copy in $a001_copies; do
        for f in $first_files; do
            cmp -s "$first/$f" "$copy/$f" || fail "the first card's $f is not on $copy: $1"
        done
        [ -z "$(find "$copy" -name '*.ancienne')" ] || fail "files of the first card were set aside on $copy: $1"
    done
}
first_kept "after its offload"
echo "A001: $(jq -c '{volumeName, status, destinationPaths}' <<< "$a001")"
sleep 2
eject_card

# --- the second card, of the same name: held, and said to be another card.
put_in_held second
must_not_say "$said" "a déjà été déchargée" "the line holding the second card"
must_not_say "$said" "la bibliothèque a sa copie inachevée" "the line holding the second card"
if [ "$case_" = unfinished ]; then
    must_say "$said" "« $name » porte le nom d'une carte à la copie inachevée (bobine A001, " \
        "the line holding the second card"
    must_say "$said" "mais pas ses fichiers : c'est une autre carte, à décharger comme une nouvelle bobine." \
        "the line holding the second card"
else
    must_say "$said" "« $name » porte le nom d'une carte déjà déchargée (bobine A001, " "the line holding the second card"
    must_say "$said" "mais pas les mêmes fichiers : c'est une autre carte, à décharger comme une nouvelle bobine." \
        "the line holding the second card"
fi
sleep 3
shot second-held
[ "$(cards | jq length)" = 1 ] || fail "the second card started without being asked: $(cards | jq -c '[.[].roll]')"

# "Démarrer" (Return, the sheet's default button) asks first.
xdotool key --clearmodifiers Return
question
shot second-question
echo "asked: $asked"
must_say "$asked" "« $name » : une autre carte du même nom" "the question"
if [ "$case_" = unfinished ]; then
    must_say "$asked" "Une carte « $name » a une copie inachevée, arrêtée le " "the question"
else
    must_say "$asked" "Une carte « $name » a été déchargée le " "the question"
fi
must_say "$asked" "mais celle-ci ne porte pas les mêmes fichiers (noms, tailles ou dates) : c'est une autre carte" \
    "the question"
must_say "$asked" "Elle sera déchargée comme une nouvelle bobine, A002." "the question"
must_say "$asked" "Décharger en A002" "the question"
must_not_say "$asked" "mêmes clips" "the question"
must_not_say "$asked" "Reprendre" "the question"
# Its first button, the default one: "Décharger en A002".
xdotool key --clearmodifiers Return
wait_verified A002
sleep 2
a002=$(roll A002)
echo "A002: $(jq -c '{volumeName, destinationPaths}' <<< "$a002")"
[ "$(jq -r .volumeName <<< "$a002")" = "$name" ] || fail "A002 is not the card \"$name\": $a002"
[ "$(cards | jq length)" = 2 ] || fail "the library should hold two cards: $(cards | jq -c '[.[].roll]')"
[ "$(roll A001 | jq -r .status)" = "$(jq -r .status <<< "$a001")" ] || fail "A001 changed: $(roll A001)"

# The bytes: the second card's own at each of its copies, on the two disks,
# each copy's history whole and verified by the reference tool (when
# RAVESK_ASCMHL names it); the first card's copies as they were.
[ "$(jq '.destinationPaths | length' <<< "$a002")" = 2 ] || fail "A002 is not on two disks: $a002"
for copy in $(jq -r '.destinationPaths[]' <<< "$a002"); do
    grep -qxF "$copy" <<< "$a001_copies" && fail "A002 was written over A001 at $copy"
    same_as_card "$copy" "$second" || fail "the second card's bytes are not on $copy"
    check_history "$copy" 0 1
done
first_kept "after the second card"
[ "$(grep -c "\\[OK\\] A002 : .* — prête à formater (2 copies vérifiées)" "$journal")" = 1 ] \
    || fail "the journal does not call A002 ready on its two disks"
eject_card

# --- the first card put back: the very clips already offloaded, or the
# card whose copy is to take up, said so.
put_in_held first
must_not_say "$said" "porte le nom d'une carte" "the line holding the first card put back"
if [ "$case_" = unfinished ]; then
    must_say "$said" "la bibliothèque a sa copie inachevée (bobine A001)." "the line holding the first card put back"
    question
    shot first-again-question
    echo "asked: $asked"
    must_say "$asked" "« $name » a une copie incomplète" "the question"
    must_say "$asked" "Reprendre" "the question"
    must_not_say "$asked" "une autre carte du même nom" "the question"
    # "Reprendre", the default button: the first card's copy finished in
    # its own folders.
    xdotool key --clearmodifiers Return
    wait_verified A001
    sleep 2
    first_files=$(cd "$first" && find . -type f | sed 's|^\./||')
    first_kept "after it was taken up"
    for copy in $a001_copies; do check_history "$copy" 0 1; done
    [ "$(cards | jq length)" = 2 ] || fail "the library should hold two cards: $(cards | jq -c '[.[].roll]')"
else
    must_say "$said" "« $name » a déjà été déchargée (bobine A001, " "the line holding the first card put back"
    sleep 2
    shot first-again-held
    xdotool key --clearmodifiers Return
    question
    shot first-again-question
    echo "asked: $asked"
    must_say "$asked" "« $name » a déjà été déchargée" "the question"
    must_say "$asked" "bobine A001. La décharger encore crée une seconde carte avec les mêmes clips" "the question"
    must_not_say "$asked" "une autre carte du même nom" "the question"
    # "Annuler": nothing more is offloaded.
    xdotool key --clearmodifiers Escape
    sleep 3
    [ "$(cards | jq length)" = 2 ] || fail "the card put back was offloaded again: $(cards | jq -c '[.[].roll]')"
    for copy in $a001_copies; do check_history "$copy" 0 1; done
fi
stop_ravesk
echo "journal:"; sed 's/^/  /' "$journal" | tail -n 10
echo "PASS"
