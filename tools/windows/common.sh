# Sourced by the scripts beside it: the wine prefix and the simulator on COM5.
export WINEPREFIX="${T3_WINEPREFIX:-$HOME/.cache/t3config/wine}"
export WINEDEBUG="${WINEDEBUG:--all}"
# No Mono or Gecko: nothing here needs them, and their installers would ask.
export WINEDLLOVERRIDES="mscoree,mshtml="

# The simulator's link, which the prefix maps to COM5 (one run at a time).
SIM_LINK="$WINEPREFIX/t3sim-tty"

# Creates the prefix the first time (about half a minute) and maps COM5 the
# way wine documents it, so that it is in the system's serial device map too.
wine_prefix() {
    if [ ! -d "$WINEPREFIX/dosdevices" ]; then
        mkdir -p "$WINEPREFIX"
        wineboot -i >/dev/null 2>&1
    fi
    if ! grep -qs '^"COM5"=' "$WINEPREFIX/system.reg"; then
        wine reg add 'HKLM\Software\Wine\Ports' /v COM5 /d "$SIM_LINK" /f >/dev/null 2>&1
    fi
    wineserver -w
}

# The wine server started here with its output in the file $1: it dumps its
# whole state to it when a terminal it opened hangs up (the simulator ending).
wine_server() {
    wineserver -p2 2>>"$1" >&2 || true
}

# start_sim DIR [t3sim options]: the simulator on COM5, its wire log written
# to DIR/dump.txt on SIGUSR1 and at its end. Sets SIM_PID.
start_sim() {
    dir="$1"
    shift
    "$T3_SIM" --link "$SIM_LINK" --dump "$dir/dump.txt" "$@" >"$dir/sim.log" 2>&1 &
    SIM_PID=$!
    i=0
    while [ ! -e "$SIM_LINK" ]; do
        i=$((i + 1))
        [ $i -lt 100 ] || { cat "$dir/sim.log"; return 1; }
        sleep 0.1
    done
    # What the wine server made of the mapping when it started.
    ln -sfn "$SIM_LINK" "$WINEPREFIX/dosdevices/com5"
}

stop_sim() {
    [ -n "$SIM_PID" ] || return 0
    kill "$SIM_PID" 2>/dev/null || true
    while kill -0 "$SIM_PID" 2>/dev/null; do sleep 0.05; done
    SIM_PID=""
}
