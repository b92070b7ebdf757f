#!/usr/bin/env bash
# Installs what is missing, builds Tonequill, registers it with the desktop for this user (note
# types and "Open With"), and starts it.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
builddir="${TONEQUILL_BUILD_DIR:-build}"
"$top/tools/install-deps.sh"
TONEQUILL_BUILD_DIR="$builddir" "$top/tools/build.sh" tonequill

# User-level desktop entry and MIME types. Best effort: a desktop without these tools (or a
# read-only data folder) still gets a running application.
register_with_desktop() {
  local data="${XDG_DATA_HOME:-$HOME/.local/share}"
  local apps="$data/applications" mime="$data/mime"
  local program="$top/$builddir/app/tonequill"
  mkdir -p "$apps" "$mime/packages" || return 0
  # The desktop entry starts this build; the path is quoted for the Exec line.
  sed "s|^Exec=.*|Exec=\"${program//\"/\\\\\"}\" %F|" "$top/packaging/tonequill.desktop" \
    > "$apps/tonequill.desktop" || return 0
  cp "$top/packaging/tonequill-mime.xml" "$mime/packages/tonequill.xml" || return 0
  if command -v update-mime-database >/dev/null 2>&1; then
    update-mime-database "$mime" >/dev/null 2>&1 || true
  fi
  if command -v update-desktop-database >/dev/null 2>&1; then
    update-desktop-database "$apps" >/dev/null 2>&1 || true
  fi
  if command -v xdg-mime >/dev/null 2>&1; then
    xdg-mime default tonequill.desktop application/x-tonequill application/x-reelquist \
      application/x-folianne application/x-linkery application/x-wharlow application/x-omnifold \
      application/x-tonequill-classarchive >/dev/null 2>&1 || true
  fi
}
register_with_desktop || true

exec "$top/$builddir/app/tonequill" "$@"
