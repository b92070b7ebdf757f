# Shared CMake helpers: compiler warnings, precompiled Qt headers and GoogleTest executables.

include(CheckCXXCompilerFlag)

# Warnings beyond -Wall -Wextra that our code builds clean with: class hierarchies (virtual
# destructors, override, hidden overloads), shadowed names, 0 or NULL for a pointer, casts that
# raise alignment, undefined macros in #if, and (gcc only) suspicious logical operators. Each is
# kept only where the compiler knows it, so gcc and clang both build with the same source.
set(TQ_EXTRA_WARNINGS)
set(TQ_EXTRA_WARNING_CANDIDATES -Wnon-virtual-dtor -Woverloaded-virtual -Wsuggest-override -Wshadow
  -Wzero-as-null-pointer-constant -Wcast-align -Wundef)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  list(APPEND TQ_EXTRA_WARNING_CANDIDATES -Wlogical-op)
endif()
foreach(flag IN LISTS TQ_EXTRA_WARNING_CANDIDATES)
  string(MAKE_C_IDENTIFIER "TQ_HAS${flag}" have)
  check_cxx_compiler_flag(${flag} ${have})
  if(${have})
    list(APPEND TQ_EXTRA_WARNINGS ${flag})
  endif()
endforeach()

# tq_warnings(target): our code builds clean with -Wall -Wextra and the warnings above;
# TONEQUILL_WERROR makes a warning fail the build (CI). A precompiled header that a cached build
# cannot use is only slower, never wrong, so that warning stays a warning.
function(tq_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra ${TQ_EXTRA_WARNINGS})
  if(TONEQUILL_WERROR)
    target_compile_options(${target} PRIVATE -Werror -Wno-error=invalid-pch)
  endif()
endfunction()

# tq_test_folders_unset(target): Qt's test library defines the absolute build and source folders
# of every target that links it. Nothing here reads them (no QFINDTESTDATA), and a precompiled
# header is refused by a unit whose definitions differ from its own, so a cached header made in
# another clone would be restored and then left unused. Undefining them keeps the command line the
# same in every folder.
function(tq_test_folders_unset target)
  target_compile_options(${target} PRIVATE -UQT_TESTCASE_BUILDDIR -UQT_TESTCASE_SOURCEDIR)
endfunction()

set(TQ_PCH_CORE
  <QtCore/QObject> <QtCore/QString> <QtCore/QStringList> <QtCore/QByteArray> <QtCore/QVariant>
  <QtCore/QList> <QtCore/QHash> <QtCore/QMap> <QtCore/QDateTime> <QtCore/QDebug>
  <QtCore/QFile> <QtCore/QDir> <QtCore/QFileInfo> <QtCore/QTimer> <QtCore/QPointer>
  <memory> <optional> <vector> <functional> <algorithm>)
set(TQ_PCH_GUI ${TQ_PCH_CORE}
  <QtGui/QColor> <QtGui/QFont> <QtGui/QImage> <QtGui/QPainter> <QtGui/QPainterPath>)
set(TQ_PCH_WIDGETS ${TQ_PCH_GUI}
  <QtWidgets/QWidget> <QtWidgets/QApplication> <QtWidgets/QAbstractButton> <QtWidgets/QLabel>)

# One precompiled header of each level for the whole build, made by a small target of its own and
# reused by every library and program of that level. Each is some 180 MB; one per target came to
# over 8 GB of a build folder (and as many compiles of the same headers).
if(TONEQUILL_PCH)
  file(CONFIGURE OUTPUT "${CMAKE_BINARY_DIR}/tq_pch_host.cpp" CONTENT "// Only makes the shared precompiled header.\n")
  foreach(level CORE GUI WIDGETS)
    string(TOLOWER "tq_pch_${level}" host)
    add_library(${host} OBJECT "${CMAKE_BINARY_DIR}/tq_pch_host.cpp")
    set_target_properties(${host} PROPERTIES AUTOMOC OFF)
    tq_warnings(${host})
    target_precompile_headers(${host} PRIVATE ${TQ_PCH_${level}})
  endforeach()
  target_link_libraries(tq_pch_core PRIVATE Qt6::Core)
  target_link_libraries(tq_pch_gui PRIVATE Qt6::Gui)
  target_link_libraries(tq_pch_widgets PRIVATE Qt6::Widgets)
