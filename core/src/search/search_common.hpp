// Texts and limits the search tools share.
#pragma once

#include <cstddef>
#include <string_view>

namespace vessarin::search {

// Appended when the bounded walk stopped at its cap (it begins with a blank).
inline constexpr std::string_view kWalkCapNote =
    " [note: the file scan hit its cap before covering the whole tree, so this result may be incomplete \u2014 "
    "narrow the search with `path=`, or a large un-ignored directory may be drowning the walk]";

inline constexpr std::size_t kGlobMaxHits = 200;

// The extension of a path: the text after the last "." of its file name
// (after the last "/"); empty when the name has no ".".
inline constexpr std::string_view file_extension(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const std::size_t dot = name.rfind('.');
  return dot == std::string_view::npos ? std::string_view{} : name.substr(dot + 1);
}

inline constexpr std::string_view kRunCancelledText = "cancelled: the operator stopped the run.";

}  // namespace vessarin::search
