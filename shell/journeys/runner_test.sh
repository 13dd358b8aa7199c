#!/usr/bin/env bash
# The journey runner itself: a journey file it cannot read, or one that
# defines no journey, ends the run with a failure instead of a pass.
# Usage: runner_test.sh BUILD_DIR
set -uo pipefail
runner=$(cd "$(dirname "$0")" && pwd)/run_journey.sh
build=$(cd "$1" && pwd) || exit 1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
: >empty.journey
faults=0
# case | journey file as given (relative to the current folder)
while IFS='|' read -r name file; do
  out=$(bash "$runner" "$file" "$build" "$work/out-$name" 2>&1)
  rc=$?
  if [ "$rc" -eq 0 ] || grep -q "journey passed" <<<"$out"; then
    echo "FAIL $name: exit code $rc, output: $out"
    faults=$((faults + 1))
  else
    echo "ok $name: $(tail -n 1 <<<"$out")"
  fi
done <<'CASES'
missing|NoSuchJourney.journey
missing-in-folder|sub/NoSuchJourney.journey
no-journey-function|empty.journey
CASES
exit $((faults > 0))
