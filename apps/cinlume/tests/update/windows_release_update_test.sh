#!/usr/bin/env bash
# The update flow of the Windows build under Wine, as a release manager and a user meet it,
# against a local HTTP server on 127.0.0.1: the Windows cinlume-release signs the newer build, the
# older cinlume.exe installs it with --update (record given as a URL and as a file), --version
# reports the newer version, --rollback brings the older build back; records signed with another
# key or for another build change nothing; a live update beside a session swaps the running
# executable.
# Usage: windows_release_update_test.sh <runner> <cinlume-release.exe> <release key>
#                                       <old cinlume.exe> <new cinlume.exe> <python3> <server.py>
# (runner: scripts/wine-run.sh)
set -uo pipefail
runner="$(realpath "$1")"
release_tool="$(realpath "$2")"
release_key="$(realpath "$3")"
old_build="$(realpath "$4")"
new_build="$(realpath "$5")"
python="$6"
server_script="$(realpath "$7")"
# Without the shared checks every check would be a missing command and nothing would fail.
source "$(dirname "${BASH_SOURCE[0]}")/../../../../tests/support/common/checks.sh" || exit 1
source "$(dirname "${BASH_SOURCE[0]}")/../../../../libs/self_update/tests/http_test_server.sh" ||
  exit 1
work="$(mktemp -d)"
trap 'stop_http_test_server; rm -rf "$work"' EXIT

# A file written by a Windows program, with its CR LF line ends turned back into LF.
text_of() { sed 's/\r$//' "$work/$1"; }
has_text() { [[ "$(text_of "$1")" == *"$2"* ]]; }
same_text() { [ "$(text_of "$1")" = "$2" ]; }
status_is() { [ "$(cat "$work/$1.status")" = "$2" ]; }
# run NAME ARGS...: runs the installed program in its folder (paths relative to it); output
# into $work/NAME.out/.err, exit status into $work/NAME.status.
run() {
  local name="$1"
  shift
  (cd "$work/install" && "$runner" cinlume.exe "$@" >"$work/$name.out" 2>"$work/$name.err" </dev/null)
  echo $? >"$work/$name.status"
}
# The Windows release tool, in the work folder.
release() { (cd "$work" && "$runner" "$release_tool" "$@" </dev/null); }

mkdir -p "$work/install" "$work/serve"
cp "$old_build" "$work/install/cinlume.exe"
cp "$new_build" "$work/serve/cinlume-1.1.0.exe"
cp "$old_build" "$work/serve/cinlume-1.0.0.exe"
# How the program names its own file: Wine's drive Z: is the Unix root.
installed="Z:$(tr / '\\' <<<"$work/install/cinlume.exe")"

run version --version
check "the installed build reports 1.0.0" same_text version.out "cinlume 1.0.0"

start_http_test_server "$work/server.out" "$python" "$server_script" --root "$work/serve"
check "the local HTTP server started" test -n "$port"
base="http://127.0.0.1:$port/file"

# The release: sign the newer build for its download URL.
release sign "$release_key" serve/cinlume-1.1.0.exe 1.1.0 "$base/cinlume-1.1.0.exe" \
  >"$work/serve/record.json" 2>"$work/sign.err"
check "the release tool signs the record" test -s "$work/serve/record.json"
public_key="$(release public-key "$release_key" | tr -d '\r')"
release verify serve/record.json serve/cinlume-1.1.0.exe "$public_key" >"$work/verify.out"
check "the release tool verifies the record" has_text verify.out "yes: "

# Refused records: signed with another key (given as a local file), and signed for another build
# (the older one) while pointing at the newer one.
release keygen other.key >/dev/null
# Wine maps the key file's owner-only access list onto no Unix permission bit.
chmod u+rw "$work/other.key"
release sign other.key serve/cinlume-1.1.0.exe 1.1.0 "$base/cinlume-1.1.0.exe" \
  >"$work/install/other-key.json"
