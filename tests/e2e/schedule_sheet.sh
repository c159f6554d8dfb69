# Shared by the scenarios that ask for tasks on offloaded cards as a person
# does (sourced after scenario.sh, with xdotool and Xvfb among its `tools`):
# a card offloaded and verified, the application on an Xvfb display of its
# own that keys and clicks are typed on, and its "Programmer des tâches…"
# sheet.

# A card of two clips (about a second to copy) offloaded and verified by the
# application, which is then stopped, the card taken out.
offload_verified_card() {
    head -c 3000000 /dev/urandom > "$tree/PRIVATE/M4ROOT/CLIP/C0001.MP4"
    head -c 1500000 /dev/urandom > "$tree/PRIVATE/M4ROOT/CLIP/C0002.MP4"
    make_card_image
    launch
    insert_card ro
    local one='[.projects[].days[]?.cards[]? | select(.status == "verified")] | length == 1'
    for _ in $(seq 600); do jq -e "$one" "$library" >/dev/null 2>&1 && break; sleep 0.1; done
    jq -e "$one" "$library" >/dev/null 2>&1 \
        || fail "the card was not verified: $(jq -c '[.projects[].days[]?.cards[]? | {status, errors}]' "$library")"
    stop_ravesk
    eject_card
}

# Starts the application on its own display with the environment
# assignments given; returns once it has launched and shows its window
# (in `window`).
launch_on_display() {
    if [ -z "${xvfb_pid:-}" ]; then
        exec 4> "$work/display"
        Xvfb -displayfd 4 -screen 0 1600x1000x24 -nolisten tcp > "$work/xvfb.log" 2>&1 &
        xvfb_pid=$!
        trap 'kill "$xvfb_pid" 2>/dev/null; cleanup' EXIT
        for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
        [ -s "$work/display" ] || fail "Xvfb did not start"
    fi
    export DISPLAY=":$(head -n 1 "$work/display")"
    local lines
    lines=$(grep -c "R3D" "$journal")
    rm -f "$work/ravesk.pid"
    env "$@" sh -c 'echo $$ > "$0/ravesk.pid"; exec "$1"' "$work" "$ravesk" >> "$work/ravesk.log" 2>&1 &
    for _ in $(seq 100); do [ -s "$work/ravesk.pid" ] && break; sleep 0.1; done
    ravesk_pid=$(cat "$work/ravesk.pid")
    for _ in $(seq 200); do [ "$(grep -c "R3D" "$journal")" -gt "$lines" ] && break; sleep 0.1; done
    window=""
    for _ in $(seq 100); do
        window=$(xdotool search --onlyvisible --name '^Ravesk' 2>/dev/null | head -n 1)
        [ -n "$window" ] && break
        sleep 0.1
    done
    [ -n "$window" ] || fail "no application window"
    xdotool windowactivate --sync "$window" 2>/dev/null || xdotool windowfocus --sync "$window"
}

# A screenshot of the display, when RAVESK_E2E_SHOTS names a folder.
shot() { [ -n "${RAVESK_E2E_SHOTS:-}" ] && import -window root "$RAVESK_E2E_SHOTS/$1.png" 2>/dev/null; return 0; }

# "Programmer des tâches…" (Ctrl+Shift+P): its sheet is a window of its own
# over the main one; its place is left in X and Y.
open_schedule_sheet() {
    xdotool key --clearmodifiers ctrl+shift+p
    local sheet=""
    for _ in $(seq 100); do
        sheet=$(xdotool search --onlyvisible --pid "$ravesk_pid" 2>/dev/null | grep -vx "$window" | tail -n 1)
        [ -n "$sheet" ] && break
        sleep 0.1
    done
    [ -n "$sheet" ] || fail "the sheet \"Programmer des tâches\" did not open"
    eval "$(xdotool getwindowgeometry --shell "$sheet")"
    echo "sheet at $X,$Y, ${WIDTH}x$HEIGHT"
}

# A click at a place within the sheet (820 by 560), then a moment for the
# sheet to show what it changed: the first card of the list (17 120),
# "Relire les copies" (304 104), "Copier vers" (304 130) and its list of
# folders once shown (490 133), "Lancer" (766 535).
sheet_click() { xdotool mousemove --sync $((X + $1)) $((Y + $2)) click 1; sleep 1; }

