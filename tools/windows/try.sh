#!/bin/sh
# The whole Windows program under wine against the simulator, driven from the
# keyboard as a user would: connect through COM5, read all pages, write the
# page shown, disconnect, quit. The same steps run first with the Linux build;
# the lines the tool sends (the simulator's wire log) must be the same.
# Leaves the screenshots and both wire logs in build-win-try/.
# Needs dist/T3config-win64 (tools/windows/build.sh).
set -e
cd "$(dirname "$0")/../.."
ROOT="$(pwd)"
./tools/setup.sh windows-try
BUILD="${T3_BUILD_DIR:-build}"
[ -x "$BUILD/src/t3config" ] && [ -x "$BUILD/sim/t3sim" ] || ./tools/build.sh --target t3config t3sim
[ -x dist/T3config-win64/t3config.exe ] || ./tools/windows/build.sh
T3_SIM="$ROOT/$BUILD/sim/t3sim"
. "$ROOT/tools/windows/common.sh"
OUT="$ROOT/build-win-try"
rm -rf "$OUT"
mkdir -p "$OUT/linux" "$OUT/windows"

export DISPLAY=":${T3_TRY_DISPLAY:-93}"
Xvfb "$DISPLAY" -screen 0 1280x900x24 -nolisten tcp >"$OUT/xvfb.log" 2>&1 &
XVFB_PID=$!
SIM_PID=""
APP_PID=""
cleanup() {
    [ -z "$APP_PID" ] || kill "$APP_PID" 2>/dev/null || true
    stop_sim
    kill "$XVFB_PID" 2>/dev/null || true
}
trap cleanup EXIT
trap 'exit 1' INT TERM
sleep 1
wine_prefix
wine_server "$OUT/wineserver.log"

say() { echo "== $(date +%T) $*"; }
# window NAME-REGEX [SECONDS]: the id of a visible window, waiting for it.
window() {
    i=0
    while [ $i -lt $((${2:-60} * 5)) ]; do
        w="$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -1)"
        [ -z "$w" ] || { echo "$w"; return 0; }
        sleep 0.2
        i=$((i + 1))
    done
    echo "no window '$1'" >&2
    return 1
}
gone() {
    i=0
    while xdotool search --onlyvisible --name "$1" >/dev/null 2>&1; do
        [ $i -lt 600 ] || return 1
        sleep 0.2
        i=$((i + 1))
    done
}
# Waits until the simulator has been quiet for $1 seconds.
quiet() {
    last=-1
    while :; do
        now="$(stat -c %s "$RUN/sim.log")"
        [ "$now" != "$last" ] || break
        last="$now"
        sleep "$1"
    done
}
keys() {
    xdotool windowfocus --sync "$1"
    shift
    xdotool key "$@"
}

# drive DIR PORT-ENTRY PROGRAM...: one session from start to quit.
drive() {
    RUN="$1"
    port="$2"
    shift 2
    start_sim "$RUN" --dial-delay 200 --trace
    printf '[Connect]\r\nComPort=%s\r\nPhone=89161234567\r\nWaitCREG=1\r\n' "$port" \
        >"$RUN/app/current.ini"
    (cd "$RUN/app" && exec "$@") >"$RUN/app.log" 2>&1 &
    APP_PID=$!
    main="$(window 'Trevalo-3' 120)"
    say "window up"
    keys "$main" ctrl+c
    dlg="$(window 'Trevalo3$')"
    # The port list, dropped down.
    keys "$dlg" alt+Down
    sleep 1
    import -window root "$RUN/connect.png"
    keys "$dlg" Escape
    sleep 0.3
    keys "$dlg" Return
    gone 'Trevalo3$'
    window '^Подключение$' 10 >/dev/null || true
    gone '^Подключение$'
    say "connected"
    keys "$main" ctrl+shift+r
    box="$(window '^T3config$' 300)"
    say "all pages read"
    sleep 0.5
    import -window root "$RUN/read-all.png"
    keys "$box" Return
    keys "$main" ctrl+w
    sleep 1
    quiet 2
    say "page written"
    import -window root "$RUN/written.png"
    keys "$main" ctrl+d
    quiet 2
    keys "$main" ctrl+x
    i=0
    while kill -0 "$APP_PID" 2>/dev/null && [ $i -lt 25 ]; do sleep 0.2; i=$((i + 1)); done
    kill "$APP_PID" 2>/dev/null || true
    APP_PID=""
    stop_sim
    # The idle poll ("+v") comes by the clock, so how many fall between two
    # steps differs from run to run; every other line must match.
    python3 "$ROOT/tools/windows/toollines.py" "$RUN/dump.txt" | grep -vx '+v\\r' \
        >"$RUN/tool-lines.txt"
    say "$(wc -l <"$RUN/tool-lines.txt") lines from the tool"
}

say "Linux build"
mkdir -p "$OUT/linux/app"
cp "$BUILD/src/t3config" "$OUT/linux/app/"
drive "$OUT/linux" "$SIM_LINK:" ./t3config

say "Windows build under wine"
cp -r dist/T3config-win64 "$OUT/windows/app"
drive "$OUT/windows" "COM5:" wine t3config.exe

if diff -u "$OUT/linux/tool-lines.txt" "$OUT/windows/tool-lines.txt" >"$OUT/wire.diff"; then
    say "the same lines on the wire from both builds"
else
    cat "$OUT/wire.diff"
    exit 1
fi
echo "screenshots: $OUT/windows/connect.png read-all.png written.png"
