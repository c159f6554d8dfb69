#!/usr/bin/env bash
# A large library (written by the fixture tool through the store, without
# thumbnails) and the end signal at each moment of the launch:
#  1. while the library is read: the process ends at once, successfully, and
#     the library file is as it was;
#  2. once the reading is over (the window being built, or just built): ends
#     within a few seconds, successfully, the file as it was (nothing changed,
#     nothing to write);
#  3. once started: the same;
#  4. a library whose loading changes it (a card left copying comes back
#     interrupted), signal once the reading is over: the change is written
#     before the process ends, once (the backup is the file the run started
#     from), and the file reads back whole.
# Prints each answer time.
#
# usage: large_library_end.sh <ravesk executable> <ravesk_fixture_home executable> [clips]
set -uo pipefail

ravesk=${1:?usage: large_library_end.sh <ravesk> <ravesk_fixture_home> [clips]}
fixture=${2:?usage: large_library_end.sh <ravesk> <ravesk_fixture_home> [clips]}
clips=${3:-100000}
fail() { echo "FAIL: $*"; [ -f "${work:-}/app.log" ] && { echo "--- output"; tail -n 20 "$work/app.log"; }; exit 1; }
[ -x "$ravesk" ] || fail "no executable at $ravesk"
[ -x "$fixture" ] || fail "no executable at $fixture"

work=$(mktemp -d /tmp/ravesk-large.XXXXXX)
app=
cleanup() {
    [ -n "$app" ] && kill -KILL "$app" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

. "$(dirname "$0")/home.sh"
private_home
export QT_QPA_PLATFORM=offscreen

"$fixture" "$HOME" 10 100 "$clips" --bare > /dev/null || fail "the fixture library could not be written"
cp "$library" "$work/written.json"
echo "library of $clips clips: $(( $(stat -c %s "$library") / 1000000 )) MB"

now_ms() { echo $(( $(date +%s%N) / 1000000 )); }
# The library file mapped by the process: it is being read.
reading() { grep -q "bibliotheque.json" "/proc/$app/maps" 2>/dev/null; }
# The launch is over once the decoder probe has written its lines.
launched() { grep -q "R3D" "$journal" 2>/dev/null; }
start_app() {
    rm -f "$journal"
    "$ravesk" > "$work/app.log" 2>&1 &
    app=$!
}
# Sends the end signal, waits for the end; sets answered_ms and code.
end_app() {
    local start
    start=$(now_ms)
    kill -TERM "$app"
    wait "$app"
    code=$?
    answered_ms=$(( $(now_ms) - start ))
    app=
}
# Waits until the process has been seen reading its library and no longer
# maps it (the reading is over), or has ended.
await_read() {
    local seen=
    for _ in $(seq 6000); do
        kill -0 "$app" 2>/dev/null || break
        if reading; then seen=1; elif [ -n "$seen" ]; then break; fi
        sleep 0.02
    done
    [ -n "$seen" ] || fail "the application was never seen reading its library"
    kill -0 "$app" 2>/dev/null || fail "the application ended by itself"
}
await_launch() {
    for _ in $(seq 3000); do
        launched && break
        kill -0 "$app" 2>/dev/null || break
        sleep 0.1
    done
    launched || fail "the launch did not finish"
}
# The end signal of case `$1`, sent `$2`: answered with success within 5 s,
# the library file as it was written (nothing had changed).
ended_unchanged() {
    [ "$code" -eq 0 ] || fail "ended with $code on the end signal $2"
    echo "$1. end signal $2: ended in $answered_ms ms"
    [ "$answered_ms" -lt 5000 ] || fail "the end signal took $answered_ms ms $2"
    cmp -s "$library" "$work/written.json" || fail "the library file changed, though nothing had"
}

only_library_files() {
    [ -z "$(ls -A "$support" | grep -v -e '^bibliotheque.json$' -e '^Vignettes$' -e '^journal.log$' -e '^ravesk.lock$')" ] \
        || fail "files appeared beside the library: $(ls -A "$support")"
}

# 1. While the library is read.
start_app
seen=
for _ in $(seq 1500); do
    if reading; then seen=1; break; fi
    kill -0 "$app" 2>/dev/null || break
    sleep 0.02
done
[ -n "$seen" ] || fail "the application was never seen reading its library"
end_app
ended_unchanged 1 "while reading"
only_library_files

# 2. Once the reading is over: the window is being built, or was just built.
start_app
await_read
moment="while the window is built"
launched && moment="just after the launch"
end_app
ended_unchanged 2 "once the library was read ($moment)"
only_library_files

# 3. Started.
start_app
await_launch
end_app
ended_unchanged 3 "once started"
grep -q "illisible\|endommag" "$journal" && fail "the library was not read whole: $(grep "illisible\|endommag" "$journal")"

# 4. A card left copying: loading marks it interrupted, which must be written
# even when the signal comes before the window is up. The edited file gets
# its checksum again, as the application would have written it: a file
# whose bytes no longer match is a damaged one, another case.
sed '0,/"status": "verified"/s//"status": "running"/' "$work/written.json" > "$work/running.json"
seal_len=83 # ',\n  "sha256": "', 64 digits, '"\n}\n'
head -c "$(( $(stat -c %s "$work/running.json") - seal_len ))" "$work/running.json" > "$work/running.body"
{ cat "$work/running.body"; printf ',\n  "sha256": "%s"\n}\n' "$(sha256sum "$work/running.body" | cut -d' ' -f1)"; } \
    > "$work/running.json"
cp "$work/running.json" "$library"
grep -q '"status": "running"' "$library" || fail "no card could be left copying"
start_app
await_read
end_app
[ "$code" -eq 0 ] || fail "ended with $code on the end signal with a change to write"
# The signal may come before the loading has made its change: the file is then
# left as it was (the next start makes the change again); nothing else may be.
if cmp -s "$library" "$work/running.json"; then
    echo "4. end signal before the loading's change was made: file left as it was, ended in $answered_ms ms"
else
    echo "4. end signal with the loading's change to write: written and ended in $answered_ms ms"
    grep -q '"status": "running"' "$library" && fail "the card left copying was not written back as interrupted"
    grep -q '"status": "interrupted"' "$library" || fail "no interrupted card in the library written"
    # Once: the backup is the file the run started from, never a copy of
    # the file it wrote.
    cmp -s "$support/bibliotheque.precedente.json" "$work/running.json" \
        || fail "the backup is not the library the run started from"
fi
[ "$answered_ms" -lt 120000 ] || fail "the end signal took $answered_ms ms to write the library"
grep -q "endommag\|illisible" "$journal" && fail "the edited library was not read whole: $(grep "endommag\|illisible" "$journal")"
start_app
await_launch
end_app
grep -q "illisible\|endommag" "$journal" && fail "the library written was not read whole: $(grep "illisible\|endommag" "$journal")"
echo "PASS"
