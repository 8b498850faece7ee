#!/usr/bin/env bash
# Times the demo clip's render at a stretch of 1.5 with pliventa-render (Release) beside
# rubberband (R3 engine, formants kept) and soundstretch on the same file. Best of N runs.
# Usage: bench/host/compare-tools.sh [runs]   (builds build/release first)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
runs=${1:-5}
build="$root/build/release"
source "$root/scripts/ccache-env"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DPLV_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j4 --target pliventa-render pliventaAAX >/dev/null
render="$build/host/pliventa-render"
plugin="$build/plugin/processor/pliventaAAX.so"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The demo clip itself, written by a render with no arguments.
"$render" --plugin "$plugin" --quiet >/dev/null 2>&1
cp "$build/host/demo/demo-clip.wav" "$work/demo.wav"

best() { # command...: best wall time in seconds over $runs runs
  local best=999999
  for _ in $(seq "$runs"); do
    local t0 t1
    t0=$(date +%s.%N); "$@" >/dev/null 2>&1; t1=$(date +%s.%N)
    best=$(awk -v a="$t0" -v z="$t1" -v b="$best" 'BEGIN { d = z - a; print (d < b) ? d : b }')
  done
  printf '%.3f' "$best"
}

render_only() { # options...: best render time pliventa-render reports for itself (no start-up)
  local best=999999
  for _ in $(seq "$runs"); do
    local t
    t=$("$render" --plugin "$plugin" --quiet "$@" 2>/dev/null | sed -n 's/.* in \([0-9.e-]*\) s (.*/\1/p')
    best=$(echo "$t" | awk -v b="$best" '{ print ($1 < b) ? $1 : b }')
  done
  printf '%.3f' "$best"
}

echo "demo clip: $(soxi -D "$work/demo.wav" 2>/dev/null || echo 6.4) s, mono 48 kHz, stretch 1.5, best of $runs (wall clock, whole process)"
printf '%-44s %s s\n' "pliventa-render (general mode)" "$(best "$render" --plugin "$plugin" --quiet --stretch 1.5 "$work/demo.wav" "$work/p0.wav")"
printf '%-44s %s s\n' "pliventa-render (dialogue mode)" "$(best "$render" --plugin "$plugin" --quiet --stretch 1.5 --mode dialogue "$work/demo.wav" "$work/p1.wav")"
printf '%-44s %s s\n' "  of which the render (general / dialogue)" "$(render_only --stretch 1.5 "$work/demo.wav" "$work/p0.wav") / $(render_only --stretch 1.5 --mode dialogue "$work/demo.wav" "$work/p1.wav")"
if command -v rubberband >/dev/null; then
  printf '%-44s %s s\n' "rubberband -3 -F -t 1.5" "$(best rubberband -3 -F -t 1.5 "$work/demo.wav" "$work/rb.wav")"
fi
if command -v soundstretch >/dev/null; then
  printf '%-44s %s s\n' "soundstretch -tempo=-33.333" "$(best soundstretch "$work/demo.wav" "$work/ss.wav" -tempo=-33.333)"
fi
