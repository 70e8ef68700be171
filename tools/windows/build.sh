#!/bin/sh
# Cross-builds t3config.exe for 64-bit Windows and gathers it with what it
# needs (Qt's libraries, the Windows platform plugin, the style, the Russian
# translations of Qt's dialogs, the compiler's runtime) into
# dist/T3config-win64/ and dist/T3config-win64.zip: unpack anywhere and run.
# Qt for Windows comes from tools/windows/build-qt.sh (built once, cached).
set -e
cd "$(dirname "$0")/../.."
ROOT="$(pwd)"
./tools/setup.sh windows
QT="${T3_QT_WIN:-$HOME/.cache/t3config/qt6-win}/install"
[ -x "$QT/bin/qt-cmake" ] || ./tools/windows/build-qt.sh
WBUILD="${T3_WIN_BUILD_DIR:-build-win}"
DIST="$ROOT/dist/T3config-win64"
stamp() { echo "== $(date +%T) $*"; }

# The firmware images are generated while building, by a program for this
# machine.
stamp "firmware generator"
mkdir -p "$WBUILD/host"
c++ -O2 -std=c++20 -o "$WBUILD/host/t3fwgen" tools/fwgen/t3fwgen.cpp

stamp "configure"
"$QT/bin/qt-cmake" -S . -B "$WBUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DQT_CHAINLOAD_TOOLCHAIN_FILE="$ROOT/cmake/mingw-w64-x86_64.cmake" \
    -DT3_HOST_FWGEN="$ROOT/$WBUILD/host/t3fwgen" >/dev/null
stamp "build"
cmake --build "$WBUILD" --parallel "$(nproc)" --target t3config

stamp "gather"
rm -rf "$DIST" "$DIST.zip"
mkdir -p "$DIST/platforms" "$DIST/styles" "$DIST/translations"
cp "$WBUILD/src/t3config.exe" "$DIST/"
x86_64-w64-mingw32-strip "$DIST/t3config.exe"
for m in Core Gui Widgets; do cp "$QT/bin/Qt6$m.dll" "$DIST/"; done
cp "$QT/plugins/platforms/qwindows.dll" "$DIST/platforms/"
cp "$QT/plugins/styles/qwindowsvistastyle.dll" "$DIST/styles/"
cp /usr/share/qt6/translations/qtbase_ru.qm "$DIST/translations/"
GCC_DIR="$(dirname "$(x86_64-w64-mingw32-g++-posix -print-libgcc-file-name)")"
for dll in libstdc++-6.dll libgcc_s_seh-1.dll; do cp "$GCC_DIR/$dll" "$DIST/"; done
cp /usr/x86_64-w64-mingw32/lib/libwinpthread-1.dll "$DIST/"
# Debug symbols are half the size of the folder; a user's copy needs none.
find "$DIST" -name '*.dll' -exec x86_64-w64-mingw32-strip --strip-unneeded {} +
# Qt looks for its plugins and translations beside the program, not where
# it was built.
printf '[Paths]\r\nPrefix = .\r\nPlugins = .\r\nTranslations = translations\r\n' >"$DIST/qt.conf"
(cd "$ROOT/dist" && zip -qr T3config-win64.zip T3config-win64)
stamp "done: $(du -sh "$DIST" | cut -f1), $(du -h "$DIST.zip" | cut -f1) zipped"
