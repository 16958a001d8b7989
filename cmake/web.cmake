# The game as a static web page, built by Emscripten (emcmake): index.html,
# index.js and index.wasm in VELLANTO_WEB_DIR, a folder any static web server
# can serve as it is. Everything here differs from the desktop build only
# because a browser runs the program.
set(VELLANTO_WEB_DIR ${PROJECT_BINARY_DIR}/site CACHE PATH
    "Folder that receives the web page, its script and its WebAssembly")
set(web_page ${PROJECT_SOURCE_DIR}/web/index.html)

set_target_properties(vellanto PROPERTIES
  OUTPUT_NAME index
  SUFFIX .html
  RUNTIME_OUTPUT_DIRECTORY ${VELLANTO_WEB_DIR}
  LINK_DEPENDS ${web_page})
target_link_options(vellanto PRIVATE
  # The page is the project's own: the canvas, the keys, the game-over line.
  # Quoted within, as SHELL: splits at spaces, which a source folder may have.
  "SHELL:--shell-file \"${web_page}\""
  # Emscripten 3.1.6 crashes when it minifies the page.
  -sMINIFY_HTML=0
  -sENVIRONMENT=web
  # The game's loop blocks in SDL_Delay, and a browser tab must never block:
  # Asyncify lets each wait hand control back to the browser and resume there.
  -sASYNCIFY
  # ...and only the calls that can reach SDL_Delay are rewritten for it. This
  # halves the WebAssembly, and it holds only while every call on a path to
  # SDL_Delay is a direct one: the frame loop calls the update it is given
  # directly (frame_loop.h), the playfield's wait is a plain member call, and
  # no virtual or function-pointer call leads to a wait.
  -sASYNCIFY_IGNORE_INDIRECT)

# Beside them: the stylesheet, the page's script, the manifest, the icons and
# the service worker, whose cache is named for all their content
# (web_site.cmake). Every link writes them anew, and any of them changing
# links again.
set(web_files ${PROJECT_SOURCE_DIR}/web/page.js ${PROJECT_SOURCE_DIR}/web/vellanto.css
    ${PROJECT_SOURCE_DIR}/web/manifest.webmanifest ${PROJECT_SOURCE_DIR}/web/sw.js.in
    ${PROJECT_SOURCE_DIR}/packaging/icons/web/vellanto-192.png
    ${PROJECT_SOURCE_DIR}/packaging/icons/web/vellanto-512.png
    ${PROJECT_SOURCE_DIR}/cmake/web_site.cmake)
set_property(TARGET vellanto APPEND PROPERTY LINK_DEPENDS ${web_files})
add_custom_command(TARGET vellanto POST_BUILD
  COMMAND ${CMAKE_COMMAND} -DSITE=${VELLANTO_WEB_DIR} -DWEB=${PROJECT_SOURCE_DIR}/web
          -DICONS=${PROJECT_SOURCE_DIR}/packaging/icons/web
          -P ${PROJECT_SOURCE_DIR}/cmake/web_site.cmake
  VERBATIM)
