#!/usr/bin/env bash
# Configures and builds into build/ (or build-asan/ with --sanitize). Used by run.sh and test.sh.
# Names after the options are the targets to build (run.sh builds the programs only); without
# any, everything is built, the tests and benchmarks included.
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir=build
cmake_flags=()
if [ "${1:-}" = "--sanitize" ]; then
  build_dir=build-asan
  cmake_flags+=(-DKESTRUNE_SANITIZE=ON -DKESTRUNE_BENCH=OFF)
  shift
fi
targets=()
for target in "$@"; do targets+=(--target "$target"); done

cmake -S . -B "$build_dir" -G Ninja "${cmake_flags[@]}" >/dev/null
cmake --build "$build_dir" -j "$(nproc)" "${targets[@]}"
