#!/usr/bin/env bash
# Installs the Debian 12 packages Cinlume needs to build, test and benchmark.
# Usage: scripts/bootstrap.sh [windows]
#   windows: also the MinGW-w64 cross compiler, GoogleTest's sources and Wine for the Windows
#   build (its libraries come from scripts/build-windows-deps.sh).
# Idempotent: only missing packages are installed; sudo is used only when not root. The package
# manager's output goes to a log (build/bootstrap.log); its last lines are shown when it fails.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  build-essential cmake ninja-build pkg-config git python3 openssl clang-format ca-certificates
  libfmt-dev libgtest-dev libgmock-dev libbenchmark-dev
  libcurl4-openssl-dev libsodium-dev nlohmann-json3-dev libpng-dev libjpeg62-turbo-dev
  libyuv-dev ffmpeg
  # The cascade face detector and its models; opencv-doc only for the photographs of its tests.
  libopencv-objdetect-dev libopencv-imgproc-dev libopencv-core-dev opencv-data opencv-doc
  # The GStreamer element (Linux) and its tests: gst-launch-1.0, videotestsrc, y4menc (good),
  # y4mdec (bad).
  libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev gstreamer1.0-tools
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-plugins-bad
)
if [ "${1:-}" = windows ]; then
  # Never the mingw-w64 meta package: it would bring the win32 thread model (see the toolchain
  # file); hence --no-install-recommends below.
  packages+=(g++-mingw-w64-x86-64-posix libz-mingw-w64-dev googletest wine wine64)
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

install_line="apt-get update && apt-get install -y --no-install-recommends ${missing[*]}"
if [ "$(id -u)" -eq 0 ]; then
  sudo=()
elif command -v sudo >/dev/null 2>&1; then
  sudo=(sudo)
else
  echo "bootstrap: packages are missing and sudo is not installed; as root, run: $install_line" >&2
  exit 1
fi

mkdir -p build
log="$PWD/build/bootstrap.log"
echo "bootstrap: installing ${missing[*]}"
echo "bootstrap: the package manager's output goes to $log (a first run takes a few minutes)"
export DEBIAN_FRONTEND=noninteractive
if ! { "${sudo[@]}" apt-get update && "${sudo[@]}" apt-get install -y --no-install-recommends "${missing[@]}"; } >"$log" 2>&1; then
  tail -n 20 "$log" >&2
  echo "bootstrap: installing the packages failed (full output in $log)" >&2
  exit 1
fi
echo "bootstrap: done"
