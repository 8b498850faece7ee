#!/usr/bin/env bash
# How late kick-drum onsets come out of the Pro engine (the plug-in's general mode) at
# stretches 0.75, 1.5, 2 and 3: the synthetic bursts of `pro-file-tool kicks` and, when
# timidity and a General MIDI soundfont are installed, two sampled bass drums.
# Usage: bench/stretch/kick-onsets.sh [BUILD_DIR]   (Release, -DPLV_BUILD_BENCH=ON)
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${1:-$root/build/bench}"
tool="$build/bench/stretch/pro-file-tool"
[ -x "$tool" ] || { echo "build $tool first (cmake --build $build --target pro-file-tool)" >&2; exit 1; }
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

"$tool" kicks "$work/synthetic.wav" 6
materials=(synthetic)
if command -v timidity >/dev/null && command -v python3 >/dev/null; then
  # Sixteen hits of General MIDI notes 36 and 35 on the drum channel, 0.75 s apart.
  python3 - "$work/kicks.mid" <<'PY'
import struct, sys
def vlq(n):
    out = [n & 0x7f]
    while n > 127:
        n >>= 7
        out.append(0x80 | (n & 0x7f))
    return bytes(reversed(out))
events, last, track = [], 0, b""
for k in range(16):
    at = int((0.3 + 0.75 * k) * 960) + 7 * k
    events += [(at, bytes([0x99, 36 - k % 2, 110])), (at + 200, bytes([0x89, 36 - k % 2, 0]))]
for at, e in sorted(events, key=lambda e: e[0]):
    track += vlq(at - last) + e
    last = at
track += vlq(960) + b"\xff\x2f\x00"
open(sys.argv[1], "wb").write(b"MThd" + struct.pack(">IHHH", 6, 0, 1, 480) + b"MTrk" + struct.pack(">I", len(track)) + track)
PY
  timidity -Ow -o "$work/sampled.wav" --output-mono -s 44100 -EFreverb=0 -EFchorus=0 "$work/kicks.mid" >/dev/null 2>&1 \
    && materials+=(sampled)
fi

for m in "${materials[@]}"; do
  for s in 0.75 1.5 2 3; do
    "$tool" render "$work/$m.wav" "$work/out.wav" 0 "$s" 1 0 >/dev/null
    printf "%s bursts, stretch %s: %s\n" "$m" "$s" "$("$tool" kick-onsets "$work/$m.wav" "$work/out.wav" "$s")"
  done
done
