#!/usr/bin/env bash
# The editor on a generated 100 MiB C file, as a user meets it: resident memory once
# highlighting has started, after typing, and the time from closing the window to the process's
# end (the floor is the same close with a 4-line file, in the same run). Needs Xvfb and xdotool.
# bench/big_file_session.sh [editor binary]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bin=${1:-$root/build/quorvel}
file=${QV_BENCH_C_FILE:-/tmp/qv-bench-100m.c}
work=$(mktemp -d)
xvfb=""
cleanup() { [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null; rm -rf "$work"; }
trap cleanup EXIT

if [ ! -f "$file" ] || [ "$(stat -c %s "$file")" -lt 104857600 ]; then
  python3 - "$file" <<'PY'
import sys
with open(sys.argv[1], 'w') as out:
    i = n = 0
    while n < 100 * 1048576:
        s = (f"/* Function number {i} */\nstatic int compute_{i}(int a, const char *s) {{\n"
             f"    if (a > {i}) return printf(\"%d %s\\n\", a, s);\n"
             "    for (int k = 0; k < a; ++k) a += k * 2;\n    return a;\n}\n\n")
        out.write(s); n += len(s); i += 1
PY
fi
printf 'int main(void) {\n    return 0;\n}\n\n' >"$work/small.c"

# The C grammar compiled from the npm package into the cache where the editor looks for it.
export XDG_CACHE_HOME=$work/cache XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/data XDG_STATE_HOME=$work/state
revision=$(python3 -c "import json,sys; print(json.load(open(sys.argv[1]))['tree_sitter']['revision'])" "$root/resources/languages/c.json")
lib=$XDG_CACHE_HOME/quorvel/parsers/c/$revision/Linux-amd64/parser.so
mkdir -p "$(dirname "$lib")"
src=$root/build/_deps/node_modules/tree-sitter-c/src
gcc -O2 -fPIC -shared -I "$src" -o "$lib" "$src/parser.c"
# No language server (an empty PATH, no login shell to ask for another): its copy of the text
# and its start-up are not what is measured here.
mkdir -p "$work/nobin"

for n in $(seq 150 190); do
  [ -e /tmp/.X11-unix/X$n ] || [ -e /tmp/.X$n-lock ] || break
done
Xvfb :$n -screen 0 1600x1000x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
export DISPLAY=:$n
for _ in $(seq 50); do [ -e /tmp/.X11-unix/X$n ] && break; sleep 0.1; done
xclose=$work/xclose
gcc -O1 -o "$xclose" /work/shared/tools/xclose.c -lX11

rss_mib() { awk '/VmRSS/ {printf "%.0f", $2/1024}' /proc/$1/status; }

# Runs one session; prints "rss_open rss_typed close_ms".
session() {
  local path=$1 settle=$2
  env PATH="$work/nobin" SHELL=/bin/false "$bin" "$path" >/dev/null 2>"$work/stderr" &
  local pid=$! wid=""
  for _ in $(seq 300); do
    wid=$(xdotool search --name '^Quorvel' 2>/dev/null | head -n 1 || true)
    [ -n "$wid" ] && break
    sleep 0.1
  done
  [ -n "$wid" ] || { echo "no window" >&2; kill $pid; return 1; }
  sleep "$settle"
  local open=$(rss_mib $pid) peak=0
  xdotool key --window "$wid" ctrl+End 2>/dev/null || true
  sleep 0.5
  xdotool key --window "$wid" Page_Up Page_Up i 2>/dev/null
  for _ in $(seq 40); do xdotool type --window "$wid" --delay 20 "x" 2>/dev/null; done
  xdotool key --window "$wid" Return Escape 2>/dev/null
  sleep "$settle"
  local typed=$(rss_mib $pid)
  local t0=$(date +%s%N)
  "$xclose" "$wid" 2>/dev/null || true
  # The unsaved-changes question, when shown, is answered "quit without saving".
  sleep 0.3
  kill -0 $pid 2>/dev/null && xdotool key --window "$wid" d 2>/dev/null || true
  while kill -0 $pid 2>/dev/null; do sleep 0.01; done
  local t1=$(date +%s%N)
  echo "$open $typed $(( (t1 - t0) / 1000000 ))"
}

read -r s_open s_typed s_close < <(session "$work/small.c" 2)
read -r b_open b_typed b_close < <(session "$file" "${QV_BENCH_SETTLE:-6}")
size_mib=$(( $(stat -c %s "$file") / 1048576 ))
echo "4-line file: RSS ${s_open} MiB open, ${s_typed} MiB typed, close ${s_close} ms"
echo "${size_mib} MiB file: RSS ${b_open} MiB open ($(python3 -c "print(f'{$b_open/$size_mib:.2f}')")x file), ${b_typed} MiB typed ($(python3 -c "print(f'{$b_typed/$size_mib:.2f}')")x file), close ${b_close} ms ($(python3 -c "print(f'{$b_close/max($s_close,1):.1f}')")x the small file's)"
