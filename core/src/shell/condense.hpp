// Shrinking build and test output before it goes back to a model: the error
// blocks of a compiler's output, the capture window's truncation notes and the
// final summary are what a model needs to fix a failure; the rest is noise.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vessarin::shell {

// With error lines: the first 12 lines of each of the first 8 error blocks
// ("   …" when a block is longer), a count of further errors, the truncation
// lines not already shown, and the last "could not compile"/"aborting due to"
// summary. Error lines are lines starting with "error" (rustc and most tools)
// and GCC/Clang diagnostics "<file>:<line>[:<col>]: [fatal ]error: ...".
// Without error lines: unchanged up to 45 lines, else the first 25 and the
// last 15 lines around an elision note.
std::string condense_compiler_output(std::string_view output);

// The last n lines joined by "\n".
std::string tail_lines(std::string_view text, std::size_t n);

}  // namespace vessarin::shell
