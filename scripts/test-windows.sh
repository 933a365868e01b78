#!/usr/bin/env bash
# The Windows half of the tests (scripts/test.sh --windows): builds the Windows programs with
# build-windows.sh, runs every test program of the core under Wine, then the README's
# command-line walk-through twice against one demo market built for this machine, once with the
# Linux program and once with the Windows one under Wine, and compares the two packages.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
work=$root/build-windows

fail() {
  echo "test-windows: $*" >&2
  exit 1
}

# Waits up to ten seconds for a line with `text` in `file`.
wait_for_line() {
  for _ in $(seq 1 100); do
    grep -q "$2" "$1" 2>/dev/null && return
    sleep 0.1
  done
}

# Debian's 64-bit Wine. Installed when missing, like every other package the build needs.
wine=/usr/lib/wine/wine64
if [ ! -x "$wine" ]; then
  sudo=""
  if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
  echo "test-windows: installing wine64"
  { DEBIAN_FRONTEND=noninteractive $sudo apt-get update -q &&
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends wine64; } \
    >"$root/build-windows.wine-install.log" 2>&1 ||
    fail "Wine is missing and Debian's wine64 could not be installed (see build-windows.wine-install.log)"
  rm -f "$root/build-windows.wine-install.log"
  [ -x "$wine" ] || fail "Wine is missing: wine64 is installed but $wine is not there"
fi

started=$SECONDS
bash scripts/build-windows.sh
echo "test-windows: Windows build ready in $((SECONDS - started)) s"
# The market and the Linux program of the walk-through (the Linux tests built them already).
bash scripts/build.sh kestrune-cli demo-market >/dev/null

# A Wine configuration of our own, made once; no window, no add-on installers, no debug chatter.
export WINEPREFIX=$work/wine
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
export LANG=C.UTF-8
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  "$wine" wineboot -i >"$work/logs/wineboot.log" 2>&1 ||
    fail "Wine could not set up its configuration in $WINEPREFIX (see $work/logs/wineboot.log)"
fi
windows_path() { "$wine" winepath -w "$1" 2>/dev/null | tr -d '\r'; }

# ---- Every test program of the core ----
# The network tests get their markets from the demo market built for this machine.
mkdir -p "$work/logs"
build/tools/demo-market/demo-market --control 0 >"$work/logs/market-control.log" 2>&1 &
control=$!
trap 'kill $control 2>/dev/null || true' EXIT
wait_for_line "$work/logs/market-control.log" "control on"
KESTRUNE_DEMO_MARKET_CONTROL=$(grep -m1 -oE '127\.0\.0\.1:[0-9]+' "$work/logs/market-control.log") ||
  fail "the demo market for the tests did not start: $(tail -n 1 "$work/logs/market-control.log")"
