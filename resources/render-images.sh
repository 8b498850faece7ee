#!/usr/bin/env bash
# Renders the toolkit's PNG pictures from their hand-written SVG sources in src/.
# The PNGs are checked in; run this only after editing a source.
set -euo pipefail
cd "$(dirname "$0")"
im=$(command -v convert-im6.q16 || command -v convert)
for svg in src/*.svg; do
  name=$(basename "$svg" .svg)
  "$im" -background none "$svg" -define png:color-type=6 -depth 8 "PNG32:$name.png"
done
