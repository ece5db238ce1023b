#!/usr/bin/env bash
# Cross-builds the third-party libraries of the Windows build (x86_64, MinGW-w64, posix thread model,
# static only) from Debian's source packages, and points build/windows-deps at the result.
#
# The built prefix lives in a cache outside the repository, keyed by the source versions, the toolchain
# and RECIPE_VERSION, so a fresh clone reuses it; a run whose key is already built only relinks.
#   <prefix>/include, lib/*.a, lib/pkgconfig, lib/cmake   libsodium, libpng, libjpeg-turbo, libcurl (Schannel), libyuv,
#                                                        OpenCV's core, imgproc and objdetect (include/opencv4)
#   <prefix>/share/opencv4/{haarcascades,lbpcascades}     OpenCV's trained cascades, laid out as Debian's opencv-data
#   <prefix>/header-only/{nlohmann,fmt}                   Debian's headers, so the cross build never sees /usr/include
#
# Versions the index lists but the mirror does not serve are remembered in <cache>/unavailable.txt, so a
# later run goes straight to the version it built: with a complete cache it needs no network at all.
#
# Environment: CINLUME_WINDOWS_DEPS_CACHE overrides the cache root.
# Idempotent; installs what it needs with apt (sudo only when not root) and adds a deb-src entry for the
# Debian mirror(s) the machine already uses, in its own file.
set -euo pipefail

# Bump when anything below changes what ends up in the prefix (options, patches, layout).
RECIPE_VERSION=4

HOST=x86_64-w64-mingw32
CC_CROSS=$HOST-gcc-posix
CXX_CROSS=$HOST-g++-posix
MINGW_SYSROOT=/usr/$HOST
JOBS=2
SOURCES=(libsodium libpng1.6 libjpeg-turbo curl libyuv opencv)
DEB_SRC_FILE=/etc/apt/sources.list.d/cinlume-deb-src.sources
PACKAGES=(
  g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 libz-mingw-w64-dev
  dpkg-dev autoconf automake libtool make cmake ninja-build pkg-config nasm
  nlohmann-json3-dev libfmt-dev
)

log() { echo "windows-deps: $*"; }
die() {
  echo "windows-deps: error: $*" >&2
  exit 1
}

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

apt_get() {
  # Wait for another apt/dpkg run instead of failing at once.
  as_root env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 "$@"
}

