# VELLANTO_SANITIZE builds the game and every test program with
# AddressSanitizer (leak checking included) and UndefinedBehaviorSanitizer.
# The first report of either ends the program with a failing status, so a
# test that meets one fails. Give it a build directory of its own:
#   cmake -S . -B build/asan -DCMAKE_CXX_COMPILER=clang++ -DVELLANTO_SANITIZE=ON
option(VELLANTO_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)

if(VELLANTO_SANITIZE)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    message(FATAL_ERROR "VELLANTO_SANITIZE needs GCC or Clang, not ${CMAKE_CXX_COMPILER_ID}")
  endif()
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all
                      -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()
