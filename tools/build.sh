#!/usr/bin/env bash
# Configures and builds into build/ with Ninja and ccache. Extra arguments are Ninja targets.
# TONEQUILL_BUILD_DIR names another build folder; TONEQUILL_CMAKE_ARGS adds to its first configure.
# TONEQUILL_WERROR=ON|OFF (warnings as errors) and TONEQUILL_PCH=ON|OFF (precompiled headers)
# apply to every build of the folder, a reused one included.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
export CCACHE_BASEDIR="$top"
export CCACHE_NOHASHDIR=1
# Qt's test library puts the absolute build and source folders on the command line; our CMake
# undefines them again on the same line (so a precompiled header made in another clone still fits),
# and hashing them would keep a fresh clone from reusing the cache.
export CCACHE_IGNOREOPTIONS="-DQT_TESTCASE_BUILDDIR=* -DQT_TESTCASE_SOURCEDIR=*"
export CCACHE_SLOPPINESS="pch_defines,time_macros,include_file_mtime,include_file_ctime"
ccache --max-size="${CCACHE_MAXSIZE:-10G}" >/dev/null 2>&1 || true
builddir="${TONEQUILL_BUILD_DIR:-build}"
settings=()
for name in TONEQUILL_WERROR TONEQUILL_PCH; do
  if [[ -n "${!name:-}" ]]; then settings+=("-D$name=${!name}"); fi
done
if [[ ! -f "$builddir/build.ninja" ]]; then
  cmake -S . -B "$builddir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo ${TONEQUILL_CMAKE_ARGS:-} ${settings[@]+"${settings[@]}"}
else
  for setting in ${settings[@]+"${settings[@]}"}; do
    name=${setting#-D}; name=${name%%=*}
    if ! grep -qx "$name:BOOL=${setting#*=}" "$builddir/CMakeCache.txt"; then
      cmake -S . -B "$builddir" ${settings[@]+"${settings[@]}"}
      break
    fi
  done
fi
jobs="${TONEQUILL_JOBS:-$(nproc)}"
if ! cmake --build "$builddir" -j "$jobs" ${1:+--target "$@"}; then
  # The compiler cache has been seen to fail on its own (a dependency file it could not stat)
  # while every source compiled; what is left is built once more without it. A real compile error
  # fails again here.
  echo "build.sh: the build failed; trying what is left once more without the compiler cache" >&2
  CCACHE_DISABLE=1 cmake --build "$builddir" -j "$jobs" ${1:+--target "$@"}
fi
