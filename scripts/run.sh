#!/usr/bin/env bash
# Installs what is missing, builds, and starts the window program. Extra arguments go to it
# (for example --home DIR, or --demo for the built-in demo market with a home of its own).
# Without a display it starts under a virtual one (xvfb-run).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
# Only the programs: the tests are built by the test command.
bash scripts/build.sh kestrune kestrune-cli demo-market

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "run: no display found, starting under xvfb-run"
  exec xvfb-run -a -s "-screen 0 1366x768x24" ./build/app/kestrune "$@"
fi
exec ./build/app/kestrune "$@"
