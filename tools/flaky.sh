#!/usr/bin/env bash
# Hunts flaky tests, outside CI and before every stop:
#   tools/flaky.sh [rounds]
# Runs the acceptance suite and every widget test program (the GUI tq_test(...) lines of the
# folders' CMakeLists.txt) `rounds` times (default 5), each round plain (build/) and under the
# sanitizers as tools/sanitize.sh runs them (build-asan/), with twice as many tests at once as the
# machine has cores, so that it is as loaded as a CI machine. Then lists every test that failed even
# once, how often, and where its output is (build/flaky/round-<n>/failed/); exits 1 if there is one.
# Builds first with TONEQUILL_JOBS compile jobs, as tools/build.sh does. TONEQUILL_FLAKY_MODES
# ("plain sanitized" by default) can name one of the two, for a quick look between full hunts. A test
# found here is fixed by waiting for the condition it needs, or by removing the race in the program,
# never by a longer sleep.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
rounds="${1:-5}"
if ! [[ "$rounds" =~ ^[1-9][0-9]*$ ]]; then
  echo "usage: tools/flaky.sh [rounds]" >&2
  exit 2
fi
"$top/tools/install-deps.sh"
mapfile -t programs < <(sed -n 's/^tq_test(\([a-z0-9_]*\) GUI\b.*/\1/p' "$top"/*/CMakeLists.txt)
programs+=(acceptance_tests)
labels=$(IFS='|'; echo "^(${programs[*]})\$")
jobs=$((2 * $(nproc)))
plainbuild="$top/build"
read -r -a modes <<<"${TONEQUILL_FLAKY_MODES:-plain sanitized}"
for mode in "${modes[@]}"; do
  case "$mode" in
    plain) "$top/tools/build.sh" "${programs[@]}" ;;
    sanitized)
      (
        source "$top/tools/sanitizer-env.sh"
        "$top/tools/build.sh" "${programs[@]}" leak_check_tests tq_keep_modules_loaded
      )
      ;;
    *)
      echo "TONEQUILL_FLAKY_MODES: unknown mode $mode (plain, sanitized)" >&2
      exit 2
      ;;
  esac
done

logs="$plainbuild/flaky"
rm -rf "$logs"
mkdir -p "$logs"
for ((round = 1; round <= rounds; ++round)); do
  dir="$logs/round-$round"
  mkdir -p "$dir"
  for mode in "${modes[@]}"; do
    echo "== round $round of $rounds: $mode, $jobs tests at once"
    if [[ "$mode" == plain ]]; then
      (cd "$plainbuild" && QT_QPA_PLATFORM=offscreen QTWEBENGINE_DISABLE_SANDBOX=1 \
        ctest --output-on-failure -j "$jobs" --timeout 600 -L "$labels" --output-junit "$dir/plain.xml") \
        >"$dir/plain.log" 2>&1 || true
    else
      TONEQUILL_TEST_JOBS="$jobs" TONEQUILL_REPORT_DIR="$dir" "$top/tools/sanitize.sh" "${programs[@]}" \
        >"$dir/sanitized.log" 2>&1 || true
    fi
  done
done

# Every failure of every round, by test: the rounds it failed in and its output of each.
python3 - "$logs" "$rounds" "${modes[@]}" <<'PY'
import pathlib, re, sys
import xml.etree.ElementTree as ET

logs, rounds, modes = pathlib.Path(sys.argv[1]), int(sys.argv[2]), sys.argv[3:]
failures = {}  # test -> list of (round, mode, output file)
missing = []
for round in range(1, rounds + 1):
    folder = logs / f"round-{round}"
    reports = {"plain": [folder / "plain.xml"],
               "sanitized": sorted(folder.glob("sanitized-*.xml"))}
    for mode, files in reports.items():
        if mode not in modes:
            continue
        files = [f for f in files if f.is_file()]
        if not files:
            missing.append(f"round {round}, {mode}: no results (see {folder / (mode + '.log')})")
            continue
        for report in files:
            for case in ET.parse(report).getroot().iter("testcase"):
                failed = case.get("status") == "fail" or case.find("failure") is not None \
                    or case.find("error") is not None
                if not failed:
                    continue
                name = case.get("name", "?")
                out = folder / "failed" / mode / (re.sub(r"[^A-Za-z0-9_.-]", "_", name) + ".txt")
                out.parent.mkdir(parents=True, exist_ok=True)
                text = case.findtext("system-out") or ""
                failure = case.find("failure")
                if failure is not None and failure.get("message"):
                    text = f"({failure.get('message')})\n{text}"
                out.write_text(text)
                failures.setdefault(name, []).append((round, mode, out))
for line in missing:
    print(line)
if not failures:
    if not missing:
        print(f"no test failed in {rounds} rounds")
    sys.exit(1 if missing else 0)
print(f"tests that failed at least once in {rounds} rounds:")
for name in sorted(failures):
    runs = failures[name]
    counts = ", ".join(f"{mode} {sum(1 for r in runs if r[1] == mode)} of {rounds}"
                       for mode in ("plain", "sanitized") if any(r[1] == mode for r in runs))
    print(f"  {name}: {counts}")
    for round, mode, out in runs:
        print(f"    round {round}, {mode}: {out}")
sys.exit(1)
PY
