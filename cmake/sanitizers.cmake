# VELLANTO_SANITIZE builds the game and every test program, through the
# vellanto_build_flags target that each of them links, with
# AddressSanitizer (leak checking included) and UndefinedBehaviorSanitizer.
# The first report of either ends the program with a failing status, so a
# test that meets one fails. Give it a build directory of its own:
#   cmake -S . -B build/asan -DCMAKE_CXX_COMPILER=clang++ -DVELLANTO_SANITIZE=ON
option(VELLANTO_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)

if(VELLANTO_SANITIZE)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    message(FATAL_ERROR "VELLANTO_SANITIZE needs GCC or Clang, not ${CMAKE_CXX_COMPILER_ID}")
  endif()
  target_compile_options(vellanto_build_flags INTERFACE -fsanitize=address,undefined
                         -fno-sanitize-recover=all -fno-omit-frame-pointer)
  target_link_options(vellanto_build_flags INTERFACE -fsanitize=address,undefined)
endif()
