#include "server/draft_reader.hpp"

#include <nlohmann/json.hpp>

#include <charconv>
#include <cstddef>
#include <system_error>

#include "platform/paths.hpp"
#include "util/fs.hpp"

namespace vessarin::remote::mod {

namespace {

// Far above any queue of typed drafts with their image references; a larger
// file is not one the composer wrote.
constexpr std::size_t kDraftsFileLimit = 64u * 1024 * 1024;

}  // namespace

std::optional<PhoneDraft> read_draft_for_phone(const std::filesystem::path& workspace, std::uint64_t id) {
  // The phone server answers every phone from one loop, so the drafts file is
  // opened without blocking and read only when it is a plain file of bounded
  // size: a FIFO with no writer, a device or a link to /dev/zero put there in
  // the project must not stop it.
  const Result<std::string> text =
      fs::read_regular_file(platform::WorkspacePaths{workspace}.prompt_drafts(), kDraftsFileLimit);
  if (!text.ok()) return std::nullopt;
  // Any JSON the queue wrote is taken as it is: a repeated key keeps its
  // last value, as the queue's own reader does.
  json::ParseOptions options;
  options.reject_duplicate_keys = false;
  const Result<Json> parsed = json::parse(*text, options);
  if (!parsed.ok() || !parsed->is_array()) return std::nullopt;
  for (const Json& element : *parsed) {
    if (!element.is_object()) continue;
    const Json* stored_id = json::find_member(element, "id");
    // Only a non-negative integer is an id: -1 parses as a signed number and
    // 1.5 (or 1.0) as a float, and neither names a draft.
    if (!stored_id || !stored_id->is_number_unsigned() || stored_id->get<std::uint64_t>() != id) continue;
    PhoneDraft draft;
    if (const std::string* t = json::text_member(element, "text")) draft.text = *t;
    const Json* images = json::find_member(element, "images");
    draft.images = images ? *images : Json::array();
    return draft;
  }
  return std::nullopt;
}

std::optional<std::uint64_t> parse_draft_id(std::string_view segment) {
  if (segment.empty()) return std::nullopt;
  for (const char c : segment) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  std::uint64_t value = 0;
  const auto [ptr, ec] = std::from_chars(segment.data(), segment.data() + segment.size(), value);
  if (ec != std::errc{} || ptr != segment.data() + segment.size()) return std::nullopt;
  return value;
}

}  // namespace vessarin::remote::mod
