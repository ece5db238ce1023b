#!/usr/bin/env bash
# The update flow as a release manager and a user meet it, against a local HTTPS server: sign the
# newer build with cinlume-release, install it with the older build's --update (record given as a
# URL and as a file), check --version, roll back; records signed with another key or for another
# build change nothing; a build without a release key refuses; a live update during a session
# keeps its lines off the status line.
# Usage: release_update_test.sh <cinlume-release> <release key> <old build> <new build>
#                               <keyless build> <python3> <server.py> <openssl>
set -uo pipefail
release_tool="$1"
release_key="$2"
old_build="$3"
new_build="$4"
keyless_build="$5"
python="$6"
server_script="$7"
openssl="$8"
source "$(dirname "${BASH_SOURCE[0]}")/../../../../tests/support/common/checks.sh" || exit 1
source "$(dirname "${BASH_SOURCE[0]}")/../../../../libs/self_update/tests/http_test_server.sh" ||
  exit 1
work="$(mktemp -d)"
trap 'stop_http_test_server; rm -rf "$work"' EXIT
has_text() { [[ "$(cat "$1")" == *"$2"* ]]; }
same_text() { [ "$(cat "$1")" = "$2" ]; }
# Runs the installed program with the given arguments; its output goes to $work/<name>.out/.err
# and its exit status to $work/<name>.status.
run() {
  local name="$1"
  shift
  "$work/install/cinlume" "$@" >"$work/$name.out" 2>"$work/$name.err" </dev/null
  echo $? >"$work/$name.status"
}
status_of() { cat "$work/$1.status"; }

mkdir -p "$work/install" "$work/serve"
cp "$old_build" "$work/install/cinlume"
cp "$new_build" "$work/serve/cinlume-1.1.0"
cp "$old_build" "$work/serve/cinlume-1.0.0"

run version --version
check "the installed build reports 1.0.0" same_text "$work/version.out" "cinlume 1.0.0"

# A local HTTPS server with a certificate of its own; the program trusts it through
# --update-cacert.
"$openssl" req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 \
  -subj /CN=localhost -addext subjectAltName=DNS:localhost,IP:127.0.0.1 \
  -keyout "$work/tls.key" -out "$work/tls.crt" 2>/dev/null
start_http_test_server "$work/server.out" "$python" "$server_script" --root "$work/serve" \
  --cert "$work/tls.crt" --key "$work/tls.key"
check "the local HTTPS server started" test -n "$port"
base="https://localhost:$port/file"
tls=(--update-cacert "$work/tls.crt")

# The release: sign the newer build for its download URL.
"$release_tool" sign "$release_key" "$work/serve/cinlume-1.1.0" 1.1.0 "$base/cinlume-1.1.0" \
  >"$work/serve/record.json"
check "the release tool signs the record" test -s "$work/serve/record.json"
public_key="$("$release_tool" public-key "$release_key")"
"$release_tool" verify "$work/serve/record.json" "$work/serve/cinlume-1.1.0" "$public_key" \
  >"$work/verify.out"
check "the release tool verifies the record" has_text "$work/verify.out" "yes: "

# Refused records: signed with another key (given as a local file), and signed for another build
# (the older one) while pointing at the newer one.
"$release_tool" keygen "$work/other.key" >/dev/null
"$release_tool" sign "$work/other.key" "$work/serve/cinlume-1.1.0" 1.1.0 "$base/cinlume-1.1.0" \
  >"$work/other-key.json"
"$release_tool" sign "$release_key" "$work/serve/cinlume-1.0.0" 1.1.0 "$base/cinlume-1.1.0" \
  >"$work/serve/other-build.json"
run other_key --update "$work/other-key.json" "${tls[@]}"
check "another key: exit status 1" test "$(status_of other_key)" -eq 1
check "another key: the signature check refuses it" has_text "$work/other_key.err" \
  "[OTA UPDATER] Background download failed: [OTA SECURITY] Ed25519 signature verification FAILED"
run other_build --update "$base/other-build.json" "${tls[@]}"
check "another build: exit status 1" test "$(status_of other_build)" -eq 1
check "another build: the digest check refuses it" has_text "$work/other_build.err" \
  "[OTA UPDATER] Background download failed: Cryptographic integrity mismatch!"
check "refused records: the executable is unchanged" cmp -s "$work/install/cinlume" "$old_build"
check "refused records: no backup" test ! -e "$work/install/cinlume.old"

# A build without a release key refuses with one line, before fetching anything.
cp "$keyless_build" "$work/keyless"
"$work/keyless" --update "$base/record.json" "${tls[@]}" >"$work/keyless.out" 2>"$work/keyless.err"
check "no release key: exit status 1" test $? -eq 1
check "no release key: one clear line" same_text "$work/keyless.err" \
  "[OTA SECURITY] Update refused: this build carries no release key, so it accepts no update."
