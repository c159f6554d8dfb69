#!/usr/bin/env bash
# After a failure, a way through, as a person finds it in the application.
# Three destinations, two copies required: RAID (a folder), Navette (a
# memory disk) and B004, an ext4 image with few file entries, on a memory
# disk of its own. Each case but the removal ends with the card ready to format
# on the healthy disks and one card in the library:
#   switched_off  B004 runs out of file entries during the copy; Ravesk is
#                 restarted with B004 switched off in the production, and
#                 "Reprendre" in the jobs view's menu of the run finishes
#                 the card on RAID and Navette, B004 left out.
#   unsealed      every file proven on the three, but B004 has no entry left
#                 for its ASC MHL history; room made, "Relancer" in the same
#                 menu seals it, without a restart.
#   cancelled     the copy, slowed down, is cancelled after its first file in the
#                 jobs view, then relaunched there: the journal, its toast, the
#                 history and the day's PDF give the card's one time and speed.
#   full_disk     the copy, slowed down, meets B004 filled up by another
#                 writer once the first clip lies there; "Relancer" with room
#                 made meets it filled again, then ends the card once room is
#                 made for good: the same one time and speed as the cancelled
#                 case, none of an earlier attempt in the day's PDF.
#   unmounted     B004 is unmounted during the copy, slowed down, once the
#                 first clip lies there: the failure names the way on, and
#                 "Relancer sans B004" in the jobs view's menu of the run
#                 finishes the card on RAID and Navette, the first clip kept.
#   killed        the application is killed (SIGKILL) during the copy, slowed
#                 down, once the first clip lies on the three disks; at the
#                 restart the journal names the card interrupted and what of
#                 it is secured, the jobs view lists it, and "Reprendre" in
#                 its menu finishes it on the three disks.
#   reinserted    B004 runs out of file entries; Ravesk is restarted with B004 switched off
#                 and the card put back in: held at once and asked, the
#                 question's first button ("Reprendre") finishes it.
#   removed       B004 runs out of file entries; the card's record is removed
#                 from the library through its menu in the clip list and the
#                 deletion sheet: no card left, its copies kept on the disks.
#   replaced      B004 runs out of file entries; room made, the card put back
#                 in is offloaded again as A002 ("Décharger encore"), ready on
#                 the three; the journal offers A002 A001's place, and A001's
#                 menu in the clip list ("Remplacer par « A002 »…") and the
#                 deletion sheet take A001 out: one card left, A002, every
#                 copy kept on the disks.
# Needs root for the mounts, Xvfb and xdotool; exits 77 (skipped) otherwise.
#
# usage: after_a_failure.sh <ravesk executable> switched_off|unsealed|reinserted|removed
#        after_a_failure.sh <ravesk executable> cancelled|full_disk|unmounted|killed <fault library>
set -uo pipefail

ravesk=${1:?usage: after_a_failure.sh <ravesk executable> <case>}
case_=${2:?usage: after_a_failure.sh <ravesk executable> <case>}
tools="Xvfb xdotool cmp"
cardfs_size=64m
. "$(dirname "$0")/scenario.sh"
. "$(dirname "$0")/schedule_sheet.sh"
[ -n "${RAVESK_E2E_TRACE:-}" ] && set -x
# Screenshots (when RAVESK_E2E_SHOTS names a folder) taken by ffmpeg's X11 reader.
# With RAVESK_E2E_WINDOW (e.g. 1180x700) the window is given that size and
# only the window is taken.
shot() {
    [ -n "${RAVESK_E2E_SHOTS:-}" ] && [ -n "${DISPLAY:-}" ] || return 0
    if [ -n "${RAVESK_E2E_WINDOW:-}" ] && [ -n "${window:-}" ]; then
        eval "$(xdotool getwindowgeometry --shell "$window")"
        ffmpeg -loglevel error -y -f x11grab -video_size "${WIDTH}x${HEIGHT}" -i "$DISPLAY+$X,$Y" -frames:v 1 \
            "$RAVESK_E2E_SHOTS/$1.png" </dev/null
    else
        ffmpeg -loglevel error -y -f x11grab -i "$DISPLAY" -frames:v 1 "$RAVESK_E2E_SHOTS/$1.png" </dev/null
    fi
    return 0
}
# The window at the size asked for, once launched.
sized() {
    [ -n "${RAVESK_E2E_WINDOW:-}" ] || return 0
    xdotool windowsize --sync "$window" "${RAVESK_E2E_WINDOW%x*}" "${RAVESK_E2E_WINDOW#*x}" 2>/dev/null
    sleep 0.5
}

