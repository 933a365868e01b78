#!/usr/bin/env bash
# A timed end-to-end run over a network where each answer and each new connection cost time:
# kestrune-cli copies N synthetic items (5 main and 6 sale-property pictures each, description
# pictures when asked) from the demo market, which runs as a process of its own, so the figures
# are the program's alone. Prints the wall time, the processor time per item, the peak memory,
# and what the market saw: requests, and connections opened per port.
#
#   bench/network_run.sh [--cli PATH] [--market PATH] [--items N] [--latency MS]
#                        [--connection-delay MS] [--description-pictures]
#
# --latency delays every answer; --connection-delay delays every new connection once for TCP
# and once more for the TLS handshake, as round trips on a real network do.
set -euo pipefail
cd "$(dirname "$0")/.."

cli=build/cli/kestrune-cli
market=build/tools/demo-market/demo-market
items=100
latency=100
delay=0
description=no
while [ $# -gt 0 ]; do
  case "$1" in
    --cli) cli=$2; shift 2 ;;
    --market) market=$2; shift 2 ;;
    --items) items=$2; shift 2 ;;
    --latency) latency=$2; shift 2 ;;
    --connection-delay) delay=$2; shift 2 ;;
    --description-pictures) description=yes; shift ;;
    *) echo "unknown argument $1" >&2; exit 2 ;;
  esac
done

work=$(mktemp -d /tmp/kestrune-network-run.XXXXXX)
trap 'kill -INT "${market_pid:-}" 2>/dev/null || true; rm -rf "$work"' EXIT
mkdir -p "$work/home/options"

"$market" --home "$work/home" --latency "$latency" --connection-delay "$delay" >"$work/market.txt" 2>&1 &
market_pid=$!
for _ in $(seq 100); do
  grep -q "endpoints written" "$work/market.txt" 2>/dev/null && break
  sleep 0.1
done

python3 - "$work" "$items" "$description" <<'PY'
import sys
work, items, description = sys.argv[1], int(sys.argv[2]), sys.argv[3]
with open(f"{work}/list.txt", "wb") as out:
    for n in range(1, items + 1):
        offer = str(990000000000 + n)
        out.write(f"宝贝{offer}||{offer}||||\r\n".encode("gbk"))
if description == "yes":
    with open(f"{work}/home/options/options.ini", "wb") as out:
        out.write("[DL_PIC]\r\ndownload=真\r\n".encode("gbk"))
PY

/usr/bin/time -f "%e %U %S %M" -o "$work/time.txt" \
  "$cli" --home "$work/home" generate --list "$work/list.txt" --out "$work/package.csv" --quiet \
  >"$work/cli.txt" 2>&1 || true
kill -INT "$market_pid"
wait "$market_pid" || true
market_pid=

read -r wall user system peak_kb <"$work/time.txt"
requests=$(sed -n 's/^demo-market: requests \([0-9]*\).*/\1/p' "$work/market.txt")
python3 - "$wall" "$user" "$system" "$peak_kb" "$items" "${requests:-0}" "$latency" <<'PY'
import sys
wall, user, system, peak_kb, items, requests, latency = map(float, sys.argv[1:])
# One request at a time per worker: every answer's latency waited for in turn by five workers.
serial = requests * latency / 1000 / 5
line = f"wall {wall:.1f} s, cpu {(user + system) * 1000 / items:.1f} ms/item, peak {peak_kb / 1024:.0f} MB"
if serial > 0:
    line += f", one request at a time {serial:.1f} s, wall/one-at-a-time {wall / serial:.2f}"
print(line)
PY
grep "demo-market: requests" "$work/market.txt" || cat "$work/market.txt"
tail -n 2 "$work/cli.txt"
