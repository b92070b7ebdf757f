#!/usr/bin/env bash
# Builds every benchmark program of bench/ (the *_bench executables its CMakeLists.txt adds) and runs
# each in rounds: every round is one run of the program in which each benchmark runs once, its anchor
# (if it has one) right after it, so ours and the anchor alternate in pairs (A B A B ...) and a pair
# sees the same load of the machine. Prints one table: each benchmark's min/median/max over the
# rounds, the median of its anchor, and the ratio anchor/ours (above 1: we are faster) as the median
# of the pairs' ratios with their min-max. A benchmark named Anchor_<X> in any program anchors BM_<X>;
# an anchor without the arguments of BM_<X>/<args> anchors every member of that family; one named
# AlsoAnchor_<X> is a second anchor of BM_<X>, shown in a row of its own below the first. What a
# benchmark says of its last round (its label, such as the machine's load) follows its median. An anchor
# that could not run here (its program is not installed) shows "n/a". A program that fails is
# reported and the others still run; the script then ends with status 1.
#   BENCH_ROUNDS       rounds (pairs) per benchmark (default 5; BENCH_REPETITIONS is read as well)
#   BENCH_FILTER       regular expression for --benchmark_filter (default: all)
#   BENCH_PROGRAMS     the programs to build and run, separated by spaces (default: every one)
#   BENCH_JSON_DIR     keep the JSON results in this folder (default: a temporary folder)
# Below the table it prints the load of the machine as each round began.
# The build folder is the tests' one (tools/build.sh, TONEQUILL_BUILD_DIR); its build type is kept.
# Run as root, the web engine of the ePub benchmark needs its sandbox off, as the tests set it.
# The launch and keystroke rows (note_launch_bench: the processor time of the program's whole process
# tree until its note window is painted; keys typed at the end, in the middle and at the start of a
# long note while a take records, each timed until the window shows it; each beside mousepad doing
# the same) and the subject rows (subject_pane_bench: a subject of 10,000 notes opened in the real
# program, cold and again) give the machine's load beside each figure, and run again with twice the
# processors kept busy by processes of their own ("busy:16" on 8 cores). Those rows alone:
#   BENCH_PROGRAMS=note_launch_bench BENCH_FILTER=Keystroke tools/bench.sh   (or BENCH_FILTER=Launch)
#   BENCH_PROGRAMS=subject_pane_bench tools/bench.sh   (BENCH_FILTER=busy:0 leaves out the busy rows)
# The launch-to-window benchmark (note_launch_bench) shows the application and its anchor, mousepad,
# on the X server DISPLAY names, or on a private Xvfb when none is set; so do the book rows
# (book_pane_bench: the real program reading R-exts.pdf in its book pane, its processor time against
# mutool's, its first page against pdftoppm's, its page turns, each with the machine's load, and the
# same rows again with the machine loaded to twice its processors, "busy:1"). The book rows alone:
#   BENCH_PROGRAMS=book_pane_bench tools/bench.sh    (BENCH_FILTER=busy:0 leaves out the busy rows)
set -uo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
builddir="${TONEQUILL_BUILD_DIR:-build}"
rounds="${BENCH_ROUNDS:-${BENCH_REPETITIONS:-5}}"
filter="${BENCH_FILTER:-.}"

mapfile -t programs < <(sed -n 's/^[[:space:]]*add_executable([[:space:]]*\([A-Za-z0-9_]*_bench\)[[:space:]].*/\1/p' bench/CMakeLists.txt)
if [[ -n "${BENCH_PROGRAMS:-}" ]]; then
  read -r -a programs <<<"$BENCH_PROGRAMS"
