#!/usr/bin/env bash
# Replays every fuzz harness over its seeds and over every input that ever made it fail:
#   tools/fuzz-replay.sh [harness...]
# Deterministic, for CI: no new inputs are made here (that is tools/fuzz.sh, run for minutes
# outside the gate). Builds the harnesses in build-asan/ (AddressSanitizer and
# UndefinedBehaviorSanitizer, shared with tools/sanitize.sh), writes the seeds afresh with
# fuzz_seeds into build-asan/fuzz/seeds/<harness>/, and runs each harness once over each file of
# that folder and of fuzz/regressions/<harness>/ (the inputs fuzzing found, kept in the
# repository, one file each). Any crash, hang, leak or broken check fails the run.
# The harnesses are the tq_fuzzer(...) lines of fuzz/CMakeLists.txt (default: all). The build and
# the replay are two phases that print their times as they end (tools/phases.sh).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/tools/install-deps.sh"
source "$top/tools/sanitizer-env.sh"
source "$top/tools/phases.sh"
mapfile -t known < <(sed -n 's/^tq_fuzzer(\([a-z0-9_]*\) .*/\1/p' "$top/fuzz/CMakeLists.txt")
harnesses=("$@")
if ((${#harnesses[@]} == 0)); then
  harnesses=("${known[@]}")
fi
# A folder of regression inputs must belong to a harness, or its inputs would never run.
for folder in "$top"/fuzz/regressions/*/; do
  [[ -d "$folder" ]] || continue
  name=$(basename "$folder")
  if ! printf '%s\n' "${known[@]}" | grep -qx "$name"; then
    echo "fuzz/regressions/$name/ names no harness of fuzz/CMakeLists.txt" >&2
    exit 2
  fi
done
targets=(fuzz_seeds tq_keep_modules_loaded)
for h in "${harnesses[@]}"; do targets+=("fuzz_$h"); done
tq_phase "fuzz build" "$top/tools/build.sh" "${targets[@]}"
# Loaded modules stay in place until the leak checks (see tools/sanitizer-env.sh).
export LD_PRELOAD="$TONEQUILL_KEEP_MODULES_LOADED"

bin="$top/$TONEQUILL_BUILD_DIR/fuzz"
seeds="$bin/seeds"
logs="$bin/replay"
failed=()
# Runs in a phase, so a failing command returns rather than ending the script.
replay() {
  rm -rf "$seeds" "$logs" && mkdir -p "$logs" || return 1
  "$bin/fuzz_seeds" "$seeds" || return 1
  for h in "${harnesses[@]}"; do
    inputs=()
    for file in "$seeds/$h"/* "$top/fuzz/regressions/$h"/*; do
      if [[ -f "$file" ]]; then inputs+=("$file"); fi
    done
    # Without file arguments libFuzzer would start fuzzing; every harness has seeds.
    if ((${#inputs[@]} == 0)); then
      echo "fuzz_$h: no seeds (fuzz/FuzzSeeds.cpp writes none for it)" >&2
      failed+=("$h")
      continue
    fi
    echo "== fuzz_$h over ${#inputs[@]} inputs"
    # libFuzzer runs each file given as an argument once and stops at the first failure. The time
    # limit stays above the harnesses' own waits (tools/fuzz.sh says why).
    if ! "$bin/fuzz_$h" -timeout=150 -rss_limit_mb=2560 -artifact_prefix="$logs/$h-" "${inputs[@]}" \
        >"$logs/$h.log" 2>&1; then
      grep -E '^Running: ' "$logs/$h.log" | tail -n 1 || true
      tail -n 60 "$logs/$h.log"
      failed+=("$h")
    fi
  done
  if ((${#failed[@]} > 0)); then
    echo "replayed inputs fail in: ${failed[*]} (logs in $logs)" >&2
    return 1
  fi
  echo "every harness passed its seeds and regression inputs"
}
tq_phase "fuzz replay" replay
