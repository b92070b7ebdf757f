#!/usr/bin/env bash
# Builds every test program with AddressSanitizer and UndefinedBehaviorSanitizer (clang,
# build-asan/) and runs them, the widget programs and the acceptance suite included (offscreen);
# any finding, a leak included, fails the run. Extra arguments replace the list of test programs.
# The programs are the tq_test(...) lines of the subsystems' CMakeLists.txt, and acceptance_tests.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/tools/install-deps.sh"
source "$top/tools/sanitizer-env.sh"
programs=("$@")
if ((${#programs[@]} == 0)); then
  mapfile -t programs < <(sed -n 's/^tq_test(\([a-z0-9_]*\) .*/\1/p' "$top"/*/CMakeLists.txt)
  programs+=(acceptance_tests)
fi
"$top/tools/build.sh" "${programs[@]}"
cd "$top/$TONEQUILL_BUILD_DIR"
export QT_QPA_PLATFORM=offscreen
export QTWEBENGINE_DISABLE_SANDBOX=1
labels=$(IFS='|'; echo "^(${programs[*]})\$")
ctest --output-on-failure -j "${TONEQUILL_JOBS:-$(nproc)}" --timeout 900 -L "$labels"
