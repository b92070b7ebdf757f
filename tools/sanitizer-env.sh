# Sourced by tools/sanitize.sh, tools/fuzz-replay.sh and tools/fuzz.sh: one clang build folder, build-asan/, holds the
# core tests under AddressSanitizer + UndefinedBehaviorSanitizer and the fuzz harnesses, so CI
# compiles the instrumented libraries once. ccache settings come from tools/build.sh.
export TONEQUILL_BUILD_DIR="${TONEQUILL_ASAN_BUILD_DIR:-build-asan}"
# No precompiled headers here: a source that misses an include fails to build, and without clang's
# precompiled headers (which embed absolute paths) ccache reuses this build across fresh clones.
export TONEQUILL_PCH=OFF
export TONEQUILL_CMAKE_ARGS="-DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 -DTONEQUILL_FUZZ=ON -DTONEQUILL_SANITIZE=ON -DTONEQUILL_BUILD_BENCH=OFF"
# Leaks count as findings; suppressions cover only leaks inside system libraries (see the file).
# The leak checker of this clang misreads the dynamic thread-local blocks that glibc 2.36 hands out
# and can crash while scanning them at exit ("Tracer caught signal 11"), most often in programs whose
# system libraries start many threads (the web engine, GStreamer). Those blocks are ordinary heap
# blocks reachable from each thread's own data, so the leak check does not need to follow them apart.
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:detect_stack_use_after_return=0:strict_string_checks=1:check_initialization_order=1:intercept_tls_get_addr=0"
export LSAN_OPTIONS="suppressions=$top/tools/lsan-suppressions.txt:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export ASAN_SYMBOLIZER_PATH=/usr/lib/llvm-14/bin/llvm-symbolizer
# Every program these runs start gets this library preloaded (LD_PRELOAD, target
# tq_keep_modules_loaded): its dlclose does nothing, so no module is unloaded before the leak check
# at the end of the process. A block kept by a system library that was loaded on demand and unloaded
# again (Mesa's driver behind libEGL on the Wayland platform, a Qt plugin) then still carries that
# library's name and is suppressed by it; without the preload its frames name no module at all and
# no suppression can match them. leak_check_tests shows that a leak of ours still fails.
export TONEQUILL_KEEP_MODULES_LOADED="$top/$TONEQUILL_BUILD_DIR/testing/keepmodules/libtq_keep_modules_loaded.so"
