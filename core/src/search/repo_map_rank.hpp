// The ranking behind RepoMap, separate from the tool so it can be tested and
// measured on its own.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vessarin::search {

// Every maximal run that starts with an ASCII letter or "_" and continues with
// ASCII letters, digits or "_", in order (a digit never starts a run).
std::vector<std::string> extract_identifiers(std::string_view text);

// Scores of the files (32-bit PageRank, d = 0.85, 12 iterations). File j
// declares the identifiers (at least 3 bytes, not a stop word) of its
// declaration lines `symbols[j]`; file o links to file t when its text
// `texts[o]` mentions a name that only t declares (t != o).
std::vector<float> repo_map_scores(const std::vector<std::vector<std::string>>& symbols,
                                   const std::vector<std::string_view>& texts);

}  // namespace vessarin::search
