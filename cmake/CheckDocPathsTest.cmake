# The document check's own test (cmake/CheckDocPaths.cmake), on a small
# checkout made under WORK: a document whose paths all exist passes, and one
# with missing paths (under the top folders and under its base folder) and
# an over-long line fails naming each, while the
# paths the check must leave alone (a path inside a longer one, a folder
# written with a placeholder, a glob, a full stop after a path) raise nothing;
# and a map at its size limits passes while one over them fails naming each.
#
#   cmake -DWORK=<scratch folder> -DCHECK=<CheckDocPaths.cmake> -P CheckDocPathsTest.cmake

if(NOT DEFINED WORK OR NOT DEFINED CHECK)
  message(FATAL_ERROR "CheckDocPathsTest.cmake needs -DWORK=<folder> and -DCHECK=<CheckDocPaths.cmake>")
endif()

set(root "${WORK}/doc_paths_case")
file(REMOVE_RECURSE "${root}")
file(MAKE_DIRECTORY "${root}/core/src/brain/rpg" "${root}/app/tests/widgets" "${root}/scripts")
file(WRITE "${root}/core/src/brain/rpg/quest_records.hpp" "#pragma once\n")
file(WRITE "${root}/app/tests/widgets/chips_test.cpp" "\n")
file(WRITE "${root}/scripts/build" "\n")

set(clean_text [=[
# A map
- `core/src/brain/rpg/quest_records.hpp`, and brain/rpg/missing.hpp is not a repository path.
- Tests in app/tests/<area>/ and `app/tests/{area}/*_test.cpp`; the build is scripts/build.
- A nested path such as vendor/core/src/absent.hpp is not taken for one (core/src/brain/rpg).
- Relative to the base: `brain/rpg/quest_records.hpp`; `halvicor/` and `agent/loop` are no files.
]=])
file(WRITE "${root}/clean.md" "${clean_text}")

string(REPEAT "x" 161 long_line)
set(faulty_text "# A map\n- `core/src/brain/gone.hpp` and app/src/nowhere/\n${long_line}\n- `brain/rpg/lost.hpp`\n")
file(WRITE "${root}/faulty.md" "${faulty_text}")

function(run_check doc out_result out_output)
  execute_process(COMMAND "${CMAKE_COMMAND}" "-DROOT=${root}" "-DDOCS=${doc}" -P "${CHECK}"
                  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  set(${out_result} "${result}" PARENT_SCOPE)
  set(${out_output} "${output}" PARENT_SCOPE)
endfunction()

set(failures "")
run_check(clean.md=core/src result output)
if(NOT result EQUAL 0)
  string(APPEND failures "the clean document was refused:\n${output}\n")
endif()

run_check(faulty.md=core/src result output)
if(result EQUAL 0)
  string(APPEND failures "the faulty document passed:\n${output}\n")
endif()
foreach(expected IN ITEMS
    "faulty.md:2: names core/src/brain/gone.hpp, which does not exist"
    "faulty.md:2: names app/src/nowhere/, which does not exist"
    "faulty.md:3: line of 161 characters"
    "faulty.md:4: names brain/rpg/lost.hpp, which is not in core/src"
    "4 fault")
  string(FIND "${output}" "${expected}" at)
  if(at EQUAL -1)
    string(APPEND failures "the faulty document's report lacks \"${expected}\":\n${output}\n")
  endif()
endforeach()

run_check(absent.md result output)
string(FIND "${output}" "absent.md: the document itself is missing" at)
if(result EQUAL 0 OR at EQUAL -1)
  string(APPEND failures "a missing document was not reported:\n${output}\n")
endif()

# The size limits: a map at its limits passes; one line, one byte, one long
# line more (a character outside ASCII counting once) fails naming each.
# Line 2 holds 20 characters in 22 bytes (the arrow is three): not long.
set(map_text "# Map\n- yyyyyyyy → yyyyyyy\n- a line of 21 chars.\n")
file(WRITE "${root}/map.md" "${map_text}")
file(SIZE "${root}/map.md" map_bytes)
file(WRITE "${root}/limits.txt"
  "# the map's limits\ndoc_lines map.md = 3  # target 2\ndoc_bytes map.md = ${map_bytes}\n"
  "doc_line_chars map.md = 20\ndoc_long_lines map.md = 1  # target 0\n")
function(run_limits out_result out_output)
  execute_process(COMMAND "${CMAKE_COMMAND}" "-DROOT=${root}" "-DDOCS=map.md" "-DLIMITS=${root}/limits.txt"
                  -P "${CHECK}" RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  set(${out_result} "${result}" PARENT_SCOPE)
  set(${out_output} "${output}" PARENT_SCOPE)
endfunction()
run_limits(result output)
if(NOT result EQUAL 0)
  string(APPEND failures "the map at its limits was refused:\n${output}\n")
endif()
file(WRITE "${root}/map.md" "${map_text}- a line of 21 chars.\n")
run_limits(result output)
if(result EQUAL 0)
  string(APPEND failures "the map over its limits passed:\n${output}\n")
endif()
math(EXPR grown_bytes "${map_bytes} + 22")
foreach(expected IN ITEMS
    "map.md: 4 lines (at most 3)"
    "map.md: ${grown_bytes} bytes (at most ${map_bytes})"
    "map.md: 2 lines of more than 20 characters (at most 1): lines 3, 4"
    "3 fault")
  string(FIND "${output}" "${expected}" at)
  if(at EQUAL -1)
    string(APPEND failures "the grown map's report lacks \"${expected}\":\n${output}\n")
  endif()
endforeach()

if(failures)
  message(FATAL_ERROR "${failures}")
endif()
message(STATUS "The document check tells good documents from faulty ones")
