# Cross-builds for 64-bit Windows with the MinGW-w64 toolchain (Debian's
# g++-mingw-w64-x86-64). SDL 1.2 for the same target is looked for under
# VELLANTO_MINGW_SDL, the prefix it was installed to (scripts/mingw-sdl
# builds one):
#   cmake -S . -B build/windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
#         -DVELLANTO_MINGW_SDL=build/mingw-sdl/prefix
# scripts/windows does all of it.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(VELLANTO_MINGW_HOST x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${VELLANTO_MINGW_HOST}-gcc)
set(CMAKE_CXX_COMPILER ${VELLANTO_MINGW_HOST}-g++)
set(CMAKE_RC_COMPILER ${VELLANTO_MINGW_HOST}-windres)

# The target's own headers and libraries sit in a folder named after it beside
# the compiler's bin folder, as GCC lays out a cross toolchain.
find_program(VELLANTO_MINGW_CXX ${CMAKE_CXX_COMPILER})
if(NOT VELLANTO_MINGW_CXX)
  message(FATAL_ERROR "${CMAKE_CXX_COMPILER} not found: install g++-mingw-w64-x86-64")
endif()
get_filename_component(mingw_bin ${VELLANTO_MINGW_CXX} DIRECTORY)
get_filename_component(mingw_root ${mingw_bin}/../${VELLANTO_MINGW_HOST} ABSOLUTE)

# The prefix is carried into CMake's own test projects, which read this file
# again.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES VELLANTO_MINGW_SDL)
set(CMAKE_FIND_ROOT_PATH ${mingw_root})
if(VELLANTO_MINGW_SDL)
  get_filename_component(sdl_prefix ${VELLANTO_MINGW_SDL} ABSOLUTE)
  list(APPEND CMAKE_FIND_ROOT_PATH ${sdl_prefix})
  set(ENV{SDLDIR} ${sdl_prefix})
endif()
# No link time in the programs' headers: a build today and one tomorrow make
# the same bytes.
set(CMAKE_EXE_LINKER_FLAGS_INIT -Wl,--no-insert-timestamp)
set(CMAKE_SHARED_LINKER_FLAGS_INIT -Wl,--no-insert-timestamp)
# Release programs lose their symbols when linked, not when packed: the ZIP
# and the installer then carry the very same bytes.
set(CMAKE_EXE_LINKER_FLAGS_RELEASE_INIT -s)
set(CMAKE_EXE_LINKER_FLAGS_MINSIZEREL_INIT -s)

# Programs run on the build machine; headers and libraries are the target's.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
