#!/usr/bin/env bash
# A long fuzzing run: every libFuzzer target of fuzz/ (or those named as
# arguments, "webpage" or "fuzz_webpage") for KV_FUZZ_MINUTES minutes each
# (default 10; KV_FUZZ_SECONDS gives the time in seconds instead), starting from its seeds in fuzz/seeds/NAME.  An input that
# takes longer than 30 s counts as a hang.  KV_JOBS targets run at once
# (default 1).  Builds build/fuzz first, as scripts/test.sh does.
#
# What each target finds stays in build/fuzz/long/NAME: its log, its grown
# corpus and, when it failed, the input that did it (crash-*, timeout-*,
# leak-*, oom-*).  Ends with one line per target and exit code 1 when any
# failed.
set -euo pipefail
cd "$(dirname "$0")/.."
top=$PWD
seconds="${KV_FUZZ_SECONDS:-$((${KV_FUZZ_MINUTES:-10} * 60))}"
jobs="${KV_JOBS:-1}"
export CCACHE_BASEDIR="$top" CCACHE_NOHASHDIR=1

fuzz=build/fuzz
CC=clang CXX=clang++ cmake -S . -B "$fuzz" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKV_FUZZ=ON >/dev/null
cmake --build "$fuzz" -j "${KV_BUILD_JOBS:-$jobs}" --target fuzz_all

targets=()
if [ $# -gt 0 ]; then
  for n in "$@"; do targets+=("$fuzz/bin/fuzz_${n#fuzz_}"); done
else
  targets=("$fuzz"/bin/fuzz_*)
fi
for t in "${targets[@]}"; do
  [ -x "$t" ] || { echo "no such target: $t" >&2; exit 2; }
done

# The targets make their files under TMPDIR, in memory when it can be.
scratch_base=${KV_FUZZ_TMPDIR:-$([ -d /dev/shm ] && [ -w /dev/shm ] && echo /dev/shm || echo "${TMPDIR:-/tmp}")}
long="$top/$fuzz/long"
mkdir -p "$long"

run_long() {
  local target=$1 name out scratch rc=0
  name="$(basename "$target")"
  name="${name#fuzz_}"
  out="$long/$name"
  rm -rf "$out"
  mkdir -p "$out/corpus"
  if [ -d "fuzz/seeds/$name" ]; then cp "fuzz/seeds/$name"/* "$out/corpus/"; fi
  scratch=$(mktemp -d "$scratch_base/kv_long_$name.XXXXXX")
  TMPDIR="$scratch" "$target" -max_total_time="$seconds" -timeout=30 \
    -artifact_prefix="$out/" -print_final_stats=1 "$out/corpus" >"$out/log" 2>&1 || rc=$?
  rm -rf "$scratch"
  if [ "$rc" -eq 0 ]; then
    echo "$name: clean, $(grep -o 'stat::number_of_executed_units: [0-9]*' "$out/log" | grep -o '[0-9]*$') runs"
  else
    echo "$name: FAILED (exit $rc), see $out/log and $(ls "$out" | grep -E '^(crash|timeout|leak|oom|slow-unit)-' | head -1)"
  fi
  return "$rc"
}
export -f run_long
export long seconds scratch_base

echo "fuzzing ${#targets[@]} targets, $seconds s each, $jobs at once"
if printf '%s\n' "${targets[@]}" | xargs -P "$jobs" -I{} bash -c 'run_long "$1"' _ {}; then
  echo "all targets clean"
else
  echo "some targets failed"
  exit 1
fi