# --- B004: an ext4 image with few file entries on a memory disk of its own.
b004="$work/B004"
loop_disk "$b004" B004 24 memory 64

# Leaves `n` file entries free on B004, the others taken by empty files.
leave_inodes() {
    mkdir -p "$b004/remplissage"
    local i=0 free
    free=$(df --output=iavail "$b004" | tail -n 1 | tr -d ' ')
    while [ "$free" -gt "$1" ]; do
        : > "$b004/remplissage/f$i"; i=$((i + 1)); free=$((free - 1))
    done
    sync
    echo "B004: $(df --output=iavail "$b004" | tail -n 1 | tr -d ' ') file entries free"
}
# Frees `n` file entries of B004.
free_inodes() { ls "$b004/remplissage" | head -n "$1" | sed "s|^|$b004/remplissage/|" | xargs rm -f; sync; }

# The production: the three destinations, two copies required, each card in
# a folder named after its roll.
edit_library '.projects[0].destinations += [{id: "0D4E2F10-1111-4A2B-8C3D-000000000003", label: "B004",
      path: $b004, colorIndex: 2, enabled: true}] | .projects[0].namingTemplate = "{bobine}"' --arg b004 "$b004" \
    || fail "cannot write the library"
switch_off_b004() {
    edit_library '(.projects[0].destinations[] | select(.label == "B004") | .enabled) = false' \
        || fail "cannot switch B004 off"
}

# The first launch waits for the journal's launch lines like the next ones.
mkdir -p "$(dirname "$journal")" && : >> "$journal"

# --- the card: six clips and the camera's index file (seven files, four
# folders on each copy: A001, PRIVATE, M4ROOT, CLIP).
# Clips of the cancelled and full-disk cases are larger than the engine's batches of small
# files, so that each one is placed on its own and the first can be waited for.
clip_bytes=1500000
case "$case_" in cancelled | full_disk | unmounted | killed) clip_bytes=2200000 ;; esac
for i in 1 2 3 4 5 6; do head -c "$clip_bytes" /dev/urandom > "$tree/PRIVATE/M4ROOT/CLIP/C000$i.MP4"; done
make_card_image

cards() { jq -c '[.projects[].days[]?.cards[]?]' "$library" 2>/dev/null; }
card_status() { jq -r '[.projects[].days[]?.cards[]?][0].status // empty' "$library" 2>/dev/null; }
wait_status() {
    for _ in $(seq 900); do [ "$(card_status)" = "$1" ] && return 0; sleep 0.1; done
    shot "$case_-not-$1"
    fail "the card is not $1 within 90 s: $(cards | jq -c '[.[] | {status, errors}]')"
}
wait_ended() {
    for _ in $(seq 900); do s=$(card_status); [ -n "$s" ] && [ "$s" != running ] && return 0; sleep 0.1; done
    fail "no verdict within 90 s: $(cards)"
}

# The card ready on RAID and Navette (and B004 when `$1` is 3), one card in
# the library, each copy the card's bytes.
check_ready() {
    wait_status verified
    local card
    card=$(cards | jq -c '.[0]')
    [ "$(cards | jq length)" = 1 ] || fail "one card expected in the library: $(cards | jq -c '[.[] | {roll, status}]')"
    # Said once the save holding the card has landed, which the file shows
    # first: the journal's line follows it.
    for _ in $(seq 100); do
        grep -q "\\[OK\\] A001 : 7 fichiers, .* — prête à formater ($1 copies vérifiées)" "$journal" && break
        sleep 0.1
    done
    grep -q "\\[OK\\] A001 : 7 fichiers, .* — prête à formater ($1 copies vérifiées)" "$journal" \
        || fail "the journal does not call the card ready on $1 disks"
    for root in "$raid" "$navette"; do
        same_as_card "$root/A001" || fail "a copy is not the card"
        check_history "$root/A001" 0 1
    done
    echo "library: $(echo "$card" | jq -c '{roll, status, errors, destinationPaths}')"
}

