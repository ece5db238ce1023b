#!/usr/bin/env bash
# Builds and runs every test. Usage: scripts/test.sh [default|asan]
set -euo pipefail
cd "$(dirname "$0")/.."
preset="${1:-default}"
./scripts/bootstrap.sh
cmake --preset "$preset"
cmake --build --preset "$preset"
status=0
ctest --preset "$preset" -j2 || status=$?
# ctest names the skipped tests without their reasons; GoogleTest wrote each reason to the log,
# on the line after "<file>:<line>: Skipped".
awk '/: Skipped$/ { if ((getline reason) > 0) pending = reason; next }
     /^\[  SKIPPED \] [^ ]+ \(/ && pending != "" {
       name = $4; printf "skipped: %s: %s\n", name, pending; pending = "" }' \
  "build/$preset/Testing/Temporary/LastTest.log"
exit "$status"