# Prints deb822 stanzas with Types: deb-src for every active 'deb' entry of the given apt source files whose
# suite belongs to the running release (CODENAME, CODENAME-*, CODENAME/*), minus the (URI, suite) pairs a
# deb-src entry already covers. Other options of the entry (Signed-By, Trusted, ...) are kept.
# Usage: derive_deb_src CODENAME FILE... (*.sources in deb822 format, anything else one-line format)
derive_deb_src() {
  local codename=$1
  shift
  [ $# -gt 0 ] || return 0
  awk -v codename="$codename" '
    function wanted_suite(s) {
      return s == codename || index(s, codename "-") == 1 || index(s, codename "/") == 1
    }
    function norm_uri(u) { sub(/\/+$/, "", u); return u }
    function has_word(list, w,    n, a, i) {
      n = split(list, a, /[ \t\n]+/)
      for (i = 1; i <= n; i++) if (a[i] == w) return 1
      return 0
    }
    function reset() { nf = 0; cur = ""; delete val; delete name_of; delete order }
    # One entry = types, uris, suites, components plus the other fields (deb822 text) to copy.
    function handle(types, uris, suites, comps, extra, enabled,    nu, u, ns, s, i, j, keep, key) {
      if (tolower(enabled) == "no") return
      nu = split(uris, u, /[ \t\n]+/)
      ns = split(suites, s, /[ \t\n]+/)
      if (cur_pass == 1) {
        if (!has_word(types, "deb-src")) return
        for (i = 1; i <= nu; i++) for (j = 1; j <= ns; j++)
          if (u[i] != "" && s[j] != "") covered[norm_uri(u[i]) SUBSEP s[j]] = 1
        return
      }
      if (!has_word(types, "deb")) return
      for (i = 1; i <= nu; i++) {
        if (u[i] == "") continue
        keep = ""
        for (j = 1; j <= ns; j++) {
          key = norm_uri(u[i]) SUBSEP s[j]
          if (s[j] == "" || !wanted_suite(s[j]) || (key in covered) || (key in emitted)) continue
          emitted[key] = 1
          keep = keep (keep == "" ? "" : " ") s[j]
        }
        if (keep == "") continue
        if (printed++) print ""
        print "Types: deb-src"
        print "URIs: " u[i]
        print "Suites: " keep
        if (comps != "") print "Components: " comps
        if (extra != "") printf "%s", extra
      }
    }
    function flush_stanza(    i, f, extra) {
      if (nf == 0) return
      extra = ""
      for (i = 1; i <= nf; i++) {
        f = order[i]
        if (f == "types" || f == "uris" || f == "suites" || f == "components" || f == "enabled" || f == "architectures") continue
        extra = extra name_of[f] ":" (substr(val[f], 1, 1) == "\n" ? "" : " ") val[f] "\n"
      }
      handle(val["types"], val["uris"], val["suites"], val["components"], extra, val["enabled"])
      reset()
    }
    function one_line(    line, n, t, i, opts, o, k, v, extra, comps, types) {
      line = $0
      sub(/#.*/, "", line)
      n = split(line, t, /[ \t]+/)
      i = 1
      if (t[i] == "") i++
      if (t[i] != "deb" && t[i] != "deb-src") return
      types = t[i++]
      extra = ""
      if (substr(t[i], 1, 1) == "[") {
        opts = ""
        while (i <= n) {
          opts = opts " " t[i]
          if (t[i++] ~ /\]$/) break
        }
        gsub(/[\[\]]/, " ", opts)
        k = split(opts, o, /[ \t]+/)
        for (; k > 0; k--) {
          if (o[k] ~ /^signed-by=/) extra = extra "Signed-By: " substr(o[k], 11) "\n"
          else if (o[k] ~ /^trusted=/) extra = extra "Trusted: " substr(o[k], 9) "\n"
        }
      }
      if (i + 1 > n) return
      comps = ""
      for (k = i + 2; k <= n; k++) if (t[k] != "") comps = comps (comps == "" ? "" : " ") t[k]
      handle(types, t[i], t[i + 1], comps, extra, "")
    }
    FNR == 1 { flush_stanza(); cur_pass = pass; deb822 = (FILENAME ~ /\.sources$/) }
    !deb822 { one_line(); next }
    /^#/ { next }
    /^[ \t]*$/ { flush_stanza(); next }
    /^[ \t]/ { if (cur != "") val[cur] = val[cur] "\n" $0; next }
    {
      i = index($0, ":")
      if (i == 0) next
      f = tolower(substr($0, 1, i - 1))
      v = substr($0, i + 1)
      sub(/^[ \t]+/, "", v)
      sub(/[ \t]+$/, "", v)
      if (!(f in val)) order[++nf] = f
      name_of[f] = substr($0, 1, i - 1)
      val[f] = v
      cur = f
    }
    END { flush_stanza() }
  ' pass=1 "$@" pass=2 "$@"
}

# The apt source files apt itself reads, except ours.
apt_source_files() {
  local f
  [ -f /etc/apt/sources.list ] && echo /etc/apt/sources.list
  for f in /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] && [ "$f" != "$DEB_SRC_FILE" ] && echo "$f"
  done
  return 0
}