# Waits for the clip named to lie in its place on the three disks.
wait_placed() {
    local clip=A001/PRIVATE/M4ROOT/CLIP/$1.MP4
    for _ in $(seq 600); do
        [ -f "$raid/$clip" ] && [ -f "$navette/$clip" ] && [ -f "$b004/$clip" ] && return 0
        sleep 0.1
    done
    fail "$1 is not on the three disks within 60 s"
}

# The application started with its writes slowed down by the fault library
# given (a copy of the card lasts about 25 s), the card put in, the jobs view
# shown; returns once the first clip lies on the three disks.
slow_copy_started() {
    [ -n "$1" ] || fail "the $case_ case needs the fault library"
    command -v pdftotext >/dev/null || skip "pdftotext is missing"
    launch_on_display LD_PRELOAD="$1" RAVESK_SLOW_WRITE_BPS=600000
    sized
    insert_card ro
    sleep 2
    shot "$case_-armed"
    for _ in $(seq 300); do grep -q "Workflow A001" "$journal" && break; sleep 0.1; done
    xdotool key --clearmodifiers Escape
    sleep 0.5
    xdotool key --clearmodifiers ctrl+0
    wait_placed C0001
}

# The figures of the card's copy as the application's own formatting gives
# them: a time of seconds ("00:00:26") and a speed of bytes per second
# ("582 Ko/s", "1,4 Mo/s").
hms() { awk -v s="$1" 'BEGIN { t = int(s + 0.5); printf "%02d:%02d:%02d", t / 3600, (t % 3600) / 60, t % 60 }'; }
speed_text() {
    awk -v b="$1" 'BEGIN {
        if (b < 1000) { printf "%d octets/s", b; exit }
        split("Ko Mo Go To", units, " "); v = b / 1000; u = 1
        while (v >= 999.5 && u < 4) { v /= 1000; u++ }
        d = (u == 1) ? 0 : (u == 2 ? 1 : 2)
        t = sprintf("%." d "f", v); sub(/\./, ",", t); printf "%s %s/s", t, units[u] }'
}
# The copy's figures as the history holds them now ("00:00:22 · 98 Ko/s").
history_figures() {
    local seconds speed
    seconds=$(jq '[.projects[0].tasks[] | .jobs[] | select(.kind == "backup")][0].seconds' "$library")
    speed=$(jq '[.projects[0].tasks[] | .jobs[] | select(.kind == "backup")][0].averageSpeed' "$library")
    echo "$(hms "$seconds") · $(speed_text "$speed")"
}
# The card's one time and speed, the same in the journal's last line for
# the card (and its toast, which says that line), in the history the
# screens read, and in the day's report written at the end: no attempt's
# own figures, no earlier report left on the disk.
check_figures() {
    local line elapsed seconds speed expected pdf
    line=$(grep "\[OK\] A001 : 7 fichiers" "$journal" | tail -n 1)
    elapsed=$(echo "$line" | sed -n 's/.* en \(.*\) — prête à formater.*/\1/p')
    [ -n "$elapsed" ] || fail "no time in the journal's line: $line"
    seconds=$(jq '[.projects[0].tasks[] | .jobs[] | select(.kind == "backup")][0].seconds' "$library")
    speed=$(jq '[.projects[0].tasks[] | .jobs[] | select(.kind == "backup")][0].averageSpeed' "$library")
    [ "$(hms "$seconds")" = "$elapsed" ] || fail "the history's $seconds s is not the journal's $elapsed"
    expected="$elapsed · $(speed_text "$speed")"
    pdf=$(find "$work" -name 'Rapport_*.pdf' | head -n 1)
    [ -f "$pdf" ] || fail "no day report written"
    pdftotext -layout "$pdf" "$work/report.txt" || fail "pdftotext cannot read $pdf"
    grep -qF "$expected" "$work/report.txt" \
        || fail "the report does not give the card's $expected: $(grep -n 'Mo/s\|Ko/s' "$work/report.txt")"
    echo "figures: journal and toast \"$line\"; history $seconds s, $speed B/s; report \"$expected\""
}

# The first card's record taken out through its header's menu in the clip
# list (its last entry: "Retirer de la bibliothèque…", or "Remplacer par …"),
# then the deletion sheet's "Retirer", `$1` pixels down the window.
remove_first_card() {
    xdotool key --clearmodifiers Escape
    sleep 0.5
    xdotool key --clearmodifiers ctrl+1
    sleep 2
    shot "$case_-library"
    eval "$(xdotool getwindowgeometry --shell "$window")"
    xdotool mousemove --sync $((X + ${card_x:-400})) $((Y + ${card_y:-132})) click 3
    sleep 1
    shot "$case_-menu"
    xdotool key Up Return
    sleep 1.5
    shot "$case_-sheet"
    xdotool mousemove --sync $((X + ${remove_x:-924})) $((Y + $1)) click 1
}

