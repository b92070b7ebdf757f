#!/usr/bin/env bash
# Looks for new failing inputs of the readers of outside data with libFuzzer:
#   tools/fuzz.sh [seconds] [harness...]
# Run it for minutes, outside CI (CI replays known inputs with tools/fuzz-replay.sh). Builds the
# harnesses (clang with AddressSanitizer and UndefinedBehaviorSanitizer, in build-asan/, which
# tools/sanitize.sh shares), writes the seed corpora into fuzz/corpus/<harness>/ with the
# program's own writers, then runs each harness for the given seconds (default 60) from them and
# from fuzz/regressions/<harness>/. Harnesses: the tq_fuzzer(...) lines of fuzz/CMakeLists.txt
# (default: all). Inputs that find new paths stay in fuzz/corpus/ (not committed) for the next
# run; an input that crashes, hangs or leaks is kept in build-asan/fuzz/findings/ and fails the
# run. Each finding gets a fix, a unit test, and a copy in fuzz/regressions/<harness>/ so that
# CI replays it from then on.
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
  mapfile -t harnesses < <(sed -n 's/^tq_fuzzer(\([a-z0-9_]*\) .*/\1/p' "$top/fuzz/CMakeLists.txt")
fi
targets=(fuzz_seeds tq_keep_modules_loaded)
for h in "${harnesses[@]}"; do targets+=("fuzz_$h"); done
"$top/tools/build.sh" "${targets[@]}"
# Loaded modules stay in place until the leak checks (see tools/sanitizer-env.sh).
export LD_PRELOAD="$TONEQUILL_KEEP_MODULES_LOADED"

bin="$top/$TONEQUILL_BUILD_DIR/fuzz"
corpus="$top/fuzz/corpus"
findings="$bin/findings"
mkdir -p "$findings"
"$bin/fuzz_seeds" "$corpus"
failed=()
for h in "${harnesses[@]}"; do
  echo "== fuzz_$h for ${seconds} s"
  extra=()
  if [[ -d "$top/fuzz/regressions/$h" ]]; then extra+=("$top/fuzz/regressions/$h"); fi
  # -timeout: one input running longer is a hang. It stays well above the harnesses' own waits for
  # what must happen (fuzz::kMustHappenMs, 60 s, as the tests'), so that a machine loaded many times
  # over is not taken for a hang; a reader that never returns is still found. -rss_limit_mb: one
  # input needing more is a finding. New inputs go to the first folder only, never into
  # fuzz/regressions/.
  if ! "$bin/fuzz_$h" -max_total_time="$seconds" -timeout=150 -rss_limit_mb=2560 \
      -artifact_prefix="$findings/$h-" -print_final_stats=1 "$corpus/$h" ${extra[@]+"${extra[@]}"} \
      2>"$findings/$h.log"; then
    tail -n 60 "$findings/$h.log"
    failed+=("$h")
  else
    grep -E '^(stat::number_of_executed_units|stat::peak_rss_mb)' "$findings/$h.log" || true
  fi
done
if ((${#failed[@]} > 0)); then
  echo "fuzzing found faults in: ${failed[*]} (inputs and logs in $findings)" >&2
  echo "keep each input as fuzz/regressions/<harness>/<what it shows> with its fix" >&2
  exit 1
fi
