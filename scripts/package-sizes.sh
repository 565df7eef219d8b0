#!/bin/sh
# The sizes the README quotes, read off the package the build just made: the
# .deb file and what dpkg says it takes installed.
set -e
deb=$(ls "$1"/qinghe-checkin_*.deb | head -1)
file_kb=$(( $(stat -c %s "$deb") / 1024 ))
installed_kb=$(dpkg-deb -f "$deb" Installed-Size)
echo "$(basename "$deb"): $file_kb KiB as a .deb, $installed_kb KiB installed"
