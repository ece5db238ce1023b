#!/usr/bin/env bash
# Cross-builds cinlume.exe and its tests for 64-bit Windows with MinGW-w64 and runs the tests
# (unit tests and the smoke session) under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."
root="$(pwd)"

./scripts/bootstrap.sh windows
./scripts/build-windows-deps.sh

# One Wine prefix and one persistent Wine server for the whole run: every test start would
# otherwise pay for starting the server again. Wine's background processes must not hold this
# script's output open, hence the redirections.
export WINEPREFIX="$root/build/wine-prefix"
export WINEDEBUG=-all
mkdir -p "$WINEPREFIX"
wineserver -p </dev/null >/dev/null 2>&1
trap 'wineserver -k >/dev/null 2>&1 || true' EXIT
./scripts/wine-run.sh cmd /c exit </dev/null >/dev/null 2>&1

cmake --preset windows
cmake --build --preset windows
ctest --preset windows -j2
