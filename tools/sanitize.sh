#!/usr/bin/env bash
# Builds the core libraries' test programs with AddressSanitizer and UndefinedBehaviorSanitizer
# (clang, build-asan/) and runs them; any finding fails the run. Extra arguments replace the list
# of test programs.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/tools/install-deps.sh"
source "$top/tools/sanitizer-env.sh"
programs=("$@")
if ((${#programs[@]} == 0)); then
  programs=(platform_tests common_tests cloud_tests media_tests note_tests organizer_tests)
fi
"$top/tools/build.sh" "${programs[@]}"
cd "$top/$TONEQUILL_BUILD_DIR"
export QT_QPA_PLATFORM=offscreen
labels=$(IFS='|'; echo "^(${programs[*]})\$")
ctest --output-on-failure -j "${TONEQUILL_JOBS:-$(nproc)}" --timeout 900 -L "$labels"
