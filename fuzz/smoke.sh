#!/bin/sh
# Builds the fuzz targets with clang and runs each for a few seconds over its
# seed corpus; fails on the first finding.
#   sh fuzz/smoke.sh [seconds-per-target] [build-dir]
set -e
SECONDS_EACH=${1:-5}
BUILD=${2:-build-fuzz}
cd "$(dirname "$0")/.."
CC=clang CXX=clang++ cmake -S . -B "$BUILD" -DQH_FUZZ=ON -DBUILD_TESTING=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo > /dev/null
cmake --build "$BUILD" --target fuzz_all -j2
for t in fuzz_matchfirst fuzz_pages fuzz_htmlsubset fuzz_decoder fuzz_ini fuzz_unscramble fuzz_picture; do
    work=$(mktemp -d)
    cp fuzz/corpus/"$t"/* "$work"/
    log="$work.log"
    # A picture names its own size: no single allocation for one may come
    # near what a 46340 x 46340 frame takes (the largest legal one takes 16 MB).
    case $t in
    fuzz_picture) limits="-malloc_limit_mb=64 -rss_limit_mb=512" ;;
    *) limits="" ;;
    esac
    if "$BUILD/fuzz/$t" -max_total_time="$SECONDS_EACH" -max_len=65536 -print_final_stats=1 $limits "$work" > "$log" 2>&1; then
        echo "$t: $(grep -E '^stat::number_of_executed_units' "$log" | awk '{print $2}') executions, no finding"
    else
        echo "$t: FINDING"; tail -40 "$log"; exit 1
    fi
    rm -rf "$work" "$log"
done
