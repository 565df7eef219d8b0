#!/bin/sh
# Start-up to first paint, resident memory and idle CPU of the tool with the
# midnight countdown armed, against a bare Qt window, in the same run.
#   sh bench/startup_idle.sh [build-dir] [runs] [idle-seconds]
BUILD=${1:-build}
RUNS=${2:-7}
IDLE=${3:-10}
PROBE="$BUILD/bench/startup_probe"
PORT=18977
if [ -z "$DISPLAY" ] && command -v xvfb-run > /dev/null; then
    exec xvfb-run -a sh "$0" "$@"
fi
[ -n "$DISPLAY" ] || export QT_QPA_PLATFORM=offscreen
"$BUILD/qinghe-forumsim" --port $PORT > /dev/null 2>&1 &
SIM=$!
trap 'kill $SIM 2>/dev/null' EXIT
sleep 0.3
echo "display: ${DISPLAY:-offscreen}"
median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
for kind in bare tool; do
    : > /tmp/startup_$kind
    : > /tmp/phases_$kind
    for i in $(seq "$RUNS"); do
        "$PROBE" $kind "$(date +%s%N)" 2>/dev/null > /tmp/startup_run
        sed -n 's/first_paint_ms=//p' /tmp/startup_run >> /tmp/startup_$kind
        sed -n 's/phases_ms //p' /tmp/startup_run >> /tmp/phases_$kind
    done
done
for kind in bare tool; do
    # The median of each phase (load, QApplication, window built, shown until painted).
    echo "$kind phases (median ms): $(for f in 1 2 3 4; do
        cut -d' ' -f$f /tmp/phases_$kind | awk -F= '{print $1, $2}' | sort -k2 -n |
            awk '{n[NR]=$2; k=$1} END {printf "%s=%s ", k, n[int((NR+1)/2)]}'
    done)"
done
bare=$(median < /tmp/startup_bare)
tool=$(median < /tmp/startup_tool)
echo "start-up to first paint (median of $RUNS): bare window $bare ms, tool $tool ms, ratio $(echo "$tool $bare" | awk '{printf "%.2f", $1/$2}')"
echo "idle for $IDLE s, hidden (tool: countdown armed):"
echo "  bare: $("$PROBE" bare "$(date +%s%N)" "$IDLE" 2>/dev/null | grep -E 'idle|rss' | tr '\n' ' ')"
echo "  tool: $("$PROBE" tool "$(date +%s%N)" "$IDLE" "http://127.0.0.1:$PORT" 2>/dev/null | grep -E 'armed|idle|rss' | tr '\n' ' ')"
