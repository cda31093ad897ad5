#!/usr/bin/env bash
# Loads a generated 100 MiB, 2-million-line file with buffer_load and counts its lines with
# wc -l in the same run; prints both times and their ratio (reading and counting is the floor).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bin=${BENCH_BIN:-$root/build/bench/buffer_bench}
file=${QV_BENCH_FILE:-/tmp/qv-bench-100m.txt}
if [ ! -f "$file" ] || [ "$(stat -c %s "$file")" -lt 100000000 ]; then
  python3 -c "
import random
random.seed(1)
with open('$file','w') as f:
    for i in range(2000000):
        f.write(chr(97+i%26)*(20+random.randrange(62))+'\n')"
fi
cat "$file" >/dev/null  # warm the page cache for both
wc_s=$(python3 - "$file" <<'PY'
import subprocess, sys, time
best = 1e9
for _ in range(5):
    t = time.perf_counter(); subprocess.run(["wc", "-l", sys.argv[1]], stdout=subprocess.DEVNULL); best = min(best, time.perf_counter() - t)
print(best)
PY
)
load_ms=$(QV_BENCH_FILE=$file "$bin" --benchmark_filter='BM_Load$' --benchmark_repetitions=5 \
  --benchmark_report_aggregates_only=true --benchmark_format=json 2>/dev/null |
  python3 -c "import json,sys; d=json.load(sys.stdin); print([b['real_time'] for b in d['benchmarks'] if b['aggregate_name']=='min' or b['name'].endswith('_median')][0])")
python3 -c "
wc=float('$wc_s')*1000; load=float('$load_ms')
print(f'wc -l: {wc:.1f} ms   buffer_load: {load:.1f} ms   ratio: {load/wc:.2f}')"
