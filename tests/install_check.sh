#!/bin/sh
# Installs the build into a temporary DESTDIR and checks what lands there,
# with the desktop entry, AppStream and manual page validators when they are
# installed; with PACKAGE=1 it also builds the .deb and runs lintian on it.
#   sh tests/install_check.sh BUILD_DIR
set -e
build=$1
id=io.github.qinghe.checkin
dest=$(mktemp -d)
trap 'rm -rf "$dest"' EXIT
DESTDIR="$dest" cmake --install "$build" --prefix /usr --strip >/dev/null
fail=0
for f in bin/qinghe-checkin bin/qinghe-forumsim share/applications/$id.desktop share/metainfo/$id.metainfo.xml \
         share/icons/hicolor/48x48/apps/$id.png share/icons/hicolor/scalable/apps/$id.svg \
         share/doc/qinghe-checkin/copyright share/doc/qinghe-checkin/changelog.Debian.gz \
         share/man/man1/qinghe-checkin.1.gz share/man/man1/qinghe-forumsim.1.gz \
         lib/systemd/user/qinghe-checkin@.service lib/systemd/user/qinghe-checkin@.timer \
         lib/systemd/user/qinghe-checkin-watch@.service lib/systemd/user/qinghe-checkin-watch@.timer; do
    if [ -f "$dest/usr/$f" ]; then echo "installed: /usr/$f"; else echo "MISSING: /usr/$f"; fail=1; fi
done
module=$(cd "$dest/usr" && ls lib/*/qinghe-checkin/qinghe-checkin-window.so lib/qinghe-checkin/qinghe-checkin-window.so 2>/dev/null | head -1)
[ -n "$module" ] && echo "installed: /usr/$module" || { echo "MISSING: the window module"; fail=1; }
for f in bin/qinghe-checkin bin/qinghe-forumsim $module; do
    [ -x "$dest/usr/$f" ] || [ "$f" = "$module" ] || { echo "NOT EXECUTABLE: /usr/$f"; fail=1; }
    # Installed programs carry no symbol table and no debug sections.
    if readelf -S "$dest/usr/$f" | grep -q -E '\.(symtab|debug_info)'; then
        echo "NOT STRIPPED: /usr/$f"; fail=1
    fi
done
# The copyright file is machine-readable and names the project's licence.
head -1 "$dest/usr/share/doc/qinghe-checkin/copyright" | grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' \
    || { echo "copyright: not in the machine-readable format"; fail=1; }
grep -q '^License: Expat' "$dest/usr/share/doc/qinghe-checkin/copyright" || { echo "copyright: no licence"; fail=1; }
# Every option the programs list in --help is in their manual page.
src=$(dirname "$0")/..
for prog in qinghe-checkin qinghe-forumsim; do
    page="$dest/usr/share/man/man1/$prog.1.gz"
    [ -f "$page" ] || continue
    for opt in $("$dest/usr/bin/$prog" --help | grep -o -E -- '--[a-z][a-z-]*' | sort -u); do
        gzip -dc "$page" | sed 's/\\-/-/g' | grep -q -- "$opt" || { echo "$prog.1: $opt not described"; fail=1; }
    done
    if command -v man >/dev/null; then
        warnings=$(LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$page" 2>&1 >/dev/null)
        [ -z "$warnings" ] || { echo "$prog.1: $warnings"; fail=1; }
    fi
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
# The installed program finds its window module: the window is still up
# after two seconds (a module not found ends it at once, with status 1).
homes="$dest/homes"
mkdir -p "$homes/config" "$homes/data" "$homes/cache"
status=0
XDG_CONFIG_HOME="$homes/config" XDG_DATA_HOME="$homes/data" XDG_CACHE_HOME="$homes/cache" XDG_RUNTIME_DIR= \
    QT_QPA_PLATFORM=offscreen timeout 2 "$dest/usr/bin/qinghe-checkin" --minimized >/dev/null 2>&1 || status=$?
[ "$status" = 124 ] || { echo "the installed window did not start (status $status)"; fail=1; }
if [ "${PACKAGE:-0}" = 1 ]; then
    if command -v lintian >/dev/null && command -v cpack >/dev/null; then
        pkgdir=$(mktemp -d)
        (cd "$build" && cpack -G DEB -B "$pkgdir" >/dev/null) || { echo "cpack failed"; fail=1; }
        deb=$(ls "$pkgdir"/*.deb 2>/dev/null | head -1)
        if [ -n "$deb" ]; then
            # Errors fail the check; warnings are listed for the record.
            lintian --tag-display-limit 0 "$deb" | tee "$pkgdir/lintian.txt"
            if grep -q '^E:' "$pkgdir/lintian.txt"; then echo "lintian found errors"; fail=1; fi
        fi
        rm -rf "$pkgdir"
    else
        echo "SKIP lintian: not installed (apt-get install lintian)"
    fi
fi
exit $fail
