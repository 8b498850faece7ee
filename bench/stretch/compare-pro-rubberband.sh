#!/usr/bin/env bash
# The plug-in's two engines beside rubberband's two engines (-2 faster, -3 finer), on the
# same files: CPU seconds per second of audio at stretch 1.5 and pitch 1.12 (Pro: stereo
# with formants; LUMO: mono), and the log-spectral envelope distance of a synthetic vowel
# shifted by 1.5 and 0.7 with formant preservation on and off.
# Usage: bench/stretch/compare-pro-rubberband.sh [BUILD_DIR]   (Release, -DPLV_BUILD_BENCH=ON)
set -euo pipefail
tool_name=pro-file-tool
source "$(dirname "$0")/compare-common.sh"
seconds=30
"$tool" material "$work/stereo.wav" "$seconds" 2
"$tool" material "$work/mono.wav" "$seconds" 1
"$tool" vowel "$work/vowel.wav" 3

echo "== CPU seconds per second of 44.1 kHz audio, stretch 1.5, pitch 1.12 =="
printf "Pro engine, stereo, formants on (engine calls only): %s\n" "$("$tool" render "$work/stereo.wav" "$work/pro.wav" 0 1.5 1.12 1)"
printf "LUMO engine, mono (engine calls only):               %s\n" "$("$tool" render "$work/mono.wav" "$work/lumo.wav" 4 1.5 1.12 0)"
for engine in 2 3; do
  for input in stereo mono; do
    cpu=$(cpu_of rubberband -t 1.5 -f 1.12 -F -"$engine" "$work/$input.wav" "$work/rb.wav")
    awk -v c="$cpu" -v s="$seconds" -v e="$engine" -v i="$input" \
      'BEGIN { printf "rubberband -%s -F, %s (whole run): %.4f\n", e, i, c / s }'
  done
done

echo "== Envelope distance to the input vowel (dB, 0-4 kHz) =="
for pitch in 1.5 0.7; do
  "$tool" render "$work/vowel.wav" "$work/on.wav" 0 1 "$pitch" 1 >/dev/null
  "$tool" render "$work/vowel.wav" "$work/off.wav" 0 1 "$pitch" 0 >/dev/null
  rubberband -f "$pitch" -3 -F "$work/vowel.wav" "$work/rbF.wav" >/dev/null 2>&1
  rubberband -f "$pitch" -3 "$work/vowel.wav" "$work/rb.wav" >/dev/null 2>&1
  printf "pitch %s: ours warp on %s, warp off %s; rubberband -3 -F %s, -3 without -F %s\n" "$pitch" \
    "$("$tool" envelope-distance "$work/vowel.wav" "$work/on.wav")" \
    "$("$tool" envelope-distance "$work/vowel.wav" "$work/off.wav")" \
    "$("$tool" envelope-distance "$work/vowel.wav" "$work/rbF.wav")" \
    "$("$tool" envelope-distance "$work/vowel.wav" "$work/rb.wav")"
done