check "no release key: nothing on stdout" test ! -s "$work/keyless.out"

# The update, record fetched over HTTPS.
run update --update "$base/record.json" "${tls[@]}"
check "update: exit status 0" test "$(status_of update)" -eq 0
check "update: nothing on stderr" test ! -s "$work/update.err"
check "update: the installer reports the swap" same_text "$work/update.out" \
  "[OTA UPDATER] Securely downloading update binary v1.1.0 from $base/cinlume-1.1.0
[OTA UPDATER] SHA-256 integrity verified successfully for v1.1.0 ($(stat -c %s "$new_build") bytes)
[OTA UPDATER] Atomic binary swap successful. Updated binary in place: $work/install/cinlume"
run version --version
check "update: the executable now reports 1.1.0" same_text "$work/version.out" "cinlume 1.1.0"
check "update: the previous build is kept as cinlume.old" \
  cmp -s "$work/install/cinlume.old" "$old_build"
run again --update "$base/record.json" "${tls[@]}"
check "update again: not newer, exit status 1" test "$(status_of again)" -eq 1
check "update again: the version check refuses it" same_text "$work/again.err" \
  "[OTA UPDATER] Background download failed: Available version '1.1.0' is not newer than current '1.1.0'"

# Two runs of the same update on one install at once: one installs, the other finds the build in
# place; the backup stays the build that was there before either.
mkdir -p "$work/pair"
cp "$old_build" "$work/pair/cinlume"
for n in 1 2; do
  "$work/pair/cinlume" --update "$base/record.json" "${tls[@]}" >"$work/pair$n.out" \
    2>"$work/pair$n.err" </dev/null &
  pids[n]=$!
done
wait "${pids[1]}"
echo $? >"$work/pair1.status"
wait "${pids[2]}"
echo $? >"$work/pair2.status"
check "two updates at once: both exit 0" test "$(status_of pair1)$(status_of pair2)" = 00
check "two updates at once: the new build is in place" cmp -s "$work/pair/cinlume" "$new_build"
check "two updates at once: the backup is the original build" \
  cmp -s "$work/pair/cinlume.old" "$old_build"
check "two updates at once: one swaps" \
  test "$(cat "$work/pair1.out" "$work/pair2.out" | grep -c 'Atomic binary swap successful')" -eq 1
cat "$work/pair1.out" "$work/pair2.out" >"$work/pair.out"
check "two updates at once: the other finds its build in place" has_text "$work/pair.out" \
  "[OTA UPDATER] This build is already in place: $work/pair/cinlume; nothing to swap"

# Roll back, and roll back when there is nothing to go back to.
run rollback --rollback
check "rollback: exit status 0" test "$(status_of rollback)" -eq 0
check "rollback: reported" same_text "$work/rollback.out" \
  "⏪ Rolled back: $work/install/cinlume is the previous build again; the replaced build is kept as $work/install/cinlume.old"
run version --version
check "rollback: the executable reports 1.0.0 again" same_text "$work/version.out" "cinlume 1.0.0"
check "rollback: the newer build is the new cinlume.old" \
  cmp -s "$work/install/cinlume.old" "$new_build"
# Something else at the backup's name is never installed.
head -c 4096 /dev/urandom >"$work/install/cinlume.old"
run tampered --rollback
check "tampered backup: exit status 1" test "$(status_of tampered)" -eq 1
check "tampered backup: a clear error" has_text "$work/tampered.err" \
  "Error: Cannot roll back: $work/install/cinlume.old is not the build the last update moved aside"
check "tampered backup: the program is unchanged" cmp -s "$work/install/cinlume" "$old_build"
rm "$work/install/cinlume.old"
run no_backup --rollback
check "no backup: exit status 1" test "$(status_of no_backup)" -eq 1
check "no backup: a clear error" same_text "$work/no_backup.err" \
  "Error: No previous build to roll back to: $work/install/cinlume.old does not exist"

# A live update beside a studio session: frames go on, and the installer's lines never continue
# a status line.
run live --live-update "$base/record.json" "${tls[@]}" --record-frames 40 -o "$work/frames"
check "live update: exit status 0" test "$(status_of live)" -eq 0
check "live update: the session records its 40 frames" has_text "$work/live.out" \
  "✅ Studio session closed. Total frames processed: 40"
check "live update: the swap is reported" has_text "$work/live.out" \
  "[OTA UPDATER] Atomic binary swap successful."
check "live update: installer lines start their own lines" \
  test -z "$(grep -a 'OTA ' "$work/live.out" "$work/live.err" | grep -av '^[^:]*:\[OTA ')"
run version --version
check "live update: the executable reports 1.1.0" same_text "$work/version.out" "cinlume 1.1.0"

finish_checks "$work"