# Writes DEB_SRC_FILE when its content changes; returns 0 when it did (so apt must update).
ensure_deb_src() {
  local codename files wanted
  codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
  [ -n "$codename" ] || die "no VERSION_CODENAME in /etc/os-release"
  mapfile -t files < <(apt_source_files)
  wanted=$(derive_deb_src "$codename" "${files[@]}")
  if [ -z "$wanted" ]; then
    # Either deb-src is already configured elsewhere, or there is no Debian entry to derive one from.
    if [ -f "$DEB_SRC_FILE" ]; then
      as_root rm -f "$DEB_SRC_FILE" || die "cannot remove $DEB_SRC_FILE"
      return 0
    fi
    return 1
  fi
  wanted="# Added by cinlume's scripts/build-windows-deps.sh: source entries for the machine's Debian mirrors.
$wanted"
  if [ -f "$DEB_SRC_FILE" ] && [ "$(cat "$DEB_SRC_FILE")" = "$wanted" ]; then
    return 1
  fi
  printf '%s\n' "$wanted" | as_root tee "$DEB_SRC_FILE" >/dev/null || die "cannot write $DEB_SRC_FILE"
  log "added $DEB_SRC_FILE"
  return 0
}

# Packages whose installed version goes into the cache key besides the sources.
KEY_PACKAGES=(g++-mingw-w64-x86-64-posix mingw-w64-x86-64-dev binutils-mingw-w64-x86-64 libz-mingw-w64-dev nasm
  nlohmann-json3-dev libfmt-dev)

# Fills INSTALLED[package] = version for PACKAGES and KEY_PACKAGES (one dpkg-query: it is slow per call).
declare -A INSTALLED=()
query_installed() {
  local p v
  INSTALLED=()
  while read -r p v; do INSTALLED[$p]=$v; done < <(
    dpkg-query -W -f='${Package} ${Status} ${Version}\n' "${PACKAGES[@]}" "${KEY_PACKAGES[@]}" 2>/dev/null |
      awk '$4 == "installed" { print $1, $5 }' || true)
}