export KESTRUNE_DEMO_MARKET_CONTROL
tests_started=$SECONDS
# Each test runs in a process of its own, two at a time, as ctest runs the Linux ones: a test
# never meets what an earlier one left in the process (trusted authorities, open connections).
# One Wine server stays up for all of them, so a process costs a fraction of a second.
"$(dirname "$wine")/wineserver" -p30 2>/dev/null || true  # one already running serves as well
passed=0
failed=0
failures=()
run_test() {
  local program=$1 test=$2
  local name
  name=$(basename "$program" .exe)
  local log=$work/logs/$name/${test//\//_}.log
  # Run from a folder of the program's own so the temporary files of one program never meet another's.
  if (cd "$work/run/$name" && window_environment "$name" timeout 300 "$wine" "$program" --gtest_filter="$test") >"$log" 2>&1; then
    echo "ok $name $test"
  else
    echo "FAILED $name $test $log"
  fi
}
# The window tests draw offscreen. Qt's offscreen platform on Windows reads its fonts from
# QT_QPA_FONTDIR alone (Wine's own fonts have no Chinese): Debian's Chinese font, by its path on
# Wine's drive Z:.
window_environment() {
  local name=$1
  shift
  if [ "$name" = tests_app ]; then
    QT_QPA_PLATFORM=offscreen QT_QPA_FONTDIR='Z:\usr\share\fonts\truetype\wqy' "$@"
  else
    "$@"
  fi
}
results=$work/logs/results.txt
: >"$results"
test_jobs=()
for program in "$work"/build/tests/tests_*.exe; do
  name=$(basename "$program" .exe)
  rm -rf "$work/logs/$name"
  mkdir -p "$work/run/$name" "$work/logs/$name"
  # "Suite." lines, each followed by its indented tests; a parameter comment may follow a name.
  (cd "$work/run/$name" && window_environment "$name" "$wine" "$program" --gtest_list_tests) 2>"$work/logs/$name/list.err" | tr -d '\r' |
    awk '/^[^ ]/ { if ($1 ~ /\.$/) suite = $1; else suite = ""; next }
         /^  / && suite != "" { print suite $1 }' >"$work/logs/$name/tests.txt"
  if [ ! -s "$work/logs/$name/tests.txt" ]; then
    echo "FAILED $name (no tests listed) $work/logs/$name/list.err" >>"$results"
    continue
  fi
  while read -r test; do
    # At most two at a time on the two processors.
    while [ "$(jobs -rp | wc -l)" -ge 3 ]; do wait -n || true; done  # the market counts as one
    run_test "$program" "$test" >>"$results" &
    test_jobs+=($!)
  done <"$work/logs/$name/tests.txt"
done
wait "${test_jobs[@]}" || true
# Wine's own TLS, on a loaded machine, now and then finds every certificate of one process to be
# badly signed (CertGetCertificateChain error mask 0x8), which Windows does not. A failed test
# gets up to two more runs, alone once all the others are done, and passing then is reported
# with the first run's log.
if grep -q "^FAILED [^ ]* [^ ]* " "$results"; then
  while read -r state name test log; do
    if [ "$state" = FAILED ] && [ -f "$log" ]; then
      mv "$log" "$log.first"
      for _ in 1 2; do
        if (cd "$work/run/$name" && window_environment "$name" timeout 300 "$wine" "$work/build/tests/$name.exe" --gtest_filter="$test") >"$log" 2>&1; then
          state=ok
          break
        fi
      done
      if [ "$state" = ok ]; then
        echo "ok $name $test again $log.first"
        continue
      fi
    fi
    echo "$state $name $test${log:+ $log}"
  done <"$results" >"$results.again"
  mv "$results.again" "$results"
fi
for program in "$work"/build/tests/tests_*.exe; do
  name=$(basename "$program" .exe)
  ran=$(grep -c "^ok $name \|^FAILED $name " "$results" || true)
  bad=$(grep "^FAILED $name " "$results" || true)
  while read -r _ _ test _ first; do
    echo "test-windows: $test failed once and passed when run again (first run: $first)"
  done < <(grep "^ok $name .* again " "$results" || true)
  if [ -z "$bad" ]; then
    passed=$((passed + 1))
    echo "test-windows: $name passed ($ran tests)"
  else
    failed=$((failed + 1))
    failures+=("$name")
    echo "test-windows: $name FAILED ($(printf '%s\n' "$bad" | wc -l) of $ran tests):"
    printf '%s\n' "$bad" | sed 's/^FAILED [^ ]* /  /'
  fi
done
echo "test-windows: test programs took $((SECONDS - tests_started)) s"

# ---- The walk-through, on Linux and under Wine, against one market ----
walk_started=$SECONDS
walk=$work/walk
rm -rf "$walk"
mkdir -p "$walk/linux" "$walk/店铺 windows"
linux_home=$walk/linux
windows_home="$walk/店铺 windows"
build/tools/demo-market/demo-market --home "$linux_home" >"$walk/market.out" 2>&1 &
market=$!
trap 'kill $control $market 2>/dev/null || true' EXIT
wait_for_line "$walk/market.out" "Ctrl+C stops"
https=$(grep -m1 -oE 'https +https://127\.0\.0\.1:[0-9]+' "$walk/market.out" | grep -oE '[0-9]+$') ||
  fail "the demo market did not start: $(tail -n 1 "$walk/market.out")"
# The Windows home gets the same endpoints; its authority file is named by its Windows path.
mkdir -p "$windows_home/options"
cp "$linux_home/options/demo-market-ca.pem" "$windows_home/options/"
# The settings files are GBK, so the Chinese of the path is written in GBK.
python3 - "$linux_home/options/endpoints.ini" "$windows_home/options/endpoints.ini" \
  "$(windows_path "$windows_home/options/demo-market-ca.pem")" <<'EOF'
import re, sys
text = open(sys.argv[1], 'rb').read().decode('gbk')
text = re.sub(r'(?m)^ca=.*?(\r?)$', lambda m: 'ca=' + sys.argv[3] + m.group(1), text)
open(sys.argv[2], 'wb').write(text.encode('gbk'))
EOF

walk_through() {
  local home=$1 cli=$2
  shift 2
  local item
  for item in 520000000001 520000000002; do
    "$@" "$cli" --home "$home" add --list "$home/today.txt" "https://127.0.0.1:$https/offer/$item.html"
  done
  "$@" "$cli" --home "$home" generate --list "$home/today.txt" --out "$home/packages/today.csv"
}
walk_through "$linux_home" build/cli/kestrune-cli >"$walk/linux.out" 2>"$walk/linux.err" ||
  fail "the walk-through failed on Linux: $(tail -n 1 "$walk/linux.err")"
windows_walk_through() {
  rm -rf "$windows_home/today.txt" "$windows_home/packages"
  (cd "$walk" && walk_through "$(windows_path "$windows_home")" "$(windows_path "$work/build/cli/kestrune-cli.exe")" "$wine") \
    >"$walk/windows.out" 2>"$walk/windows.err" ||
    fail "the walk-through failed under Wine: $(tail -n 1 "$walk/windows.err")"
}
windows_walk_through

# Picture names are digests of the moment they were made, custom property ids are drawn at
# random, and workers finish items in any order: each row has its picture names and custom ids
# replaced by their places in the row, and the rows are compared in sorted order; the pictures
# are compared by their bytes.
normalise() {
  local package=$1
  python3 - "$package" <<'EOF'
import re, sys
lines = open(sys.argv[1], 'rb').read().decode('gbk', 'replace').split('\n')
def numbered(row):
    names = {}
    row = re.sub(r'[0-9a-f]{32}', lambda m: names.setdefault(m.group(0), 'PICTURE%d' % len(names)), row)
    ids = {}
    return re.sub(r'\b999[0-9]{5}\b', lambda m: ids.setdefault(m.group(0), 'ID%d' % len(ids)), row)
print('\n'.join(lines[:3] + sorted(numbered(row) for row in lines[3:])))
EOF
}
pictures() { (cd "$1/packages/today" && find . -type f -exec md5sum {} + | awk '{print $1}' | sort); }
compare_packages() {
  normalise "$linux_home/packages/today.csv" >"$walk/linux.csv.txt"
  normalise "$windows_home/packages/today.csv" >"$walk/windows.csv.txt"
  package_same=yes
  if ! diff -u "$walk/linux.csv.txt" "$walk/windows.csv.txt" >"$walk/package.diff"; then
    package_same=no
  fi
  if [ "$(pictures "$linux_home")" != "$(pictures "$windows_home")" ]; then package_same=no; fi
}
compare_packages
if [ "$package_same" = no ]; then
  # One more run, as a failed test gets (see above), its first package kept.
  rm -rf "$walk/first windows"
  cp -r "$windows_home" "$walk/first windows"
  cp "$walk/package.diff" "$walk/first-package.diff"
  windows_walk_through
  compare_packages
  if [ "$package_same" = yes ]; then
    echo "test-windows: the walk-through under Wine differed once and was the same when run again (first run: $walk/first windows, $walk/first-package.diff)"
  fi
fi
echo "test-windows: walk-through took $((SECONDS - walk_started)) s"

if [ "$package_same" = no ]; then
  echo "test-windows: the package made under Wine differs from the Linux one (see $walk/package.diff)"
  failed=$((failed + 1))
else
  echo "test-windows: the package made under Wine equals the Linux one"
  passed=$((passed + 1))
fi
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
