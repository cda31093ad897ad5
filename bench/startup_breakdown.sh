#!/usr/bin/env bash
# Where start-up's time goes: runs build/bench/first_frame_exec with QUORVEL_STARTUP_TIMINGS=1
# on a private Xvfb display (warm: three runs first fill the shader cache) and prints, per step,
# the median time since the first mark and the main thread's median CPU time at that mark.
# With BASE=path/to/another/first_frame_exec (built with the same marks), that build runs in
# the same runs, alternating, and is printed beside it.
# NORESET=1 keeps the X server from resetting between starts (see startup_exec.sh).
# Usage: [BASE=...] [NORESET=1] bench/startup_breakdown.sh [runs] [file to open]
set -u
root=$(cd "$(dirname "$0")/.." && pwd)
first=$root/build/bench/first_frame_exec
[ -x "$first" ] || { echo "build the benchmarks first (cmake --build build)" >&2; exit 2; }
runs=${1:-9}
path=${2:-}
base=${BASE:-}
for n in $(seq 330 360); do [ -e /tmp/.X11-unix/X$n ] || [ -e /tmp/.X$n-lock ] || break; done
reset=()
[ -n "${NORESET:-}" ] && reset=(-noreset)
Xvfb :$n -screen 0 1920x1080x24 -nolisten tcp "${reset[@]}" >/dev/null 2>&1 &
xvfb=$!
tmp=$(mktemp -d)
trap 'kill $xvfb 2>/dev/null; rm -rf "$tmp"' EXIT
sleep 0.5
export DISPLAY=:$n XDG_CONFIG_HOME=$tmp/c XDG_DATA_HOME=$tmp/d XDG_STATE_HOME=$tmp/s XDG_CACHE_HOME=$tmp/k

# One run's marks as "step<TAB>wall<TAB>cpu" lines.
marks() {
  QUORVEL_STARTUP_TIMINGS=1 "$@" 2>&1 >/dev/null |
    sed -n 's/^startup: *\([0-9.]*\) ms (thread CPU *\([0-9.]*\) ms) \(.*\)$/\3\t\1\t\2/p'
}
args=()
[ -n "$path" ] && args=("$path")
# The GL driver stores new shader variants on a low-priority thread that an exit cuts short:
# three runs of each leave all of the first frame's variants cached.
for _ in 1 2 3; do
  marks "$first" "${args[@]}" >/dev/null
  [ -n "$base" ] && marks "$base" "${args[@]}" >/dev/null
done
for i in $(seq 1 "$runs"); do
  marks "$first" "${args[@]}" | sed "s/^/new\t/" >>"$tmp/all"
  [ -n "$base" ] && marks "$base" "${args[@]}" | sed "s/^/base\t/" >>"$tmp/all"
done
awk -F'\t' -v have_base="$base" '
  { key = $1 SUBSEP $2; if (!($2 in order)) { order[$2] = ++steps; name[steps] = $2 }
    n[key]++; wall[key, n[key]] = $3; cpu[key, n[key]] = $4 }
  function median(arr, key, count,   i, j, t, v) {
    for (i = 1; i <= count; i++) v[i] = arr[key, i]
    for (i = 2; i <= count; i++) for (j = i; j > 1 && v[j - 1] > v[j]; j--) { t = v[j]; v[j] = v[j - 1]; v[j - 1] = t }
    return v[int((count + 1) / 2)]
  }
  END {
    printf "%-28s %22s", "step (medians, ms)", "new: wall / main CPU"
    if (have_base != "") printf " %22s", "base: wall / main CPU"
    printf "\n"
    for (s = 1; s <= steps; s++) {
      k = "new" SUBSEP name[s]; b = "base" SUBSEP name[s]
      printf "%-28s", name[s]
      if (n[k]) printf " %12.1f / %7.1f", median(wall, k, n[k]), median(cpu, k, n[k]); else printf " %22s", "-"
      if (have_base != "") { if (n[b]) printf " %12.1f / %7.1f", median(wall, b, n[b]), median(cpu, b, n[b]); else printf " %22s", "-" }
      printf "\n"
    }
  }' "$tmp/all"
