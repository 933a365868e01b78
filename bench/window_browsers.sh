#!/usr/bin/env bash
# Measures the window program as a person uses it, under a virtual display against the demo
# market: the start-up time (until the main window shows), the resident memory of the program
# with every process it started (browser helpers included) when idle, while a 35-page listing is
# read through 列表采集 and while the sign-in is open, and the time of the 35-page reading.
#   bench/window_browsers.sh [PROGRAM]      (default: build/app/kestrune)
# It clicks the window at the places the collect page has them (xdotool, installed when missing).
# Memory is given twice: the sum of each process's resident set (shared pages counted in every
# process) and the sum of their proportional sets (shared pages divided among the processes).
set -euo pipefail
cd "$(dirname "$0")/.."
program=${1:-build/app/kestrune}
market=build/tools/demo-market/demo-market
for tool in xdotool Xvfb; do
  command -v $tool >/dev/null || DEBIAN_FRONTEND=noninteractive apt-get install -y -q xdotool xvfb >/dev/null
done

work=$(mktemp -d)
display=:$((90 + RANDOM % 100))
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  # The browser's last processes go a moment after the program.
  sleep 2
  rm -rf "$work" 2>/dev/null || true
}
trap cleanup EXIT

Xvfb "$display" -screen 0 1366x768x24 >/dev/null 2>&1 &
pids+=($!)
export DISPLAY=$display
sleep 1
"$market" --home "$work/home" >"$work/market.log" 2>&1 &
market_pid=$!
pids+=($market_pid)
for _ in $(seq 1 50); do grep -q "http://127" "$work/market.log" && break; sleep 0.1; done
http=$(grep -m1 -oE 'http://127\.0\.0\.1:[0-9]+' "$work/market.log")

# Every process of the tree under $1: the program and what it started.
tree() {
  local pid=$1
  echo "$pid"
  for child in $(cat /proc/"$pid"/task/*/children 2>/dev/null); do tree "$child"; done
}
# "RSS PSS" of the tree in MB.
memory() {
  local rss=0 pss=0
  for pid in $(tree "$1"); do
    local rollup
    rollup=$(cat /proc/"$pid"/smaps_rollup 2>/dev/null) || continue
    [ -n "$rollup" ] || continue
    rss=$((rss + $(awk '/^Rss:/ {print $2}' <<<"$rollup")))
    pss=$((pss + $(awk '/^Pss:/ {print $2}' <<<"$rollup")))
  done
  echo "$((rss / 1024)) $((pss / 1024))"
}
# The largest memory of the tree while the market keeps answering; ends once it has been quiet
# for six seconds, and prints "RSS PSS seconds-until-its-last-answer".
peak_while_busy() {
  local root=$1 started=$2 peak_rss=0 peak_pss=0 last=$2 before="" quiet=0
  while [ $quiet -lt 30 ]; do
    read -r rss pss < <(memory "$root")
    [ "$rss" -gt "$peak_rss" ] && peak_rss=$rss
    [ "$pss" -gt "$peak_pss" ] && peak_pss=$pss
    now=$(grep -E '^wchar' /proc/$market_pid/io | awk '{print $2}')
    if [ "$now" != "$before" ]; then
      before=$now
      last=$(date +%s.%N)
      quiet=0
    else
      quiet=$((quiet + 1))
    fi
    sleep 0.2
  done
  echo "$peak_rss $peak_pss $(echo "$last - $started" | bc)"
}

started=$(date +%s.%N)
"$program" --home "$work/home" >"$work/program.log" 2>&1 &
program_pid=$!
pids+=($program_pid)
window=""
for _ in $(seq 1 600); do
  window=$(xdotool search --onlyvisible --name "KestruneTrellisor V" 2>/dev/null | head -1) && [ -n "$window" ] && break
  sleep 0.05
done
shown=$(date +%s.%N)
echo "start-up: $(echo "$shown - $started" | bc | cut -c1-5) s"
sleep 5
echo "idle memory (RSS PSS, MB): $(memory $program_pid)"

# 列表采集, the 35-page list address, 添加到列表.
xdotool windowactivate --sync "$window" >/dev/null 2>&1 || true
xdotool mousemove --window "$window" 367 30 click 1
sleep 0.5
xdotool mousemove --window "$window" 340 124 click 1
xdotool key --window "$window" ctrl+a
xdotool type --window "$window" "$http/page/offerlist_newtmall-35.htm"
sleep 0.3
clicked=$(date +%s.%N)
xdotool mousemove --window "$window" 611 124 click 1
read -r rss pss seconds < <(peak_while_busy $program_pid "$clicked")
echo "35-page listing: $(echo "$seconds" | cut -c1-5) s, peak memory while reading (RSS PSS, MB): $rss $pss"
sleep 2
echo "memory after the reading (RSS PSS, MB): $(memory $program_pid)"
# A browser that read the pages closes when the reading has been idle a while.
sleep 18
echo "memory 20 s after the reading (RSS PSS, MB): $(memory $program_pid)"

# 登录: the sign-in, until its page is shown, and the memory while it is open.
clicked=$(date +%s.%N)
xdotool mousemove --window "$window" 672 124 click 1
for _ in $(seq 1 400); do
  # The embedded browser's window, or the page's title in the user's browser.
  xdotool search --onlyvisible --name "浏览器（|登录.*(Chromium|Chrome|Edge)" >/dev/null 2>&1 && break
  sleep 0.05
done
echo "sign-in window: $(echo "$(date +%s.%N) - $clicked" | bc | cut -c1-5) s"
sleep 5
echo "memory with the sign-in open (RSS PSS, MB): $(memory $program_pid)"
echo "processes with the sign-in open: $(tree $program_pid | wc -l)"
