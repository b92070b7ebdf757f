#!/usr/bin/env bash
# Installs what is missing, builds Tonequill and starts it.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/tools/install-deps.sh"
TONEQUILL_BUILD_DIR="${TONEQUILL_BUILD_DIR:-build}" "$top/tools/build.sh" tonequill
exec "$top/${TONEQUILL_BUILD_DIR:-build}/app/tonequill" "$@"
