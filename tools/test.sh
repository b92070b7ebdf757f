#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test with ctest. Each of the three
# phases prints its time as it ends (tools/phases.sh).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
source "$top/tools/phases.sh"
tq_phase install "$top/tools/install-deps.sh"
tq_phase "configure + build" "$top/tools/build.sh"
# Number-writing tests also run under a decimal-comma locale when one can be made.
if ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$' && [[ $(id -u) -eq 0 ]]; then
  localedef -i de_DE -f UTF-8 de_DE.UTF-8 2>/dev/null || true
fi
cd "$top/${TONEQUILL_BUILD_DIR:-build}"
export QT_QPA_PLATFORM=offscreen
export QTWEBENGINE_DISABLE_SANDBOX=1
tq_phase "README tests" ctest --output-on-failure -j "${TONEQUILL_JOBS:-$(nproc)}" --timeout 600
