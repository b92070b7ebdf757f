# Shared CMake helpers: precompiled Qt headers and GoogleTest executables.

set(TQ_PCH_CORE
  <QtCore/QObject> <QtCore/QString> <QtCore/QStringList> <QtCore/QByteArray> <QtCore/QVariant>
  <QtCore/QList> <QtCore/QHash> <QtCore/QMap> <QtCore/QDateTime> <QtCore/QDebug>
  <QtCore/QFile> <QtCore/QDir> <QtCore/QFileInfo> <QtCore/QTimer> <QtCore/QPointer>
  <memory> <optional> <vector> <functional> <algorithm>)
set(TQ_PCH_GUI ${TQ_PCH_CORE}
  <QtGui/QColor> <QtGui/QFont> <QtGui/QImage> <QtGui/QPainter> <QtGui/QPainterPath>)
set(TQ_PCH_WIDGETS ${TQ_PCH_GUI}
  <QtWidgets/QWidget> <QtWidgets/QApplication> <QtWidgets/QAbstractButton> <QtWidgets/QLabel>)

# tq_pch(target CORE|GUI|WIDGETS)
function(tq_pch target level)
  target_precompile_headers(${target} PRIVATE ${TQ_PCH_${level}})
endfunction()

# tq_library(name CORE|GUI|WIDGETS SOURCES ... LIBS ...)
function(tq_library name level)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_LIBS})
  tq_pch(${name} ${level})
endfunction()

# tq_test(name CORE|GUI SOURCES ... LIBS ...)
# CORE tests run under a QCoreApplication, GUI tests under a QApplication on the offscreen platform.
function(tq_test name kind)
  if(NOT TONEQUILL_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  if(kind STREQUAL "GUI")
    target_link_libraries(${name} PRIVATE tq_testmain_gui)
    tq_pch(${name} WIDGETS)
  else()
    target_link_libraries(${name} PRIVATE tq_testmain_core)
    tq_pch(${name} GUI)
  endif()
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock Qt6::Test)
  # Each test is labelled with its program, so a build that made only some programs (the sanitizer
  # run) can pick their tests with ctest -L.
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    NO_PRETTY_VALUES
    DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QTWEBENGINE_DISABLE_SANDBOX=1;LC_ALL=C.UTF-8"
               TIMEOUT 300
               LABELS ${name})
endfunction()
