#!/usr/bin/env bash
# Makes the documentation's before/after pictures (docs/pictures/*.png) from the program's own
# output, never by hand: the virtual presenter and a portrait photograph panned across by a
# camera are written as clips (cinlume-picture-clips, from the test support's scenes), the built
# program processes them as footage, and ffmpeg takes one frame of each clip and of each
# processed stream. Rerun it when a look, the framing or the clips change; see docs/pictures.md.
# Usage: scripts/make-pictures.sh
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/bootstrap.sh
cmake --preset default >/dev/null
cmake --build --preset default --target cinlume cinlume-picture-clips
bin=build/default
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
out=docs/pictures
mkdir -p "$out"

"$bin/tests/support/cinlume-picture-clips" "$work/presenter.y4m" "$work/portrait.y4m"

# The picture of frame N (from 0) of a stream, at half size.
frame_png() {
  ffmpeg -v error -i "$1" -vf "select=eq(n\,$2),scale=640:360:flags=bicubic" -frames:v 1 \
    -y "$3"
}

# The presenter as the program shows it by default, with the teal-orange look; the last frame,
# when the cameraman has settled.
"$bin/apps/cinlume/cinlume" --input "$work/presenter.y4m" --lut teal-orange \
  --y4m "$work/presenter-out.y4m" --y4m-chroma 444 >/dev/null
frame_png "$work/presenter.y4m" 89 "$out/presenter-before.png"
frame_png "$work/presenter-out.y4m" 89 "$out/presenter-after.png"

# The portrait through the trained face detector, framed naturally; the last frame of the pan's
# hold.
"$bin/apps/cinlume/cinlume" --input "$work/portrait.y4m" --face-detector cascade \
  --y4m "$work/portrait-out.y4m" --y4m-chroma 444 >/dev/null
frame_png "$work/portrait.y4m" 149 "$out/portrait-before.png"
frame_png "$work/portrait-out.y4m" 149 "$out/portrait-after.png"

ls -l "$out"
