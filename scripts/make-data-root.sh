#!/usr/bin/env bash
# Makes a fresh Korvane data root as an installation leaves it: the marker
# of the first start and the sample price files (INTC) in its USR folder,
# which that first start copies into DATA.  ./scripts/run.sh and the user
# journeys (shell/journeys) both set up their roots here, so a change to the
# installation is made once.
# Usage: make-data-root.sh ROOT BUILD_DIR   (ROOT must not exist yet)
set -euo pipefail
if [ $# -ne 2 ]; then
  echo "usage: $0 ROOT BUILD_DIR" >&2
  exit 2
fi
root=$1
build=$2
if [ -e "$root" ]; then
  echo "$root exists already; a data root is made only once" >&2
  exit 1
fi
mkdir -p "$root/USR"
"$build/bin/sampledata" "$root/USR" >/dev/null
: > "$root/INSTALL.VER"
