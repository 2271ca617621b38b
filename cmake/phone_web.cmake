# Builds the phone web app's embedded files, run at build time:
#   cmake -DOUTPUT=<file.cpp> -DNAMESPACE=<ns> -DWORK=<dir> -DPAGE_PARTS="<file>|..."
#         -DWORKER=<sw.js> -DRESIGNIN=<file> -DMANIFEST=<file> -DART=<dir> -P phone_web.cmake
# The page parts are joined in the order given into one page; the worker's
# and the page's "@SHELL_CACHE_NAME@" become "vessarin-codec-" and the first
# twelve hex digits of the SHA-256 of the joined page, the worker as
# written and the re-sign-in script (which the server inserts into the page),
# so any change of one names a new cache (and the phones see a new shell
# version). Then the files are embedded as embed_files.cmake does.
string(REPLACE "|" ";" parts "${PAGE_PARTS}")
set(page "")
foreach(part ${parts})
  file(READ "${part}" text)
  string(APPEND page "${text}")
endforeach()
file(READ "${WORKER}" worker)
file(READ "${RESIGNIN}" resignin)
string(SHA256 digest "${page}\n${worker}\n${resignin}")
string(SUBSTRING "${digest}" 0 12 short)
set(cache_name "vessarin-codec-${short}")
string(REPLACE "@SHELL_CACHE_NAME@" "${cache_name}" page "${page}")
string(REPLACE "@SHELL_CACHE_NAME@" "${cache_name}" worker "${worker}")
file(MAKE_DIRECTORY "${WORK}")
foreach(pair "page.html;page" "sw.js;worker")
  list(GET pair 0 name)
  list(GET pair 1 var)
  file(WRITE "${WORK}/${name}.tmp" "${${var}}")
  file(COPY_FILE "${WORK}/${name}.tmp" "${WORK}/${name}" ONLY_IF_DIFFERENT)
  file(REMOVE "${WORK}/${name}.tmp")
endforeach()
set(ENTRIES "phone_page_html=${WORK}/page.html|service_worker_js=${WORK}/sw.js|manifest_template=${MANIFEST}")
string(APPEND ENTRIES "|resignin_js=${RESIGNIN}")
string(APPEND ENTRIES "|icon_512=${ART}/icon-512.png|icon_192=${ART}/icon-192.png|icon_180=${ART}/icon-180.png")
string(APPEND ENTRIES "|icon_maskable_512=${ART}/icon-maskable-512.png")
string(APPEND ENTRIES "|codec_operator=${ART}/operator.jpg|codec_agent=${ART}/agent.jpg")
include(${CMAKE_CURRENT_LIST_DIR}/embed_files.cmake)
