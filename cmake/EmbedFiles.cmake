# vessarin_embed_files(<target> <name> NAMESPACE <ns> COMMENT <text> ENTRIES <function>=<file> ...)
# Embeds the files into <target> at build time as one generated source,
# generated/<name>.cpp, through cmake/embed_files.cmake: each entry becomes
# `std::span<const std::uint8_t> <function>()` in <ns>. The source stays out
# of unity batches and the precompiled header (it is only byte arrays).
function(vessarin_embed_files target name)
  cmake_parse_arguments(PARSE_ARGV 2 EMBED "" "NAMESPACE;COMMENT" "ENTRIES")
  set(files "")
  foreach(entry ${EMBED_ENTRIES})
    string(REGEX REPLACE "^[^=]*=" "" file "${entry}")
    list(APPEND files "${file}")
  endforeach()
  list(JOIN EMBED_ENTRIES "|" entries)
  set(out ${CMAKE_CURRENT_BINARY_DIR}/generated/${name}.cpp)
  add_custom_command(
    OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -DOUTPUT=${out} -DNAMESPACE=${EMBED_NAMESPACE} "-DENTRIES=${entries}"
            -P ${CMAKE_SOURCE_DIR}/cmake/embed_files.cmake
    DEPENDS ${files} ${CMAKE_SOURCE_DIR}/cmake/embed_files.cmake
    COMMENT "${EMBED_COMMENT}"
    VERBATIM)
  target_sources(${target} PRIVATE ${out})
  set_source_files_properties(${out} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON SKIP_PRECOMPILE_HEADERS ON)
endfunction()