release sign "$release_key" serve/cinlume-1.0.0.exe 1.1.0 "$base/cinlume-1.1.0.exe" \
  >"$work/serve/other-build.json"
run other_key --update other-key.json
check "another key: exit status 1" status_is other_key 1
check "another key: the signature check refuses it" has_text other_key.err \
  "[OTA UPDATER] Background download failed: [OTA SECURITY] Ed25519 signature verification FAILED"
run other_build --update "$base/other-build.json"
check "another build: exit status 1" status_is other_build 1
check "another build: the digest check refuses it" has_text other_build.err \
  "[OTA UPDATER] Background download failed: Cryptographic integrity mismatch!"
check "refused records: the executable is unchanged" cmp -s "$work/install/cinlume.exe" "$old_build"
check "refused records: no backup" test ! -e "$work/install/cinlume.exe.old"

# The update, record fetched over loopback HTTP.
run update --update "$base/record.json"
check "update: exit status 0" status_is update 0
check "update: nothing on stderr" test ! -s "$work/update.err"
check "update: the installer reports the swap" same_text update.out \
  "[OTA UPDATER] Securely downloading update binary v1.1.0 from $base/cinlume-1.1.0.exe
[OTA UPDATER] SHA-256 integrity verified successfully for v1.1.0 ($(stat -c %s "$new_build") bytes)
[OTA UPDATER] Atomic binary swap successful. Updated binary in place: $installed"
run version --version
check "update: the executable now reports 1.1.0" same_text version.out "cinlume 1.1.0"
check "update: the previous build is kept as cinlume.exe.old" \
  cmp -s "$work/install/cinlume.exe.old" "$old_build"
run again --update "$base/record.json"
check "update again: not newer, exit status 1" status_is again 1
check "update again: the version check refuses it" same_text again.err \
  "[OTA UPDATER] Background download failed: Available version '1.1.0' is not newer than current '1.1.0'"

# Roll back, and roll back when there is nothing to go back to.
run rollback --rollback
check "rollback: exit status 0" status_is rollback 0
check "rollback: reported" same_text rollback.out \
  "⏪ Rolled back: $installed is the previous build again; the replaced build is kept as $installed.old"
run version --version
check "rollback: the executable reports 1.0.0 again" same_text version.out "cinlume 1.0.0"
check "rollback: the newer build is the new cinlume.exe.old" \
  cmp -s "$work/install/cinlume.exe.old" "$new_build"
# Something else at the backup's name is never installed.
head -c 4096 /dev/urandom >"$work/install/cinlume.exe.old"
run tampered --rollback
check "tampered backup: exit status 1" status_is tampered 1
check "tampered backup: a clear error" has_text tampered.err \
  "is not the build the last update moved aside"
check "tampered backup: the program is unchanged" cmp -s "$work/install/cinlume.exe" "$old_build"
rm "$work/install/cinlume.exe.old"
run no_backup --rollback
check "no backup: exit status 1" status_is no_backup 1
check "no backup: a clear error" same_text no_backup.err \
  "Error: No previous build to roll back to: $installed.old does not exist"

# A live update beside a studio session: the download starts while frames go on, the running
# executable is swapped before the program exits, and the installer's lines never continue a
# status line.
run live --live-update "$base/record.json" --record-frames 30 -o frames
check "live update: exit status 0" status_is live 0
check "live update: the session records its 30 frames" has_text live.out \
  "✅ Studio session closed. Total frames processed: 30"
check "live update: the swap is reported" has_text live.out \
  "[OTA UPDATER] Atomic binary swap successful."
check "live update: installer lines start their own lines" \
  test -z "$(sed 's/\r$//' "$work/live.out" "$work/live.err" | grep -a 'OTA ' | grep -av '^\[OTA ')"
run version --version
check "live update: the executable reports 1.1.0" same_text version.out "cinlume 1.1.0"

finish_checks "$work"
