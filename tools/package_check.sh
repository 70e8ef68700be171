#!/bin/sh
# CI, as root on a throw-away machine: builds the package, installs it, runs
# the installed program offscreen until its window is up, ends it as a logout
# would (SIGTERM) and checks where it saved: current.ini in the per-user
# folder, nothing under /usr. Then lintian, which must report no error.
set -e
cd "$(dirname "$0")/.."
BUILD="${T3_BUILD_DIR:-build}"
[ "$(id -u)" -eq 0 ] || { echo "package_check: run as root (it installs the package)"; exit 1; }
dpkg -s lintian >/dev/null 2>&1 || {
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq lintian >/dev/null
}
./tools/package.sh
DEB=$(ls "$BUILD"/t3config_*_amd64.deb)
dpkg -i "$DEB" >/dev/null

RUN=$(mktemp -d)
mkdir "$RUN/home" "$RUN/cwd"
touch "$RUN/stamp"
# The same user's home as a fresh login: no XDG override, cwd elsewhere.
(cd "$RUN/cwd" && env -u XDG_CONFIG_HOME HOME="$RUN/home" QT_QPA_PLATFORM=offscreen \
    t3config >"$RUN/out" 2>&1) &
PID=$!
# Up when the window exists; the placement file it writes on close proves it.
sleep 3
kill -TERM $PID
STATUS=0
wait $PID || STATUS=$?
fail() { echo "package_check: $*"; cat "$RUN/out"; exit 1; }
[ "$STATUS" -eq 0 ] || fail "t3config ended with status $STATUS"
[ -s "$RUN/home/.config/T3config/current.ini" ] || fail "no current.ini in the per-user folder"
[ -s "$RUN/cwd/windows.ini" ] || fail "no windows.ini: the window never closed normally"
WRITTEN=$(find /usr -xdev -newer "$RUN/stamp" -print 2>/dev/null | head -20)
[ -z "$WRITTEN" ] || fail "written under /usr: $WRITTEN"
echo "package_check: installed t3config saved to ~/.config/T3config/current.ini, nothing under /usr"

lintian --fail-on error "$DEB"
echo "package_check: lintian found no error in $(basename "$DEB")"
dpkg -r t3config >/dev/null
rm -rf "$RUN"
