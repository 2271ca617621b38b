# The build of a tree of areas (the engine's core/src, the window's app/src):
# one static library per area of its layers.cmake, the areas each may use as
# its PUBLIC link dependencies, and the include check (CheckLayering.cmake)
# run before any area compiles, so an include the table forbids stops the
# build at once with its file and line. core/CMakeLists.txt and
# app/CMakeLists.txt each call it once, after including Layering.cmake and
# their layers.cmake (whose table it reads from the caller's scope).
#
# vessarin_layered_tree(
#   NAME <tree>                 "core" or "app", for messages and the stamp
#   PREFIX <prefix>             library of area A is <prefix>A
#   SOURCE_DIR <dir>            the tree's src
#   LAYERS <file>               its layers.cmake
#   CHECK_ARGS <-D...>          the check's options besides SOURCE_DIR, LAYERS
#                               and REPORT_ROOT (what the tree may include)
#   CHECK_DIRS <dir>...         folders outside SOURCE_DIR the check reads
#                               (driver, probe, tests): the stamp's inputs
#   CHECK_TARGET <target>       the custom target of the early check
#   CHECK_COMMENT <text>
#   [EXCLUDE <file>...]         sources built elsewhere (a program's entry)
#   [EXTRA_SOURCES <area>=<file>...]  generated sources of an area
#   [LINK <lib>...]             PUBLIC for every area
#   [GUI_LINK <lib>...]         PUBLIC for every area not declared NO_GUI
#   [COMPANION_LINK <lib>...]   PUBLIC for every area declared COMPANION
#   [AREAS_VAR <var>]           set to the list of the area libraries
#   [CHECK_COMMAND_VAR <var>]   set to the check's command line (for a CTest test)
# )
#
# A source in a folder that is in no area would be built nowhere: the
# configure stops and names the folder. A temporary exception of the table
# links the two areas as well (a cycle between static libraries, which CMake
# allows), so the program links until the include is gone.

option(VESSARIN_LAYERING_IN_BUILD "Check the include layering before compiling the areas" ON)

function(vessarin_layered_tree)
  cmake_parse_arguments(T "" "NAME;PREFIX;SOURCE_DIR;LAYERS;CHECK_TARGET;CHECK_COMMENT;AREAS_VAR;CHECK_COMMAND_VAR"
                        "CHECK_ARGS;CHECK_DIRS;EXCLUDE;EXTRA_SOURCES;LINK;GUI_LINK;COMPANION_LINK" ${ARGN})

  # Each source by area.
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${T_SOURCE_DIR}/*.cpp)
  if(T_EXCLUDE)
    list(REMOVE_ITEM sources ${T_EXCLUDE})
  endif()
  set(unplaced "")
  foreach(f IN LISTS sources)
    file(RELATIVE_PATH rel ${T_SOURCE_DIR} ${f})
    vessarin_area_of_file(area ${rel})
    if(area)
      list(APPEND sources_${area} ${f})
    else()
      get_filename_component(dir ${rel} DIRECTORY)
      list(APPEND unplaced "src/${dir}")
    endif()
  endforeach()
  if(unplaced)
    list(REMOVE_DUPLICATES unplaced)
    list(JOIN unplaced ", " unplaced)
    message(FATAL_ERROR "${T_NAME}: ${unplaced} hold sources but are in no area of ${T_NAME}/layers.cmake")
  endif()
  foreach(pair IN LISTS T_EXTRA_SOURCES)
    string(REPLACE "=" ";" pair "${pair}")
    list(GET pair 0 area)
    list(GET pair 1 file)
    list(APPEND sources_${area} ${file})
  endforeach()

  # The include check, early in the build and as a command for CTest.
  set(command ${CMAKE_COMMAND} -DSOURCE_DIR=${T_SOURCE_DIR} -DLAYERS=${T_LAYERS} ${T_CHECK_ARGS}
              -DREPORT_ROOT=${CMAKE_SOURCE_DIR})
  set(script ${CMAKE_SOURCE_DIR}/cmake/CheckLayering.cmake)
  if(T_CHECK_COMMAND_VAR)
    set(${T_CHECK_COMMAND_VAR} ${command} -P ${script} PARENT_SCOPE)
  endif()
  if(VESSARIN_LAYERING_IN_BUILD)
    set(globs ${T_SOURCE_DIR}/*.cpp ${T_SOURCE_DIR}/*.hpp ${T_SOURCE_DIR}/*.h)
    foreach(dir IN LISTS T_CHECK_DIRS)
      list(APPEND globs ${dir}/*.cpp ${dir}/*.hpp)
    endforeach()
    file(GLOB_RECURSE inputs CONFIGURE_DEPENDS ${globs})
    set(stamp ${CMAKE_CURRENT_BINARY_DIR}/layering.stamp)
    add_custom_command(OUTPUT ${stamp}
      COMMAND ${command} -DSTAMP=${stamp} -P ${script}
      DEPENDS ${inputs} ${T_LAYERS} ${CMAKE_SOURCE_DIR}/cmake/Layering.cmake ${script}
      COMMENT "${T_CHECK_COMMENT}"
      VERBATIM)
    add_custom_target(${T_CHECK_TARGET} DEPENDS ${stamp})
  endif()

  # Link edges of the temporary exceptions.
  foreach(exception IN LISTS VESSARIN_LAYERING_EXCEPTIONS)
    string(REPLACE ">" ";" pair "${exception}")
    list(GET pair 0 from_file)
    list(GET pair 1 to_file)
    vessarin_area_of_file(from ${from_file})
    vessarin_area_of_file(to ${to_file})
    if(from AND to AND NOT to IN_LIST exception_links_${from})
      list(APPEND exception_links_${from} ${to})
    endif()
  endforeach()

  set(areas "")
  foreach(area IN LISTS VESSARIN_AREAS)
    set(target ${T_PREFIX}${area})
    list(TRANSFORM VESSARIN_AREA_${area}_DEPENDS PREPEND ${T_PREFIX} OUTPUT_VARIABLE deps)
    list(TRANSFORM exception_links_${area} PREPEND ${T_PREFIX} OUTPUT_VARIABLE exception_deps)
    set(link ${T_LINK})
    if(NOT VESSARIN_AREA_${area}_NO_GUI)
      list(APPEND link ${T_GUI_LINK})
    endif()
    if(VESSARIN_AREA_${area}_COMPANION)
      list(APPEND link ${T_COMPANION_LINK})
    endif()
    if(sources_${area})
      add_library(${target} ${VESSARIN_LIBRARY_KIND} ${sources_${area}})
      target_include_directories(${target} PUBLIC ${T_SOURCE_DIR})
      target_link_libraries(${target} PUBLIC ${deps} ${link} PRIVATE ${exception_deps})
      # One precompiled header (std, nlohmann/json) serves every area.
      target_precompile_headers(${target} REUSE_FROM vessarin_core_pch)
      if(TARGET ${T_CHECK_TARGET})
        add_dependencies(${target} ${T_CHECK_TARGET})
      endif()
    else()
      # A folder without sources yet (or not there yet): an area by name only.
      add_library(${target} INTERFACE)
      target_include_directories(${target} INTERFACE ${T_SOURCE_DIR})
      target_link_libraries(${target} INTERFACE ${deps} ${exception_deps} ${link})
    endif()
    list(APPEND areas ${target})
  endforeach()
  if(T_AREAS_VAR)
    set(${T_AREAS_VAR} ${areas} PARENT_SCOPE)
  endif()
endfunction()
