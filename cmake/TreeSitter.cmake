# The syntax-tree parser behind the call graph: the tree-sitter C library and
# the Rust grammar, compiled from the C sources that ship inside their npm
# packages. scripts/deps installs those packages into .deps/npm; nothing of
# them is kept in the repository.
set(VESSARIN_NPM_MODULES "${CMAKE_SOURCE_DIR}/.deps/npm/node_modules" CACHE PATH
    "Folder of the npm packages installed by scripts/deps")
set(_ts_core "${VESSARIN_NPM_MODULES}/tree-sitter/vendor/tree-sitter/lib")
set(_ts_rust "${VESSARIN_NPM_MODULES}/tree-sitter-rust/src")

foreach(_ts_file "${_ts_core}/src/lib.c" "${_ts_core}/include/tree_sitter/api.h"
                 "${_ts_rust}/parser.c" "${_ts_rust}/scanner.c")
  if(NOT EXISTS "${_ts_file}")
    message(FATAL_ERROR
      "tree-sitter sources are missing (${_ts_file} not found).\n"
      "Run scripts/deps to install the npm packages \"tree-sitter\" and \"tree-sitter-rust\" "
      "into .deps/npm, then configure again.")
  endif()
endforeach()

# lib.c is the library's single compilation unit (it includes every other
# source file); the WebAssembly store stays off, so no wasm runtime is needed.
add_library(vessarin_tree_sitter STATIC
  "${_ts_core}/src/lib.c"
  "${_ts_rust}/parser.c"
  "${_ts_rust}/scanner.c")
set_target_properties(vessarin_tree_sitter PROPERTIES
  C_STANDARD 11
  C_EXTENSIONS ON
  POSITION_INDEPENDENT_CODE ON)
target_include_directories(vessarin_tree_sitter
  PUBLIC "${_ts_core}/include"
  PRIVATE "${_ts_core}/src" "${_ts_rust}")
# Outside code: compiled as it comes, without our warning flags.
target_compile_options(vessarin_tree_sitter PRIVATE -w)
target_compile_definitions(vessarin_tree_sitter PRIVATE _POSIX_C_SOURCE=200112L _DEFAULT_SOURCE)
