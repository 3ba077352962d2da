# One library per folder: every .cpp and .h of the folder, the folder on the
# include path of whatever links it, so "#include "foo.h"" finds a header of
# any library below.
#   pv_library(<target> [EXCLUDE <file>...] [SOURCES <extra>...] [PUBLIC <lib>...] [PRIVATE <lib>...])
function(pv_library target)
  cmake_parse_arguments(ARG "" "" "EXCLUDE;SOURCES;PUBLIC;PRIVATE" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  foreach(excluded ${ARG_EXCLUDE})
    list(REMOVE_ITEM sources ${CMAKE_CURRENT_SOURCE_DIR}/${excluded})
  endforeach()
  add_library(${target} STATIC ${sources} ${ARG_SOURCES})
  target_include_directories(${target} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(${target} PUBLIC ${ARG_PUBLIC} PRIVATE ${ARG_PRIVATE})
  if(PV_USE_PCH)
    target_precompile_headers(${target} PRIVATE ${PV_PCH_HEADERS})
  endif()
  pv_warnings(${target})
endfunction()
