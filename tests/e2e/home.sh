# Sourced by the whole-application scripts (not run): a private home under
# "$work" for the application, so that no run reads or writes the user's own
# library, preferences or runtime folder. Sets `support`, `library` and
# `journal`, the application's folder and files there.
private_home() {
    export HOME="$work/home"
    export XDG_DATA_HOME="$HOME/.local/share" XDG_CONFIG_HOME="$HOME/.config" XDG_CACHE_HOME="$HOME/.cache"
    export XDG_RUNTIME_DIR="$work/runtime"
    export LANG=C.UTF-8
    mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
    support="$XDG_DATA_HOME/Ravesk"
    library="$support/bibliotheque.json"
    journal="$support/journal.log"
}
