# Include layering check of a tree of areas (the engine's core/src, the
# window's app/src), run as
#   cmake -DSOURCE_DIR=<tree's src> -DLAYERS=<its layers.cmake> [options] -P CheckLayering.cmake
# Options:
#   SUBJECT       what the tree is called in messages (default "the engine")
#   FOREIGN_DIRS  "|"-separated source folders the tree never includes from
#                 (for the engine the window and the companion server)
#   FOREIGN_NAME  what those are called in messages (default "the window or
#                 the companion")
#   OUTSIDE_DIRS  "|"-separated include roots of other trees the tree may use
#                 freely (the engine's, for the window): an include found there
#                 is not judged, even when its folder shares a name with an area
#   GUI_ALLOWED   the tree may include the window's toolkit headers (ImGui,
#                 SDL, GL); without it any such include is a violation, and
#                 with it still in an area declared NO_GUI
#   EXTRA_DIRS    "|"-separated folders of the tree outside the areas (driver,
#                 probe, tests): checked only for foreign and toolkit includes
#   REPORT_ROOT   paths in messages are relative to this folder (default: the
#                 parent of SOURCE_DIR's parent, the checkout)
#   STAMP         file touched when the check passes (the build's early step)
#
# An area declared COMPANION in the table may include from the foreign folders
# all the same (the window's areas that build and run the companion's
# objects); a file of an EXTRA_DIRS folder counts as of the area its path
# below that folder names (the tests mirror the areas).
#
# For every source and header under SOURCE_DIR, each quoted include must point
# into the file's own area or an area it reaches in the table, unless the pair
# (file, included path) is a listed exception. Each violation is printed as
#   <file>:<line>: area A may not include B (<path>)
# and the script fails when there is any.

cmake_minimum_required(VERSION 3.25)

foreach(required SOURCE_DIR LAYERS)
  if(NOT DEFINED ${required})
    message(FATAL_ERROR "CheckLayering: -D${required}=... is missing")
  endif()
endforeach()
cmake_path(SET SOURCE_DIR NORMALIZE "${SOURCE_DIR}")
cmake_path(SET LAYERS NORMALIZE "${LAYERS}")
if(NOT DEFINED REPORT_ROOT)
  cmake_path(GET SOURCE_DIR PARENT_PATH REPORT_ROOT)
  cmake_path(GET REPORT_ROOT PARENT_PATH REPORT_ROOT)
endif()
string(REPLACE "|" ";" FOREIGN_DIRS "${FOREIGN_DIRS}")
string(REPLACE "|" ";" OUTSIDE_DIRS "${OUTSIDE_DIRS}")
string(REPLACE "|" ";" EXTRA_DIRS "${EXTRA_DIRS}")
if(NOT DEFINED SUBJECT)
  set(SUBJECT "the engine")
endif()
if(NOT DEFINED FOREIGN_NAME)
  set(FOREIGN_NAME "the window or the companion")
endif()

include(${CMAKE_CURRENT_LIST_DIR}/Layering.cmake)
include(${LAYERS})

file(RELATIVE_PATH layers_shown "${REPORT_ROOT}" "${LAYERS}")
set(violations "")
set(used_exceptions "")

# Headers of the window's toolkit (Dear ImGui, SDL, OpenGL and its loaders).
set(gui_header_regex "^(imgui[^/]*\\.h|imgui/|backends/imgui|SDL[^/]*\\.h|SDL2/|GL/|GLES[0-9]*/|glad/|GLFW/|epoxy/|KHR/)")

# <out> = line number of the first include line <match> (which starts with the
# newline before it) in <content> (which was given a leading newline).
function(line_of out content match)
  string(FIND "${content}" "${match}" pos)
  string(SUBSTRING "${content}" 0 ${pos} before)
  string(REGEX MATCHALL "\n" newlines "${before}")
  list(LENGTH newlines count)
  math(EXPR line "${count} + 1")
  set(${out} ${line} PARENT_SCOPE)
endfunction()

function(is_under out dir path)
  cmake_path(IS_PREFIX dir "${path}" NORMALIZE under)
  set(${out} ${under} PARENT_SCOPE)
endfunction()

# <out> = the file <include> names, resolved the way the compiler would: beside
# the including file, then from each root; empty when it is found nowhere.
function(resolve out file_dir include)
  foreach(root "${file_dir}" ${ARGN})
    cmake_path(SET candidate NORMALIZE "${root}/${include}")
    if(EXISTS "${candidate}" AND NOT IS_DIRECTORY "${candidate}")
      set(${out} "${candidate}" PARENT_SCOPE)
      return()
    endif()
  endforeach()
  set(${out} "" PARENT_SCOPE)
endfunction()

