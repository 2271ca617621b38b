// The tool-result overflow store. A result longer than the model-visible
// budget (counted in characters) is never cut silently: it is written whole
// to a payload file under ".vessarin/cache/tool-results", registered in that
// folder's "index.json" under a short handle ("trh_..."), and replaced by a
// notice naming the file and the handle with the head and tail of the result.
// The model can then page through the file, or pass the handle where the file
// tools take a path; they resolve it through `resolve_tool_result_handle`,
// which only ever yields files inside the store folder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.hpp"

namespace vessarin {
class Clock;
}

namespace vessarin::tools {

// At most this many handles stay in the index (newest kept).
inline constexpr std::size_t kMaxToolResultHandles = 256;
// At most this many characters of a result are previewed in the notice.
inline constexpr std::size_t kOverflowPreviewChars = 8000;
// The opening of every overflow notice, by which one is recognised.
inline constexpr std::string_view kOverflowNoticePrefix =
    "Tool result overflowed the model-visible budget and was written in full to `";

// One registered payload (the keys of an index entry, in this order).
struct ToolResultHandle {
  std::string id;          // "trh_{hex millis}_{counter}"
  std::string tool;        // the tool name exactly as the caller gave it
  std::string path;        // payload path relative to the workspace root, "/" separators
  std::uint64_t bytes = 0;  // payload size on disk
  std::uint64_t chars = 0;  // the result's length in characters
  std::string created_at;  // RFC 3339 UTC, whole seconds, "Z"

  bool operator==(const ToolResultHandle&) const = default;
};

// <workspace root>/.vessarin/cache/tool-results (does not touch the disk).
std::filesystem::path tool_results_dir(const std::filesystem::path& workspace_root);

// The index of the store folder, oldest first. A missing, unreadable,
// unparseable or foreign document, or one with any malformed entry, reads as
// an empty list; unknown keys are ignored.
std::vector<ToolResultHandle> load_tool_result_index(const std::filesystem::path& store_dir);

// The text the model is to see: `text` itself when it fits `budget_chars` (or
// already is an overflow notice), else the overflow notice. Never fails: when
// the payload cannot be written the full text passes; when the index cannot
// be written the notice names the handle "unregistered". Spills into one
// store are serialised (a lock inside the process and a file lock across
// processes), so concurrent spills lose no index entry.
std::string spill_tool_result(const std::filesystem::path& workspace_root, std::string_view tool_name,
                              std::string text, std::size_t budget_chars);
std::string spill_tool_result(const std::filesystem::path& workspace_root, std::string_view tool_name,
                              std::string text, std::size_t budget_chars, const Clock& clock);

// The payload file name's tool part: ASCII letters and digits kept (lower
// case), everything else "-", runs of "-" collapsed, edges trimmed, cut to 40;
// "tool" when nothing is left.
std::string tool_result_slug(std::string_view tool_name);

// A handle reference as a model writes it: the id, optionally after
// "handle:", optionally in backticks, surrounding white space ignored. The id
// begins "trh_", is shorter than 80 bytes and holds only ASCII letters,
// digits and "_". Nothing when the text is not such a reference.
std::optional<std::string> parse_tool_result_handle(std::string_view text);

// The payload file of a handle reference. Errors: "not a tool-result handle:
// {}", "unknown tool-result handle: {}", "tool-result handle {} expired
// (payload missing at {})", and a refusal when the index entry's path is
// absolute or leads (lexically or through a link) out of the store folder.
Result<std::filesystem::path> resolve_tool_result_handle(const std::filesystem::path& workspace_root,
                                                         std::string_view reference);

}  // namespace vessarin::tools
