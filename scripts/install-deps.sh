#!/bin/sh
# Installs the Debian packages the build, the tests and the demo need.
# As root it runs apt-get; otherwise it prints the one line to run.
set -e
PKGS="cmake make g++ pkg-config qt6-base-dev libcurl4-openssl-dev libpcre2-dev \
libcpp-httplib-dev libssl-dev libgtest-dev libgmock-dev libbenchmark-dev fonts-wqy-microhei \
xvfb xauth curl clang libclang-rt-14-dev \
desktop-file-utils appstream dpkg-dev file lintian systemd time libpng-dev libgif-dev qt6-translations-l10n \
libsqlite3-dev libsecret-1-dev"
missing=""
for p in $PKGS; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
[ -z "$missing" ] && exit 0
if [ "$(id -u)" = 0 ]; then
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y --no-install-recommends $missing
else
    echo "Missing packages. Run:"
    echo "  sudo apt-get install -y --no-install-recommends$missing"
    exit 1
fi
