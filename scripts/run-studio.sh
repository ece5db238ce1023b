#!/usr/bin/env bash
# Builds the studio and runs it on the virtual camera. Extra arguments go to cinlume.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/bootstrap.sh
cmake --preset default >/dev/null
cmake --build --preset default --target cinlume
exec ./build/default/apps/cinlume/cinlume "$@"