# "Programmer des tâches…": the first card, "Copier vers", the last folder of
# its list (a folder of the production that is no destination of its
# offloads), "Lancer"; `$1` names the screenshot taken before "Lancer".
copy_to_last_folder() {
    open_schedule_sheet
    sheet_click 17 120
    sheet_click 304 130
    sheet_click 490 133
    xdotool key --clearmodifiers End Return
    sleep 1
    shot "$1"
    sheet_click 766 535
}

# The jobs view (Ctrl+0) and the menu of its first run; the entry at `nth`
# place (1 first) chosen on the keyboard; `run_menu <nth> here` when the jobs
# view is already shown.
run_menu() {
    # The offload sheet, open since the card was put in, is closed first;
    # Ctrl+0 goes to the jobs view, or leaves it when `$2` is "here".
    if [ "${2:-}" != here ]; then
        xdotool key --clearmodifiers Escape
        sleep 0.5
        xdotool key --clearmodifiers ctrl+0
        sleep 1
    fi
    eval "$(xdotool getwindowgeometry --shell "$window")"
    shot "${case_:-run}-jobs"
    xdotool mousemove --sync $((X + ${run_x:-150})) $((Y + ${run_y:-150})) click 3
    sleep 1
    shot "${case_:-run}-menu"
    for _ in $(seq "$1"); do xdotool key Down; done
    xdotool key Return
}

# "Relancer" on the first run, then its verdict.
relaunch_first_run() {
    local seen
    seen=$(grep -c "Ne pas formater\|prête à formater" "$journal")
    run_menu 1
    for _ in $(seq 100); do grep -q "A001 : relance de la copie" "$journal" && break; sleep 0.1; done
    grep -q "A001 : relance de la copie" "$journal" || { shot no-relaunch; fail "\"Relancer\" did not relaunch the copy"; }
    verdict_after "$seen"
}

# "Relire les copies" of the list's first card in the sheet, "Lancer"; the
# journal's line for its end in `reread`.
reread_first_card() {
    local lines
    lines=$(grep -c "relecture" "$journal")
    open_schedule_sheet
    sheet_click 17 120
    sheet_click 304 104
    sheet_click 766 535
    for _ in $(seq 600); do [ "$(grep -c "relecture" "$journal")" -gt "$lines" ] && break; sleep 0.1; done
    reread=$(grep "A001 · relecture" "$journal" | tail -n 1)
    echo "re-read: $reread"
    [ -n "$reread" ] || { shot no-reread; fail "\"Relire les copies\" did not end"; }
}

# The card put back in at its place (read-write) on an application started
# again with the environment assignments given, held by the station's
# question ("démarrage automatique suspendu"), answered with its default
# button ("Reprendre" for a copy left unfinished). `seen` keeps how many
# verdicts the journal held before, for verdict_after.
reinsert_and_take_up() {
    local held
    eject_card
    launch_on_display "$@"
    seen=$(grep -c "Ne pas formater\|prête à formater" "$journal")
    held=$(grep -c "démarrage automatique suspendu" "$journal")
    reinsert_card "$card_place" rw
    for _ in $(seq 100); do [ "$(grep -c "démarrage automatique suspendu" "$journal")" -gt "$held" ] && break; sleep 0.1; done
    sleep 2
    shot question
    xdotool key --clearmodifiers Return
}

# After reinsert_and_take_up: its verdict, then ready only with the card as
# it is now (its tree in `$1`) at its paths on every folder of `copies`, no
# other copy of it or temporary file left beside them, every history
# verified by the reference tool (when RAVESK_ASCMHL names it).
ready_as_card_is_now() {
    local copy left
    verdict_after "$seen"
    sleep 2
    echo "after it: $(card | jq -c '{status, errors}')"
    grep "A001 : reprise\|A001 : relance" "$journal" | tail -n 2
    for copy in $copies; do
        same_as_card "$copy" "$1" || fail "$copy does not hold the card as it is now (status $(status))"
        left=$(find "$copy" -name '*_VN[0-9]*' -o -name '*.vnpart' -o -name '.ravesk-mhl-*')
        [ -z "$left" ] || fail "copies or temporary files left beside the card's on $copy: $left"
        check_history "$copy" 0 1
    done
    [ "$(status)" = verified ] || fail "the card should be ready once both disks hold it: $(card | jq -c '{status, errors}')"
}
