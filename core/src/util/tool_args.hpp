// The one reader of a tool call's arguments, for every area that reads them
// (the tool bodies, the brain's call labels, the tool phase). A model writes
// the arguments, so a reader never fails: a missing or ill-typed argument
// gives the reader's empty value or default, and the caller decides what that
// means. The tool entry offers the same names as `tools::` (tools/base/tool_args.hpp).
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "util/json.hpp"

namespace vessarin::tool_args {

// The keys under which tools accept a file path, in the order they are tried.
inline constexpr std::string_view kFilePathKeys[] = {"file_path", "path", "filePath", "filepath", "filename", "file"};

// The value under `key`; null when absent or `args` is not an object.
const Json* arg_member(const Json& args, std::string_view key);

// ApplyPatch's patch: the first of "patch", "input", "diff" that is present
// decides, even when it is not a text (then the patch reads as empty).
std::string patch_argument(const Json& args);

// The string under `key`; empty when absent, not a string, or `args` is not an object.
std::string arg_string(const Json& args, std::string_view key);
// The same, untrimmed, as a view into `args`.
std::string_view arg_view(const Json& args, std::string_view key);

// `arg_string` with surrounding whitespace removed.
std::string trimmed_arg(const Json& args, std::string_view key);

// `trimmed_arg`, absent when it is empty.
std::optional<std::string> arg_text(const Json& args, std::string_view key);

// The first non-empty `arg_string` among `keys`, in order; empty when none.
std::string arg_string_any(const Json& args, std::initializer_list<std::string_view> keys);
std::string arg_file_path(const Json& args);  // arg_string_any over kFilePathKeys

// A signed 64-bit integer: an integer as it is (an unsigned value above the
// signed range saturates), a fractional number cut toward zero (saturating,
// NaN gives 0), anything else the default.
std::int64_t arg_i64(const Json& args, std::string_view key, std::int64_t fallback);

// A JSON integer as it is (an unsigned value above the signed range
// saturates); absent for anything else, a fraction included.
std::optional<std::int64_t> arg_integer(const Json& args, std::string_view key);

// The element count of the array under `key`; 0 when absent or not an array.
std::size_t arg_array_len(const Json& args, std::string_view key);

// The array under `key`; null when absent or not an array.
const Json* arg_array(const Json& args, std::string_view key);

// The value under `key` when it is true or false; absent otherwise.
std::optional<bool> arg_bool(const Json& args, std::string_view key);

// True only when the value under `key` is the JSON value true.
bool arg_is_true(const Json& args, std::string_view key);

// True only when the value under `key` is the JSON value false (a switch that
// is on unless the model turned it off).
bool arg_is_false(const Json& args, std::string_view key);

}  // namespace vessarin::tool_args
