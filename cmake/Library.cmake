# One library per folder: every .cpp and .h of the folder (RECURSE: and of its
# topic folders), the include root and the repository's root on the include
# path of whatever links it. The include root is the folder itself, so
# "#include "gateway/gateway.h"" names a header of core's topic folder
# gateway; a folder whose name two layers share is named with its layer from
# the repository's root ("core/contacts/grouptree.h",
# "pravik/contacts/importwizard.h", "messenger/engine/chatrecords.h"). A
# program's engine gives the repository's root as its own (INCLUDE_ROOT ../..):
# its headers are reached by that name alone.
#   pv_library(<target> [RECURSE] [INCLUDE_ROOT <dir>] [EXCLUDE <file>...] [SOURCES <extra>...]
#              [PUBLIC <lib>...] [PRIVATE <lib>...])
# The libraries compile against two precompiled headers of the Qt and
# standard headers they include most: cmake/pch/engines.h (no Qt Widgets)
# for core and the programs' engines, cmake/pch/windows.h for the libraries
# that link Qt Widgets (platform and the programs' windows) and for the
# benchmarks. Each is made once, by a target of its own with the libraries'
# options, and reused (clang reads a precompiled header only as far as a
# file needs it: the libraries compile in about two thirds of the time).
# The tests, which compile without optimisation, have their own
# (tests/testheaders.h).
option(PV_USE_PCH "Compile the libraries against the shared precompiled headers" ON)
# g++ takes a precompiled header only into a file compiled with the same
# defines, and the libraries link different Qt modules (QT_SQL_LIB and the
# like differ): it would read the header's text instead, with include paths
# that lack some of its modules. The shared headers serve clang alone.
if(PV_USE_PCH AND NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  set(PV_USE_PCH OFF)
endif()
if(PV_USE_PCH)
  foreach(kind engines windows)
    add_library(pvpch_${kind} OBJECT ${PROJECT_SOURCE_DIR}/cmake/pch/pch.cpp)
    target_precompile_headers(pvpch_${kind} PRIVATE ${PROJECT_SOURCE_DIR}/cmake/pch/${kind}.h)
    set_target_properties(pvpch_${kind} PROPERTIES AUTOMOC OFF)
    # Without the headers' times in it, a header made in another checkout
    # and served by the compiler cache is still valid here.
    if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
      target_compile_options(pvpch_${kind} PRIVATE "SHELL:-Xclang -fno-pch-timestamp")
    endif()
    pv_warnings(pvpch_${kind})
  endforeach()
  target_link_libraries(pvpch_engines PRIVATE Qt6::Core Qt6::Network Qt6::Sql)
  target_link_libraries(pvpch_windows PRIVATE Qt6::Core Qt6::Network Qt6::Sql Qt6::Gui Qt6::Widgets)
endif()
# A target compiles against the precompiled header of its kind (engines or windows).
function(pv_use_pch target kind)
  if(PV_USE_PCH)
    target_precompile_headers(${target} REUSE_FROM pvpch_${kind})
  endif()
endfunction()

function(pv_library target)
  cmake_parse_arguments(ARG "RECURSE" "INCLUDE_ROOT" "EXCLUDE;SOURCES;PUBLIC;PRIVATE" ${ARGN})
  if(ARG_RECURSE)
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  else()
    file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  endif()
  foreach(excluded ${ARG_EXCLUDE})
    list(REMOVE_ITEM sources ${CMAKE_CURRENT_SOURCE_DIR}/${excluded})
  endforeach()
  add_library(${target} ${PV_LIBRARY_TYPE} ${sources} ${ARG_SOURCES})
  if(ARG_INCLUDE_ROOT)
    get_filename_component(include_root ${CMAKE_CURRENT_SOURCE_DIR}/${ARG_INCLUDE_ROOT} ABSOLUTE)
  else()
    set(include_root ${CMAKE_CURRENT_SOURCE_DIR})
  endif()
  target_include_directories(${target} PUBLIC ${include_root} ${PROJECT_SOURCE_DIR})
  target_link_libraries(${target} PUBLIC ${ARG_PUBLIC} PRIVATE ${ARG_PRIVATE})
  # No <target>_EXPORTS define: every target compiles with the same defines,
  # so a precompiled header can serve them all.
  set_target_properties(${target} PROPERTIES DEFINE_SYMBOL "")
  if(PV_LIBRARY_TYPE STREQUAL "SHARED")
    # A library that calls into one above it does not link.
    target_link_options(${target} PRIVATE -Wl,--no-undefined)
  endif()
  # Each library compiles in batches of files, so the Qt headers they share
  # are read once per batch instead of once per file: file-local names
  # (anonymous namespaces, statics) must differ within a library.
  set_target_properties(${target} PROPERTIES UNITY_BUILD ${PV_UNITY_BUILD} UNITY_BUILD_BATCH_SIZE 8)
  if("Qt6::Widgets" IN_LIST ARG_PUBLIC OR "Qt6::Widgets" IN_LIST ARG_PRIVATE)
    pv_use_pch(${target} windows)
  else()
    pv_use_pch(${target} engines)
  endif()
  pv_warnings(${target})
endfunction()

# Files the build lays into the program folder beside the programs (paths
# relative to it); the install carries them into the installed program folder
# (cmake/Install.cmake).
#   pv_program_data(<relative path>...)
function(pv_program_data)
  set_property(GLOBAL APPEND PROPERTY PV_PROGRAM_DATA ${ARGN})
endfunction()
