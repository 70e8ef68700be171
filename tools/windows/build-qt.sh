#!/bin/sh
# Builds Qt 6 (Core, Gui, Widgets and the Windows platform and style plugins)
# for 64-bit Windows from Debian's qt6-base source, once. The result lives in
# $T3_QT_WIN (default ~/.cache/t3config/qt6-win), outside the repository; a
# second run finds install/bin/qt-cmake there and stops at once.
# Takes about an hour of two cores. Run as root (or with sudo) the first time:
# it installs the cross compiler and adds a deb-src entry for apt-get source.
set -e
HERE="$(cd "$(dirname "$0")" && pwd)"
ROOT="$(cd "$HERE/../.." && pwd)"
CACHE="${T3_QT_WIN:-$HOME/.cache/t3config/qt6-win}"
PREFIX="$CACHE/install"
JOBS="${T3_JOBS:-$(nproc)}"

if [ -x "$PREFIX/bin/qt-cmake" ]; then
    echo "Qt for Windows already in $PREFIX"
    exit 0
fi

SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO=sudo
need=""
for p in g++-mingw-w64-x86-64-posix qt6-base-dev qt6-base-dev-tools cmake ninja-build dpkg-dev xz-utils; do
    dpkg -s "$p" >/dev/null 2>&1 || need="$need $p"
done
# apt-get source needs a deb-src entry; take it from the registry already in use.
if ! grep -rqs '^Types:.*deb-src\|^deb-src ' /etc/apt/sources.list /etc/apt/sources.list.d/; then
    if [ -f /etc/apt/sources.list.d/debian.sources ]; then
        sed 's/^Types: deb$/Types: deb-src/' /etc/apt/sources.list.d/debian.sources |
            $SUDO tee /etc/apt/sources.list.d/t3-deb-src.sources >/dev/null
    else
        grep '^deb ' /etc/apt/sources.list | sed 's/^deb /deb-src /' |
            $SUDO tee /etc/apt/sources.list.d/t3-deb-src.list >/dev/null
    fi
    fresh=1
fi
if [ -n "$need" ] || [ -n "$fresh" ]; then
    $SUDO apt-get update -qq
fi
[ -z "$need" ] || DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq $need

stamp() { echo "== $(date +%T) $*"; }
mkdir -p "$CACHE/src"
cd "$CACHE/src"
if [ ! -d qtbase ]; then
    stamp "source"
    apt-get source -qq --download-only qt6-base
    # Debian's patches (security fixes among them) applied, as Debian builds it.
    dpkg-source -x --no-check qt6-base_*.dsc qtbase.tmp >/dev/null
    mv qtbase.tmp qtbase
fi

# Only what the program uses. OpenGL stays (dynamic, loaded at run time): the
# Windows platform plugin of 6.4.2 does not build without it; Direct2D stays:
# Gui builds the DirectWrite font database only with it. Debian's source drops
# the bundled tablet header, so tablet events go.
stamp "configure"
cmake -S qtbase -B "$CACHE/build" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/mingw-w64-x86_64.cmake" \
    -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$PREFIX" \
    -DQT_HOST_PATH=/usr \
    -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
    -DBUILD_SHARED_LIBS=ON \
    -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF \
    -DFEATURE_network=OFF -DFEATURE_sql=OFF -DFEATURE_dbus=OFF \
    -DFEATURE_xml=OFF -DFEATURE_printsupport=OFF -DFEATURE_concurrent=OFF \
    -DFEATURE_testlib=OFF -DFEATURE_vulkan=OFF -DFEATURE_openssl=OFF \
    -DFEATURE_icu=OFF -DFEATURE_zstd=OFF -DFEATURE_tabletevent=OFF \
    -DFEATURE_system_zlib=OFF -DFEATURE_system_pcre2=OFF \
    -DFEATURE_system_harfbuzz=OFF -DFEATURE_system_freetype=OFF \
    -DFEATURE_system_png=OFF -DFEATURE_system_jpeg=OFF \
    -DFEATURE_system_doubleconversion=OFF \
    >"$CACHE/configure.log" 2>&1 || { tail -40 "$CACHE/configure.log"; exit 1; }
# Only the targets the program loads: Gui's OpenGL and Direct2D parts come
# with Gui, but the OpenGL module, the Direct2D platform plugin (a second
# build of the Windows one), the test platforms and the image format plugins
# are left out (a third of the build).
stamp "build"
cmake --build "$CACHE/build" --parallel "$JOBS" \
    --target Widgets QWindowsIntegrationPlugin QWindowsVistaStylePlugin >"$CACHE/build.log" 2>&1 ||
    { grep -B2 -A20 'FAILED' "$CACHE/build.log" | head -80; exit 1; }
stamp "install"
# Qt installs everything it configured; the parts not built install nothing.
for d in src/opengl src/openglwidgets src/plugins/platforms/direct2d \
    src/plugins/platforms/minimal src/plugins/platforms/offscreen src/plugins/imageformats \
    src/platformsupport/fbconvenience; do
    : >"$CACHE/build/$d/cmake_install.cmake"
done
cmake --install "$CACHE/build" >"$CACHE/install.log" 2>&1 || { tail -20 "$CACHE/install.log"; exit 1; }
stamp "done: $(du -sh "$PREFIX" | cut -f1) in $PREFIX"
