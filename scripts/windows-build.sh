#!/bin/sh
# Cross-builds the Windows programs from Debian and lays out a folder that
# runs on Windows as it is: the programs, the window module, the Qt, libcurl
# and PCRE2 DLLs, the MinGW runtime and Qt's plugins.
#   sh scripts/windows-build.sh [build-dir]
# Needs the Windows toolchain (../shared/toolchains/windows, or its archive
# unpacked at /opt/qt6-mingw64) and Debian's MinGW-w64 compiler; as root the
# packages are installed and the archive unpacked. QH_WINDOWS_TESTS=ON also
# builds the unit tests (scripts/windows-test.sh runs them).
set -e
BUILD=${1:-build-win}
cd "$(dirname "$0")/.."
QT=/opt/qt6-mingw64
TOOLCHAIN_DIR=${TOOLCHAIN_DIR:-../shared/toolchains/windows}
PKGS="g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix ninja-build qt6-base-dev-tools qt6-translations-l10n wine64 nsis googletest zip xvfb"
missing=""
for p in $PKGS; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
if [ -n "$missing" ]; then
    if [ "$(id -u)" = 0 ]; then
        DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends $missing
    else
        echo "Missing packages. Run:"; echo "  sudo apt-get install -y --no-install-recommends$missing"; exit 1
    fi
fi
if [ ! -d "$QT" ]; then
    [ -f "$TOOLCHAIN_DIR/qt6-mingw64.tar.xz" ] || { echo "windows-build: no toolchain at $TOOLCHAIN_DIR"; exit 1; }
    tar -xJf "$TOOLCHAIN_DIR/qt6-mingw64.tar.xz" -C /opt
fi
PKG_CONFIG_LIBDIR=$QT/lib/pkgconfig cmake -G Ninja -S . -B "$BUILD" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN_DIR/mingw64.cmake" -DCMAKE_PREFIX_PATH=$QT -DQT_HOST_PATH=/usr \
    -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake -DQH_HARDEN=OFF -DBUILD_TESTING=${QH_WINDOWS_TESTS:-OFF} > /dev/null
cmake --build "$BUILD" -j"${JOBS:-$(nproc)}"

DIST="$BUILD/qinghe-checkin"
rm -rf "$DIST"
mkdir -p "$DIST/platforms" "$DIST/styles" "$DIST/imageformats"
cp "$BUILD/qinghe-checkin.exe" "$BUILD/qinghe-checkinw.exe" "$BUILD/qinghe-checkin-window.dll" "$BUILD/qinghe-forumsim.exe" "$DIST/"
for dll in Qt6Core Qt6Gui Qt6Widgets Qt6Network libcurl libpcre2-8; do cp "$QT/bin/$dll.dll" "$DIST/"; done
cp /usr/lib/gcc/x86_64-w64-mingw32/12-posix/libstdc++-6.dll /usr/lib/gcc/x86_64-w64-mingw32/12-posix/libgcc_s_seh-1.dll \
   /usr/x86_64-w64-mingw32/lib/libwinpthread-1.dll "$DIST/"
cp "$QT/plugins/platforms/qwindows.dll" "$DIST/platforms/"
cp "$QT/plugins/styles/qwindowsvistastyle.dll" "$DIST/styles/"
cp "$QT/plugins/imageformats/qgif.dll" "$QT/plugins/imageformats/qjpeg.dll" "$DIST/imageformats/"
cp LICENSE "$DIST/LICENSE.txt"
# Qt's own words in Chinese (Debian's qt6-translations-l10n; the .qm file serves every platform).
mkdir -p "$DIST/translations"
cp /usr/share/qt6/translations/qtbase_zh_CN.qm "$DIST/translations/"
x86_64-w64-mingw32-strip "$DIST"/*.exe "$DIST"/qinghe-checkin-window.dll
# Debian's MinGW runtime DLLs carry their debug data (libstdc++-6.dll 23.7 MB).
x86_64-w64-mingw32-strip --strip-unneeded "$DIST"/libstdc++-6.dll "$DIST"/libgcc_s_seh-1.dll "$DIST"/libwinpthread-1.dll
echo "windows-build: $DIST ($(du -sk "$DIST" | cut -f1) KiB)"
