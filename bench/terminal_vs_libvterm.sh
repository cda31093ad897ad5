#!/usr/bin/env bash
# Runs the terminal benchmark (ours and libvterm on the same bytes, in the same run) and prints
# the throughput of both and their ratio for every corpus and size.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bin=${BENCH_BIN:-$root/build/bench/terminal_bench}
"$bin" --benchmark_format=json "$@" 2>/dev/null | python3 -c '
import json, sys
d = json.load(sys.stdin)
rate = {}
rss = {}
for b in d["benchmarks"]:
    if b["name"].startswith("resize/"):
        print("%s: %.1f ms per resize (%d scrollback lines)" % (b["name"], b["real_time"], b.get("scrollback_lines", 0)))
        continue
    if b["name"].startswith("scroll/"):
        print("%s: %.1f us per sequence (%d scrollback lines)" % (b["name"], b["real_time"], b.get("scrollback_lines", 0)))
        continue
    who, kind, size = b["name"].split("/")[:3]
    rate[(who, kind, size)] = b["bytes_per_second"] / 1e6
    rss[(who, kind, size)] = b.get("emulator_MiB", b.get("rss_MiB", 0))
print("%-10s %-8s %13s %14s %7s %8s" % ("corpus", "size", "quorvel MB/s", "libvterm MB/s", "ratio", "held MiB"))
for (who, kind, size), r in rate.items():
    if who != "quorvel":
        continue
    peer = rate.get(("libvterm", kind, size))
    ratio = f"{r / peer:7.2f}" if peer else "    n/a"
    peer_s = f"{peer:14.1f}" if peer else "           n/a"
    print(f"{kind:10} {size:8} {r:13.1f} {peer_s} {ratio} {rss[(who, kind, size)]:8.1f}")
'
