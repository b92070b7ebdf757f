#!/usr/bin/env bash
# Builds every test program with AddressSanitizer and UndefinedBehaviorSanitizer (clang,
# build-asan/) and runs them, the widget programs and the acceptance suite included (offscreen);
# any finding, a leak included, fails the run. Extra arguments replace the list of test programs.
# The programs are the tq_test(...) lines of the subsystems' CMakeLists.txt, and acceptance_tests;
# leak_check_tests (a leak of ours fails under the suppressions) runs with any list. Every program
# runs with the library that keeps loaded modules in place preloaded (see tools/sanitizer-env.sh).
# The build and the test run are two phases that print their times as they end (tools/phases.sh).
# TONEQUILL_SANITIZE_ALSO names further targets of the same build (CI: the fuzz harnesses, so that
# the instrumented libraries are built and timed as one phase).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/tools/install-deps.sh"
source "$top/tools/sanitizer-env.sh"
source "$top/tools/phases.sh"
programs=("$@")
if ((${#programs[@]} == 0)); then
  mapfile -t programs < <(sed -n 's/^tq_test(\([a-z0-9_]*\) .*/\1/p' "$top"/*/CMakeLists.txt)
  programs+=(acceptance_tests)
fi
if ! printf '%s\n' "${programs[@]}" | grep -qx leak_check_tests; then programs+=(leak_check_tests); fi
read -r -a also <<<"${TONEQUILL_SANITIZE_ALSO:-}"
tq_phase "sanitizer build" "$top/tools/build.sh" "${programs[@]}" tq_keep_modules_loaded ${also[@]+"${also[@]}"}
export LD_PRELOAD="$TONEQUILL_KEEP_MODULES_LOADED"
cd "$top/$TONEQUILL_BUILD_DIR"
export QT_QPA_PLATFORM=offscreen
export QTWEBENGINE_DISABLE_SANDBOX=1
# Programs that load Qt WebEngine run without AddressSanitizer's new/delete size check: the web
# engine's own code (in libQt6WebEngineCore, not built by us) deletes some of its objects through
# a base class of another size when a page closes. Every other check, leaks included, stays on.
plain=()
web=()
for program in "${programs[@]}"; do
  binary=$(find . -name "$program" -type f -perm -u+x -print -quit)
  if [[ -n "$binary" ]] && ldd "$binary" 2>/dev/null | grep libQt6WebEngineCore >/dev/null; then
    web+=("$program")
  else
    plain+=("$program")
  fi
done
# TONEQUILL_TEST_JOBS: tests run at once (default TONEQUILL_JOBS, else one per core).
# TONEQUILL_REPORT_DIR: each ctest run also writes its results there (sanitized-<group>.xml, JUnit).
failed=0
run() {
  local group=$1 labels report=()
  shift
  labels=$(IFS='|'; echo "^($*)\$")
  if [[ -n "${TONEQUILL_REPORT_DIR:-}" ]]; then
    report=(--output-junit "$TONEQUILL_REPORT_DIR/sanitized-$group.xml")
  fi
  ctest --output-on-failure -j "${TONEQUILL_TEST_JOBS:-${TONEQUILL_JOBS:-$(nproc)}}" --timeout 900 \
    -L "$labels" ${report[@]+"${report[@]}"} || failed=1
}
tests() {
  if ((${#plain[@]} > 0)); then run plain "${plain[@]}"; fi
  if ((${#web[@]} > 0)); then
    ASAN_OPTIONS="$ASAN_OPTIONS:new_delete_type_mismatch=0" run web "${web[@]}"
  fi
  return "$failed"
}
tq_phase "sanitizer tests" tests
