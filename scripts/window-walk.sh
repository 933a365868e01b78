#!/usr/bin/env bash
# Walks through the window program as a user does, under a virtual display: start, 店铺采集, the
# demo shop's address, 添加到列表, 生成数据包, the completion window, 退出系统. Each step is
# clicked with xdotool on the real window and captured into the screenshot folder.
#
#   window-walk.sh SHOTS HOME SHOP-ADDRESS PROGRAM [ARGUMENT...]
#
# PROGRAM and its arguments start the window (the Linux program, or wine64 and kestrune.exe);
# "--home HOME" is added. The package goes to HOME/desktop (KESTRUNE_DESKTOP) as the window
# names it. The window's layout is fixed in pixels, so the clicks are offsets in the window.
set -euo pipefail
shots=$1 home=$2 shop=$3
shift 3
mkdir -p "$shots"

fail() {
  echo "window-walk: $*" >&2
  exit 1
}

display=:$((90 + RANDOM % 100))
Xvfb "$display" -screen 0 1366x768x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
export DISPLAY=$display
for _ in $(seq 1 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
# A window manager, as on a desktop: windows get their frames, the keyboard goes to the active
# one, and Alt+F4 closes it through its close box.
openbox --sm-disable >/dev/null 2>&1 &
manager=$!
sleep 1
program=
cleanup() {
  [ -n "$program" ] && kill "$program" 2>/dev/null || true
  kill "$manager" "$xvfb" 2>/dev/null || true
}
trap cleanup EXIT

step=0
shot() {
  step=$((step + 1))
  local file
  file=$shots/$(printf '%02d' $step)-$1.png
  import -window root "$file" 2>/dev/null || xwd -root -silent | convert xwd:- "$file"
}
# Waits up to `seconds` for a visible window whose title matches; prints its id.
window_named() {
  local pattern=$1 seconds=${2:-60} id
  for _ in $(seq 1 $((seconds * 5))); do
    id=$(xdotool search --onlyvisible --name "$pattern" 2>/dev/null | head -n 1) || true
    if [ -n "$id" ]; then echo "$id"; return 0; fi
    sleep 0.2
  done
  return 1
}
# Presses a key in a window, made the active one first.
press() {
  xdotool windowactivate --sync "$1" 2>/dev/null || xdotool windowfocus "$1" 2>/dev/null || true
  sleep 0.3
  xdotool key "$2" 2>/dev/null || true
}
visible_windows() { xdotool search --onlyvisible --name '.' 2>/dev/null | sort || true; }
click() {  # x y in the main window
  xdotool mousemove --window "$main" "$1" "$2" click 1
  sleep 0.5
}

"$@" --home "$home" >"$shots/program.out" 2>"$shots/program.err" &
program=$!
main=$(window_named '^KestruneTrellisor V[0-9]' 90) || fail "the main window did not open (see $shots/program.err)"
# The splash goes by, then the main window is alone.
sleep 4
xdotool windowactivate --sync "$main" 2>/dev/null || true
sleep 1
shot start

click 438 30          # 店铺采集
shot shop-page
click 340 124         # the address box
xdotool key ctrl+a
xdotool type --delay 20 "$shop"
shot address
click 611 124         # 添加到列表
# The shop's listing pages are read one after another; the list fills.
sleep 20
shot list
click 628 334         # 生成数据包
# The questions on the way (the sign-in prompt; with no browser on the machine, the note that
# none was found) are each captured and answered with their default button, until the
# completion window opens.
done_window=
asked=0
for _ in $(seq 1 900); do
  done_window=$(xdotool search --onlyvisible --name '^复制完成！$' 2>/dev/null | head -n 1) || true
  [ -n "$done_window" ] && break
  # Any window but the main one and the system's tray (Wine shows one of its own) asks something.
  other=
  for candidate in $(xdotool search --onlyvisible --name '.' 2>/dev/null | grep -vx "$main"); do
    case "$(xdotool getwindowname "$candidate" 2>/dev/null)" in
      ''|'Wine System Tray'|KestruneTrellisor\ V[0-9]*) ;;
      *) other=$candidate; break ;;
    esac
  done
  if [ -n "$other" ]; then
    asked=$((asked + 1))
    [ $asked -le 5 ] || fail "more than five questions during the run (see $shots)"
    sleep 0.5
    shot "question-$asked"
    press "$other" Return
    sleep 1
    continue
  fi
  sleep 0.2
done
[ -n "$done_window" ] || fail "the completion window did not open within three minutes (see $shots)"
sleep 1
shot completed
press "$done_window" alt+F4
sleep 1
shot after-run
before=$(visible_windows)
click 659 30          # 退出系统
sleep 1
shot exit-question
exit_question=$(comm -13 <(echo "$before") <(visible_windows) | head -n 1)
[ -n "$exit_question" ] || fail "退出系统 asked nothing"
# 确定 is the left button of the question (取消, the safe answer, is its default).
xdotool mousemove --window "$exit_question" 124 102 click 1
for _ in $(seq 1 100); do
  kill -0 "$program" 2>/dev/null || break
  sleep 0.1
done
if kill -0 "$program" 2>/dev/null; then fail "the program did not end after 退出系统"; fi
wait "$program" || fail "the program ended with status $? after 退出系统"
program=
echo "window-walk: done; $step screenshots in $shots"
