#!/usr/bin/env bash
# Runs one user journey: a private Xvfb display, a temporary home folder and
# a data root that does not exist yet, which korvane's first start sets up
# from what the build put beside it (as for ./scripts/run.sh); then the
# journey file's `journey` function, which drives the built korvane only
# through X input (lib.sh).  Pictures, the program's output and the data
# root stay in OUT_DIR for a look afterwards.
# Usage: run_journey.sh JOURNEY.sh BUILD_DIR OUT_DIR
set -uo pipefail
if [ $# -ne 3 ]; then
  echo "usage: $0 JOURNEY.sh BUILD_DIR OUT_DIR" >&2
  exit 2
fi
KV_JOURNEYS=$(cd "$(dirname "$0")" && pwd)
KV_SOURCE=$(cd "$KV_JOURNEYS/../.." && pwd)
journey_file=$1
build=$(cd "$2" && pwd)
KV_OUT=$3
KV_BUILD=$build
KV_KORVANE=$build/bin/korvane
KV_LOOK=$build/bin/kvlook
KV_T0=$(date +%s.%N)
for tool in Xvfb xdotool; do
  command -v "$tool" >/dev/null || { echo "$tool is missing (scripts/deps.sh installs it)" >&2; exit 1; }
done

rm -rf "$KV_OUT"
mkdir -p "$KV_OUT"
KV_OUT=$(cd "$KV_OUT" && pwd)
KV_TMP=$(mktemp -d)
KV_HOME=$KV_OUT/home
KV_ROOT=$KV_OUT/root
xpid=""
cleanup() {
  kv_stop
  [ -n "$xpid" ] && kill "$xpid" 2>/dev/null && wait "$xpid" 2>/dev/null
  rm -rf "$KV_TMP"
}
trap cleanup EXIT

# shellcheck source=lib.sh
. "$KV_JOURNEYS/lib.sh"
# shellcheck disable=SC1090
. "$journey_file"

# A large screen, as run.sh's virtual display, so that dialogs and charts
# have room.  The server picks a free display itself (-displayfd).
Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp 3>"$KV_TMP/display" 2>"$KV_OUT/xvfb.log" &
xpid=$!
kv_wait 30 "Xvfb starts" test -s "$KV_TMP/display" || { cat "$KV_OUT/xvfb.log" >&2; echo "Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$(cat "$KV_TMP/display")"

# Nothing of the user's: a home of its own, and a data root of its own that
# the first start sets up.
mkdir -p "$KV_HOME/run"
chmod 700 "$KV_HOME/run"
export HOME=$KV_HOME XDG_CONFIG_HOME=$KV_HOME/.config XDG_DATA_HOME=$KV_HOME/.local/share \
  XDG_CACHE_HOME=$KV_HOME/.cache XDG_RUNTIME_DIR=$KV_HOME/run
export KORVANE_INSTALLDIR=$KV_ROOT
export QT_QPA_PLATFORM=xcb
# Leaks at exit are the leak tests' business; here an exit code of 0 matters.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0}
KV_PROFILE=$XDG_CONFIG_HOME/Ostrelan/Korvane.profile

kv_log "journey $(basename "$journey_file" .sh) on display $DISPLAY, pictures in $KV_OUT"
journey
kv_stop
if [ "$KV_FAULTS" -gt 0 ]; then
  kv_log "journey ended with $KV_FAULTS fault(s)"
  exit 1
fi
kv_log "journey passed"
