# The vocabulary of core/layers.cmake and app/layers.cmake, shared by the
# build (core/CMakeLists.txt and app/CMakeLists.txt make one static library
# per area from it) and by the include check (cmake/CheckLayering.cmake, run as
# a CTest test and before the areas compile). Everything here is a macro so
# that the table fills variables of the scope that includes it, both in a
# configure run and in `cmake -P`; each tree's table is read in its own
# directory scope, so the engine's and the window's areas never mix.
#
# vessarin_area(<name> FOLDER <folder under the tree's src> [SUBFOLDERS] [NO_GUI] [COMPANION]
#               [DEPENDS <area>...] [ALL_BELOW])
#   Declares an area: the source files directly in <folder> (not its
#   subfolders), or with SUBFOLDERS also those of every folder below it that
#   is not an area of its own. Areas are declared bottom to top and DEPENDS
#   may only name areas declared before, so the table itself cannot hold an
#   upward edge or a cycle. ALL_BELOW makes the area depend on every area
#   declared before it (the composition root). NO_GUI keeps the window's
#   toolkit headers (ImGui, SDL, GL) out of the area even in a tree that may
#   include them, so its code runs and is tested without a window; its library
#   does not link the toolkit either. COMPANION lets the area include the
#   phone companion's headers (the check's FOREIGN_DIRS, which every other
#   area is kept out of) and links the companion's library to it: the
#   window's areas that build and run the companion's objects.
#
# vessarin_layering_exception(<file under the tree's src> <included path>)
#   One include that breaks the table but is allowed for now. The build links
#   the two areas as well (a cycle between static libraries, which CMake
#   allows), so the program still links until the include is gone.

# Prints the text as it is (a fatal message would be re-wrapped), then stops.
function(_vessarin_table_error)
  string(JOIN "" text ${ARGV})
  message(NOTICE "${text}")
  message(FATAL_ERROR "the layering table is invalid (see above)")
endfunction()

macro(vessarin_area _va_name)
  cmake_parse_arguments(_va "ALL_BELOW;SUBFOLDERS;NO_GUI;COMPANION" "FOLDER" "DEPENDS" ${ARGN})
  if(NOT _va_FOLDER)
    _vessarin_table_error("vessarin_area(${_va_name}): FOLDER is missing")
  endif()
  if(_va_name IN_LIST VESSARIN_AREAS)
    _vessarin_table_error("vessarin_area(${_va_name}): declared twice")
  endif()
  foreach(_va_other IN LISTS VESSARIN_AREAS)
    if(VESSARIN_AREA_${_va_other}_FOLDER STREQUAL _va_FOLDER)
      _vessarin_table_error("vessarin_area(${_va_name}): folder ${_va_FOLDER} already belongs to ${_va_other}")
    endif()
  endforeach()
  if(_va_ALL_BELOW)
    set(_va_DEPENDS ${VESSARIN_AREAS})
  endif()
  foreach(_va_dep IN LISTS _va_DEPENDS)
    if(NOT _va_dep IN_LIST VESSARIN_AREAS)
      _vessarin_table_error("vessarin_area(${_va_name}): '${_va_dep}' is not an area declared before it "
                            "(areas are declared bottom to top and depend only on areas below)")
    endif()
  endforeach()
  if(_va_NO_GUI)
    foreach(_va_dep IN LISTS _va_DEPENDS)
      if(NOT VESSARIN_AREA_${_va_dep}_NO_GUI)
        _vessarin_table_error("vessarin_area(${_va_name}): a NO_GUI area may only depend on NO_GUI areas, "
                              "and '${_va_dep}' is not one")
      endif()
    endforeach()
  endif()
  # Everything the area may include: its direct dependencies and all they reach.
  set(_va_reach ${_va_DEPENDS})
  foreach(_va_dep IN LISTS _va_DEPENDS)
    list(APPEND _va_reach ${VESSARIN_AREA_${_va_dep}_REACH})
  endforeach()
  list(REMOVE_DUPLICATES _va_reach)
  list(APPEND VESSARIN_AREAS ${_va_name})
  set(VESSARIN_AREA_${_va_name}_FOLDER "${_va_FOLDER}")
  set(VESSARIN_AREA_${_va_name}_DEPENDS ${_va_DEPENDS})
  set(VESSARIN_AREA_${_va_name}_REACH ${_va_reach})
  set(VESSARIN_AREA_${_va_name}_SUBFOLDERS ${_va_SUBFOLDERS})
  set(VESSARIN_AREA_${_va_name}_NO_GUI ${_va_NO_GUI})
  set(VESSARIN_AREA_${_va_name}_COMPANION ${_va_COMPANION})
  set(VESSARIN_AREA_OF_FOLDER_${_va_FOLDER} ${_va_name})
endmacro()

macro(vessarin_layering_exception _vle_file _vle_include)
  list(APPEND VESSARIN_LAYERING_EXCEPTIONS "${_vle_file}>${_vle_include}")
endmacro()

# <out> = the area of a file path relative to the tree's src (empty when its
# folder is in no area): the area of its own folder, else of the nearest
# folder above it whose area takes in its subfolders.
function(vessarin_area_of_file out rel_file)
  get_filename_component(dir "${rel_file}" DIRECTORY)
  if(DEFINED VESSARIN_AREA_OF_FOLDER_${dir})
    set(${out} ${VESSARIN_AREA_OF_FOLDER_${dir}} PARENT_SCOPE)
    return()
  endif()
  while(NOT dir STREQUAL "")
    get_filename_component(dir "${dir}" DIRECTORY)
    if(DEFINED VESSARIN_AREA_OF_FOLDER_${dir})
      set(area ${VESSARIN_AREA_OF_FOLDER_${dir}})
      if(VESSARIN_AREA_${area}_SUBFOLDERS)
        set(${out} ${area} PARENT_SCOPE)
        return()
      endif()
    endif()
  endwhile()
  set(${out} "" PARENT_SCOPE)
endfunction()
