#!/usr/bin/env bash
# The Windows program as a user meets it, run under Wine: help, the device listing, a recorded
# session, the cascade face detector with its models beside the program, snapshots in both
# encodings and Ctrl+C during a live session.
# Usage: windows_smoke_test.sh <runner> <cinlume.exe>   (runner: scripts/wine-run.sh)
set -uo pipefail
runner="$(realpath "$1")"
exe="$(realpath "$2")"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
# Without the shared checks every check would be a missing command and nothing would fail.
source "$(dirname "${BASH_SOURCE[0]}")/../../../../tests/support/common/checks.sh" || exit 1

# Standard output with the console's CR LF line ends turned back into LF (the status line's own
# leading CR stays).
stdout_of() { sed 's/\r$//' "$work/$1.out"; }
has_text() { [[ "$(stdout_of "$1")" == *"$2"* ]]; }
err_has_text() { [[ "$(sed 's/\r$//' "$work/$1.err")" == *"$2"* ]]; }
status_is() { [ "$(cat "$work/$1.status")" = "$2" ]; }
empty_stderr() { [ ! -s "$work/$1.err" ]; }
size_is() { [ -f "$1" ] && [ "$(stat -c %s "$1")" = "$2" ]; }
# starts_with_bytes FILE BYTES: BYTES given as printf escapes.
starts_with_bytes() {
  [ -f "$1" ] && cmp -s <(printf "$2") <(head -c "$(printf "$2" | wc -c)" "$1")
}

# run_exe NAME EXE ARGS...: runs program EXE in the work folder; output and exit status into files.
run_exe() {
  local name="$1" program="$2"
  shift 2
  (cd "$work" && "$runner" "$program" "$@" >"$work/$name.out" 2>"$work/$name.err" </dev/null)
  echo $? >"$work/$name.status"
}
# run NAME ARGS...: the same for the built program.
run() {
  local name="$1"
  shift
  run_exe "$name" "$exe" "$@"
}

run help --help
check "--help exits with 0" status_is help 0
check "--help shows the banner" has_text help "🎥 Cinlume: Virtual Cameraman & Gaze Correction Engine"
check "--help shows the usage" has_text help "Usage: cinlume [OPTIONS]"

run devices --devices
check "--devices exits with 0" status_is devices 0
check "--devices scans" has_text devices "📷 Scanning for system video camera devices..."
check "--devices finds no camera under Wine" \
  has_text devices "⚠️ No physical video camera devices detected."
check "--devices lists no device line" bash -c "! sed 's/\r$//' '$work/devices.out' | grep -qE '^   \[[0-9]+\] '"

run record --record-frames 3
check "--record-frames 3 exits with 0" status_is record 0
check "--record-frames 3 writes nothing to stderr" empty_stderr record
check "--record-frames 3 says it is done" \
  has_text record "⏱️ Recorded specified frame count (3). Done."
check "--record-frames 3 prints the summary" \
  has_text record "✅ Studio session closed. Total frames processed: 3"
for i in 1 2 3; do
  frame="$work/video_records/frame_00000$i.ppm"
  check "frame $i is a 1280x720 PPM of 2,764,816 bytes" size_is "$frame" 2764816
  check "frame $i starts with its PPM header" starts_with_bytes "$frame" 'P6\n1280 720\n255\n'
done
check "no fourth frame" test ! -e "$work/video_records/frame_000004.ppm"

# The cascade face detector: its models are in the cascades folder beside the program, whatever
# the working directory, and go with the program when both are copied elsewhere. The virtual
# presenter has eyes but no nose or mouth: no face for a trained cascade.
for model in lbp haar; do
  run "cascade-$model" --face-detector cascade --face-model "$model" --record-frames 3
  check "--face-detector cascade --face-model $model exits with 0" status_is "cascade-$model" 0
  check "--face-detector cascade --face-model $model writes nothing to stderr" \
    empty_stderr "cascade-$model"
  check "--face-detector cascade --face-model $model searches for a face" \
    has_text "cascade-$model" "Face: SEARCHING"
  check "--face-detector cascade --face-model $model prints the summary" \
    has_text "cascade-$model" "✅ Studio session closed. Total frames processed: 3"
