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

# Debian's 64-bit Wine, and what the window walk-through and the installer take: a virtual
# display with a window manager, clicks and screenshots, Chinese fonts for Wine, NSIS. Installed
# when missing, like every other package the build needs.
wine=/usr/lib/wine/wine64
packages=(wine64 xvfb xauth x11-utils openbox xdotool imagemagick fonts-noto-cjk nsis)
missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
  echo "test-windows: installing ${missing[*]}"
  { DEBIAN_FRONTEND=noninteractive $sudo apt-get update -q &&
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"; } \
    >"$root/build-windows.test-install.log" 2>&1 ||
    fail "the Debian packages ${missing[*]} could not be installed (see build-windows.test-install.log)"
  rm -f "$root/build-windows.test-install.log"
fi
[ -x "$wine" ] || fail "Wine is missing: wine64 is installed but $wine is not there"

# --core: the command-line program and the core tests alone, without Qt and the window.
with_window=1
if [ "${1:-}" = "--core" ]; then with_window=0; fi

started=$SECONDS
if [ $with_window = 1 ]; then bash scripts/build-windows.sh; else bash scripts/build-windows.sh --core; fi
echo "test-windows: Windows build ready in $((SECONDS - started)) s"
# The market and the Linux programs of the walk-throughs (the Linux tests built them already).
bash scripts/build.sh kestrune-cli kestrune demo-market >/dev/null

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
# Ends every Wine program of the prefix and its server. Wine's desktop process takes the display
# of the program that started it and keeps it for all that follow, so a window to be shown on a
# virtual display needs a server of its own, not one started by a program without a display.
end_wine_session() {
  "$(dirname "$wine")/wineserver" -k 2>/dev/null || true
  "$(dirname "$wine")/wineserver" -w 2>/dev/null || true
}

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

# ---- Both programs whole: nothing to ship beside them ----
# Every DLL a program imports must be one of Windows' own: one that Wine's system32 also holds,
# or an API-set name (api-ms-win-*) that the system's loader resolves. A DLL of MinGW's runtime
# or of Qt would be missing on the user's machine.
whole_programs=(cli/kestrune-cli)
if [ $with_window = 1 ]; then whole_programs+=(app/kestrune); fi
for program in "${whole_programs[@]}"; do
  foreign=()
  while read -r dll; do
    case "${dll,,}" in api-ms-win-*) continue ;; esac
    [ -n "$(find "$WINEPREFIX/drive_c/windows/system32" -maxdepth 1 -iname "$dll" -print -quit)" ] ||
      foreign+=("$dll")
  done < <(x86_64-w64-mingw32-objdump -p "$work/build/$program.exe" | sed -n 's/^\s*DLL Name: //p' | sort -u)
  if [ ${#foreign[@]} -eq 0 ]; then
    echo "test-windows: $(basename "$program").exe needs only Windows' own DLLs"
    passed=$((passed + 1))
  else
    echo "test-windows: $(basename "$program").exe needs DLLs that Windows does not have: ${foreign[*]}"
    failed=$((failed + 1))
  fi
done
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
# Wine's drive Z:. Wine keeps the QT_ variables of Linux from its programs; WINEQT_X reaches
# them as QT_X. Qt's messages go to the log, not to the debugger channel nobody reads here.
window_environment() {
  local name=$1
  shift
  if [ "$name" = tests_app ]; then
    WINEQT_QPA_PLATFORM=offscreen WINEQT_QPA_FONTDIR='Z:\usr\share\fonts\truetype\wqy' \
      WINEQT_FORCE_STDERR_LOGGING=1 "$@"
  else
    "$@"
  fi
}
results=$work/logs/results.txt
: >"$results"
test_jobs=()
test_programs=()
for program in "$work"/build/tests/tests_*.exe; do
  if [ $with_window = 1 ] || [ "$(basename "$program")" != tests_app.exe ]; then test_programs+=("$program"); fi
done
for program in "${test_programs[@]}"; do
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
for program in "${test_programs[@]}"; do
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
# Another home gets the market's endpoints; its authority file is named by the path its program
# reads (a Windows path under Wine). The settings files are GBK, so the Chinese of a path is
# written in GBK.
point_home_at_market() {
  local home=$1 authority=$2
  mkdir -p "$home/options"
  cp "$linux_home/options/demo-market-ca.pem" "$home/options/"
  python3 - "$linux_home/options/endpoints.ini" "$home/options/endpoints.ini" "$authority" <<'EOF'
import re, sys
text = open(sys.argv[1], 'rb').read().decode('gbk')
text = re.sub(r'(?m)^ca=.*?(\r?)$', lambda m: 'ca=' + sys.argv[3] + m.group(1), text)
open(sys.argv[2], 'wb').write(text.encode('gbk'))
EOF
}
point_home_at_market "$windows_home" "$(windows_path "$windows_home/options/demo-market-ca.pem")"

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

if [ $with_window = 0 ]; then
  echo "$passed passed, $failed failed"
  [ "$failed" -eq 0 ]
  exit
fi

# ---- The window, clicked through under a virtual display, on Linux and under Wine ----
# Both without a browser (Wine has none; the Linux program gets a PATH without one), so both
# go on without a sign-in and say so; the two packages are compared as above.
window_started=$SECONDS
# Wine's own fonts have no Chinese; Debian's, copied into the prefix, stand in for the system's.
if [ ! -f "$WINEPREFIX/drive_c/windows/Fonts/NotoSansCJK-Regular.ttc" ]; then
  cp /usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc "$WINEPREFIX/drive_c/windows/Fonts/"
fi
shop=$(grep -m1 -oE 'http +http://127\.0\.0\.1:[0-9]+/' "$walk/market.out" | grep -oE 'http://.*') ||
  fail "the demo market named no shop address"
linux_window=$walk/window-linux
windows_window="$walk/窗口 windows"
mkdir -p "$linux_window/desktop" "$windows_window/desktop"
point_home_at_market "$linux_window" "$linux_window/options/demo-market-ca.pem"
point_home_at_market "$windows_window" "$(windows_path "$windows_window/options/demo-market-ca.pem")"
KESTRUNE_DESKTOP=$linux_window/desktop bash scripts/window-walk.sh "$work/screenshots/linux" "$linux_window" "$shop" \
  env PATH=/nonexistent build/app/kestrune >"$walk/window-linux.log" 2>&1 ||
  fail "the window walk-through failed on Linux: $(tail -n 1 "$walk/window-linux.log")"
windows_desktop=$(windows_path "$windows_window/desktop")
end_wine_session
(cd "$walk" && KESTRUNE_DESKTOP="$windows_desktop" bash "$root/scripts/window-walk.sh" \
  "$work/screenshots/windows" "$(windows_path "$windows_window")" "$shop" "$wine" "$work/build/app/kestrune.exe") \
  >"$walk/window-windows.log" 2>&1 ||
  fail "the window walk-through failed under Wine: $(tail -n 1 "$walk/window-windows.log") (screenshots in $work/screenshots/windows)"
window_package() { find "$1/desktop" -name '*.csv' | head -n 1; }
normalise "$(window_package "$linux_window")" >"$walk/window-linux.csv.txt"
normalise "$(window_package "$windows_window")" >"$walk/window-windows.csv.txt"
echo "test-windows: window walk-through took $((SECONDS - window_started)) s (screenshots in $work/screenshots)"
if diff -u "$walk/window-linux.csv.txt" "$walk/window-windows.csv.txt" >"$walk/window-package.diff"; then
  echo "test-windows: the package the window made under Wine equals the Linux one"
  passed=$((passed + 1))
else
  echo "test-windows: the package the window made under Wine differs from the Linux one (see $walk/window-package.diff)"
  failed=$((failed + 1))
fi

if [ "$package_same" = no ]; then
  echo "test-windows: the package made under Wine differs from the Linux one (see $walk/package.diff)"
  failed=$((failed + 1))
else
  echo "test-windows: the package made under Wine equals the Linux one"
  passed=$((passed + 1))
fi
# ---- The installer: installed silently, the installed window started, uninstalled ----
installer_started=$SECONDS
bash scripts/package-windows.sh >"$work/logs/package-windows.log" 2>&1 ||
  fail "the installer could not be made: $(tail -n 1 "$work/logs/package-windows.log")"
installer_check() {
  local setup installed appdata home shortcut display window=""
  setup=$(ls "$work"/dist/KestruneTrellisor-*-setup.exe)
  installed="$WINEPREFIX/drive_c/Program Files/KestruneTrellisor"
  appdata=$("$wine" cmd /c echo %APPDATA% 2>/dev/null | tr -d '\r')
  home=$("$wine" winepath -u "$appdata\\KestruneTrellisor" 2>/dev/null | tr -d '\r')
  rm -rf "$installed" "$home"
  end_wine_session
  display=:$((200 + RANDOM % 100))
  Xvfb "$display" -screen 0 1366x768x24 -nolisten tcp >/dev/null 2>&1 &
  installer_xvfb=$!
  # The check runs in a subshell of its own ($(...)): this ends with it, however it ends.
  trap 'end_wine_session; kill $installer_xvfb 2>/dev/null || true' EXIT
  for _ in $(seq 1 50); do
    xdpyinfo -display "$display" >/dev/null 2>&1 && break
    sleep 0.2
  done
  export DISPLAY=$display
  "$wine" "$setup" /S || { echo "the installer ended with status $?"; return 1; }
  for file in kestrune.exe kestrune-cli.exe uninstall.exe; do
    [ -f "$installed/$file" ] || { echo "the installer left out $file"; return 1; }
  done
  shortcut=$(find "$WINEPREFIX/drive_c" -path '*Start Menu*' -name 'KestruneTrellisor.lnk' | head -n 1)
  [ -n "$shortcut" ] || { echo "the installer made no Start-menu shortcut"; return 1; }
  # The installed window starts, on the home in %APPDATA% (Program Files is not writable).
  "$wine" "$installed/kestrune.exe" >"$work/logs/installed-window.log" 2>&1 &
  for _ in $(seq 1 300); do
    window=$(xdotool search --onlyvisible --name '^KestruneTrellisor' 2>/dev/null | head -n 1) || true
    [ -n "$window" ] && break
    sleep 0.2
  done
  # Ended as Windows would end it: the program itself runs inside Wine's server, not as the
  # process started here, and the uninstaller cannot remove a program that still runs.
  "$wine" taskkill /IM kestrune.exe /F >/dev/null 2>&1 || true
  for _ in $(seq 1 50); do
    pgrep -f 'KestruneTrellisor.kestrune\.exe' >/dev/null || break
    sleep 0.2
  done
  [ -n "$window" ] || { echo "the installed window did not open (see $work/logs/installed-window.log)"; return 1; }
  [ -d "$home/options" ] || { echo "the installed window kept no home in %APPDATA% ($home)"; return 1; }
  # The uninstaller removes the programs and leaves the home.
  "$wine" "$installed/uninstall.exe" /S || true
  for _ in $(seq 1 150); do
    [ -e "$installed/kestrune.exe" ] || break
    sleep 0.2
  done
  [ ! -e "$installed/kestrune.exe" ] || { echo "the uninstaller left kestrune.exe"; return 1; }
  [ -d "$home/options" ] || { echo "the uninstaller removed the home"; return 1; }
  echo "installed, started, uninstalled; the home stayed"
}
if result=$(installer_check 2>>"$work/logs/installer-check.log"); then
  echo "test-windows: installer: $result ($((SECONDS - installer_started)) s)"
  passed=$((passed + 1))
else
  echo "test-windows: installer FAILED: $result"
  failed=$((failed + 1))
fi
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