case "$case_" in
switched_off)
    leave_inodes 7
    launch_on_display
    insert_card ro
    wait_ended
    [ "$(card_status)" = incomplete ] || fail "the card should be to review: $(cards)"
    cards | jq -e '.[0].errors | map(select(test("table des inodes pleine"))) | length > 0' >/dev/null \
        || fail "no error names the full inode table: $(cards | jq -c '.[0].errors')"
    stop_ravesk
    switch_off_b004
    launch_on_display
    run_menu 1
    check_ready 2
    grep -q "A001 : reprise après 3 fichier(s) déjà sécurisé(s) ; laissée(s) de côté : B004 (désactivée)." "$journal" \
        || fail "the journal does not say B004 was left out"
    ;;
unsealed)
    leave_inodes 11
    launch_on_display
    insert_card ro
    wait_ended
    [ "$(card_status)" = incomplete ] || fail "the card should be to review: $(cards)"
    cards | jq -e '.[0].errors | map(select(test("^MHL non écrit sur .*table des inodes pleine"))) | length == 1' >/dev/null \
        || fail "the MHL line should give the inode reason: $(cards | jq -c '.[0].errors')"
    [ "$(cards | jq '[.[0].files[] | select((.verifiedDestinations | length) == 3)] | length')" = 7 ] \
        || fail "every file should be proven on the three: $(cards)"
    free_inodes 20
    run_menu 1
    check_ready 3
    check_history "$b004/A001" 0 1
    grep -q "A001 : relance après 7 fichier(s) déjà sécurisé(s)." "$journal" || fail "no relaunch in the journal"
    ;;
reinserted)
    leave_inodes 8
    launch_on_display
    insert_card ro
    wait_ended
    [ "$(card_status)" = incomplete ] || fail "the card should be to review: $(cards)"
    stop_ravesk
    eject_card
    switch_off_b004
    launch_on_display
    reinsert_card "$card_place" ro
    # Held at once, and asked: "Reprendre" first, the default button.
    for _ in $(seq 100); do grep -q "démarrage automatique suspendu" "$journal" && break; sleep 0.1; done
    sleep 1
    shot "$case_-question"
    grep -q "Workflow A002" "$journal" && fail "a second card was started"
    xdotool key --clearmodifiers Return
    check_ready 2
    grep -q "A001 : reprise après .* ; laissée(s) de côté : B004 (désactivée)." "$journal" \
        || fail "the journal does not say B004 was left out"
    ;;
cancelled)
    slow_copy_started "${3:-}"
    shot "$case_-copying"
    # The backup line's second button: "Annuler".
    eval "$(xdotool getwindowgeometry --shell "$window")"
    xdotool mousemove --sync $((X + ${cancel_x:-1417})) $((Y + ${cancel_y:-185})) click 1
    wait_status cancelled
    sleep 1
    run_menu 1 here
    sleep 2
    shot "$case_-relaunched"
    wait_status verified
    sleep 3
    shot "$case_-ended"
    check_figures
    ;;
full_disk)
    # B004 filled up by another writer once a clip of the attempt lies on it.
    fill_b004() { dd if=/dev/zero of="$b004/plein" bs=1M status=none 2>/dev/null; sync; echo "B004 full: $(df -h --output=avail "$b004" | tail -n 1)"; }
    slow_copy_started "${3:-}"
    fill_b004
    wait_ended
    [ "$(card_status)" = incomplete ] || fail "the card should be to review: $(cards | jq -c '[.[] | {status, errors}]')"
    shot "$case_-failed"
    sleep 1
    failed=$(history_figures)
    echo "first attempt: $failed"
    # Relaunched with room made, and B004 filled again during the relaunch.
    rm -f "$b004/plein"
    sleep 1
    run_menu 1 here
    wait_status running
    sleep 2
    shot "$case_-relaunched"
    wait_placed C0002
    fill_b004
    wait_ended
    [ "$(card_status)" = incomplete ] || fail "the card should be to review again: $(cards | jq -c '[.[] | {status, errors}]')"
    sleep 2
    shot "$case_-failed-again"
    # Room made for good: the third attempt ends the card.
    rm -f "$b004/plein"
    sleep 1
    run_menu 1 here
    wait_status running
    sleep 2
    shot "$case_-relaunched-again"
    check_ready 3
    check_history "$b004/A001" 0 1
    sleep 3
    shot "$case_-ended"
    check_figures
    grep -qF "$failed" "$work/report.txt" && fail "the report still gives the first attempt's $failed"
    ;;