done
mkdir -p "$work/moved" "$work/bare"
cp "$exe" "$work/moved/cinlume.exe"
cp -r "$(dirname "$exe")/cascades" "$work/moved/"
cp "$exe" "$work/bare/cinlume.exe"
run_exe moved "$work/moved/cinlume.exe" --face-detector cascade --record-frames 1
check "a copy with its cascades folder runs the cascade detector" status_is moved 0
run_exe bare "$work/bare/cinlume.exe" --face-detector cascade --record-frames 1
check "a copy without the cascades folder stops with status 1" status_is bare 1
check "a copy without the cascades folder says the face model is missing" \
  err_has_text bare 'Error: face model not found: '
check "a copy without the cascades folder looked for it in the cascades folder beside itself" \
  err_has_text bare '\bare\cascades\lbpcascades\lbpcascade_frontalface.xml'

run png --record-frames 6 --snapshot "shots/still.png" --out clips
check "PNG snapshot session exits with 0" status_is png 0
check "PNG snapshot is announced" has_text png "📸 Saving styled snapshot to: shots/still.png"
check "PNG snapshot is a PNG file" starts_with_bytes "$work/shots/still.png" '\x89PNG\r\n'
run jpg --record-frames 6 --snapshot "shots/still.jpg" --out clips
check "JPEG snapshot session exits with 0" status_is jpg 0
check "JPEG snapshot is a JPEG file" starts_with_bytes "$work/shots/still.jpg" '\xff\xd8\xff'

# Footage in and a stream out through pipes: two 16x16 4:4:4 frames on standard input, the
# processed 4:2:0 stream on standard output (binary, nothing else on it), every console line on
# standard error.
{
  printf 'YUV4MPEG2 W16 H16 F25:1 Ip C444\n'
  for _ in 1 2; do printf 'FRAME\n'; head -c 768 /dev/zero | tr '\0' '\200'; done
} >"$work/clip.y4m"
(cd "$work" && "$runner" "$exe" --input - --y4m - --no-framing <"$work/clip.y4m" \
  >"$work/pipe.y4m" 2>"$work/pipe.err")
echo $? >"$work/pipe.status"
check "--input - --y4m - exits with 0" status_is pipe 0
check "the stream on standard output starts with its header" \
  starts_with_bytes "$work/pipe.y4m" 'YUV4MPEG2 W16 H16 '
check "the stream holds two 4:2:0 frames and nothing else" bash -c \
  "[ \$(( \$(stat -c %s '$work/pipe.y4m') - \$(head -n1 '$work/pipe.y4m' | wc -c) )) = $((2 * (6 + 384))) ]"
check "the console lines went to standard error" \
  bash -c "sed 's/\r\$//' '$work/pipe.err' | grep -q '🏁 End of footage after 2 frames. Done.'"

# Ctrl+C: SIGINT to the Wine process reaches the console control handler.
(cd "$work" && exec "$runner" "$exe" --out live >"$work/live.out" 2>"$work/live.err" </dev/null) &
pid=$!
sent=no
for _ in $(seq 1 600); do
  if has_text live "[Frame: 000003]"; then
    kill -INT "$pid"
    sent=yes
    break
  fi
  sleep 0.1
done
stopped=no
for _ in $(seq 1 300); do
  if ! kill -0 "$pid" 2>/dev/null; then
    stopped=yes
    break
  fi
  sleep 0.1
done
if [ "$stopped" = no ]; then
  kill -KILL "$pid" 2>/dev/null
fi
wait "$pid"
echo $? >"$work/live.status"
check "the live session reached frame 3" test "$sent" = yes
check "Ctrl+C ends the session" test "$stopped" = yes
check "Ctrl+C session exits with 0" status_is live 0
check "Ctrl+C prints the stop line" \
  has_text live "⏹️ Received Stop Signal (Ctrl+C). Finalizing Studio session..."
check "Ctrl+C prints the summary" has_text live "✅ Studio session closed. Total frames processed: "

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed; output of the last session:"
  cat "$work/live.out" "$work/live.err"
  exit 1
fi
echo "all checks passed"
