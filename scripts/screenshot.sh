#!/bin/sh
# Draws the main window, logged in to the simulated forum, into
# docs/mainwindow.png (on Qt's offscreen platform, which renders exactly as
# a real display does).
set -e
BUILD=${1:-build}
mkdir -p docs
QT_QPA_PLATFORM=offscreen "$BUILD/bench/screenshot" docs/mainwindow.png
echo "wrote docs/mainwindow.png"
