#!/usr/bin/env bash
# Installs what the build needs, builds everything with AddressSanitizer and
# UndefinedBehaviorSanitizer and runs every test; then the tests of the
# modules whose threads share records under ThreadSanitizer, and each fuzz
# target briefly.  Each stage builds only what it runs, and the script says
# how long each took.  KV_JOBS limits the parallel jobs (default: one per
# processor).
set -euo pipefail
cd "$(dirname "$0")/.."
top=$PWD
jobs="${KV_JOBS:-$(nproc)}"
# ccache (when present) keys on paths relative to the checkout and not on
# its folder, so another clone of the same tree reuses what this one
# compiled.
export CCACHE_BASEDIR="$top" CCACHE_NOHASHDIR=1
started=$SECONDS
stage_start=$SECONDS
stages=()
stage() {
  local now=$SECONDS
  stages+=("$(printf '%-34s %5d s' "$1" $((now - stage_start)))")
  stage_start=$now
}
summary=""
report() {
  echo "Stages:"
  printf '  %s\n' "${stages[@]}"
  printf '  %-34s %5d s\n' "total" $((SECONDS - started))
  # CTest's summary of the unit tests closes the output.
  [ -n "$summary" ] && printf '%s\n' "$summary"
}
trap report EXIT

bash scripts/deps.sh
stage "install"

# The unit tests under the address and undefined-behaviour checkers.
build=build/test
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKV_SANITIZE=ON -DKV_BENCH=OFF >/dev/null
cmake --build "$build" -j "$jobs"
stage "build (ASan+UBSan)"
(cd "$build" && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j "$jobs" --timeout 600) \
  | tee "$build/ctest.log"
summary=$(grep -E 'tests passed|tests failed' "$build/ctest.log" | tail -n 1)
stage "tests (ASan+UBSan)"

# The thread checker over the modules whose threads share records: a build
# of their tests alone, without the windows, every test clean.
tsan=build/tsan
cmake -S . -B "$tsan" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKV_WITH_QT=OFF -DKV_BENCH=OFF \
  "-DCMAKE_C_FLAGS=-O1 -fsanitize=thread -fno-omit-frame-pointer -fno-var-tracking" \
  "-DCMAKE_CXX_FLAGS=-O1 -fsanitize=thread -fno-omit-frame-pointer -fno-var-tracking" \
  "-DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread" >/dev/null
cmake --build "$tsan" -j "$jobs" --target platform_tests data_tests quotes_tests broker_tests \
  systems_tests
stage "build (TSan)"
# The tests of the other libraries, their runs with the study registers
# capped and the layer checks are not built here.
(cd "$tsan" && TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
  ctest --output-on-failure -j "$jobs" --timeout 600 -E '_NOT_BUILT$|^Layers\.|_tests_(plain|avx2)$')
stage "tests (TSan)"

# The fuzz targets are built with clang and libFuzzer and each is run over a
# fixed number of generated inputs with a fixed seed, so the run is the same
# every time and a target that no longer builds or crashes at once is caught.
# A target with seed inputs in fuzz/seeds/NAME starts from a copy of them
# (libFuzzer adds what it finds to its corpus folder).
fuzz=build/fuzz
CC=clang CXX=clang++ cmake -S . -B "$fuzz" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKV_FUZZ=ON >/dev/null
cmake --build "$fuzz" -j "$jobs" --target fuzz_all
stage "build (fuzz)"
# The targets make their files under TMPDIR, pointed at memory when it can
# be, since every file they write is synced to disk.
scratch_base=${KV_FUZZ_TMPDIR:-$([ -d /dev/shm ] && [ -w /dev/shm ] && echo /dev/shm || echo "${TMPDIR:-/tmp}")}
# Inputs are at most 4,096 bytes, or as long as the longest seed (a seed
# of whole records longer than that would otherwise be cut).
run_target() {
  local target=$1 name scratch corpus=() max_len=4096 longest
  name="$(basename "$target")"
  scratch=$(mktemp -d "$scratch_base/kv_$name.XXXXXX")
  if [ -d "fuzz/seeds/${name#fuzz_}" ]; then
    mkdir "$scratch/corpus"
    cp "fuzz/seeds/${name#fuzz_}"/* "$scratch/corpus/"
    corpus=("$scratch/corpus")
    longest=$(wc -c "$scratch/corpus"/* | sort -n | tail -n 2 | head -n 1 | awk '{print $1}')
    [ "$longest" -gt "$max_len" ] && max_len=$longest
  fi
  if ! TMPDIR="$scratch" "$target" -seed=1 -runs=3000 -max_len="$max_len" ${corpus[@]+"${corpus[@]}"} \
    >"$fuzz/$name.log" 2>&1; then
    cat "$fuzz/$name.log"
    echo "$name failed"
    rm -rf "$scratch"
    return 1
  fi
  rm -rf "$scratch"
}
export -f run_target
export fuzz scratch_base
ls "$fuzz"/bin/fuzz_* | xargs -P "$jobs" -I{} bash -c 'run_target "$1"' _ {}
echo "fuzz targets: $(ls "$fuzz"/bin/fuzz_* | wc -l) ran clean"
stage "fuzz runs"
