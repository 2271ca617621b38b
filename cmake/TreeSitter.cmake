# The syntax-tree parsers: the tree-sitter C library and sixteen grammars,
# compiled from the C sources that ship inside their npm packages.
# scripts/deps installs those packages into .deps/npm; nothing of them is
# kept in the repository.
#
# Two static libraries: vessarin_tree_sitter (the library) and
# vessarin_grammars (every grammar's parser.c and scanner.c). Each source
# compiles once for the whole build (and is then a compiler-cache hit), never
# into a test program of its own. The grammars' parser.c files are generated
# parse tables (C++'s alone is 17 MB): they get no debug information, which
# only makes their objects larger and the link slower.
set(VESSARIN_NPM_MODULES "${CMAKE_SOURCE_DIR}/.deps/npm/node_modules" CACHE PATH
    "Folder of the npm packages installed by scripts/deps")
set(_ts_core "${VESSARIN_NPM_MODULES}/tree-sitter/vendor/tree-sitter/lib")
set(_ts_md "${VESSARIN_NPM_MODULES}/@tree-sitter-grammars/tree-sitter-markdown")
set(_ts_grammars_dir "${VESSARIN_NPM_MODULES}/@tree-sitter-grammars")

# Grammar name, its package's source folder, its query folder, and whether it
# has an external scanner. TypeScript and TSX share one package (and its
# queries); Markdown's block and inline grammars share another.
set(VESSARIN_GRAMMARS
  "c|tree-sitter-c/src|tree-sitter-c/queries|0"
  "cpp|tree-sitter-cpp/src|tree-sitter-cpp/queries|1"
  "css|tree-sitter-css/src|tree-sitter-css/queries|1"
  "go|tree-sitter-go/src|tree-sitter-go/queries|0"
  "javascript|tree-sitter-javascript/src|tree-sitter-javascript/queries|1"
  "typescript|tree-sitter-typescript/typescript/src|tree-sitter-typescript/queries|1"
  "tsx|tree-sitter-typescript/tsx/src|tree-sitter-typescript/queries|1"
  "python|tree-sitter-python/src|tree-sitter-python/queries|1"
  "rust|tree-sitter-rust/src|tree-sitter-rust/queries|1"
  "json|tree-sitter-json/src|tree-sitter-json/queries|0"
  "toml|@tree-sitter-grammars/tree-sitter-toml/src|@tree-sitter-grammars/tree-sitter-toml/queries|1"
  "yaml|@tree-sitter-grammars/tree-sitter-yaml/src|@tree-sitter-grammars/tree-sitter-yaml/queries|1"
  "bash|tree-sitter-bash/src|tree-sitter-bash/queries|1"
  "html|tree-sitter-html/src|tree-sitter-html/queries|1"
  "markdown|@tree-sitter-grammars/tree-sitter-markdown/tree-sitter-markdown/src|@tree-sitter-grammars/tree-sitter-markdown/tree-sitter-markdown/queries|1"
  "markdown_inline|@tree-sitter-grammars/tree-sitter-markdown/tree-sitter-markdown-inline/src|@tree-sitter-grammars/tree-sitter-markdown/tree-sitter-markdown-inline/queries|1")

set(_ts_required "${_ts_core}/src/lib.c" "${_ts_core}/include/tree_sitter/api.h")
set(_ts_grammar_sources "")
foreach(_entry ${VESSARIN_GRAMMARS})
  string(REPLACE "|" ";" _parts "${_entry}")
  list(GET _parts 1 _src)
  list(GET _parts 3 _scanner)
  list(APPEND _ts_grammar_sources "${VESSARIN_NPM_MODULES}/${_src}/parser.c")
  if(_scanner)
    # TypeScript's scanner reaches tree_sitter/parser.h from a shared header
    # outside its folder, so each scanner gets its own grammar's folder.
    set(_scanner_file "${VESSARIN_NPM_MODULES}/${_src}/scanner.c")
    list(APPEND _ts_grammar_sources "${_scanner_file}")
    set_source_files_properties("${_scanner_file}" PROPERTIES INCLUDE_DIRECTORIES "${VESSARIN_NPM_MODULES}/${_src}")
  endif()
endforeach()

foreach(_ts_file ${_ts_required} ${_ts_grammar_sources})
  if(NOT EXISTS "${_ts_file}")
    message(FATAL_ERROR
      "tree-sitter sources are missing (${_ts_file} not found).\n"
      "Run scripts/deps to install the npm packages of scripts/npm-packages.json "
      "(tree-sitter and its grammars) into .deps/npm, then configure again.")
  endif()
endforeach()

# lib.c is the library's single compilation unit (it includes every other
# source file); the WebAssembly store stays off, so no wasm runtime is needed.
add_library(vessarin_tree_sitter ${VESSARIN_LIBRARY_KIND} "${_ts_core}/src/lib.c")
set_target_properties(vessarin_tree_sitter PROPERTIES
  C_STANDARD 11
  C_EXTENSIONS ON
  POSITION_INDEPENDENT_CODE ON)
target_include_directories(vessarin_tree_sitter
  PUBLIC "${_ts_core}/include"
  PRIVATE "${_ts_core}/src")
# Outside code: compiled as it comes, without our warning flags.
target_compile_options(vessarin_tree_sitter PRIVATE -w)
target_compile_definitions(vessarin_tree_sitter PRIVATE _POSIX_C_SOURCE=200112L _DEFAULT_SOURCE)

# Each grammar source finds its own copy of tree_sitter/parser.h beside it
# (the copies differ between grammar releases), so the library sets no
# include folder of its own.
# Never in unity batches: every parser.c defines the same static tables.
add_library(vessarin_grammars ${VESSARIN_LIBRARY_KIND} ${_ts_grammar_sources})
set_target_properties(vessarin_grammars PROPERTIES
  UNITY_BUILD OFF
  C_STANDARD 11
  C_EXTENSIONS ON
  POSITION_INDEPENDENT_CODE ON)
# Their own level, whatever the build type: at -O1 all sixteen compile in
# about a tenth less time than at -O2 (reading the tables is most of the
# work at any level) and parse about a tenth slower; -g0 after the build
# type's -g drops debug information of generated tables.
target_compile_options(vessarin_grammars PRIVATE -w -O1 -g0)
target_compile_definitions(vessarin_grammars PRIVATE _POSIX_C_SOURCE=200112L _DEFAULT_SOURCE)
target_link_libraries(vessarin_grammars PUBLIC vessarin_tree_sitter)

# The published queries, embedded as shipped (cmake/EmbedFiles.cmake): one
# `<grammar>_<file>_scm()` per grammar and query file that its package ships
# (highlights, injections and tags; TypeScript's serves TSX too).
set(VESSARIN_GRAMMAR_QUERY_ENTRIES "")
foreach(_entry ${VESSARIN_GRAMMARS})
  string(REPLACE "|" ";" _parts "${_entry}")
  list(GET _parts 0 _name)
  list(GET _parts 2 _queries)
  if(_name STREQUAL "tsx")
    continue()
  endif()
  foreach(_kind highlights injections tags)
    set(_file "${VESSARIN_NPM_MODULES}/${_queries}/${_kind}.scm")
    if(EXISTS "${_file}")
      list(APPEND VESSARIN_GRAMMAR_QUERY_ENTRIES "${_name}_${_kind}_scm=${_file}")
    endif()
  endforeach()
endforeach()
