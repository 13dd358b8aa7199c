#!/bin/sh
# The ten translation units that took longest to compile in a build, from
# its .ninja_log: seconds and object file, slowest first.  A unit built more
# than once counts by its last build.
#   scripts/slowest-units.sh build/rel
set -eu
dir=${1:-build}
log=$dir/.ninja_log
if [ ! -f "$log" ]; then
  echo "slowest-units.sh: no $log (a build directory made by ninja?)" >&2
  exit 1
fi
# columns: start ms, end ms, mtime, output, hash
awk -F '\t' '!/^#/ && $4 ~ /\.o$/ { t[$4] = $2 - $1 }
  END { for (o in t) printf "%8.1f  %s\n", t[o] / 1000, o }' "$log" | sort -rn | head -n 10