# Checks one file. <roots> are the include roots of its tree; with
# <check_areas> it also applies the area table. <mirror_root> is the folder
# whose relative path names the file's area (the tree's src, or the extra
# folder that mirrors it). Appends to `violations` and `used_exceptions` in
# the caller.
function(check_file file roots check_areas mirror_root)
  file(RELATIVE_PATH shown "${REPORT_ROOT}" "${file}")
  file(READ "${file}" content)
  set(content "\n${content}")
  string(REGEX MATCHALL "\n[ \t]*#[ \t]*include[ \t]*[<\"][^>\"\n]*[>\"]" includes "${content}")

  file(RELATIVE_PATH mirrored "${mirror_root}" "${file}")
  vessarin_area_of_file(mirrored_area "${mirrored}")
  set(foreign_allowed FALSE)
  if(mirrored_area AND VESSARIN_AREA_${mirrored_area}_COMPANION)
    set(foreign_allowed TRUE)
  endif()

  if(check_areas)
    file(RELATIVE_PATH rel "${SOURCE_DIR}" "${file}")
    vessarin_area_of_file(area "${rel}")
    if(NOT area)
      get_filename_component(dir "${rel}" DIRECTORY)
      if(dir STREQUAL "")
        set(dir ".")
      endif()
      list(APPEND violations "${shown}:1: folder ${dir} is in no area of ${layers_shown}")
    endif()
  endif()

  get_filename_component(file_dir "${file}" DIRECTORY)
  foreach(match IN LISTS includes)
    string(REGEX MATCH "include[ \t]*([<\"])([^>\"]*)" _ "${match}")
    set(kind "${CMAKE_MATCH_1}")
    set(path "${CMAKE_MATCH_2}")
    if(kind STREQUAL "<")
      set(written "<${path}>")
    else()
      set(written "\"${path}\"")
    endif()

    if(path MATCHES "${gui_header_regex}")
      if(NOT GUI_ALLOWED)
        line_of(line "${content}" "${match}")
        list(APPEND violations "${shown}:${line}: ${SUBJECT} may not include the window's ImGui/SDL/GL headers (${written})")
        continue()
      endif()
      if(check_areas AND area AND VESSARIN_AREA_${area}_NO_GUI)
        line_of(line "${content}" "${match}")
        list(APPEND violations "${shown}:${line}: area ${area} may not include the window's ImGui/SDL/GL headers (${written})")
        continue()
      endif()
    endif()
    if(kind STREQUAL "<")
      continue()
    endif()

    resolve(target "${file_dir}" "${path}" ${roots} ${FOREIGN_DIRS} ${OUTSIDE_DIRS})
    set(foreign FALSE)
    foreach(dir IN LISTS FOREIGN_DIRS)
      if(target)
        is_under(under "${dir}" "${target}")
        if(under)
          set(foreign TRUE)
        endif()
      endif()
    endforeach()
    if(foreign AND NOT foreign_allowed)
      line_of(line "${content}" "${match}")
      list(APPEND violations "${shown}:${line}: ${SUBJECT} may not include ${FOREIGN_NAME} (${path})")
      continue()
    endif()
    if(foreign)
      continue()
    endif()
    if(NOT check_areas)
      continue()
    endif()

    if(target)
      is_under(under "${SOURCE_DIR}" "${target}")
      if(NOT under)
        continue()
      endif()
      file(RELATIVE_PATH target_rel "${SOURCE_DIR}" "${target}")
    else()
      # Not there (yet): judge it by the folder it names.
      set(target_rel "${path}")
    endif()
    vessarin_area_of_file(target_area "${target_rel}")
    if(NOT area OR NOT target_area OR target_area STREQUAL area)
      continue()
    endif()
    if(target_area IN_LIST VESSARIN_AREA_${area}_REACH)
      continue()
    endif()
    if("${rel}>${path}" IN_LIST VESSARIN_LAYERING_EXCEPTIONS)
      list(APPEND used_exceptions "${rel}>${path}")
      continue()
    endif()
    line_of(line "${content}" "${match}")
    list(APPEND violations "${shown}:${line}: area ${area} may not include ${target_area} (${path})")
  endforeach()
  set(violations "${violations}" PARENT_SCOPE)
  set(used_exceptions "${used_exceptions}" PARENT_SCOPE)
endfunction()

set(source_globs *.cpp *.cc *.hpp *.h *.ipp *.inc)

list(TRANSFORM source_globs PREPEND "${SOURCE_DIR}/" OUTPUT_VARIABLE globs)
file(GLOB_RECURSE files ${globs})
list(SORT files)
foreach(file IN LISTS files)
  check_file("${file}" "${SOURCE_DIR}" TRUE "${SOURCE_DIR}")
endforeach()

foreach(extra IN LISTS EXTRA_DIRS)
  list(TRANSFORM source_globs PREPEND "${extra}/" OUTPUT_VARIABLE globs)
  file(GLOB_RECURSE files ${globs})
  list(SORT files)
  foreach(file IN LISTS files)
    check_file("${file}" "${SOURCE_DIR};${extra}" FALSE "${extra}")
  endforeach()
endforeach()

foreach(exception IN LISTS VESSARIN_LAYERING_EXCEPTIONS)
  if(NOT exception IN_LIST used_exceptions)
    string(REPLACE ">" " -> " shown "${exception}")
    message(NOTICE "note: the layering exception ${shown} no longer excuses anything; delete it from ${layers_shown}")
  endif()
endforeach()

list(LENGTH violations count)
if(count GREATER 0)
  foreach(violation IN LISTS violations)
    message(NOTICE "${violation}")
  endforeach()
  message(FATAL_ERROR "${count} layering violation(s): a file may include its own area and the areas "
                      "its area depends on in ${layers_shown} (temporary exceptions are listed there too)")
endif()

if(DEFINED STAMP)
  file(TOUCH "${STAMP}")
endif()
