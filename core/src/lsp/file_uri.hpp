// The one pair of conversions between file paths and the document URIs the
// editor and the language servers exchange. Every byte of the path outside
// the unreserved characters (letters, digits, "-", ".", "_", "~") and "/" is
// percent-encoded with upper-case hex, byte by byte (a name that is not UTF-8
// keeps its bytes). Servers re-encode the URIs they are given in their own
// way (one writes "%C3%A4" for a name sent as raw UTF-8, "%2B" for "+"), so
// URIs are compared as the paths they decode to, never as text.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vessarin::lsp {

// "file://" followed by the encoded path; an absolute path gives
// "file:///…". Backslashes are file-name characters here (encoded "%5C").
std::string file_uri_from_path(const std::filesystem::path& path);

// The path of a "file:" URI: the "file://" prefix and the slashes after it
// become one leading "/", and every escape "%XY" (hex digits of either case)
// becomes its byte. Nothing for a URI that is not a file URI, names no path,
// or holds an escaped "/" ("%2F") or a NUL ("%00"): neither can be part of a
// file name. A "%" not followed by two hex digits stays as written.
std::optional<std::filesystem::path> path_from_file_uri(std::string_view uri);

// Whether two document URIs name the same file: equal as decoded paths, or,
// when either is not a file URI, equal as text.
bool same_document_uri(std::string_view a, std::string_view b);

// The URI as this side writes it (`file_uri_from_path` of its path), so a
// URI a server re-encoded finds the entries kept under the one it was sent;
// a URI that is not a file URI is returned as it is.
std::string canonical_document_uri(std::string_view uri);

}  // namespace vessarin::lsp
