#!/bin/sh
# Starts the simulated forum on the default forum address and opens the
# main window pointed at it. The forum stops when the window closes.
BUILD=${1:-build}
"$BUILD/forumsim" --port 18964 &
SIM=$!
trap 'kill $SIM 2>/dev/null' EXIT INT TERM
sleep 0.3
if [ -z "$DISPLAY" ] && [ -z "$WAYLAND_DISPLAY" ]; then
    echo "No display: set DISPLAY, or run under xvfb-run." >&2
    exit 1
fi
"$BUILD/qinghe-checkin"
