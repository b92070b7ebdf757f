#!/usr/bin/env bash
# Builds every benchmark program of bench/ (the *_bench executables its CMakeLists.txt adds), runs
# each with JSON output and prints one table: each benchmark's min/median/max over the repetitions,
# the median of its anchor measured in the same run, and the ratio anchor/ours (above 1: we are
# faster). A benchmark named Anchor_<X> in any program anchors BM_<X>; an anchor without the
# arguments of BM_<X>/<args> anchors every member of that family. An anchor that could not run here
# (its program is not installed) shows "n/a".
#   BENCH_REPETITIONS  repetitions of each benchmark (default 5)
#   BENCH_FILTER       regular expression for --benchmark_filter (default: all)
#   BENCH_JSON_DIR     keep the JSON results in this folder (default: a temporary folder)
# The build folder is the tests' one (tools/build.sh, TONEQUILL_BUILD_DIR); its build type is kept.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
builddir="${TONEQUILL_BUILD_DIR:-build}"
repetitions="${BENCH_REPETITIONS:-5}"
filter="${BENCH_FILTER:-.}"

mapfile -t programs < <(sed -n 's/^[[:space:]]*add_executable([[:space:]]*\([A-Za-z0-9_]*_bench\)[[:space:]].*/\1/p' bench/CMakeLists.txt)
if [[ ${#programs[@]} -eq 0 ]]; then
  echo "bench.sh: no benchmark programs in bench/CMakeLists.txt" >&2
  exit 1
fi
tools/build.sh "${programs[@]}"

if [[ -n "${BENCH_JSON_DIR:-}" ]]; then
  results="$BENCH_JSON_DIR"
  mkdir -p "$results"
else
  results=$(mktemp -d)
  trap 'rm -rf "$results"' EXIT
fi
export QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}"

failed=()
for program in "${programs[@]}"; do
  echo "running $program ..." >&2
  rm -f "$results/$program.json"
  if ! "$builddir/bench/$program" --benchmark_format=json --benchmark_out="$results/$program.json" \
      --benchmark_out_format=json --benchmark_repetitions="$repetitions" \
      --benchmark_filter="$filter" >"$results/$program.log" 2>&1; then
    echo "bench.sh: $program failed; the end of its output:" >&2
    tail -n 20 "$results/$program.log" >&2
    failed+=("$program")
  fi
done

python3 - "$results" "${programs[@]}" <<'PYTHON'
import json
import os
import re
import statistics
import sys

folder, programs = sys.argv[1], sys.argv[2:]
scale = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}
# Name parts that say how a benchmark ran, not what it measures.
run_parts = re.compile(r"^(iterations|repeats|threads|min_time|min_warmup_time):|^(real_time|manual_time|process_time)$")

runs = {}  # name -> {"program", "times": [seconds], "error", "label"}
order = []
for program in programs:
    path = os.path.join(folder, program + ".json")
    if not os.path.exists(path) or os.path.getsize(path) == 0:
        continue  # did not run, or the filter matched none of its benchmarks
    try:
        with open(path) as f:
            report = json.load(f)
    except ValueError:
        print(f"bench.sh: unreadable results from {program}", file=sys.stderr)
        continue
    for b in report.get("benchmarks", []):
        if b.get("run_type", "iteration") != "iteration":
            continue
        name = "/".join(p for p in b.get("run_name", b["name"]).split("/") if not run_parts.search(p))
        run = runs.get(name)
        if run is None:
            run = runs[name] = {"program": program, "times": [], "error": None, "label": ""}
            order.append(name)
        if b.get("error_occurred"):
            run["error"] = b.get("error_message") or "error"
            continue
        run["times"].append(b["real_time"] * scale.get(b.get("time_unit", "ns"), 1e-9))
        run["label"] = b.get("label", "") or run["label"]


def show(seconds):
    for unit, factor in (("s", 1.0), ("ms", 1e-3), ("µs", 1e-6)):
        if seconds >= factor:
            value = seconds / factor
            break
    else:
        unit, value = "ns", seconds / 1e-9
    digits = 0 if value >= 100 else (1 if value >= 10 else 2)
    return f"{value:.{digits}f} {unit}"


def anchor_of(name):
    rest = name[len("BM_"):]
    for candidate in ("Anchor_" + rest, "Anchor_" + rest.split("/")[0]):
        if candidate in runs:
            return runs[candidate]
    return None


rows = [("what", "ours min", "median", "max", "anchor (same run)", "anchor/ours")]
for name in order:
    if name.startswith("Anchor_"):
        continue
    run = runs[name]
    what = f"{run['program']}: {name[3:] if name.startswith('BM_') else name}"
    if run["error"] or not run["times"]:
        ours = ["failed: " + (run["error"] or "no result"), "", ""]
        median = None
    else:
        median = statistics.median(run["times"])
        ours = [show(min(run["times"])), show(median), show(max(run["times"]))]
    anchor = anchor_of(name) if name.startswith("BM_") else None
    if anchor is None:
        anchor_text, ratio = "-", "-"
    elif anchor["error"] or not anchor["times"]:
        anchor_text, ratio = "n/a", "n/a"
    else:
        anchor_median = statistics.median(anchor["times"])
        anchor_text = show(anchor_median) + (f" ({anchor['label']})" if anchor["label"] else "")
        ratio = f"{anchor_median / median:.1f}x" if median else "-"
    rows.append((what, *ours, anchor_text, ratio))

widths = [max(len(r[i]) for r in rows) for i in range(len(rows[0]))]
for i, r in enumerate(rows):
    print("| " + " | ".join(cell.ljust(w) for cell, w in zip(r, widths)) + " |")
    if i == 0:
        print("|" + "|".join("-" * (w + 2) for w in widths) + "|")
PYTHON

if [[ ${#failed[@]} -gt 0 ]]; then
  echo "bench.sh: failed: ${failed[*]}" >&2
  exit 1
fi
