#!/bin/sh
# The setup program and the portable .zip of the Windows build:
#   build-win/qinghe-checkin-<version>-setup.exe and -windows.zip
#   sh scripts/windows-setup.sh [build-dir]
set -e
BUILD=${1:-build-win}
cd "$(dirname "$0")/.."
sh scripts/windows-build.sh "$BUILD"
VERSION=$(sed -n 's/^project(QingHeCheckin VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
BUILD=$(cd "$BUILD" && pwd)
SETUP="$BUILD/qinghe-checkin-$VERSION-setup.exe"
ZIP="qinghe-checkin-$VERSION-windows.zip"
makensis -V2 -DVERSION="$VERSION" -DDIST="$BUILD/qinghe-checkin" -DOUTFILE="$SETUP" data/windows/setup.nsi
(cd "$BUILD" && rm -f "$ZIP" && zip -qr "$ZIP" qinghe-checkin)
echo "windows-setup: $SETUP ($(du -k "$SETUP" | cut -f1) KiB), $BUILD/$ZIP ($(du -k "$BUILD/$ZIP" | cut -f1) KiB)"
