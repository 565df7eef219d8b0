#!/bin/sh
# The setup program and the portable .zip of the Windows build:
#   build-win/qinghe-checkin-<version>-setup.exe and -windows.zip
#   sh scripts/windows-setup.sh [build-dir]
# With SIGN_CERT (the certificate, PEM or DER) and SIGN_KEY (its private key,
# PEM) the programs, the window module and the setup are signed
# (Authenticode, SHA-256) with Debian's osslsigncode; SIGN_PASS if the key
# has a passphrase.
set -e
BUILD=${1:-build-win}
cd "$(dirname "$0")/.."
sh scripts/windows-build.sh "$BUILD"
VERSION=$(sed -n 's/^project(QingHeCheckin VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
BUILD=$(cd "$BUILD" && pwd)
SETUP="$BUILD/qinghe-checkin-$VERSION-setup.exe"
ZIP="qinghe-checkin-$VERSION-windows.zip"
sign() {
    osslsigncode sign -certs "$SIGN_CERT" -key "$SIGN_KEY" ${SIGN_PASS:+-pass "$SIGN_PASS"} -h sha256 \
        -n "青禾论坛签到机" -in "$1" -out "$1.signed" > /dev/null
    mv "$1.signed" "$1"
}
if [ -n "$SIGN_CERT" ]; then
    [ -n "$SIGN_KEY" ] || { echo "windows-setup: SIGN_CERT needs SIGN_KEY (the certificate's private key)"; exit 1; }
    command -v osslsigncode > /dev/null || { echo "windows-setup: signing needs osslsigncode: apt-get install osslsigncode"; exit 1; }
    for f in "$BUILD"/qinghe-checkin/*.exe "$BUILD"/qinghe-checkin/qinghe-checkin-window.dll; do sign "$f"; done
fi
makensis -V2 -DVERSION="$VERSION" -DDIST="$BUILD/qinghe-checkin" -DOUTFILE="$SETUP" data/windows/setup.nsi
[ -z "$SIGN_CERT" ] || sign "$SETUP"
(cd "$BUILD" && rm -f "$ZIP" && zip -qr "$ZIP" qinghe-checkin)
echo "windows-setup: $SETUP ($(du -k "$SETUP" | cut -f1) KiB), $BUILD/$ZIP ($(du -k "$BUILD/$ZIP" | cut -f1) KiB)"
