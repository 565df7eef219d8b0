#!/bin/sh
# Draws the main window, logged in to the simulated forum, into
# docs/mainwindow.png, 参数设置's 通知 page into docs/notify-page.png and
# 签到记录's month into docs/history-calendar.png: under Xvfb when it is installed, else on Qt's
# offscreen platform (which renders the same pixels).
set -e
BUILD=${1:-build}
mkdir -p docs
if command -v xvfb-run > /dev/null; then
    xvfb-run -a "$BUILD/bench/screenshot" docs/mainwindow.png docs/notify-page.png docs/history-calendar.png
else
    QT_QPA_PLATFORM=offscreen "$BUILD/bench/screenshot" docs/mainwindow.png docs/notify-page.png docs/history-calendar.png
fi
echo "wrote docs/mainwindow.png docs/notify-page.png docs/history-calendar.png"
