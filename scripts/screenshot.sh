#!/bin/sh
# Draws the main window, logged in to the simulated forum, into
# docs/mainwindow.png: under Xvfb when it is installed, else on Qt's
# offscreen platform (which renders the same pixels).
set -e
BUILD=${1:-build}
mkdir -p docs
if command -v xvfb-run > /dev/null; then
    xvfb-run -a "$BUILD/bench/screenshot" docs/mainwindow.png
else
    QT_QPA_PLATFORM=offscreen "$BUILD/bench/screenshot" docs/mainwindow.png
fi
echo "wrote docs/mainwindow.png"