endif()

# tq_pch(target CORE|GUI|WIDGETS); nothing when TONEQUILL_PCH is off, so that a source missing an
# include fails to build.
function(tq_pch target level)
  if(TONEQUILL_PCH)
    string(TOLOWER "tq_pch_${level}" host)
    target_precompile_headers(${target} REUSE_FROM ${host})
  endif()
endfunction()

# tq_library(name CORE|GUI|WIDGETS SOURCES ... LIBS ...)
function(tq_library name level)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_LIBS})
  tq_pch(${name} ${level})
  tq_warnings(${name})
endfunction()

# tq_internal_headers(library folder [TESTS program...]): the headers in `folder` (the library's
# internal/) are its own: no other library includes them, so only the library itself and the listed
# test programs have the folder on their include path.
function(tq_internal_headers library folder)
  cmake_parse_arguments(ARG "" "" "TESTS" ${ARGN})
  target_include_directories(${library} PRIVATE ${folder})
  foreach(test IN LISTS ARG_TESTS)
    if(TARGET ${test})
      target_include_directories(${test} PRIVATE ${folder})
    endif()
  endforeach()
endfunction()

# tq_test_environment(list environment): the tests that gtest_discover_tests listed in the
# variable `list` (its TEST_LIST) run with `environment` (NAME=value;...). Given to the discovery's
# own PROPERTIES, such a list keeps only its first entry (the rest never reached the tests, the
# decimal-comma locale among them), so it is set by a test file of its own, read after the
# discovered tests.
function(tq_test_environment list environment)
  set(file "${CMAKE_CURRENT_BINARY_DIR}/${list}_environment.cmake")
  set(content [[
if(@list@)
  set_tests_properties(${@list@} PROPERTIES ENVIRONMENT "@environment@")
endif()
]])
  file(CONFIGURE OUTPUT "${file}" CONTENT "${content}" @ONLY)
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${file}")
endfunction()

# tq_test(name CORE|GUI SOURCES ... LIBS ...)
# CORE tests run under a QCoreApplication, GUI tests under a QApplication on the offscreen platform.
function(tq_test name kind)
  if(NOT TONEQUILL_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  tq_warnings(${name})
  if(kind STREQUAL "GUI")
    target_link_libraries(${name} PRIVATE tq_testmain_gui)
    tq_pch(${name} WIDGETS)
  else()
    target_link_libraries(${name} PRIVATE tq_testmain_core)
    tq_pch(${name} GUI)
  endif()
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock Qt6::Test)
  tq_test_folders_unset(${name})
  # Each test is labelled with its program, so a build that made only some programs (the sanitizer
  # run) can pick their tests with ctest -L.
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    NO_PRETTY_VALUES
    DISCOVERY_TIMEOUT 60
    TEST_LIST ${name}_TESTS
    PROPERTIES TIMEOUT 300
               LABELS ${name})
  tq_test_environment(${name}_TESTS "QT_QPA_PLATFORM=offscreen;QTWEBENGINE_DISABLE_SANDBOX=1;LC_ALL=C.UTF-8")
endfunction()

# tq_decimal_comma_tests(name filter): the tests of program `name` matching the gtest filter run a
# second time under a decimal-comma locale (German: "1,5"), as "decimal-comma/<test>" with the
# label decimal-comma, since numbers in our files must be written and read the same whatever the
# user's locale. tools/test.sh makes the locale when the system lacks it; without it only Qt's
# locale (which reads LC_ALL itself) is German.
function(tq_decimal_comma_tests name filter)
  if(NOT TARGET ${name})
    return()
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    NO_PRETTY_VALUES
    DISCOVERY_TIMEOUT 60
    TEST_PREFIX "decimal-comma/"
    TEST_FILTER "${filter}"
    TEST_LIST ${name}_DECIMAL_COMMA_TESTS
    PROPERTIES TIMEOUT 300
               LABELS decimal-comma)
  tq_test_environment(${name}_DECIMAL_COMMA_TESTS
    "QT_QPA_PLATFORM=offscreen;QTWEBENGINE_DISABLE_SANDBOX=1;LC_ALL=de_DE.UTF-8")
endfunction()
