#!/usr/bin/env bash
# Project grep against rg -j1 -F (one thread, fixed string) on the same generated tree of about
# 200 MB, warm page cache, best of several runs each, in the same run; prints the ratio (ours /
# rg: below 1.0 is faster). Also prints the longest time the UI thread spent taking rows.
# Usage: bench/grep_vs_rg.sh [runs] [megabytes]
# With BASE=<an older build's grep_tree_exec> that build is timed too, on the same tree.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
bin=$root/build/bench/grep_tree_exec
runs=${1:-5}
mb=${2:-200}
[ -x "$bin" ] || { echo "build the release benchmarks first (cmake --build build)" >&2; exit 2; }
command -v rg >/dev/null || { echo "rg is needed (Debian package ripgrep)" >&2; exit 2; }
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
# 50 KiB files of word lines, 40 to a folder; one line in every file holds the needle.
python3 - "$tree" "$mb" <<'PY'
import os, random, sys
root, mb = sys.argv[1], int(sys.argv[2])
words = ("return static const buffer render editor layout value index string error struct "
         "include define while for if else int char void size_t uint64_t").split()
rng = random.Random(5)
files = mb * 1024 // 50
for i in range(files):
    d = os.path.join(root, "m%03d" % (i // 40))
    os.makedirs(d, exist_ok=True)
    lines = []
    size = 0
    while size < 50 * 1024:
        line = "    " + " ".join(rng.choice(words) for _ in range(rng.randint(3, 12))) + ";"
        lines.append(line)
        size += len(line) + 1
    lines[rng.randrange(len(lines))] += " needle_%d" % i
    with open(os.path.join(d, "f%05d.c" % i), "w") as f:
        f.write("\n".join(lines) + "\n")
PY
du -sh "$tree" | cut -f1 | sed 's/^/tree: /'
query=needle_
cat $(find "$tree" -type f) >/dev/null  # warm the page cache
best_rg=999999
for _ in $(seq 1 "$runs"); do
  s=$(date +%s%N)
  rg -j1 -F --no-messages "$query" "$tree" >/dev/null || true
  e=$(date +%s%N)
  t=$(( (e - s) / 1000000 ))
  [ "$t" -lt "$best_rg" ] && best_rg=$t
done
ours=$("$bin" "$tree" "$query" "$runs")
echo "ours: $ours"
echo "rg -j1 -F: best_ms $best_rg"
best_ours=$(echo "$ours" | sed -n 's/.*best_ms \([0-9.]*\).*/\1/p')
awk -v a="$best_ours" -v b="$best_rg" 'BEGIN { printf "ratio ours/rg: %.2f\n", a / b }'
if [ -n "${BASE:-}" ]; then
  base=$("$BASE" "$tree" "$query" "$runs")
  echo "base: $base"
  best_base=$(echo "$base" | sed -n 's/.*best_ms \([0-9.]*\).*/\1/p')
  awk -v a="$best_base" -v b="$best_rg" 'BEGIN { printf "ratio base/rg: %.2f\n", a / b }'
fi
