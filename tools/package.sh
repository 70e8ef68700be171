#!/bin/sh
# Builds the Debian package: build/t3config_VERSION_amd64.deb (or in
# $T3_BUILD_DIR). Only the two programs and the documents are built.
set -e
cd "$(dirname "$0")/.."
./tools/setup.sh
BUILD="${T3_BUILD_DIR:-build}"
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$BUILD" --parallel "$(nproc)" --target t3config t3sim t3docs
cd "$BUILD"
cpack -G DEB >/dev/null
rm -f t3config_*_amd64.deb
mv -f cpack/t3config_*_amd64.deb .
rm -rf cpack/_CPack_Packages
ls t3config_*_amd64.deb