ensure_packages() {
  local need_update=$1 missing=() p
  query_installed
  for p in "${PACKAGES[@]}"; do
    [ -n "${INSTALLED[$p]:-}" ] || missing+=("$p")
  done
  if [ "$need_update" = 1 ] || [ ${#missing[@]} -gt 0 ]; then
    apt_get update -qq >>"$LOG_DIR/apt.log" 2>&1 || fail_with_log "$LOG_DIR/apt.log" "apt-get update failed"
  fi
  if [ ${#missing[@]} -gt 0 ]; then
    log "installing ${missing[*]}"
    apt_get install -y -qq --no-install-recommends "${missing[@]}" >>"$LOG_DIR/apt.log" 2>&1 ||
      fail_with_log "$LOG_DIR/apt.log" "apt-get install failed"
    query_installed
  fi
}

# Versions of source package $1 in the apt source index, newest first.
source_versions() {
  local v sorted=() i j tmp
  while read -r v; do sorted+=("$v"); done < <(
    apt-cache showsrc "$1" 2>/dev/null |
      awk -v name="$1" '/^Package: / { p = $2 } /^Version: / && p == name { print $2 }' | sort -u)
  # Insertion sort with Debian's version ordering.
  for ((i = 1; i < ${#sorted[@]}; i++)); do
    for ((j = i; j > 0; j--)); do
      if dpkg --compare-versions "${sorted[j - 1]}" lt "${sorted[j]}"; then
        tmp=${sorted[j]}
        sorted[j]=${sorted[j - 1]}
        sorted[j - 1]=$tmp
      else
        break
      fi
    done
  done
  printf '%s\n' "${sorted[@]}"
}

fail_with_log() {
  echo "windows-deps: error: $2 (log: $1)" >&2
  tail -n 40 "$1" >&2 || true
  exit 1
}

# Runs "$@" (a shell function) with set -e in a subshell, output into log $1; on failure prints the log's
# tail with message $2 and exits. Never call it where its status is tested (after ||, in an if): bash then
# ignores set -e inside it, and a failing step would go unnoticed.
run_logged() {
  local logfile=$1 message=$2 rc
  shift 2
  set +e
  (
    set -euo pipefail
    cd "$WORK"
    "$@"
  ) >>"$logfile" 2>&1
  rc=$?
  set -e
  [ "$rc" -eq 0 ] || fail_with_log "$logfile" "$message"
}

# Everything that goes into the key, one "name version" per line.
key_inputs() {
  local s
  echo "recipe $RECIPE_VERSION"
  for s in "${SOURCES[@]}"; do echo "$s ${VERSION[$s]}"; done
  for s in "${KEY_PACKAGES[@]}"; do echo "$s ${INSTALLED[$s]:-}"; done
}

cache_key() {
  echo "r$RECIPE_VERSION-$(key_inputs | sha256sum | cut -c1-16)"
}

# Downloads and unpacks source $1 at version VERSION[$1] into $WORK/$1/src; returns non-zero when apt
# cannot fetch it (e.g. a 404 for a version the index lists but the mirror does not hold yet).
fetch_source() {
  local name=$1 dir=$WORK/$1/src
  rm -rf "$dir"
  mkdir -p "$dir"
  # Readable by apt's unprivileged download user, so apt does not warn about an unsandboxed download.
  chmod 755 "$dir"
  (cd "$dir" && apt-get source -q "$name=${VERSION[$name]}")
}

# Sets VERSION[source] to the newest version in CANDIDATES[source] whose .dsc the mirror serves: the index can
# list a version the mirror does not hold (404). Probing the .dsc costs a few kilobytes, not the whole source.
# Returns 1 when the mirror gives no answer (no network).
resolve_versions() {
  local s v uri uris pending=("${SOURCES[@]}") next specs tmp
  local -A skip=()
  tmp=$(mktemp -d)
  chmod 755 "$tmp"
  while [ ${#pending[@]} -gt 0 ]; do
    specs=()
    for s in "${pending[@]}"; do
      v=$(tail -n +$((${skip[$s]:-0} + 1)) <<<"${CANDIDATES[$s]}" | head -n 1)
      if [ -z "$v" ]; then
        rm -rf "$tmp"
        fail_with_log "$LOG_DIR/resolve.log" "no version of $s is available on the mirror"
      fi
      VERSION[$s]=$v
      specs+=("$s=$v")
    done
    uris=$(apt-get source --print-uris -qq "${specs[@]}" 2>>"$LOG_DIR/resolve.log") || true

    next=()
    for s in "${pending[@]}"; do
      uri=$(awk -F"'" -v n=" ${s}_" '$2 ~ /\.dsc$/ && index($3, n) == 1 { print $2; exit }' <<<"$uris")
      : >"$LOG_DIR/probe.log"
      if [ -n "$uri" ] && /usr/lib/apt/apt-helper download-file "$uri" "$tmp/$s.dsc" >"$LOG_DIR/probe.log" 2>&1; then
        cat "$LOG_DIR/probe.log" >>"$LOG_DIR/resolve.log"
        continue
      fi
      cat "$LOG_DIR/probe.log" >>"$LOG_DIR/resolve.log"
      echo "windows-deps: $s ${VERSION[$s]} is not on the mirror, trying the previous version" >>"$LOG_DIR/resolve.log"
      # Only a definite answer from the mirror is remembered; without one the mirror is out of reach.
      if grep -q ' 404 ' "$LOG_DIR/probe.log"; then
        echo "$s ${VERSION[$s]}" >>"$UNAVAILABLE_FILE"
      else
        rm -rf "$tmp"
        return 1
      fi
      skip[$s]=$((${skip[$s]:-0} + 1))
      next+=("$s")
    done
    pending=("${next[@]}")
  done
  rm -rf "$tmp"
}

# Sets PREFIX to the newest complete cached build whose sources are versions the index lists and whose other
# key inputs match this machine, and VERSION to its versions; returns 1 when there is none.
cached_build_for_candidates() {
  local dir name version ok s
  for dir in $(ls -dt "$1"/r"$RECIPE_VERSION"-*/ 2>/dev/null); do
    [ -f "$dir/.complete" ] && [ -f "$dir/versions.txt" ] || continue
    local -A found=()
    while read -r name version; do found[$name]=$version; done <"$dir/versions.txt"
    ok=1
    for s in "${SOURCES[@]}"; do
      grep -qxF -- "${found[$s]:-none}" <<<"${CANDIDATES[$s]}" || ok=0
    done
    for s in "${KEY_PACKAGES[@]}"; do [ "${found[$s]:-}" = "${INSTALLED[$s]:-}" ] || ok=0; done
    [ "$ok" = 1 ] || continue
    for s in "${SOURCES[@]}"; do VERSION[$s]=${found[$s]}; done
    [ "$(cache_key)" = "$(basename "$dir")" ] || continue
    PREFIX=${dir%/}
    return 0
  done
  return 1
}

source_tree() {
  find "$WORK/$1/src" -mindepth 1 -maxdepth 1 -type d | head -n 1
}

write_toolchain_file() {
  cat >"$WORK/toolchain.cmake" <<EOF
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER $CC_CROSS)
set(CMAKE_CXX_COMPILER $CXX_CROSS)
set(CMAKE_RC_COMPILER $HOST-windres)
set(CMAKE_FIND_ROOT_PATH $MINGW_SYSROOT $PREFIX)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
EOF
}

cmake_build() {
  local src=$1 bld=$2
  shift 2
  # Configure from inside the build tree: some projects turn relative cache paths into absolute ones
  # against the working directory.
  mkdir -p "$bld"
  cd "$bld"
  cmake -S "$src" -B "$bld" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$WORK/toolchain.cmake" \
    -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$PREFIX" \
    -DBUILD_SHARED_LIBS=OFF \
    "$@"
  cmake --build "$bld" -j "$JOBS"
  cmake --install "$bld"
}

ZLIB_ARGS=(-DZLIB_INCLUDE_DIR="$MINGW_SYSROOT/include" -DZLIB_LIBRARY="$MINGW_SYSROOT/lib/libz.a")

build_libsodium() {
  local src
  src=$(source_tree libsodium)
  cd "$src"
  # Debian's source has no generated configure.
  autoreconf -fi
  ./configure --host="$HOST" --prefix="$PREFIX" --libdir="$PREFIX/lib" \
    --disable-shared --enable-static --disable-dependency-tracking \
    CC="$CC_CROSS"
  make -j "$JOBS"
  make install
}

build_libpng1.6() {
  cmake_build "$(source_tree libpng1.6)" "$WORK/libpng1.6/build" \
    -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF -DSKIP_INSTALL_PROGRAMS=ON \
    "${ZLIB_ARGS[@]}"
}

build_libjpeg-turbo() {
  # The libjpeg 6.2 API as Debian ships it (libjpeg62-turbo); SIMD through nasm.
  cmake_build "$(source_tree libjpeg-turbo)" "$WORK/libjpeg-turbo/build" \
    -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_JPEG8=OFF -DWITH_TURBOJPEG=OFF \
    -DWITH_SIMD=ON -DREQUIRE_SIMD=ON -DCMAKE_ASM_NASM_COMPILER=nasm
}

build_curl() {
  # HTTP and HTTPS over Schannel only, zlib for compressed responses; nothing else to link.
  cmake_build "$(source_tree curl)" "$WORK/curl/build" \
    -DBUILD_CURL_EXE=OFF -DBUILD_TESTING=OFF -DENABLE_MANUAL=OFF \
    -DHTTP_ONLY=ON -DCURL_DISABLE_LDAP=ON -DCURL_DISABLE_LDAPS=ON \
    -DCURL_USE_SCHANNEL=ON -DCURL_USE_OPENSSL=OFF -DCURL_USE_MBEDTLS=OFF -DCURL_USE_WOLFSSL=OFF \
    -DCURL_USE_BEARSSL=OFF -DCURL_USE_NSS=OFF \
    -DCURL_USE_LIBSSH2=OFF -DCURL_USE_LIBSSH=OFF -DCURL_USE_GSSAPI=OFF -DUSE_LIBRTMP=OFF \
    -DUSE_NGHTTP2=OFF -DUSE_NGTCP2=OFF -DUSE_QUICHE=OFF -DUSE_MSH3=OFF \
    -DUSE_LIBIDN2=OFF -DUSE_WIN32_IDN=OFF -DCURL_USE_LIBPSL=OFF \
    -DCURL_BROTLI=OFF -DCURL_ZSTD=OFF -DCURL_ZLIB=ON "${ZLIB_ARGS[@]}" \
    -DCURL_CA_BUNDLE=none -DCURL_CA_PATH=none
}

build_libyuv() {
  # The static library alone (its shared twin and tools are not needed), without JPEG support, so
  # it links on its own; its CMake file has no install step for that, hence the copies.
  local src bld=$WORK/libyuv/build
  src=$(source_tree libyuv)
  mkdir -p "$bld"
  cd "$bld"
  cmake -S "$src" -B "$bld" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$WORK/toolchain.cmake" \
    -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_DISABLE_FIND_PACKAGE_JPEG=ON
  cmake --build "$bld" -j "$JOBS" --target yuv
  install -d "$PREFIX/lib" "$PREFIX/include"
  install -m 644 "$bld/libyuv.a" "$PREFIX/lib/"
  cp -r "$src/include/libyuv" "$src/include/libyuv.h" "$PREFIX/include/"
}

build_opencv() {
  # Only what the cascade face detector needs: core, imgproc and objdetect, static, without GUI,
  # video or image I/O, OpenCL, IPP or a parallel framework (the detector runs single-threaded),
  # nor a search for parallel plugin DLLs at run time.
  # Debian's source carries no 3rdparty folder, so nothing may be bundled: zlib is MinGW's.
  # The CPU baseline (SSE2), the dispatched kernels (OpenCV's default list) and -O2 are those of
  # Debian's own build, which the Linux program links: both run the same kernels.
  local src
  src=$(source_tree opencv)
  # objdetect needs calib3d (and through it features2d and flann) only for its QR code detector;
  # without those two files over a quarter of the build goes.
  rm "$src/modules/objdetect/src/qrcode.cpp" "$src/modules/objdetect/src/qrcode_encoder.cpp"
  sed -i '/^ *opencv_calib3d$/d' "$src/modules/objdetect/CMakeLists.txt"
  if grep -q calib3d "$src/modules/objdetect/CMakeLists.txt"; then
    echo "objdetect still depends on calib3d" >&2
    return 1
  fi
  local off=() option
  for option in 1394 ADE ARAVIS CAROTENE CLP CUDA DIRECTX DSHOW EIGEN FFMPEG GDAL GDCM GPHOTO2 \
    GSTREAMER GTK HALIDE HPX IMGCODEC_HDR IMGCODEC_PFM IMGCODEC_PXM IMGCODEC_SUNRASTER IPP ITT \
    JASPER JPEG LAPACK LIBREALSENSE MFX MSMF MSMF_DXVA ONNX OPENCL OPENCLAMDBLAS OPENCLAMDFFT \
    OPENCL_D3D11_NV OPENCL_SVM OPENEXR OPENGL OPENJPEG OPENMP OPENNI OPENNI2 OPENVINO OPENVX PNG \
    PROTOBUF PTHREADS_PF PVAPI QT QUIRC TBB TENGINE TIFF TIMVX UEYE V4L VA VA_INTEL VTK VULKAN \
    WEBNN WEBP WIN32UI XIMEA XINE; do
    off+=("-DWITH_$option=OFF")
  done
  for option in ZLIB TIFF OPENJPEG JASPER JPEG PNG OPENEXR WEBP TBB IPP_IW ITT PROTOBUF; do
    off+=("-DBUILD_$option=OFF")
  done
  cmake_build "$src" "$WORK/opencv/build" \
    -DBUILD_LIST=core,imgproc,objdetect \
    -DCMAKE_C_FLAGS_RELEASE=-O2 -DCMAKE_CXX_FLAGS_RELEASE=-O2 \
    -DCPU_BASELINE=SSE2 -DCPU_BASELINE_DISABLE=SSE3 \
    -DBUILD_opencv_apps=OFF -DBUILD_TESTS=OFF -DBUILD_PERF_TESTS=OFF -DBUILD_EXAMPLES=OFF \
    -DBUILD_DOCS=OFF -DBUILD_JAVA=OFF -DBUILD_opencv_python2=OFF -DBUILD_opencv_python3=OFF \
    -DBUILD_opencv_js=OFF -DBUILD_PACKAGE=OFF -DOPENCV_PYTHON_SKIP_DETECTION=ON \
    -DPARALLEL_ENABLE_PLUGINS=OFF \
    "${off[@]}" "${ZLIB_ARGS[@]}" \
    -DENABLE_PRECOMPILED_HEADERS=OFF -DOPENCV_GENERATE_PKGCONFIG=OFF -DOPENCV_GENERATE_SETUPVARS=OFF \
    -DINSTALL_C_EXAMPLES=OFF \
    -DOPENCV_DOWNLOAD_TRIES_LIST= \
    -DOPENCV_DLLVERSION= -DOPENCV_LIB_INSTALL_PATH=lib -DOPENCV_3P_LIB_INSTALL_PATH=lib/opencv4/3rdparty \
    -DOPENCV_CONFIG_INSTALL_PATH=lib/cmake/opencv4 -DOPENCV_BIN_INSTALL_PATH=bin \
    -DOPENCV_INCLUDE_INSTALL_PATH=include/opencv4 -DOPENCV_OTHER_INSTALL_PATH=share/opencv4 \
    -DOPENCV_LICENSES_INSTALL_PATH=share/licenses/opencv4
  # Its Windows layout puts the licence at the prefix's root: beside the cascades instead.
  mv "$PREFIX/LICENSE" "$PREFIX/share/opencv4/LICENSE"
}

# Keeps only what a consumer links against, and OpenCV's cascades: libjpeg-turbo always installs its
# tools, and manuals are not needed.
prune_prefix() {
  if [ -d "$PREFIX/share" ]; then
    find "$PREFIX/share" -mindepth 1 -maxdepth 1 ! -name opencv4 -exec rm -rf {} +
  fi
  rm -rf "$PREFIX"/bin/*.exe "$PREFIX"/lib/*.la
}

copy_header_only() {
  mkdir -p "$PREFIX/header-only"
  cp -a /usr/include/nlohmann "$PREFIX/header-only/nlohmann"
  cp -a /usr/include/fmt "$PREFIX/header-only/fmt"
}

relink() {
  mkdir -p "$(dirname "$LINK")"
  if [ -e "$LINK" ] && [ ! -L "$LINK" ]; then
    die "$LINK exists and is not a symlink; remove it"
  fi
  ln -sfn "$1" "$LINK"
}

main() {
  local repo_root cache_root key s v versions need_update=0 t0
  repo_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
  cache_root=${CINLUME_WINDOWS_DEPS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/cinlume/windows-deps}
  WORK=$repo_root/build/windows-deps-src
  LINK=$repo_root/build/windows-deps
  LOG_DIR=$WORK/logs
  mkdir -p "$LOG_DIR" "$cache_root"
  : >"$LOG_DIR/apt.log"

  # One run at a time per cache (a second run waits, then finds the first one's result).
  exec 9>"$cache_root/.lock"
  flock 9

  # (ensure_deb_src runs in a tested context, where set -e does not apply: it checks its steps itself.)
  if ensure_deb_src; then need_update=1; fi
  ensure_packages "$need_update"

  declare -gA VERSION=() CANDIDATES=()
  UNAVAILABLE_FILE=$cache_root/unavailable.txt
  touch "$UNAVAILABLE_FILE"
  for s in "${SOURCES[@]}"; do
    versions=$(source_versions "$s")
    [ -n "$versions" ] || die "apt knows no source package $s (is a deb-src entry configured?)"
    # Versions the mirror is known not to serve are no candidates.
    versions=$(awk -v name="$s" -v list="$UNAVAILABLE_FILE" '
      BEGIN { while ((getline line < list) > 0) { split(line, f, " "); if (f[1] == name) gone[f[2]] = 1 } }
      !($0 in gone)' <<<"$versions")
    [ -n "$versions" ] || die "the mirror serves no version of $s the index lists"
    CANDIDATES[$s]=$versions
    VERSION[$s]=$(head -n 1 <<<"$versions")
  done

  key=$(cache_key)
  PREFIX=$cache_root/$key
  if [ -f "$PREFIX/.complete" ]; then
    for s in "${SOURCES[@]}"; do log "cached $s ${VERSION[$s]}"; done
    relink "$PREFIX"
    echo "$PREFIX"
    return 0
  fi

  # Not built for the newest versions: maybe one of them is not on the mirror yet; the key follows what is
  # actually available (and built).
  : >"$LOG_DIR/resolve.log"
  if ! resolve_versions; then
    # Offline: a complete build of versions the index lists serves as well as the newest would.
    cached_build_for_candidates "$cache_root" ||
      fail_with_log "$LOG_DIR/resolve.log" "the mirror cannot be reached and no complete cached build fits"
    for s in "${SOURCES[@]}"; do log "cached $s ${VERSION[$s]} (mirror not reached)"; done
    relink "$PREFIX"
    echo "$PREFIX"
    return 0
  fi

  key=$(cache_key)
  PREFIX=$cache_root/$key
  if [ -f "$PREFIX/.complete" ]; then
    for s in "${SOURCES[@]}"; do log "cached $s ${VERSION[$s]}"; done
  else
    for s in "${SOURCES[@]}"; do
      : >"$LOG_DIR/$s.log"
      run_logged "$LOG_DIR/$s.log" "could not fetch the source of $s ${VERSION[$s]}" fetch_source "$s"
    done
    rm -rf "$PREFIX"
    mkdir -p "$PREFIX"
    write_toolchain_file
    export PKG_CONFIG_LIBDIR=$PREFIX/lib/pkgconfig PKG_CONFIG_PATH=
    for s in "${SOURCES[@]}"; do
      log "building $s ${VERSION[$s]} ..."
      t0=$SECONDS
      run_logged "$LOG_DIR/$s.log" "building $s failed" "build_$s"
      if grep -E '^-- (Installing|Up-to-date): ' "$LOG_DIR/$s.log" | grep -vF -- ": $PREFIX/" >&2; then
        fail_with_log "$LOG_DIR/$s.log" "$s installed files outside $PREFIX"
      fi
      echo "windows-deps: $s built in $((SECONDS - t0)) s" >>"$LOG_DIR/$s.log"
    done
    prune_prefix
    copy_header_only
    key_inputs >"$PREFIX/versions.txt"
    touch "$PREFIX/.complete"
  fi
  # Sources and build trees are not needed once installed; the logs stay.
  for s in "${SOURCES[@]}"; do rm -rf "${WORK:?}/$s"; done
  rm -f "$WORK/toolchain.cmake"

  relink "$PREFIX"
  echo "$PREFIX"
}

# cpp-httplib for the control page: Debian's -dev package holds a header split for its shared library,
# so the cross build takes the single header of the same source package (with Debian's patches) into
# build/windows-httplib. Outside the cached prefix (it is one small header): the cache keeps its key.
fetch_httplib_header() {
  local repo_root version dir out
  repo_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
  out=$repo_root/build/windows-httplib
  version=$(dpkg-query -W -f='${source:Version}' libcpp-httplib-dev)
  # (The stamp is not called "version": the folder is on the include path, beside <version>.)
  rm -f "$out/version"
  if [ -f "$out/httplib.h" ] && [ "$(cat "$out/httplib.version" 2>/dev/null)" = "$version" ]; then
    return 0
  fi
  dir=$repo_root/build/windows-deps-src/cpp-httplib
  rm -rf "$dir"
  mkdir -p "$dir" "$out"
  chmod 755 "$dir"
  (cd "$dir" && apt-get source -q "cpp-httplib=$version") >"$dir.log" 2>&1 ||
    fail_with_log "$dir.log" "could not fetch the source of cpp-httplib $version"
  cp "$(find "$dir" -mindepth 2 -maxdepth 2 -name httplib.h | head -n 1)" "$out/httplib.h"
  echo "$version" >"$out/httplib.version"
  rm -rf "$dir"
}

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
  main "$@"
  fetch_httplib_header
fi
