# The FFmpeg libraries, loaded on their first call rather than at launch.
#
# Linked normally, they and the codec, device and network libraries they need are about half of
# what the dynamic loader maps before main(), and most launches never use them. With
# TONEQUILL_LAZY_FFMPEG (x86-64 with nm and objdump) a program links, in place of each library, a
# static library of stand-ins made from the library's exports by tools/lazy-stubs.py: one per
# function, which opens the library with dlopen() and looks the function up the first time it is
# called (lazyload/). Headers and call sites are the same either way. Our code may call FFmpeg
# functions only: a data symbol has no stand-in, so using one fails to link.
#
# tq_ffmpeg(<target> <pkg-config module>...) makes an interface target that gives the modules'
# headers and links their stand-ins (or, with the option off, the libraries themselves).
find_package(PkgConfig REQUIRED)
find_program(TQ_NM nm)
find_program(TQ_OBJDUMP objdump)
find_package(Python3 COMPONENTS Interpreter)
set(tq_lazy_default OFF)
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$" AND TQ_NM AND TQ_OBJDUMP
   AND Python3_Interpreter_FOUND)
  set(tq_lazy_default ON)
endif()
option(TONEQUILL_LAZY_FFMPEG "Load the FFmpeg libraries on their first call (x86-64)" ${tq_lazy_default})
if(TONEQUILL_LAZY_FFMPEG AND NOT tq_lazy_default)
  message(WARNING "TONEQUILL_LAZY_FFMPEG needs x86-64, nm, objdump and python3; linking FFmpeg normally")
  set(TONEQUILL_LAZY_FFMPEG OFF CACHE BOOL "" FORCE)
endif()

if(TONEQUILL_LAZY_FFMPEG)
  enable_language(ASM)
  # The common first-call path shared by every library's stand-ins.
  add_library(tq_lazyload STATIC
    ${PROJECT_SOURCE_DIR}/lazyload/LazyLibrary.h ${PROJECT_SOURCE_DIR}/lazyload/LazyLibrary.cpp
    ${PROJECT_SOURCE_DIR}/lazyload/LazyTrampoline.S)
  set_target_properties(tq_lazyload PROPERTIES AUTOMOC OFF)
  target_link_libraries(tq_lazyload PRIVATE ${CMAKE_DL_LIBS})
  tq_warnings(tq_lazyload)
endif()

# tq_lazy_library(<module>): the stand-ins of one pkg-config module's library, as the static
# library tq_lazy_<module>, written again whenever the library or the script changes.
function(tq_lazy_library module)
  if(TARGET tq_lazy_${module})
    return()
  endif()
  pkg_check_modules(TQ_LAZY_${module} REQUIRED ${module})
  # The module's own library is the one named after it (libavformat: -lavformat).
  string(REGEX REPLACE "^lib" "" short ${module})
  find_library(TQ_LAZY_${module}_FILE NAMES ${short} HINTS ${TQ_LAZY_${module}_LIBRARY_DIRS} REQUIRED)
  set(output ${PROJECT_BINARY_DIR}/lazyload/${short}-stubs.S)
  add_custom_command(OUTPUT ${output}
    COMMAND Python3::Interpreter ${PROJECT_SOURCE_DIR}/tools/lazy-stubs.py
      --library ${TQ_LAZY_${module}_FILE} --name ${short} --output ${output}
      --nm ${TQ_NM} --objdump ${TQ_OBJDUMP}
    DEPENDS ${PROJECT_SOURCE_DIR}/tools/lazy-stubs.py ${TQ_LAZY_${module}_FILE}
    COMMENT "Writing the lazy stand-ins of ${short}"
    VERBATIM)
  add_library(tq_lazy_${module} STATIC ${output})
  set_target_properties(tq_lazy_${module} PROPERTIES AUTOMOC OFF)
  target_link_libraries(tq_lazy_${module} PUBLIC tq_lazyload)
endfunction()

function(tq_ffmpeg target)
  pkg_check_modules(${target}_PC REQUIRED IMPORTED_TARGET ${ARGN})
  add_library(${target} INTERFACE)
  if(NOT TONEQUILL_LAZY_FFMPEG)
    target_link_libraries(${target} INTERFACE PkgConfig::${target}_PC)
    return()
  endif()
  target_include_directories(${target} INTERFACE ${${target}_PC_INCLUDE_DIRS})
  target_compile_options(${target} INTERFACE ${${target}_PC_CFLAGS_OTHER})
  foreach(module IN LISTS ARGN)
    tq_lazy_library(${module})
    target_link_libraries(${target} INTERFACE tq_lazy_${module})
  endforeach()
endfunction()
