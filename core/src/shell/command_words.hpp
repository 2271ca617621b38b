// Splitting a command line into segments and words without parsing any shell
// grammar. The guards, the risk classes and the allow-list all look at commands
// this way, so one rule set serves every shell an operator might type for.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vessarin::shell {

// True for the Unicode white-space characters that separate words:
// U+0009..U+000D, U+0020, U+0085, U+00A0, U+1680, U+2000..U+200A, U+2028,
// U+2029, U+202F, U+205F, U+3000. Returns the byte length of the white-space
// character starting at `pos` in `text`, or 0 when there is none.
std::size_t white_space_length(std::string_view text, std::size_t pos);

// The stretches between the separators newline, '&', ';' and '|'. A doubled
// separator yields an empty segment between its two characters.
std::vector<std::string_view> command_segments(std::string_view command);

// The maximal runs of non-white-space characters.
std::vector<std::string_view> command_words(std::string_view text);

// The text with every white-space character removed.
std::string strip_white_space(std::string_view text);

// The part after the last '/' or '\' with ASCII letters lowercased. No
// extension is removed: "curl.exe" stays "curl.exe".
std::string program_word(std::string_view word);

// A word holding '=' that does not begin with '-' (FOO=1).
bool is_assignment_word(std::string_view word);

}  // namespace vessarin::shell
