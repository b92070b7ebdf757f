#!/usr/bin/env bash
# Fuzzes the readers of outside data with libFuzzer:
#   tools/fuzz.sh [seconds] [harness...]
# Builds the harnesses (clang with AddressSanitizer and UndefinedBehaviorSanitizer, in build-asan/,
# which tools/sanitize.sh shares), writes the seed corpora into fuzz/corpus/<harness>/ with the
# program's own writers, then runs each harness for the given seconds (default 60). Harnesses: tar
# plist rtf caf zip calendar webhistory sessionstate note webpane epubpackage pdfhelper (default: all). Inputs that find new paths
# stay in fuzz/corpus/ for the next run; an input that crashes, hangs or leaks is kept in
# build-asan/fuzz/findings/ and fails the run.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/tools/install-deps.sh"
source "$top/tools/sanitizer-env.sh"
seconds="${1:-60}"
shift || true
if ! [[ "$seconds" =~ ^[0-9]+$ ]]; then
  echo "usage: tools/fuzz.sh [seconds] [harness...]" >&2
  exit 2
fi
harnesses=("$@")
if ((${#harnesses[@]} == 0)); then
  harnesses=(tar plist rtf caf zip calendar webhistory sessionstate note webpane epubpackage pdfhelper)
fi
targets=(fuzz_seeds)
for h in "${harnesses[@]}"; do targets+=("fuzz_$h"); done
"$top/tools/build.sh" "${targets[@]}"

bin="$top/$TONEQUILL_BUILD_DIR/fuzz"
corpus="$top/fuzz/corpus"
findings="$bin/findings"
mkdir -p "$findings"
"$bin/fuzz_seeds" "$corpus"
failed=()
for h in "${harnesses[@]}"; do
  echo "== fuzz_$h for ${seconds} s"
  # -timeout: one input running longer is a hang; -rss_limit_mb: one input needing more is a finding.
  if ! "$bin/fuzz_$h" -max_total_time="$seconds" -timeout=25 -rss_limit_mb=2560 \
      -artifact_prefix="$findings/$h-" -print_final_stats=1 "$corpus/$h" 2>"$findings/$h.log"; then
    tail -n 60 "$findings/$h.log"
    failed+=("$h")
  else
    grep -E '^(stat::number_of_executed_units|stat::peak_rss_mb)' "$findings/$h.log" || true
  fi
done
if ((${#failed[@]} > 0)); then
  echo "fuzzing found faults in: ${failed[*]} (inputs and logs in $findings)" >&2
  exit 1
fi
