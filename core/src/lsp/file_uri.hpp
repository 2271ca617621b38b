// The one pair of conversions between file paths and the document URIs the
// editor and the language servers exchange. Only the four characters that
// would change a URI's meaning ("%", " ", "#", "?") are escaped; every other
// character, non-ASCII text included, is kept as it is, so a URI a server
// sends back compares equal to the one it was given.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vessarin::lsp {

// "file://" followed by the path's text (lossy where it is not UTF-8) with
// "%", " ", "#" and "?" escaped, in that order; an absolute path gives
// "file:///…". Backslashes are file-name characters here and stay.
std::string file_uri_from_path(const std::filesystem::path& path);

// The path of a "file:" URI: the "file://" prefix and the slashes after it
// become one leading "/", the four escapes "%20", "%23", "%3F" and "%25"
// (upper case only, in that order) become their characters and any other
// escape stays as written. Nothing for a URI that is not a file URI or
// names no path.
std::optional<std::filesystem::path> path_from_file_uri(std::string_view uri);

}  // namespace vessarin::lsp
