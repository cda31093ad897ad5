#!/usr/bin/env bash
# Start-up side by side with a bare GLFW window, in the same run on a private Xvfb display: the
# time from exec to the first swapped frame of the release editor (build/bench/first_frame_exec,
# main's steps then one frame), with no path and with a file to open, against
# build/bench/bare_glfw_exec (a window with the same context, one clear and swap). Runs alternate
# so the machine's noise falls on all alike; medians and ratios are printed. Also prints the old
# figure: exec to the greeting line of build/quorvel (the end of init, before any frame).
# With BASE=path/to/an/older/first_frame_exec, that build is timed in the same runs as well. It
# finds its fonts and images in ../resources beside it, so copy that folder with it (without
# them it starts about 30 ms sooner). Its runs come after the greeting run, and there the same
# build measured about 45 ms faster than in the editor's own slot (each program's start waits
# for the X server to reset after the one before, and that wait differs by slot): compare two
# builds by whole runs of the script, each in a tree of its own.
# With COLD=1 every run starts from empty folders (no settings, an empty shader cache), as a
# first start does; otherwise three warm-up runs of each fill them first.
# With NORESET=1 the X server does not reset when its last client leaves, as on a desktop where
# other clients stay: each start then connects at once instead of waiting for the reset that
# the one before caused (about 25-60 ms of every start here otherwise, bare and editor alike).
# QUORVEL_STARTUP_TIMINGS=1 build/bench/first_frame_exec prints where one start's time goes.
# Usage: [BASE=...] [COLD=1] [NORESET=1] bench/startup_exec.sh [runs]
set -u
root=$(cd "$(dirname "$0")/.." && pwd)
bin=$root/build/quorvel
first=$root/build/bench/first_frame_exec
bare=$root/build/bench/bare_glfw_exec
runs=${1:-10}
for b in "$bin" "$first" "$bare"; do
  [ -x "$b" ] || { echo "build the release editor and benchmarks first (cmake --build build)" >&2; exit 2; }
done
for n in $(seq 330 360); do [ -e /tmp/.X11-unix/X$n ] || [ -e /tmp/.X$n-lock ] || break; done
reset=()
[ -n "${NORESET:-}" ] && reset=(-noreset)
Xvfb :$n -screen 0 1920x1080x24 -nolisten tcp "${reset[@]}" >/dev/null 2>&1 &
xvfb=$!
tmp=$(mktemp -d)
trap 'kill $xvfb 2>/dev/null; rm -rf "$tmp"' EXIT
sleep 0.5
export DISPLAY=:$n XDG_CONFIG_HOME=$tmp/c XDG_DATA_HOME=$tmp/d XDG_STATE_HOME=$tmp/s XDG_CACHE_HOME=$tmp/k
mkdir -p "$tmp/proj"
printf 'int main(void) {\n    return 0;\n}\n' >"$tmp/proj/notes.txt"

# ms from exec until the program prints the line given.
time_to_line() {
  local want=$1
  shift
  local fifo=$tmp/out.$RANDOM$RANDOM
  mkfifo "$fifo"
  local start end
  start=$(date +%s%N)
  "$@" >"$fifo" 2>/dev/null &
  local pid=$!
  while IFS= read -r line; do
    [ "$line" = "$want" ] && break
  done <"$fifo"
  end=$(date +%s%N)
  kill "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
  rm -f "$fifo"
  echo $(( (end - start) / 1000000 ))
}

median() { printf '%s\n' "$@" | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

cold=${COLD:-}
# Empty folders for the next run (COLD=1), else the same warm ones.
fresh() {
  [ -n "$cold" ] || return 0
  rm -rf "$tmp/c" "$tmp/d" "$tmp/s" "$tmp/k"
}

base=${BASE:-}
# Warm-up runs of each (shader and font caches, page cache), not counted. The GL driver stores
# the shader variants it compiled on a low-priority thread that the program's exit cuts short,
# so one run can leave some of the first frame's variants uncached: three runs store them all.
if [ -z "$cold" ]; then
  for _ in 1 2 3; do
    time_to_line "first frame swapped" "$bare" >/dev/null
    time_to_line "first frame swapped" "$first" >/dev/null
    [ -n "$base" ] && time_to_line "first frame swapped" "$base" >/dev/null
  done
fi
bare_t=() home_t=() file_t=() greet_t=() bhome_t=() bfile_t=()
for i in $(seq 1 "$runs"); do
  fresh; bare_t+=("$(time_to_line "first frame swapped" "$bare")")
  fresh; home_t+=("$(time_to_line "first frame swapped" "$first")")
  fresh; file_t+=("$(time_to_line "first frame swapped" "$first" "$tmp/proj/notes.txt")")
  fresh; greet_t+=("$(time_to_line "Quorvel has started!" "$bin")")
  if [ -n "$base" ]; then
    fresh; bhome_t+=("$(time_to_line "first frame swapped" "$base")")
    fresh; bfile_t+=("$(time_to_line "first frame swapped" "$base" "$tmp/proj/notes.txt")")
  fi
done
[ -n "$cold" ] && echo "cold: every run from empty folders (no settings, empty shader cache)"
[ -n "${NORESET:-}" ] && echo "the X server does not reset between starts"
mb=$(median "${bare_t[@]}")
mh=$(median "${home_t[@]}")
mf=$(median "${file_t[@]}")
mg=$(median "${greet_t[@]}")
echo "bare GLFW window, exec to first swap, ms:   $(printf '%s ' "${bare_t[@]}")"
echo "editor home screen, exec to first swap, ms: $(printf '%s ' "${home_t[@]}")"
echo "editor with a file, exec to first swap, ms: $(printf '%s ' "${file_t[@]}")"
echo "editor, exec to greeting line, ms:          $(printf '%s ' "${greet_t[@]}")"
awk -v b="$mb" -v h="$mh" -v f="$mf" -v g="$mg" -v r="$runs" 'BEGIN {
  printf "medians over %d runs: bare %d ms, home %d ms (%.2fx), file %d ms (%.2fx), greeting %d ms\n",
         r, b, h, h / b, f, f / b, g
}'
if [ -n "$base" ]; then
  mbh=$(median "${bhome_t[@]}")
  mbf=$(median "${bfile_t[@]}")
  echo "older build, home / file, ms: $(printf '%s ' "${bhome_t[@]}") / $(printf '%s ' "${bfile_t[@]}")"
  awk -v b="$mb" -v h="$mbh" -v f="$mbf" 'BEGIN { printf "older build medians: home %d ms (%.2fx), file %d ms (%.2fx)\n", h, h / b, f, f / b }'
fi
