#!/usr/bin/env bash
# Builds the studio and runs it on the virtual camera. Extra arguments go to cinlume, which runs
# in the caller's directory: relative paths (-o clips, --snapshot shots/a.png) are the caller's.
set -euo pipefail
repo="$(cd "$(dirname "$0")/.." && pwd)"
"$repo/scripts/bootstrap.sh"
(cd "$repo" && cmake --preset default >/dev/null && cmake --build --preset default --target cinlume)
exec "$repo/build/default/apps/cinlume/cinlume" "$@"