unmounted)
    slow_copy_started "${3:-}"
    # The disk goes while the copy holds files open on it.
    umount -l "$b004" || fail "cannot unmount B004"
    wait_ended
    [ "$(card_status)" != verified ] || fail "the card cannot be ready without B004: $(cards | jq -c '[.[] | {status}]')"
    sleep 2
    shot "$case_-failed"
    # The backup's errors, as the history keeps them, say what to do.
    for _ in $(seq 50); do
        jq -e '[.projects[0].tasks[]?.jobs[] | select(.kind == "backup") | .errors[]
                | select(test("^B004 ne répond pas : « Relancer sans B004 » poursuit la copie sans ce disque, sur RAID et Navette. La carte n.est prête à formater qu.avec ses 2 copies vérifiées sur ces disques.$"))]
               | length == 1' "$library" >/dev/null 2>&1 && break
        sleep 0.1
    done
    jq -e '[.projects[0].tasks[]?.jobs[] | select(.kind == "backup") | .errors[] | select(test("Relancer sans B004"))] | length == 1' \
        "$library" >/dev/null || fail "the failure does not offer to go on without B004: $(jq -c '[.projects[0].tasks[]?.jobs[] | select(.kind == "backup") | .errors]' "$library")"
    # The run's menu: "Relancer", then "Relancer sans B004".
    run_menu 2 here
    sleep 2
    shot "$case_-relaunched"
    check_ready 2
    sleep 2
    shot "$case_-ended"
    # C0001 lay proven on the three when B004 went: kept on RAID and Navette.
    grep -q "A001 : relance après 1 fichier(s) déjà sécurisé(s) ; laissée(s) de côté : B004 (écartée)." "$journal" \
        || fail "the journal does not say C0001 was kept and B004 left out: $(grep "relance après" "$journal")"
    [ -z "$(ls -A "$b004" 2>/dev/null)" ] || fail "something was written under B004's empty mount point: $(ls -A "$b004")"
    ;;
killed)
    slow_copy_started "${3:-}"
    started=$(cards | jq -r '.[0].started | sub("\\.[0-9]+"; "") | sub("Z?$"; "Z") | fromdateiso8601')
    killed_at=$(date -u +%s)
    kill -KILL "$ravesk_pid"
    wait "$ravesk_pid" 2>/dev/null
    ravesk_pid=""
    [ "$(card_status)" = running ] || fail "the card should have been left running: $(cards | jq -c '[.[] | {status}]')"
    launch_on_display
    sized
    # The journal of the start says which card stopped, and what of it is secured.
    for _ in $(seq 100); do grep -q "A001 : copie interrompue, Ravesk s'est arrêté sans se fermer." "$journal" && break; sleep 0.1; done
    grep "A001 : copie interrompue" "$journal" | grep -q "« Reprendre » (Tâches ou bibliothèque) poursuit sa copie." \
        || fail "the start does not name the interrupted card: $(tail -n 5 "$journal")"
    echo "start: $(grep "A001 : copie interrompue" "$journal")"
    # Marked when the library is read, on the file once it is saved.
    wait_status interrupted
    # Its run is in the history the jobs view lists.
    for _ in $(seq 50); do jq -e '[.projects[0].tasks[]?] | length == 1' "$library" >/dev/null 2>&1 && break; sleep 0.1; done
    jq -e --arg id "$(cards | jq -r '.[0].id')" '[.projects[0].tasks[]? | select(.cardID == $id)] | length == 1' "$library" >/dev/null \
        || fail "the history holds no run of the card: $(jq -c '.projects[0].tasks' "$library")"
    xdotool key --clearmodifiers ctrl+0
    sleep 1
    shot "$case_-restarted"
    # Its menu in the jobs view: "Reprendre".
    run_menu 1 here
    check_ready 3
    grep -q "A001 : reprise de la copie." "$journal" || fail "no take-up in the journal"
    # The card's time holds what the killed attempt had run, not the resume's alone.
    seconds=$(jq -r '[.projects[0].tasks[]?.jobs[] | select(.kind == "backup") | .seconds // 0] | max' "$library")
    echo "card's time: $seconds s (killed $((killed_at - started)) s after its start)"
    awk -v s="$seconds" -v k="$((killed_at - started))" 'BEGIN { exit !(s + 2 >= k) }' \
        || fail "the card's time ($seconds s) leaves out the killed attempt's $((killed_at - started)) s"
    ;;
