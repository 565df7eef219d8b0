#!/bin/sh
# The check-in command's wall time (process start to exit) for one check-in
# against the simulated forum, beside curl making the same two requests (the
# check-in page for its form hash, then the post); its peak memory beside the
# window's.
#   sh bench/command_walltime.sh [build-dir] [runs]
BUILD=${1:-build}
RUNS=${2:-21}
PORT=18979
BASE="http://127.0.0.1:$PORT"
PROGRAM="$BUILD/qinghe-checkin"
HOMES=$(mktemp -d)
"$BUILD/qinghe-forumsim" --port $PORT --captcha none > /dev/null 2>&1 &
SIM=$!
trap 'kill $SIM 2>/dev/null; rm -rf "$HOMES"' EXIT
sleep 0.3
export XDG_CONFIG_HOME="$HOMES/config" XDG_DATA_HOME="$HOMES/data" XDG_CACHE_HOME="$HOMES/cache" XDG_RUNTIME_DIR=
unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM
mkdir -p "$XDG_CONFIG_HOME/qinghe-checkin" "$XDG_DATA_HOME/qinghe-checkin" "$XDG_CACHE_HOME"

# The demo member logged in with curl (a login the window would hold), the
# forum and the quick sentence in the settings (in the build's code page).
JAR="$XDG_DATA_HOME/qinghe-checkin/cookies.txt"
page=$(curl -s -c "$JAR" "$BASE/member.php?mod=logging&action=login&referer=")
formhash=$(printf '%s' "$page" | sed -n 's/.*name="formhash" value="\([^"]*\)".*/\1/p' | head -1)
loginhash=$(printf '%s' "$page" | sed -n 's/.*loginhash=\([^"&]*\).*/\1/p' | head -1)
curl -s -b "$JAR" -c "$JAR" -o /dev/null \
    --data "formhash=$formhash&username=qinghe&password=qinghe123&questionid=0&answer=&cookietime=2592000" \
    "$BASE/member.php?mod=logging&action=login&loginsubmit=yes&loginhash=$loginhash&inajax=1"
chmod 600 "$JAR"
printf '[签到]\n模式=2\n快速=0\n[论坛]\n地址=%s\n' "$BASE" | iconv -f UTF-8 -t GBK > "$XDG_CONFIG_HOME/qinghe-checkin/配置文件.ini"

now_us() { echo $(($(date +%s%N) / 1000)); }
median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
echo "first run: $("$PROGRAM" --check-in) (exit $?)"
: > "$HOMES/command"
: > "$HOMES/curl"
for i in $(seq "$RUNS"); do
    start=$(now_us)
    "$PROGRAM" --check-in > /dev/null
    echo $(($(now_us) - start)) >> "$HOMES/command"
    start=$(now_us)
    hash=$(curl -s -b "$JAR" "$BASE/plugin.php?id=dsu_paulsign:sign" | sed -n 's/.*name="formhash" value="\([^"]*\)".*/\1/p' | head -1)
    curl -s -b "$JAR" -o /dev/null --data "formhash=$hash&qdxq=kx&qdmode=2&todaysay=&fastreply=1" \
        "$BASE/plugin.php?id=dsu_paulsign:sign&operation=qiandao&infloat=1&sign_as=1&inajax=1"
    echo $(($(now_us) - start)) >> "$HOMES/curl"
done
echo "wall time, median of $RUNS (already checked in: the same two requests):"
echo "  qinghe-checkin --check-in: $(median < "$HOMES/command" | awk '{printf "%.1f", $1/1000}') ms"
echo "  curl, page then post:      $(median < "$HOMES/curl" | awk '{printf "%.1f", $1/1000}') ms"

# Peak resident memory: the command, and the window of the same program
# (hidden, after its start-up probe) on a virtual display.
command_kb=$(/usr/bin/time -f %M "$PROGRAM" --check-in 2>&1 > /dev/null | tail -1)
window_kb=$(xvfb-run -a sh -c '"$1" --minimized > /dev/null 2>&1 & pid=$!; sleep 3;
    awk "/VmHWM/ {print \$2}" /proc/$pid/status; kill $pid' sh "$PROGRAM")
echo "peak RSS: command $command_kb KiB, window $window_kb KiB ($(echo "$command_kb $window_kb" | awk '{printf "%.0f", 100*$1/$2}') %)"
