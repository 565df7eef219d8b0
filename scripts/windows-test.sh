#!/bin/sh
# The unit tests cross-built for Windows and run under Wine on this machine:
# one Wine process for each test program (core_tests, unit_tests), on an Xvfb display with Qt's windows
# platform plugin (the offscreen plugin spins under Wine), the simulated
# forum in the test process on 127.0.0.1. Tests of what Windows lacks say
# why they are skipped.
#   sh scripts/windows-test.sh [build-dir [gtest options]]
set -e
BUILD=${1:-build-win}
[ $# -gt 0 ] && shift # the rest goes to the test program (--gtest_filter=...)
cd "$(dirname "$0")/.."
QH_WINDOWS_TESTS=ON sh scripts/windows-build.sh "$BUILD"

QT=/opt/qt6-mingw64
BUILD=$(cd "$BUILD" && pwd)
export WINEPREFIX="$BUILD/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
# The DLLs the test program needs, found through Wine's PATH; Qt's plugins.
export WINEPATH="Z:$QT/bin;Z:/usr/lib/gcc/x86_64-w64-mingw32/12-posix;Z:/usr/x86_64-w64-mingw32/lib"
export QT_PLUGIN_PATH="Z:$QT/plugins" QT_QPA_PLATFORM=windows
WINE=/usr/lib/wine/wine64
WINESERVER=/usr/lib/wine/wineserver64
# A new prefix is made whole before the first test: wineboot's programs
# still starting would leave the first console half made.
[ -d "$WINEPREFIX" ] || { $WINE wineboot --init > /dev/null 2>&1 || true; $WINESERVER -w 2> /dev/null || true; }

# A display of our own for the suite's windows.
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3> "$BUILD/xvfb.display" 2> /dev/null &
XVFB=$!
trap 'kill $XVFB 2> /dev/null; $WINESERVER -k 2> /dev/null || true' EXIT
for _ in $(seq 50); do [ -s "$BUILD/xvfb.display" ] && break; sleep 0.1; done
export DISPLAY=":$(cat "$BUILD/xvfb.display")"

cd "$BUILD/tests"
start=$(date +%s)
status=0
# The core's tests and the window's, each program one Wine process.
for program in core_tests unit_tests; do
  run=0
  timeout 1800 $WINE $program.exe --gtest_color=no "$@" > $program.log 2>&1 || run=$?
  # What failed and why, what was skipped and why (the passing tests stay quiet).
  tr -d '\r' < $program.log | grep -v -E '^\[ +(RUN|OK) +\]|^\[-+\]|^$' || true
  echo "windows-test: $program: exit status $run (whole log: $BUILD/tests/$program.log)"
  [ $run -eq 0 ] || status=$run
done
echo "windows-test: exit status $status in $(( $(date +%s) - start )) s"
exit $status
