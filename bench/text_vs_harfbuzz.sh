#!/usr/bin/env bash
# Shapes and lays out an editor view (60 rows x 120 columns of a 10,000-line file) through the
# toolkit and with HarfBuzz alone in the same run; prints both and their ratio per font
# (HarfBuzz's shaping is the floor: everything above it is our fallback, measuring and lines).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bin=${BENCH_BIN:-$root/build/bench/text_bench}
for font in "JetBrains Mono" "DejaVu Sans Mono"; do
  QV_BENCH_MONO=$font "$bin" --benchmark_filter='BM_VisibleRows(ReshapeWarm|HarfBuzzOnly)$' \
    --benchmark_repetitions=3 --benchmark_report_aggregates_only=true --benchmark_format=json 2>/dev/null |
    python3 -c "
import json, sys
d = json.load(sys.stdin)
t = {b['run_name']: b['cpu_time'] for b in d['benchmarks'] if b.get('aggregate_name') == 'median'}
ours, hb = t['BM_VisibleRowsReshapeWarm'], t['BM_VisibleRowsHarfBuzzOnly']
print(f'$font: toolkit {ours/1000:.2f} ms   HarfBuzz alone {hb/1000:.2f} ms   ratio {ours/hb:.2f}')"
done
