#!/usr/bin/env bash
# The update installer of the Windows build, run under Wine against a local HTTP server: a copy of
# the install probe downloads a signed build over loopback HTTP (libcurl on Winsock), verifies
# it (libsodium) and replaces its own running executable (found with GetModuleFileNameW); a
# record with a forged signature leaves the executable alone.
# Usage: windows_update_test.sh <runner> <install_probe.exe> <python3> <server.py> <openssl>
set -uo pipefail
runner="$(realpath "$1")"
probe="$(realpath "$2")"
python="$3"
server_script="$(realpath "$4")"
openssl="$5"
# Without the shared checks every check would be a missing command and nothing would fail.
source "$(dirname "${BASH_SOURCE[0]}")/../../../tests/support/common/checks.sh" || exit 1
source "$(dirname "${BASH_SOURCE[0]}")/http_test_server.sh" || exit 1
work="$(mktemp -d)"
trap 'stop_http_test_server; rm -rf "$work"' EXIT
hex_of() { od -An -v -tx1 | tr -d ' \n'; }
has_text() { [[ "$(sed 's/\r$//' "$1")" == *"$2"* ]]; }

mkdir -p "$work/serve" "$work/install"
cp "$probe" "$work/install/cinlume.exe"
cp "$probe" "$work/old.exe"
head -c 150000 /dev/urandom >"$work/serve/next.bin"
digest="$(sha256sum "$work/serve/next.bin" | cut -d' ' -f1)"

# A release key of the test's own, and the signature over the digest text as the release
# procedure makes it.
"$openssl" genpkey -algorithm ed25519 -out "$work/key.pem" 2>/dev/null
public_key="$("$openssl" pkey -in "$work/key.pem" -pubout -outform DER | tail -c 32 | hex_of)"
printf '%s' "$digest" >"$work/digest.txt"
signature="$("$openssl" pkeyutl -sign -inkey "$work/key.pem" -rawin -in "$work/digest.txt" | hex_of)"
# The same signature with its first hex digit changed.
if [ "${signature:0:1}" = 0 ]; then forged="1${signature:1}"; else forged="0${signature:1}"; fi

start_http_test_server "$work/server.out" "$python" "$server_script" --root "$work/serve"
check "the local server started" test -n "$port"
url="http://127.0.0.1:$port/file/next.bin"

record() {
  printf '{"version_available": "v5.0", "download_url": "%s", "sha256": "%s", "mandatory": false, "signature_hex": "%s"}' \
    "$url" "$digest" "$1" >"$work/install/$2"
}

# A forged signature first: nothing may change.
record "$forged" forged.json
(cd "$work/install" && "$runner" cinlume.exe forged.json 4.9.9 "$public_key" \
  >"$work/forged.out" 2>"$work/forged.err" </dev/null)
check "forged record: the probe exits with 0" test $? -eq 0
check "forged record: the signature check fails" \
  has_text "$work/forged.err" "[OTA SECURITY] Ed25519 signature verification FAILED — binary rejected"
check "forged record: the executable is unchanged" cmp -s "$work/install/cinlume.exe" "$work/old.exe"
check "forged record: no backup" test ! -e "$work/install/cinlume.exe.old"

record "$signature" record.json
(cd "$work/install" && "$runner" cinlume.exe record.json 4.9.9 "$public_key" \
  >"$work/update.out" 2>"$work/update.err" </dev/null)
check "signed record: the probe exits with 0" test $? -eq 0
check "signed record: nothing on stderr" test ! -s "$work/update.err"
check "signed record: the download is verified" has_text "$work/update.out" \
  "[OTA UPDATER] SHA-256 integrity verified successfully for vv5.0 (150000 bytes)"
check "signed record: the swap is reported" has_text "$work/update.out" \
  "[OTA UPDATER] Atomic binary swap successful. Updated binary in place: "
check "signed record: the running executable now holds the new build" \
  cmp -s "$work/install/cinlume.exe" "$work/serve/next.bin"
check "signed record: the previous build is kept as cinlume.exe.old" \
  cmp -s "$work/install/cinlume.exe.old" "$work/old.exe"

finish_checks "$work"
