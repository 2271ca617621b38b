#!/bin/sh
# Renders the phone app's icons and codec portraits from the vector sources
# beside this script (ImageMagick drawing primitives). The outputs are committed;
# run this again after changing a source.
set -eu
cd "$(dirname "$0")"
# The app icon: the artwork on a rounded dark tile, drawn at 512 and scaled.
convert -size 512x512 xc:none -fill '#030604' -draw 'roundrectangle 0,0 511,511 96,96' -draw "$(cat icon.mvg)" \
  -strip PNG32:icon-512.png
convert icon-512.png -resize 192x192 -strip PNG32:icon-192.png
convert icon-512.png -resize 180x180 -strip PNG32:icon-180.png
# The maskable icon: full-bleed background, the artwork at half size in the
# middle, well inside the central safe circle (80% of the width).
art="$(mktemp --suffix=.png)"
trap 'rm -f "$art"' EXIT
convert -size 512x512 xc:none -draw "$(cat icon.mvg)" -resize 256x256 "$art"
convert -size 512x512 xc:'#030604' "$art" -gravity center -composite -strip PNG32:icon-maskable-512.png
for who in operator agent; do
  convert -size 320x480 xc:'#05120a' -draw "$(cat "$who.mvg")" -strip -interlace none -quality 85 "$who.jpg"
done
