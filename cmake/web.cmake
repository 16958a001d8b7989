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
  "SHELL:--shell-file ${web_page}"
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
