#!/usr/bin/env bash
# CPU an idle editor costs: the release editor with a 4-line file open on a private Xvfb
# display, left alone after start-up, its whole process's CPU time (every thread, the GL
# rasterisers included) over a quiet spell, as a share of one core. The floor beside it is the
# same spell's CPU of `sleep`, which is 0: the ratio is against one core. The file is plain text:
# a C file in a fresh profile would show the grammar question over the editor instead.
# Usage: bench/idle_cpu.sh [seconds] [editor binary ...]   (default: 10 s, build/quorvel)
set -u
root=$(cd "$(dirname "$0")/.." && pwd)
secs=${1:-10}
shift || true
bins=("$@")
[ ${#bins[@]} -gt 0 ] || bins=("$root/build/quorvel")
for b in "${bins[@]}"; do
  [ -x "$b" ] || { echo "no editor at $b (build the release editor first)" >&2; exit 2; }
done
for n in $(seq 361 390); do [ -e /tmp/.X11-unix/X$n ] || [ -e /tmp/.X$n-lock ] || break; done
Xvfb :$n -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
tmp=$(mktemp -d)
pid=""
trap '[ -n "$pid" ] && kill $pid 2>/dev/null; kill $xvfb 2>/dev/null; rm -rf "$tmp"' EXIT
for _ in $(seq 100); do [ -e /tmp/.X11-unix/X$n ] && break; sleep 0.05; done
export DISPLAY=:$n XDG_CONFIG_HOME=$tmp/c XDG_DATA_HOME=$tmp/d XDG_STATE_HOME=$tmp/s XDG_CACHE_HOME=$tmp/k
printf '#include <stdio.h>\nint main(void) {\n    return puts("idle");\n}\n' >"$tmp/idle.txt"
tck=$(getconf CLK_TCK)
cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat" 2>/dev/null || echo 0; }
for b in "${bins[@]}"; do
  "$b" "$tmp/idle.txt" >/dev/null 2>&1 &
  pid=$!
  sleep 4  # start-up, first highlighting, the window settling
  c0=$(cpu_ticks $pid); x0=$(cpu_ticks $xvfb)
  sleep "$secs"
  c1=$(cpu_ticks $pid); x1=$(cpu_ticks $xvfb)
  kill -0 $pid 2>/dev/null || { echo "$b: the editor exited early" >&2; exit 1; }
  kill $pid 2>/dev/null
  wait $pid 2>/dev/null
  pid=""
  awk -v c=$((c1 - c0)) -v x=$((x1 - x0)) -v t=$tck -v s=$secs -v b="$b" 'BEGIN {
    printf "%s: idle CPU %.1f%% of one core over %d s (Xvfb %.1f%%; floor: sleep 0%%)\n", b, 100 * c / t / s, s, 100 * x / t / s }'
done
