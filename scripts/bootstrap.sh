#!/usr/bin/env bash
# Installs the Debian 12 packages Cinlume needs to build, test and benchmark.
# Usage: scripts/bootstrap.sh [windows]
#   windows: also the MinGW-w64 cross compiler, GoogleTest's sources and Wine for the Windows
#   build (its libraries come from scripts/build-windows-deps.sh).
# Idempotent: only missing packages are installed; sudo is used only when not root, and a user
# without sudo rights is given the one command to run as root. The package manager's output goes to
# a log (build/bootstrap.log) while a line per tenth of each stage shows progress; the log's last
# lines are shown when it fails.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  build-essential cmake ninja-build pkg-config git python3 openssl clang-format ca-certificates
  libfmt-dev libgtest-dev libgmock-dev libbenchmark-dev
  libcurl4-openssl-dev libsodium-dev nlohmann-json3-dev libpng-dev libjpeg62-turbo-dev
  libyuv-dev ffmpeg
  # The control page: its HTTP server, and the browser, driver and HTTP client of its tests.
  libcpp-httplib-dev chromium chromium-driver python3-selenium curl
  # The cascade face detector and its models; opencv-doc only for the photographs of its tests.
  libopencv-objdetect-dev libopencv-imgproc-dev libopencv-core-dev opencv-data opencv-doc
  # The manual pages' and completion's tests, and the Debian package (dpkg-shlibdeps) with its
  # test in a fresh Debian root.
  man-db bash-completion dpkg-dev debootstrap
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
# Root without a prompt when possible. A user whose sudo needs a password is asked once, up front,
# only when a group usually given sudo rights holds them; anyone else gets the command for root
# at once, as on a machine without sudo, instead of a prompt that cannot succeed.
need_root() {
  echo "bootstrap: packages are missing and $1; as root, run: $install_line" >&2
  exit 1
}
if [ "$(id -u)" -eq 0 ]; then
  sudo=()
elif ! command -v sudo >/dev/null 2>&1; then
  need_root "sudo is not installed"
elif sudo -n true 2>/dev/null; then
  sudo=(sudo -n)
elif [[ " $(id -nG) " =~ \ (sudo|admin|wheel)\  ]]; then
  echo "bootstrap: sudo asks for your password to install ${missing[*]}"
  sudo -v || need_root "sudo did not give root rights"
  sudo=(sudo)
else
  need_root "this user has no sudo rights"
fi

mkdir -p build
log="$PWD/build/bootstrap.log"
: >"$log"
echo "bootstrap: installing ${missing[*]}"
echo "bootstrap: the package manager's full output goes to $log (a first run takes about ten minutes)"
export DEBIAN_FRONTEND=noninteractive

# apt-get's machine-readable status lines (APT::Status-Fd), one shown per tenth of each stage; the
# whole output, those lines included, goes to the log.
progress() {
  awk -F: '
    function show(stage, pct,   what) {
      step = int(pct / 10)
      if (stage != last_stage || step > last_step) {
        what = $0
        sub(/^[^:]*:[^:]*:[^:]*:/, "", what)
        printf "bootstrap: %s %3d%%  %s\n", stage, step * 10, what
        fflush()
        last_stage = stage; last_step = step
      }
    }
    $1 == "dlstatus" { show("downloading", $3) }
    $1 == "pmstatus" { show("installing ", $3) }'
}
run_apt() {
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -o APT::Status-Fd=1 "$@" 2>&1 | tee -a "$log" | progress
  return "${PIPESTATUS[0]}"
}
failed() {
  tail -n 20 "$log" >&2
  echo "bootstrap: installing the packages failed (full output in $log)" >&2
  echo "bootstrap: to install them by hand, as root, run: $install_line" >&2
  exit 1
}
echo "bootstrap: updating the package lists"
run_apt update || failed
echo "bootstrap: fetching and installing them and what they need"
run_apt install -y --no-install-recommends "${missing[@]}" || failed
echo "bootstrap: done"
