# The page's own files beside what Emscripten writes, and the service worker
# that keeps them all for offline play. Run as a script after each link:
#
#   cmake -DSITE=DIR -DWEB=WEB_DIR -DICONS=ICON_DIR -P web_site.cmake
#
# SITE already holds index.html, index.js and index.wasm; this copies the
# stylesheet, the page's script, the manifest and the icons from WEB and ICONS
# into it and writes sw.js from WEB/sw.js.in. The worker's cache is named for
# the content of every file it keeps, so that a release is known by its files
# alone: the same files give the same worker, byte for byte, and any change
# to one of them gives a new cache name, which makes the browser take the new
# worker on the next visit.
foreach(var SITE WEB ICONS)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "web_site.cmake needs -D${var}=...")
  endif()
endforeach()

foreach(file page.js vellanto.css manifest.webmanifest)
  configure_file(${WEB}/${file} ${SITE}/${file} COPYONLY)
endforeach()
foreach(size 192 512)
  configure_file(${ICONS}/vellanto-${size}.png ${SITE}/icon-${size}.png COPYONLY)
endforeach()

# Fetched when the worker is installed; the icons only when the page is.
set(kept index.html index.js index.wasm page.js vellanto.css manifest.webmanifest)
set(named ${kept} icon-192.png icon-512.png)
set(content "")
foreach(file ${named})
  if(NOT EXISTS ${SITE}/${file})
    message(FATAL_ERROR "${SITE}/${file} is missing")
  endif()
  file(SHA256 ${SITE}/${file} sum)
  string(APPEND content "${sum}  ${file}\n")
endforeach()
# The worker's own code too: a release that changes only how it keeps the
# files still gets a cache of its own.
file(SHA256 ${WEB}/sw.js.in worker)
string(APPEND content "${worker}  sw.js.in\n")
string(SHA256 sum "${content}")
string(SUBSTRING ${sum} 0 16 sum)
set(VELLANTO_CACHE vellanto-${sum})
list(TRANSFORM kept PREPEND "'")
list(TRANSFORM kept APPEND "'")
list(JOIN kept ", " VELLANTO_FILES)
configure_file(${WEB}/sw.js.in ${SITE}/sw.js @ONLY)
