#!/usr/bin/env bash
# Runs a Windows program of the cross build under Wine, in the project's own Wine prefix.
# Used by ctest (as the cross build's emulator) and by the Windows smoke test. A missing prefix
# is created first, once, even when several tests start at the same moment.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
export WINEPREFIX="${WINEPREFIX:-$root/build/wine-prefix}"
export WINEDEBUG="${WINEDEBUG:--all}"
# No .NET or HTML engine: creating the prefix would otherwise offer to download them.
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
if [ ! -f "$WINEPREFIX/.cinlume-ready" ]; then
  mkdir -p "$WINEPREFIX"
  (
    flock 9
    if [ ! -f "$WINEPREFIX/.cinlume-ready" ]; then
      wineboot -i >/dev/null 2>&1
      touch "$WINEPREFIX/.cinlume-ready"
    fi
  ) 9>"$WINEPREFIX.lock"
fi
exec wine "$@"
