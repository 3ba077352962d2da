# Builds for finding faults, each in a build folder of its own (see the README):
#   PV_SANITIZE  every target with AddressSanitizer and UndefinedBehaviorSanitizer
#   PV_FUZZ      libFuzzer targets for the parsers of outside input (clang only);
#                the code they reach is instrumented for coverage
option(PV_SANITIZE "Build with address and undefined-behaviour sanitizers" OFF)
option(PV_FUZZ "Build the libFuzzer targets (clang)" OFF)

if(PV_FUZZ AND NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  message(FATAL_ERROR "PV_FUZZ needs clang: configure with -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang")
endif()

set(pv_sanitizers "")
if(PV_SANITIZE)
  list(APPEND pv_sanitizers address undefined)
endif()
if(PV_FUZZ)
  list(APPEND pv_sanitizers fuzzer-no-link)
endif()
if(pv_sanitizers)
  list(JOIN pv_sanitizers "," pv_sanitize_list)
  add_compile_options(-fsanitize=${pv_sanitize_list} -fno-omit-frame-pointer)
  if(PV_SANITIZE)
    # Undefined behaviour is a failure, not a warning.
    add_compile_options(-fno-sanitize-recover=undefined)
    add_link_options(-fsanitize=address,undefined)
  endif()
endif()
