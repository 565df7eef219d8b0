#!/bin/sh
# Installs the build into a temporary DESTDIR and checks what lands there,
# with the desktop entry and AppStream validators when they are installed.
#   sh tests/install_check.sh BUILD_DIR
set -e
build=$1
id=io.github.qinghe.checkin
dest=$(mktemp -d)
trap 'rm -rf "$dest"' EXIT
DESTDIR="$dest" cmake --install "$build" --prefix /usr >/dev/null
fail=0
for f in bin/qinghe-checkin bin/qinghe-forumsim share/applications/$id.desktop share/metainfo/$id.metainfo.xml \
         share/icons/hicolor/48x48/apps/$id.png share/icons/hicolor/scalable/apps/$id.svg; do
    if [ -f "$dest/usr/$f" ]; then echo "installed: /usr/$f"; else echo "MISSING: /usr/$f"; fail=1; fi
done
for f in bin/qinghe-checkin bin/qinghe-forumsim; do
    [ -x "$dest/usr/$f" ] || { echo "NOT EXECUTABLE: /usr/$f"; fail=1; }
done
if command -v desktop-file-validate >/dev/null; then
    desktop-file-validate "$dest/usr/share/applications/$id.desktop" || fail=1
else
    echo "SKIP desktop-file-validate: not installed (apt-get install desktop-file-utils)"
fi
if command -v appstreamcli >/dev/null; then
    appstreamcli validate --no-net "$dest/usr/share/metainfo/$id.metainfo.xml" || fail=1
else
    echo "SKIP appstreamcli validate: not installed (apt-get install appstream)"
fi
# The installed program answers --version without a display.
"$dest/usr/bin/qinghe-checkin" --version | grep -q "^qinghe-checkin " || { echo "--version failed"; fail=1; }
exit $fail
