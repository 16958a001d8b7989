# vellanto_add_sdl_preload(TARGET SOURCE...): a library to load with
# LD_PRELOAD in front of SDL, named TARGET.so, which stands in for some of
# SDL's functions and finds SDL's own with dlsym(RTLD_NEXT).
function(vellanto_add_sdl_preload target)
  add_library(${target} MODULE ${ARGN})
  set_target_properties(${target} PROPERTIES PREFIX "")
  target_include_directories(${target} PRIVATE ${SDL_INCLUDE_DIR})
  target_link_libraries(${target} PRIVATE vellanto_build_flags ${CMAKE_DL_LIBS})
endfunction()
