#!/bin/sh
# Starts the simulated forum on the default forum address and opens the
# main window pointed at it. The forum stops when the window closes.
#   CAPTCHA=service|picture|none  what the forum's login form asks for
#   QUESTION=1                    the forum's own login question as well
BUILD=${1:-build}
CAPTCHA=${CAPTCHA:-service}
case $CAPTCHA in service|picture|none) ;; *) echo "CAPTCHA must be service, picture or none" >&2; exit 2 ;; esac
set -- --port 18964 --captcha "$CAPTCHA"
[ -n "$QUESTION" ] && set -- "$@" --question
if [ -z "$DISPLAY" ] && [ -z "$WAYLAND_DISPLAY" ]; then
    echo "No display: set DISPLAY, or run under xvfb-run." >&2
    exit 1
fi
"$BUILD/qinghe-forumsim" "$@" &
SIM=$!
trap 'kill $SIM 2>/dev/null' EXIT INT TERM
sleep 0.3
if ! kill -0 $SIM 2>/dev/null; then
    # The port is taken: say so, and let the window use what answers there.
    echo "run-demo: 127.0.0.1:18964 is already in use (another simulated forum?); the window talks to it" >&2
fi
# The window gets a settings folder of its own whose file names the
# simulated forum (a build names none) and, for a forum without the captcha
# service, an empty 验证码地址; the file is GBK like the tool's own.
CONFIG=$(mktemp -d)
trap 'kill $SIM 2>/dev/null; rm -rf "$CONFIG"' EXIT INT TERM
mkdir -p "$CONFIG/qinghe-checkin"
CAPTCHA_ADDRESS=http://127.0.0.1:18964
[ "$CAPTCHA" != service ] && CAPTCHA_ADDRESS=
printf '[论坛]\r\n地址=http://127.0.0.1:18964\r\n验证码地址=%s\r\n' "$CAPTCHA_ADDRESS" |
    iconv -f UTF-8 -t GBK > "$CONFIG/qinghe-checkin/配置文件.ini"
XDG_CONFIG_HOME=$CONFIG "$BUILD/qinghe-checkin"
