# Sourced by the scripts beside it: the wine prefix and the simulator on COM5.
export WINEPREFIX="${T3_WINEPREFIX:-$HOME/.cache/t3config/wine}"
export WINEDEBUG="${WINEDEBUG:--all}"
# No Mono or Gecko: nothing here needs them, and their installers would ask.
export WINEDLLOVERRIDES="mscoree,mshtml="

# Creates the prefix the first time (about half a minute).
wine_prefix() {
    if [ ! -d "$WINEPREFIX/dosdevices" ]; then
        mkdir -p "$WINEPREFIX"
        wineboot -i >/dev/null 2>&1
        wineserver -w
    fi
}

# The wine server started here with its output in the file $1: it dumps its
# whole state to it when a terminal it opened hangs up (the simulator ending).
wine_server() {
    wineserver -p2 2>>"$1" >&2 || true
}

# start_sim DIR [t3sim options]: the simulator with its link in DIR, its wire
# log written to DIR/dump.txt on SIGUSR1 and at its end, and COM5 of the wine
# prefix pointing at it. Sets SIM_PID.
start_sim() {
    dir="$1"
    shift
    "$T3_SIM" --link "$dir/tty" --dump "$dir/dump.txt" "$@" >"$dir/sim.log" 2>&1 &
    SIM_PID=$!
    i=0
    while [ ! -e "$dir/tty" ]; do
        i=$((i + 1))
        [ $i -lt 100 ] || { cat "$dir/sim.log"; return 1; }
        sleep 0.1
    done
    ln -sfn "$dir/tty" "$WINEPREFIX/dosdevices/com5"
}

stop_sim() {
    [ -n "$SIM_PID" ] || return 0
    kill "$SIM_PID" 2>/dev/null || true
    while kill -0 "$SIM_PID" 2>/dev/null; do sleep 0.05; done
    SIM_PID=""
}