fi
if [[ ${#programs[@]} -eq 0 ]]; then
  echo "bench.sh: no benchmark programs in bench/CMakeLists.txt" >&2
  exit 1
fi
# A program that does not build is reported with the ones that fail; the rest still run.
# The build's output goes to stderr: stdout is the table alone.
unbuilt=()
if ! tools/build.sh "${programs[@]}" >&2; then
  for program in "${programs[@]}"; do
    tools/build.sh "$program" >/dev/null 2>&1 || unbuilt+=("$program")
  done
fi

if [[ -n "${BENCH_JSON_DIR:-}" ]]; then
  results="$BENCH_JSON_DIR"
  mkdir -p "$results"
else
  results=$(mktemp -d)
  trap 'rm -rf "$results"' EXIT
fi
export QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}"
if [[ $(id -u) -eq 0 ]]; then
  export QTWEBENGINE_DISABLE_SANDBOX=1
fi

failed=()
rm -f "$results/load.txt"
for program in "${programs[@]}"; do
  rm -f "$results/$program".*.json
  if [[ " ${unbuilt[*]-} " == *" $program "* || ! -x "$builddir/bench/$program" ]]; then
    echo "bench.sh: $program was not built" >&2
    failed+=("$program")
    continue
  fi
  for ((round = 1; round <= rounds; round++)); do
    echo "running $program, round $round of $rounds ..." >&2
    echo "$program $(cut -d' ' -f1 /proc/loadavg)" >>"$results/load.txt"
    if ! "$builddir/bench/$program" --benchmark_format=json --benchmark_out="$results/$program.$round.json" \
        --benchmark_out_format=json --benchmark_repetitions=1 \
        --benchmark_filter="$filter" >"$results/$program.$round.log" 2>&1; then
      echo "bench.sh: $program failed; the end of its output:" >&2
      tail -n 20 "$results/$program.$round.log" >&2
      failed+=("$program")
      break
    fi
  done
done

python3 - "$results" "$rounds" "${programs[@]}" <<'PYTHON'
import json
import os
import re
import statistics
import sys

folder, rounds, programs = sys.argv[1], int(sys.argv[2]), sys.argv[3:]
scale = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}
# Name parts that say how a benchmark ran, not what it measures.
run_parts = re.compile(r"^(iterations|repeats|threads|min_time|min_warmup_time|repetitions):|^(real_time|manual_time|process_time)$")

runs = {}  # name -> {"program", "times": {round: seconds}, "error", "label"}
order = []
for program in programs:
    for r in range(1, rounds + 1):
        path = os.path.join(folder, f"{program}.{r}.json")
        if not os.path.exists(path) or os.path.getsize(path) == 0:
            continue  # did not run, or the filter matched none of its benchmarks
        try:
            with open(path) as f:
                report = json.load(f)
        except ValueError:
            print(f"bench.sh: unreadable results from {program}, round {r}", file=sys.stderr)
            continue
        for b in report.get("benchmarks", []):
            if b.get("run_type", "iteration") != "iteration":
                continue
            name = "/".join(p for p in b.get("run_name", b["name"]).split("/") if not run_parts.search(p))
            run = runs.get(name)
            if run is None:
                run = runs[name] = {"program": program, "times": {}, "error": None, "label": ""}
                order.append(name)
            if b.get("error_occurred"):
                run["error"] = b.get("error_message") or "error"
                continue
            run["times"][r] = b["real_time"] * scale.get(b.get("time_unit", "ns"), 1e-9)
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


def ratio_text(value):
    return f"{value:.1f}x" if value < 100 else f"{value:.0f}x"


def anchors_of(name):
    """The anchors of a benchmark: its Anchor_ first, then its AlsoAnchor_; None where it has none."""
    rest = name[len("BM_"):]
    found = []
    for prefix in ("Anchor_", "AlsoAnchor_"):
        for candidate in (prefix + rest, prefix + rest.split("/")[0]):
            if candidate in runs:
                found.append(runs[candidate])
                break
    return found or [None]


rows = [("what", "ours min", "median", "max", "anchor median (same rounds)", "anchor/ours median (min-max of pairs)")]
for name in order:
    if name.startswith(("Anchor_", "AlsoAnchor_")):
        continue
    run = runs[name]
    what = f"{run['program']}: {name[3:] if name.startswith('BM_') else name}"
    times = list(run["times"].values())
    if run["error"] or not times:
        ours = ["failed: " + (run["error"] or "no result"), "", ""]
    else:
        ours = [show(min(times)), show(statistics.median(times)), show(max(times))]
        if run["label"]:
            ours[1] += f" ({run['label']})"  # what the benchmark says of its last round: the load, say
    for index, anchor in enumerate(anchors_of(name) if name.startswith("BM_") else [None]):
        if anchor is None:
            anchor_text, ratio = "-", "-"
        elif anchor["error"] or not anchor["times"]:
            anchor_text, ratio = "n/a", "n/a"
        else:
            anchor_text = show(statistics.median(anchor["times"].values()))
            if anchor["label"]:
                anchor_text += f" ({anchor['label']})"
            pairs = [anchor["times"][r] / run["times"][r] for r in run["times"] if r in anchor["times"] and run["times"][r] > 0]
            if pairs:
                ratio = f"{ratio_text(statistics.median(pairs))} ({ratio_text(min(pairs))}-{ratio_text(max(pairs))}, {len(pairs)} pairs)"
            else:
                ratio = "-"
        rows.append((what if index == 0 else what + " (second anchor)", *ours, anchor_text, ratio))

widths = [max(len(r[i]) for r in rows) for i in range(len(rows[0]))]
for i, r in enumerate(rows):
    print("| " + " | ".join(cell.ljust(w) for cell, w in zip(r, widths)) + " |")
    if i == 0:
        print("|" + "|".join("-" * (w + 2) for w in widths) + "|")

# The machine's load beside the numbers: its one-minute average as each round began.
loads = {}
load_path = os.path.join(folder, "load.txt")
if os.path.exists(load_path):
    with open(load_path) as f:
        for line in f:
            parts = line.split()
            if len(parts) == 2:
                loads.setdefault(parts[0], []).append(float(parts[1]))
if loads:
    print()
    print(f"Load of the machine ({os.cpu_count()} processors), one-minute average as each round began:")
    for program, values in loads.items():
        print(f"- {program}: {min(values):.1f}-{max(values):.1f}")
PYTHON

if [[ ${#failed[@]} -gt 0 ]]; then
  echo "bench.sh: failed: ${failed[*]}" >&2
  exit 1
fi
