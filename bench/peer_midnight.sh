#!/bin/bash
# How late the midnight check-in reaches a real forum of ../shared/peer (see
# its README): the forum's clock is set RUN_LEAD seconds before its midnight
# with PEER_FAKETIME, the member's day is reset, a login is held in a fresh
# profile's cookie file, and `qinghe-checkin --check-in --at-midnight` runs
# alone (WINDOW=0) or hands the night to the profile's running window
# (WINDOW=1, offscreen). The forum stamps each check-in post on its own clock
# (a PHP file prepended to every request), so the lateness is the forum's.
#   REAL_PEER_DIR=/path/to/peer sh bench/peer_midnight.sh build gbk 5
#   (MEMBER_ZONE=9: the member's time zone UTC+9 first; GBK_PORT/UTF8_PORT: a copy's ports;
#    PLUGIN=k_misign|dc_signin: that check-in plugin alone on the forum, found by 签到方式 自动)
# prints one line per night: ms after the forum's midnight, and the outcome.
set -u
BUILD=${1:-build}; CS=${2:-gbk}; RUNS=${3:-3}
PEER=${REAL_PEER_DIR:?set REAL_PEER_DIR to the peer forums folder}
WINDOW=${WINDOW:-0}; RUN_LEAD=${RUN_LEAD:-45}
# A copy of the peer on other ports (its tools/clone.sh): GBK_PORT, UTF8_PORT.
if [ "$CS" = gbk ]; then PORT=${GBK_PORT:-8081}; SITE=$PEER/www-gbk; ENC=GBK; else PORT=${UTF8_PORT:-8080}; SITE=$PEER/www-utf8; ENC=UTF-8; fi
# The member's own time zone (个人资料 → 时区) in hours; empty: as it is.
[ -n "${MEMBER_ZONE:-}" ] && php "$PEER/tools/peer_ctl.php" "$SITE" timeoffset tester "$MEMBER_ZONE" >/dev/null
PLUGIN=${PLUGIN:-}
if [ -n "$PLUGIN" ]; then
  for p in dsu_paulsign k_misign dc_signin; do
    php "$PEER/tools/peer_ctl.php" "$SITE" plugin "$p" "$([ "$p" = "$PLUGIN" ] && echo on || echo off)" >/dev/null
  done
fi
B=http://127.0.0.1:$PORT
BIN=$(cd "$BUILD" && pwd)/qinghe-checkin
WORK=$(mktemp -d); trap 'rm -rf "$WORK"' EXIT
STAMPS=$WORK/posts.log
mkdir -p "$WORK/ini"
cat > "$WORK/stamp.php" <<PHP
<?php // dsu_paulsign's post and k_misign's GET name operation=qiandao; dc_signin posts signsubmit.
if ((\$_SERVER['REQUEST_METHOD'] === 'POST' && strpos(\$_SERVER['REQUEST_URI'], 'operation=qiandao') !== false)
    || (strpos(\$_SERVER['REQUEST_URI'], 'id=k_misign:sign') !== false && strpos(\$_SERVER['REQUEST_URI'], 'operation=qiandao') !== false)
    || (\$_SERVER['REQUEST_METHOD'] === 'POST' && isset(\$_POST['signsubmit'])))
  file_put_contents('$STAMPS', sprintf("%.6f\n", microtime(true)), FILE_APPEND);
PHP
echo "auto_prepend_file=$WORK/stamp.php" > "$WORK/ini/stamp.ini"

for run in $(seq 1 "$RUNS"); do
  day=$(date -u +%Y-%m-%d)
  midnight=$(date -u -d "$day 16:00:00" +%s)
  start=$(date -u -d "@$((midnight - RUN_LEAD))" '+%Y-%m-%d %H:%M:%S')
  CHARSET=$CS bash "$PEER/down.sh" >/dev/null 2>&1
  PHP_INI_SCAN_DIR=":$WORK/ini" PEER_FAKETIME="@$start" CHARSET=$CS bash "$PEER/up.sh" >/dev/null || { echo "peer did not start"; exit 1; }
  php "$PEER/tools/peer_ctl.php" "$SITE" reset_sign tester >/dev/null
  P=$WORK/run$run; mkdir -p "$P/config/qinghe-checkin" "$P/data/qinghe-checkin" "$P/run"
  chmod 700 "$P/config/qinghe-checkin" "$P/data/qinghe-checkin" "$P/run"
  printf '[论坛]\n地址=%s\n验证码地址=\n编码=%s\n' "$B" "$ENC" > "$P/config/qinghe-checkin/配置文件.ini"
  J=$P/data/qinghe-checkin/cookies.txt
  page=$(curl -s -c "$J" -b "$J" "$B/member.php?mod=logging&action=login" | iconv -f "$ENC" -t utf-8 -c)
  FH=$(printf '%s' "$page" | grep -o 'name="formhash" value="[^"]*"' | head -1 | sed 's/.*value="//; s/"$//')
  LH=$(printf '%s' "$page" | grep -o 'loginhash=[A-Za-z0-9]*' | head -1 | cut -d= -f2)
  curl -s -c "$J" -b "$J" "$B/member.php?mod=logging&action=login&loginsubmit=yes&loginhash=$LH&inajax=1" \
    --data-urlencode "formhash=$FH" --data "loginfield=username&username=tester&password=Test123456&questionid=0&answer=&cookietime=2592000" >/dev/null
  chmod 600 "$J"
  : > "$STAMPS"
  export XDG_CONFIG_HOME=$P/config XDG_DATA_HOME=$P/data XDG_RUNTIME_DIR=$P/run
  wpid=
  if [ "$WINDOW" = 1 ]; then
    QT_QPA_PLATFORM=offscreen "$BIN" >/dev/null 2>&1 & wpid=$!
    sleep 2
  fi
  line=$(timeout $((RUN_LEAD + 120)) "$BIN" --check-in --at-midnight 2>/dev/null)
  status=$?
  [ -n "$wpid" ] && kill "$wpid" 2>/dev/null
  unset XDG_CONFIG_HOME XDG_DATA_HOME XDG_RUNTIME_DIR
  first=$(tail -1 "$STAMPS") # a day not yet checked in is caught up first: the last post is the night's
  if [ -n "$first" ]; then
    late=$(awk -v t="$first" -v m="$midnight" 'BEGIN { printf "%.1f", (t - m) * 1000 }')
  else
    late=none
  fi
  echo "night $run: post $late ms after the forum's midnight, $(wc -l < "$STAMPS") post(s), exit $status: $line"
done
CHARSET=$CS bash "$PEER/down.sh" >/dev/null 2>&1
CHARSET=$CS bash "$PEER/up.sh" >/dev/null 2>&1
if [ -n "$PLUGIN" ]; then
  for p in dsu_paulsign k_misign dc_signin; do php "$PEER/tools/peer_ctl.php" "$SITE" plugin "$p" on >/dev/null; done
fi
