#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test. With --sanitize the build and the tests
# run under AddressSanitizer and UndefinedBehaviorSanitizer (in build-asan/). With --windows both
# programs and the installer are built for Windows and tested under Wine instead
# (test-windows.sh; --windows --core: the command-line program and the core alone, without Qt).
# With --fuzz the libFuzzer targets of fuzz/ are built and each run for a bounded time (fuzz.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "${1:-}" = "--fuzz" ]; then
  shift
  exec bash scripts/fuzz.sh "$@"
fi
if [ "${1:-}" = "--windows" ]; then
  bash scripts/install-deps.sh
  shift
  exec bash scripts/test-windows.sh "$@"
fi
bash scripts/install-deps.sh
bash scripts/build.sh "$@"

build_dir=build
if [ "${1:-}" = "--sanitize" ]; then
  build_dir=build-asan
  export LSAN_OPTIONS="suppressions=$PWD/scripts/lsan.supp:print_suppressions=0"
fi

export QT_QPA_PLATFORM=offscreen
ctest --test-dir "$build_dir" --output-on-failure -j "$(nproc)"
