# The page's own files beside what Emscripten writes, and the service worker
# that keeps them all for offline play. Run as a script after each link:
#
#   cmake -DSITE=DIR -DWEB=WEB_DIR -DICONS=ICON_DIR -P web_site.cmake
#
# SITE already holds index.html, index.js and index.wasm; this copies the
# stylesheet, the page's script, the manifest and the icons from WEB and ICONS
# into it and writes sw.js from WEB/sw.js.in. A release is one set of files:
# index.html names every other file of the page with the start of its SHA-256
# ("page.js?v=0123abcd..."), so that no cache, the browser's or a server's,
# can hand a page the file of another release under the same name, and the
# worker can tell a file of its release by its bytes. Running this again over
# its own output gives the same files. The worker's cache is named for the
# content of every file it keeps: any change to one of them gives a new
# worker, which the browser takes on the next visit.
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

# Named by content in index.html (and index.wasm through page.js, which reads
# its name from the page): the page itself is the one name that stays.
set(named index.js index.wasm page.js vellanto.css manifest.webmanifest)
foreach(file index.html ${named} icon-192.png icon-512.png)
  if(NOT EXISTS ${SITE}/${file})
    message(FATAL_ERROR "${SITE}/${file} is missing")
  endif()
endforeach()
file(READ ${SITE}/index.html page)
set(before "${page}")
set(kept "")
foreach(file ${named})
  file(SHA256 ${SITE}/${file} sum)
  string(SUBSTRING ${sum} 0 16 sum)
  string(REPLACE "." "\\." pattern ${file})
  string(REGEX REPLACE "\"${pattern}(\\?v=[0-9a-f]*)?\"" "\"${file}?v=${sum}\"" page "${page}")
  if(NOT page MATCHES "\"${pattern}\\?v=${sum}\"")
    message(FATAL_ERROR "${SITE}/index.html does not name ${file}")
  endif()
  list(APPEND kept "'${file}?v=${sum}': '${sum}'")
endforeach()
if(NOT page STREQUAL before)
  file(WRITE ${SITE}/index.html "${page}")
endif()
file(SHA256 ${SITE}/index.html sum)
string(SUBSTRING ${sum} 0 16 sum)
list(PREPEND kept "'index.html': '${sum}'")

# The release's name: every file the worker keeps, the icons (which only an
# install fetches) and the worker's own code, so that a release that changes
# only how it keeps the files still gets a cache of its own.
set(content "")
foreach(file index.html ${named} icon-192.png icon-512.png)
  file(SHA256 ${SITE}/${file} sum)
  string(APPEND content "${sum}  ${file}\n")
endforeach()
file(SHA256 ${WEB}/sw.js.in worker)
string(APPEND content "${worker}  sw.js.in\n")
string(SHA256 sum "${content}")
string(SUBSTRING ${sum} 0 16 VELLANTO_RELEASE)
list(JOIN kept ",\n  " VELLANTO_FILES)
configure_file(${WEB}/sw.js.in ${SITE}/sw.js @ONLY)
