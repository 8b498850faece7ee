#!/usr/bin/env bash
# Compares the Efficient path with rubberband's two engines (-2 faster, -3 finer) on the
# same files: CPU seconds per second of stereo 44.1 kHz audio at stretch 1.5, and the
# pre-echo of a click train stretched by 2.
# Usage: bench/stretch/compare-rubberband.sh [BUILD_DIR]
# BUILD_DIR is a Release tree configured with -DPLV_BUILD_BENCH=ON (default build/bench).
set -euo pipefail
tool_name=stretch-file-tool
source "$(dirname "$0")/compare-common.sh"
"$tool" make-inputs "$work"
seconds=30

echo "== CPU seconds per second of audio, stereo 44.1 kHz, stretch 1.5 =="
for level in 0 -1; do
  "$tool" stretch "$work/material.wav" "$work/ours.wav" 1.5 1 "$level"
  cpu=$(cpu_of "$tool" stretch "$work/material.wav" "$work/ours.wav" 1.5 1 "$level")
  awk -v c="$cpu" -v s="$seconds" 'BEGIN { printf "  whole tool run, file reading and writing included: %.4f CPU s per audio s\n", c / s }'
done
for engine in 2 3; do
  cpu=$(cpu_of rubberband -t 1.5 -"$engine" "$work/material.wav" "$work/rb$engine.wav")
  awk -v c="$cpu" -v s="$seconds" -v e="$engine" 'BEGIN { printf "rubberband -%s: %.4f CPU s per audio s (%.3f s for %.1f s)\n", e, c / s, c, s }'
done

echo "== Pre-echo of a click train stretched by 2 (10 ms before each click vs the click) =="
"$tool" stretch "$work/clicks.wav" "$work/clicks-ours.wav" 2 1 >/dev/null
printf "Efficient path: "; "$tool" pre-echo "$work/clicks.wav" "$work/clicks-ours.wav" 2
for engine in 2 3; do
  rubberband -t 2 -"$engine" "$work/clicks.wav" "$work/clicks-rb$engine.wav" >/dev/null 2>&1
  printf "rubberband -%s: " "$engine"; "$tool" pre-echo "$work/clicks.wav" "$work/clicks-rb$engine.wav" 2
done
