# Sourced by the comparison scripts beside it, after setting `tool_name` and with the script's
# arguments: finds the tool in the Release tree (BUILD_DIR, default build/bench), checks that
# rubberband is installed, and gives a scratch folder $work removed on exit and cpu_of.
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="${1:-$root/build/bench}"
tool="$build/bench/stretch/$tool_name"
[ -x "$tool" ] || { echo "build $tool first (cmake --build $build --target $tool_name)" >&2; exit 1; }
command -v rubberband >/dev/null || { echo "rubberband is not installed (apt-get install rubberband-cli)" >&2; exit 1; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

cpu_of() {  # user+system CPU seconds of a whole command
  TIMEFORMAT='%U %S'
  { time "$@" >/dev/null 2>&1 ; } 2>"$work/time"
  awk '{print $1+$2}' "$work/time"
}
