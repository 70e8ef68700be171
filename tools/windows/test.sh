#!/bin/sh
# The Win32 serial backend's own test: cross-built with mingw-w64 (no Qt
# needed) and run under wine against the simulator's pseudo-terminal, which
# the wine prefix maps to COM5. This is the stage CI runs.
set -e
cd "$(dirname "$0")/../.."
ROOT="$(pwd)"
./tools/setup.sh windows
BUILD="${T3_BUILD_DIR:-build}"
T3_SIM="$ROOT/$BUILD/sim/t3sim"
[ -x "$T3_SIM" ] || ./tools/build.sh --target t3sim
. "$ROOT/tools/windows/common.sh"

WBUILD="${T3_WIN_TEST_DIR:-build-win-test}"
cmake -S tests/windows -B "$WBUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/mingw-w64-x86_64.cmake" >/dev/null
cmake --build "$WBUILD" --parallel "$(nproc)"
wine_prefix

WORK="$(mktemp -d /tmp/t3win-test.XXXXXX)"
CTL="$WORK/ctl"
mkdir -p "$CTL"
SIM_PID=""
CTL_PID=""
cleanup() {
    [ -z "$CTL_PID" ] || kill "$CTL_PID" 2>/dev/null || true
    stop_sim
    rm -rf "$WORK"
}
trap cleanup EXIT
trap 'exit 1' INT TERM
wine_server "$WORK/wineserver.log"
start_sim "$CTL" --baud 0

# The test's requests on the simulator (it cannot signal a Linux process).
(
    while :; do
        if [ -f "$CTL/dump.req" ]; then
            rm -f "$CTL/dump.txt"
            kill -USR1 "$SIM_PID"
            while [ ! -s "$CTL/dump.txt" ]; do sleep 0.05; done
            sleep 0.2
            mv "$CTL/dump.txt" "$CTL/dump.ready"
            rm -f "$CTL/dump.req"
        fi
        if [ -f "$CTL/stop.req" ]; then
            kill "$SIM_PID"
            while kill -0 "$SIM_PID" 2>/dev/null; do sleep 0.05; done
            rm -f "$CTL/stop.req"
            touch "$CTL/stopped"
        fi
        sleep 0.05
    done
) &
CTL_PID=$!

status=0
TZ=Europe/Moscow T3_WIN_PORT=COM5 T3_SIM_CONTROL="$(winepath -w "$CTL")" \
    wine "$WBUILD/win32serial_test.exe" "$@" || status=$?
wineserver -w
exit $status
