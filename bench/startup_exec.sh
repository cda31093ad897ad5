#!/usr/bin/env bash
# Time from exec to the end of start-up (the greeting line, printed after the window and every
# screen exist) for the release build, over several runs on a private Xvfb display. The first
# frame follows within one frame time (see startup_bench's BM_IdleFrame).
# Usage: bench/startup_exec.sh [runs]
set -u
root=$(cd "$(dirname "$0")/.." && pwd)
bin=$root/build/quorvel
runs=${1:-10}
[ -x "$bin" ] || { echo "build the release editor first (scripts/run or cmake --build build)" >&2; exit 2; }
for n in $(seq 330 360); do [ -e /tmp/.X11-unix/X$n ] || [ -e /tmp/.X$n-lock ] || break; done
Xvfb :$n -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
tmp=$(mktemp -d)
trap 'kill $xvfb 2>/dev/null; rm -rf "$tmp"' EXIT
sleep 0.5
export DISPLAY=:$n XDG_CONFIG_HOME=$tmp/c XDG_DATA_HOME=$tmp/d XDG_STATE_HOME=$tmp/s XDG_CACHE_HOME=$tmp/k
times=()
for i in $(seq 1 "$runs"); do
  fifo=$tmp/out.$i
  mkfifo "$fifo"
  start=$(date +%s%N)
  "$bin" >"$fifo" 2>/dev/null &
  pid=$!
  while IFS= read -r line; do
    if [ "$line" = "Quorvel has started!" ]; then break; fi
  done <"$fifo"
  end=$(date +%s%N)
  kill "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
  times+=($(( (end - start) / 1000000 )))
done
sorted=$(printf '%s\n' "${times[@]}" | sort -n)
median=$(echo "$sorted" | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}')
echo "exec to started, ms: $(echo $sorted | tr '\n' ' ')"
echo "median ${median} ms over ${runs} runs (the first run includes a cold settings file)"
