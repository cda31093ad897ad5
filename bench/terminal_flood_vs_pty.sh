#!/usr/bin/env bash
# A 32 MiB flood through the in-app terminal against the floor: the same bytes read from a
# pseudo-terminal by a plain reader, in the same run. The in-app time runs from the start of
# `cat` in the terminal's shell until the terminal answers a cursor-position query sent after
# the file, so every byte was parsed; the window keeps drawing frames all the while.
# Usage: bench/terminal_flood_vs_pty.sh [DISPLAY_NUMBER] (default 37; an Xvfb is started there).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bin=${QV_BIN:-$root/build/quorvel}
n=${1:-37}
for t in Xvfb xdotool python3; do command -v $t >/dev/null || { echo "needs $t" >&2; exit 2; }; done
work=$(mktemp -d)
xvfb=""; app=""
cleanup() {
  [ -n "$app" ] && kill "$app" 2>/dev/null || true
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
python3 - "$work/flood" <<'PY'
import sys
line = (b"0123456789abcdefghijklmnopqrstuvwxyz" * 3)[:78] + b"\n"
size = 32 << 20
with open(sys.argv[1], "wb") as f:
    f.write((line * (size // len(line) + 1))[:size])
PY
bytes=$(stat -c %s "$work/flood")

# The floor: `cat` on a pseudo-terminal, its master read in 64 KiB reads until the child ends.
floor=$(python3 - "$work/flood" <<'PY'
import os, subprocess, sys, time
best = None
for _ in range(3):
    m, s = os.openpty()
    t0 = time.perf_counter()
    p = subprocess.Popen(["cat", sys.argv[1]], stdin=s, stdout=s, stderr=s, close_fds=True)
    os.close(s)
    got = 0
    while True:
        try:
            b = os.read(m, 65536)
        except OSError:
            break
        if not b:
            break
        got += len(b)
    p.wait()
    t = time.perf_counter() - t0
    os.close(m)
    best = t if best is None or t < best else best
print(best)
PY
)

Xvfb :$n -screen 0 1600x1000x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
export DISPLAY=:$n
for _ in $(seq 50); do [ -e /tmp/.X11-unix/X$n ] && break; sleep 0.1; done
export XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/data XDG_STATE_HOME=$work/state XDG_CACHE_HOME=$work/cache
# A shell without start-up files, so nothing the user's profile runs takes part in the timing.
printf '#!/bin/sh\nexec /bin/bash --norc --noprofile "$@"\n' > "$work/shell"
chmod +x "$work/shell"
export SHELL=$work/shell
"$bin" >/dev/null 2>"${QV_BENCH_LOG:-/dev/null}" &
app=$!
wid=""
for _ in $(seq 150); do
  wid=$(xdotool search --name '^Quorvel' 2>/dev/null | head -n 1) && [ -n "$wid" ] && break
  sleep 0.1
done
[ -n "$wid" ] || { echo "no window" >&2; exit 1; }
sleep 1
xdotool key --window "$wid" ctrl+r
sleep 1.5
runs=()
for i in 1 2 3; do
  out=$work/took$i
  # The command waits in a file: typing it whole would make the run depend on typed input.
  cat > "$work/run$i" <<SH
s=\$(date +%s%N); cat $work/flood; printf '\\033[6n'; IFS= read -rs -dR x; e=\$(date +%s%N)
echo \$(( (e - s) / 1000 )) > $out; clear
SH
  xdotool type --window "$wid" --delay 30 ". $work/run$i"
  sleep 0.5
  xdotool key --window "$wid" Return
  for _ in $(seq 1200); do [ -s "$out" ] && break; sleep 0.1; done
  [ -s "$out" ] || { echo "the flood did not finish within 120 s" >&2; exit 1; }
  runs+=("$(cat "$out")")
  sleep 0.5
done
python3 - "$bytes" "$floor" "${runs[@]}" <<'PY'
import sys
size = int(sys.argv[1]); floor = float(sys.argv[2]); runs = [int(x) / 1e6 for x in sys.argv[3:]]
best = min(runs)
print("pty floor (plain reader): %7.1f MB/s  %.3f s" % (size / floor / 1e6, floor))
print("in-app terminal:          %7.1f MB/s  %.3f s  (runs: %s)" % (size / best / 1e6, best, ", ".join("%.3f" % r for r in runs)))
print("ratio in-app / floor:     %7.2f" % (floor / best))
PY
