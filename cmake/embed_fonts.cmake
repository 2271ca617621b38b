# Writes one C++ source that embeds font files with the assembler's .incbin
# (fast for files of hundreds of kilobytes, where a byte-array source is slow
# to generate and to compile). Run at build time:
#   cmake -DOUTPUT=<file.cpp> -DNAMESPACE=<ns> -DENTRIES="<function>=<file>|..." -P embed_fonts.cmake
# Each entry becomes `std::span<const std::uint8_t> <function>()` in <ns>. The
# files' SHA-256 sums are written into the source, so a changed file changes
# the source (and no compiler cache returns an object made from the old one).
set(body "// Generated at build time from the files named below; do not edit.\n#include <cstdint>\n#include <span>\n\n")
string(REPLACE "|" ";" entries "${ENTRIES}")
set(decls "")
set(defs "")
foreach(entry ${entries})
  string(REPLACE "=" ";" parts "${entry}")
  list(GET parts 0 fn)
  list(GET parts 1 file)
  if(NOT EXISTS "${file}")
    message(FATAL_ERROR "font file missing: ${file} (run scripts/deps)")
  endif()
  file(SHA256 "${file}" sum)
  file(SIZE "${file}" size)
  get_filename_component(fname "${file}" NAME)
  set(sym "vessarin_embedded_${fn}")
  string(APPEND body "// ${fname}, ${size} bytes, sha256 ${sum}\n")
  string(APPEND body "__asm__(\".section .rodata\\n.balign 16\\n.type ${sym}, @object\\n${sym}:\\n.incbin \\\"${file}\\\"\\n.size ${sym}, .-${sym}\\n.byte 0\\n.previous\\n\");\n")
  string(APPEND decls "extern \"C\" const std::uint8_t ${sym}[];\n")
  string(APPEND defs "std::span<const std::uint8_t> ${fn}() { return {${sym}, ${size}}; }\n")
endforeach()
string(APPEND body "\n${decls}\nnamespace ${NAMESPACE} {\n\n${defs}\n}  // namespace ${NAMESPACE}\n")
file(WRITE "${OUTPUT}.tmp" "${body}")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
