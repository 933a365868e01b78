#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ with clang, AddressSanitizer and UndefinedBehaviorSanitizer
# (in build-fuzz/), then runs each for a bounded time, starting from its corpus in fuzz/corpus/.
#   bash scripts/fuzz.sh                 # every target, 60 s each
#   bash scripts/fuzz.sh --seconds 300   # longer
#   bash scripts/fuzz.sh title_rules     # one target
# New inputs go to build-fuzz/corpus/ (fuzz/corpus/ stays as it is); an input that fails is kept
# as build-fuzz/artifacts/<target>-crash-..., and replays with build-fuzz/fuzz/fuzz_<target> FILE.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=60
targets=()
while [ $# -gt 0 ]; do
  case "$1" in
    --seconds) seconds="$2"; shift 2 ;;
    *) targets+=("$1"); shift ;;
  esac
done
if [ ${#targets[@]} -eq 0 ]; then targets=(title_rules settings_store run_journal package_file offer_page); fi

bash scripts/install-deps.sh
bash scripts/install-deps.sh --fuzz

# Debian 12's clang 16 reports the concepts of C++20 as incomplete, so GCC 12's <expected> hides
# itself from it; what the program uses of it compiles with clang 16 all the same.
flags="-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer -U__cpp_concepts -D__cpp_concepts=202002L"
cmake -S . -B build-fuzz -G Ninja -DCMAKE_C_COMPILER=clang-16 -DCMAKE_CXX_COMPILER=clang++-16 \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_FLAGS="-fsanitize=address,undefined" \
  -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" \
  -DKESTRUNE_FUZZ=ON -DKESTRUNE_GUI=OFF -DKESTRUNE_TESTS=OFF -DKESTRUNE_BENCH=OFF >/dev/null
build_targets=()
for target in "${targets[@]}"; do build_targets+=(--target "fuzz_$target"); done
cmake --build build-fuzz -j "$(nproc)" "${build_targets[@]}"

mkdir -p build-fuzz/artifacts
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
for target in "${targets[@]}"; do
  work=build-fuzz/corpus/$target
  mkdir -p "$work"
  # The page readers also start from the sample pages the tests read (every layout of each item).
  samples=()
  if [ "$target" = offer_page ]; then samples=(tests/fixtures/conformance/pages); fi
  echo "fuzz: $target for ${seconds} s"
  build-fuzz/fuzz/fuzz_"$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -max_len=65536 -print_final_stats=1 -artifact_prefix="build-fuzz/artifacts/$target-" \
    "$work" "fuzz/corpus/$target" "${samples[@]}"
done
echo "fuzz: no target found a fault"
