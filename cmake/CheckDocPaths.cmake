# The check that keeps the repository's maps true: every path a document
# names under one of the repository's top folders exists, and no line of it
# is longer than the limit.
#
#   cmake -DROOT=<checkout> -DDOCS=<doc[=base];...> [-DMAX_LINE=160] -P CheckDocPaths.cmake
#
# A path is a run of path characters that starts with core/, app/,
# companion/, cmake/, scripts/, bench/ or fuzz/ right after the start of the
# line, a space, a backtick, a quote or an opening bracket, so "brain/rpg/..."
# inside a longer path is not taken for one. A segment written as <name> or
# {name} (a placeholder) and a "*" match any name. A sentence's full stop
# after a path is not part of it.
#
# A document given with a base folder (core/ARCHITECTURE.md=core/src) also
# names source files relative to it: a path in backticks that starts with a
# lower-case folder name and ends in a source or data file's extension
# (`brain/rpg/quest_records.hpp`) must exist under the base. Every fault is listed with its document
# and line before the check fails, so one run names them all.

if(NOT DEFINED ROOT OR NOT DEFINED DOCS)
  message(FATAL_ERROR "CheckDocPaths.cmake needs -DROOT=<checkout> and -DDOCS=<documents>")
endif()
if(NOT DEFINED MAX_LINE)
  set(MAX_LINE 160)
endif()

set(top_folders "core|app|companion|cmake|scripts|bench|fuzz")
set(path_chars "A-Za-z0-9_./*<>{}+-")
set(source_extensions "hpp|cpp|h|cmake|json|txt|py|mjs|js|md|in")
set(faults "")
set(fault_count 0)

foreach(entry IN LISTS DOCS)
  set(base "")
  set(doc "${entry}")
  if(entry MATCHES "^([^=]+)=(.+)$")
    set(doc "${CMAKE_MATCH_1}")
    set(base "${CMAKE_MATCH_2}")
  endif()
  if(NOT IS_ABSOLUTE "${doc}")
    set(doc "${ROOT}/${doc}")
  endif()
  file(RELATIVE_PATH doc_name "${ROOT}" "${doc}")
  if(NOT EXISTS "${doc}")
    string(APPEND faults "${doc_name}: the document itself is missing\n")
    math(EXPR fault_count "${fault_count} + 1")
    continue()
  endif()
  # Semicolons would split the lines of a CMake list; no path holds one.
  file(READ "${doc}" text)
  string(REPLACE ";" "," text "${text}")
  string(REPLACE "[" "(" text "${text}")
  string(REPLACE "]" ")" text "${text}")
  string(REPLACE "\t" " " text "${text}")
  string(REPLACE "\n" ";" lines "${text}")
  set(line_number 0)
  foreach(line IN LISTS lines)
    math(EXPR line_number "${line_number} + 1")
    string(LENGTH "${line}" length)
    if(length GREATER MAX_LINE)
      string(APPEND faults "${doc_name}:${line_number}: line of ${length} characters (at most ${MAX_LINE})\n")
      math(EXPR fault_count "${fault_count} + 1")
    endif()
    # A tab (none is left in the text) marks each candidate, so a match needs no look-behind.
    string(REGEX REPLACE "(^|[ `\"'(])((${top_folders})/[${path_chars}]*)" "\\1\t\\2" marked "${line}")
    string(REGEX MATCHALL "\t(${top_folders})/[${path_chars}]*" found "${marked}")
    foreach(candidate IN LISTS found)
      string(SUBSTRING "${candidate}" 1 -1 path)
      string(REGEX REPLACE "[.]+$" "" path "${path}")
      string(REGEX REPLACE "<[^>/]*>" "*" pattern "${path}")
      string(REGEX REPLACE "{[^}/]*}" "*" pattern "${pattern}")
      string(REGEX REPLACE "/+$" "" pattern "${pattern}")
      if(pattern MATCHES "[*]")
        file(GLOB matches LIST_DIRECTORIES true "${ROOT}/${pattern}")
        if(matches)
          continue()
        endif()
      elseif(EXISTS "${ROOT}/${pattern}")
        continue()
      endif()
      string(APPEND faults "${doc_name}:${line_number}: names ${path}, which does not exist\n")
      math(EXPR fault_count "${fault_count} + 1")
    endforeach()
    if(base)
      string(REGEX MATCHALL "`[a-z][a-z0-9_]*/[A-Za-z0-9_./-]*[.](${source_extensions})`" relative "${line}")
      foreach(quoted IN LISTS relative)
        string(REGEX REPLACE "^`|`$" "" path "${quoted}")
        if(path MATCHES "^(${top_folders})/")
          continue()
        endif()
        if(NOT EXISTS "${ROOT}/${base}/${path}")
          string(APPEND faults "${doc_name}:${line_number}: names ${path}, which is not in ${base}\n")
          math(EXPR fault_count "${fault_count} + 1")
        endif()
      endforeach()
    endif()
  endforeach()
endforeach()

if(fault_count GREATER 0)
  message(FATAL_ERROR "${fault_count} fault(s) in the documents:\n${faults}")
endif()
message(STATUS "The documents name only paths that exist, in lines of at most ${MAX_LINE} characters: ${DOCS}")
