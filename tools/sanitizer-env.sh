# Sourced by tools/sanitize.sh and tools/fuzz.sh: one clang build folder, build-asan/, holds the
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
