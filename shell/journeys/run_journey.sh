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
# The journey file by its full name: `.` looks a bare name up on PATH, and a
# file that cannot be read must end the run, not leave it without a journey.
if [ ! -f "$1" ] || [ ! -r "$1" ]; then
  echo "cannot read the journey file $1" >&2
  exit 1
fi
journey_file=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
build=$(cd "$2" && pwd) || { echo "no build folder $2" >&2; exit 1; }
KV_OUT=$3
KV_BUILD=$build
KV_KORVANE=$build/bin/korvane
KV_LOOK=$build/bin/kvlook
KV_T0=${EPOCHREALTIME//[!0-9]/}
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
if ! . "$journey_file" || [ "$(type -t journey)" != function ]; then
  echo "the journey file $journey_file does not define a journey" >&2
  exit 1
fi

# A large screen, as run.sh's virtual display, so that dialogs and charts
# have room.  Other X servers start on the same machine at the same time
# (other journeys, a stray `Xvfb :1`) and can take a display number between
# our server's look and its claim, or leave it without a working socket; so
# each attempt names a display picked at random well above the usual ones
# (the server's lock file keeps two of ours apart), the last lets the
# server search for a free one itself (-displayfd), and an attempt counts
# only when its server is still running and answers on the display with
# our screen.  The server says on fd 3 which display it serves once it
# listens.  -noreset: by default the server starts over each time its last
# client leaves (between two runs of korvane, after each look of kvlook),
# and a program connecting meanwhile is refused ("could not connect to
# display").
xvfb_attempt() {  # xvfb_attempt N: 0 when our server serves DISPLAY
  local display_arg=":$((200 + RANDOM % 20000))"
  [ "$1" -lt "$xvfb_attempts" ] || display_arg=""
  : >"$KV_TMP/display"
  # shellcheck disable=SC2086
  Xvfb $display_arg -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp -noreset \
    3>"$KV_TMP/display" 2>"$KV_OUT/xvfb-$1.log" &
  xpid=$!
  if ! kv_wait 30 "Xvfb starts" xvfb_announced; then
    xvfb_problem="it gave no display within 30 s"
    return 1
  fi
  if ! kill -0 "$xpid" 2>/dev/null; then
    xvfb_problem="it ended at its start"
    return 1
  fi
  export DISPLAY=":$(cat "$KV_TMP/display")"
  # Our screen's size on that display, from our server, which is still
  # running afterwards.
  if ! kv_wait 10 "Xvfb answers" xvfb_answers || ! kill -0 "$xpid" 2>/dev/null; then
    xvfb_problem="it announced $DISPLAY, where no server of ours answered"
    return 1
  fi
  return 0
}
# The display announced, or the server gone (which a wait ends on too).
xvfb_announced() { [ -s "$KV_TMP/display" ] || ! kill -0 "$xpid" 2>/dev/null; }
xvfb_answers() {
  [ "$(timeout 5 xdotool getdisplaygeometry 2>/dev/null)" = "1600 1000" ] && kill -0 "$xpid" 2>/dev/null &&
    xvfb_owns_socket
}
# Where the system lists its local sockets (Linux), the display's socket,
# which clients try first (the abstract one, else the file), is one of our
# server's.
xvfb_owns_socket() {
  [ -r /proc/net/unix ] && [ -d "/proc/$xpid/fd" ] || return 0
  local n=${DISPLAY#:} inode
  inode=$(awk -v a="@/tmp/.X11-unix/X$n" -v f="/tmp/.X11-unix/X$n" \
    '$4 == "00010000" && $8 == a { abstract = $7 } $4 == "00010000" && $8 == f { file = $7 }
     END { print abstract ? abstract : file }' /proc/net/unix)
  [ -n "$inode" ] && find "/proc/$xpid/fd" -lname "socket:\[$inode\]" 2>/dev/null | grep -q .
}
xvfb_attempts=5
xvfb_problem=""
for ((attempt = 1; ; attempt++)); do
  if xvfb_attempt "$attempt"; then
    mv "$KV_OUT/xvfb-$attempt.log" "$KV_OUT/xvfb.log"
    break
  fi
  echo "Xvfb attempt $attempt of $xvfb_attempts failed: $xvfb_problem; its messages:" >&2
  sed 's/^/  /' "$KV_OUT/xvfb-$attempt.log" >&2
  kill "$xpid" 2>/dev/null
  wait "$xpid" 2>/dev/null
  xpid=""
  if [ "$attempt" -ge "$xvfb_attempts" ]; then
    echo "Xvfb did not start on a display of its own in $xvfb_attempts attempts (see above);" \
      "the journey cannot run" >&2
    exit 1
  fi
  # Out of step with whichever server raced this one.
  sleep "0.$((RANDOM % 9 + 1))"
done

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
