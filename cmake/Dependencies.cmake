# Every outside library, found once. All come from Debian packages that
# scripts/deps installs; nothing third-party lives in the repository.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(nlohmann_json 3.10 REQUIRED)
find_package(OpenSSL 3 REQUIRED)
find_package(CURL REQUIRED)
find_package(Boost 1.74 REQUIRED)
pkg_check_modules(PCRE2 REQUIRED IMPORTED_TARGET libpcre2-8)
pkg_check_modules(RE2 REQUIRED IMPORTED_TARGET re2)
# Desktop control: X11 capture (XGetImage, XRandR monitors) and XTest input,
# XFixes for the clipboard's owner changes;
# stb for JPEG encoding and image decoding; zlib for PNG.
pkg_check_modules(X11LIBS REQUIRED IMPORTED_TARGET x11 xtst xrandr xfixes)
pkg_check_modules(STB REQUIRED IMPORTED_TARGET stb)
# libzip reads and writes the extensions' share packs.
pkg_check_modules(LIBZIP REQUIRED IMPORTED_TARGET libzip)
# md4c: the CommonMark parser of the transcript's markdown (the artifact
# passage tests also check their headings and fences against it); md4c-html,
# its own HTML renderer, only for the conformance tests.
pkg_check_modules(MD4C REQUIRED IMPORTED_TARGET md4c)
pkg_check_modules(MD4C_HTML REQUIRED IMPORTED_TARGET md4c-html)
# utf8proc: the editor's Unicode tables (grapheme clusters, classes, case).
pkg_check_modules(UTF8PROC REQUIRED IMPORTED_TARGET libutf8proc)
pkg_check_modules(VTERM REQUIRED IMPORTED_TARGET vterm)
find_package(ZLIB REQUIRED)
# The run telemetry log's reader (sessions/run_telemetry_reader.cpp).
find_package(simdjson REQUIRED)
find_package(tomlplusplus QUIET)
if(NOT TARGET tomlplusplus::tomlplusplus)
  pkg_check_modules(TOMLPP REQUIRED IMPORTED_TARGET tomlplusplus)
  add_library(tomlplusplus::tomlplusplus ALIAS PkgConfig::TOMLPP)
endif()
if(VESSARIN_TESTS)
  find_package(GTest REQUIRED)
endif()
if(VESSARIN_BENCH)
  find_package(benchmark REQUIRED)
endif()

# One GoogleTest executable of the given kind (unit, integration, peer, gui;
# also its ctest label) from SOURCES, linked with LIBS. TEST_PREFIX goes before
# each discovered test's name (for a second program made of the same files).
function(vessarin_add_test_program target kind)
  cmake_parse_arguments(ARG "" "TEST_PREFIX" "SOURCES;LIBS" ${ARGN})
  add_executable(${target} ${ARG_SOURCES})
  # Test files share most of what they instantiate (gtest, gmock, JSON
  # and the engine's types), so larger batches save more here than in
  # the engine (top CMakeLists.txt).
  set_target_properties(${target} PROPERTIES UNITY_BUILD_BATCH_SIZE ${VESSARIN_TEST_UNITY_BATCH})
  target_link_libraries(${target} PRIVATE ${ARG_LIBS} vessarin_test_support GTest::gtest GTest::gmock GTest::gtest_main)
  target_precompile_headers(${target} REUSE_FROM vessarin_test_support)
  # The same level as vessarin_test_support, whose precompiled header it uses.
  if(VESSARIN_TEST_CODE_FLAGS)
    target_compile_options(${target} PRIVATE ${VESSARIN_TEST_CODE_FLAGS})
  endif()
  if(VESSARIN_TEST_LINK_FLAGS)
    target_link_options(${target} PRIVATE ${VESSARIN_TEST_LINK_FLAGS})
  endif()
  # Integration tests drive several real processes (two writers taking
  # turns at a file lock a thousand times each, say); on a loaded or
  # 2-core machine they need more than a unit test's five minutes.
  set(test_timeout 300)
  if(kind STREQUAL "integration")
    set(test_timeout 900)
  endif()
  # The build's folders reach the tests through support/test_env.cpp (a
  # generated header in the build folder), never as compile definitions:
  # a definition naming the checkout would give every test file a different
  # compile command in each clone, and the compiler cache would miss them all.
  gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60 TEST_PREFIX "${ARG_TEST_PREFIX}"
    PROPERTIES LABELS ${kind} TIMEOUT ${test_timeout}
    ENVIRONMENT "VESSARIN_SOURCE_DIR=${CMAKE_SOURCE_DIR}")
endfunction()

# Adds one GoogleTest executable per test folder and kind:
#   <area>/*_test.cpp              -> <prefix>_<area>_tests               label "unit"
#   <area>/*_integration_test.cpp  -> <prefix>_<area>_integration_tests   label "integration"
#   <area>/*_peer_test.cpp         -> <prefix>_<area>_peer_tests          label "peer"
#   <area>/*_gui_test.cpp          -> <prefix>_<area>_gui_tests           label "gui"
# linked with LIBS, or with <prefix>_<area>_TEST_LIBS when the caller set it (a
# folder whose code needs less than the whole tree).
function(vessarin_add_test_folders prefix tests_dir)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  file(GLOB areas LIST_DIRECTORIES true RELATIVE ${tests_dir} ${tests_dir}/*)
  foreach(area ${areas})
    if(NOT IS_DIRECTORY ${tests_dir}/${area} OR area STREQUAL "support")
      continue()
    endif()
    file(GLOB_RECURSE all CONFIGURE_DEPENDS ${tests_dir}/${area}/*_test.cpp)
    set(unit "")
    set(integration "")
    set(peer "")
    set(gui "")
    foreach(f ${all})
      if(f MATCHES "_integration_test\\.cpp$")
        list(APPEND integration ${f})
      elseif(f MATCHES "_peer_test\\.cpp$")
        list(APPEND peer ${f})
      elseif(f MATCHES "_gui_test\\.cpp$")
        list(APPEND gui ${f})
      else()
        list(APPEND unit ${f})
      endif()
    endforeach()
    foreach(kind unit integration peer gui)
      if(NOT ${kind})
        continue()
      endif()
      if(kind STREQUAL "unit")
        set(target ${prefix}_${area}_tests)
      else()
        set(target ${prefix}_${area}_${kind}_tests)
      endif()
      set(libs ${ARG_LIBS})
      if(DEFINED ${prefix}_${area}_TEST_LIBS)
        set(libs ${${prefix}_${area}_TEST_LIBS})
      endif()
      vessarin_add_test_program(${target} ${kind} SOURCES ${${kind}} LIBS ${libs})
    endforeach()
  endforeach()
endfunction()

pkg_check_modules(LIBSECRET REQUIRED IMPORTED_TARGET libsecret-1)

# Image decoding for the file tools: WebP (stb covers PNG, JPEG and GIF).
pkg_check_modules(WEBP REQUIRED IMPORTED_TARGET libwebp)

# The Markdown preview's Mermaid diagrams: their SVG rasterised, text through fontconfig.
pkg_check_modules(RSVG REQUIRED IMPORTED_TARGET librsvg-2.0 cairo gio-2.0)