removed)
    # The failed attempt's record removed from the library: its header's
    # menu in the clip list, then "Retirer" in the deletion sheet.
    leave_inodes 7
    launch_on_display
    insert_card ro
    wait_ended
    [ "$(card_status)" = incomplete ] || fail "the card should be to review: $(cards)"
    on_disks() { (cd "$work" && find RAID/A001 Navette/A001 B004/A001 -type f -print0 | sort -z | xargs -0 sha256sum); }
    on_disks > "$work/before-removal.txt"
    remove_first_card ${remove_y:-288}
    for _ in $(seq 50); do [ "$(cards | jq length)" = 0 ] && break; sleep 0.1; done
    [ "$(cards | jq length)" = 0 ] || fail "the record is still in the library: $(cards | jq -c '[.[] | {roll, status}]')"
    grep -q "Carte « A001 » retirée de la bibliothèque (6 clip(s)). Ses copies sur les disques sont conservées." "$journal" \
        || fail "the journal does not say the record went"
    # Its copies stay on the disks as they were.
    on_disks | cmp -s - "$work/before-removal.txt" || fail "the copies changed with the record's removal"
    sleep 2
    shot "$case_-removed"
    echo "library after the removal: $(cards)"
    ;;
replaced)
    leave_inodes 7
    launch_on_display
    sized
    insert_card ro
    wait_ended
    [ "$(card_status)" = incomplete ] || fail "the card should be to review: $(cards)"
    free_inodes 200
    eject_card
    sleep 1
    reinsert_card "$card_place" ro
    # Held and asked: "Reprendre", "Décharger encore", "Annuler"; the second.
    for _ in $(seq 100); do grep -q "démarrage automatique suspendu" "$journal" && break; sleep 0.1; done
    sleep 1
    shot "$case_-question"
    xdotool key --clearmodifiers Tab space
    for _ in $(seq 900); do
        [ "$(cards | jq -r '[.[] | select(.roll == "A002")][0].status // empty')" = verified ] && break
        sleep 0.1
    done
    [ "$(cards | jq -r '[.[] | select(.roll == "A002")][0].status // empty')" = verified ] \
        || fail "the card offloaded again is not ready: $(cards | jq -c '[.[] | {roll, status}]')"
    for _ in $(seq 100); do grep -q "A001 (à revoir) est la même carte que A002, prête à formater" "$journal" && break; sleep 0.1; done
    grep -q "A001 (à revoir) est la même carte que A002, prête à formater : clic droit sur A001 › « Remplacer par A002 »" \
        "$journal" || fail "the end of A002's offload does not offer it A001's place"
    on_disks() { (cd "$work" && find RAID Navette B004 -path '*/A00*' -type f -print0 | sort -z | xargs -0 sha256sum); }
    on_disks > "$work/before-removal.txt"
    # What stays names A002: one line more than the removal's sheet.
    remove_first_card ${remove_y:-318}
    for _ in $(seq 50); do [ "$(cards | jq length)" = 1 ] && break; sleep 0.1; done
    [ "$(cards | jq -c '[.[] | {roll, status}]')" = '[{"roll":"A002","status":"verified"}]' ] \
        || fail "A002 alone should be left: $(cards | jq -c '[.[] | {roll, status}]')"
    grep -q "Carte « A001 » retirée de la bibliothèque (6 clip(s)), remplacée par « A002 »." "$journal" \
        || fail "the journal does not say A001 gave A002 its place"
    on_disks | cmp -s - "$work/before-removal.txt" || fail "the copies changed with the record's removal"
    sleep 2
    shot "$case_-replaced"
    ;;
*) fail "unknown case $case_" ;;
esac
stop_ravesk
echo "journal:"; sed 's/^/  /' "$journal" | tail -n 14
echo "PASS"
