// Small pieces that shape what several brain tools return: the listing lines
// of MemoryList, BrainSearch and SkillsList, and the search hit builder.
#pragma once

#include <cstddef>
#include <optional>
#include <utility>
#include <string>
#include <string_view>
#include <vector>

#include "memory/record.hpp"
#include "util/json.hpp"
#include "util/result.hpp"

namespace vessarin::agent::vessarin {

// "- [{kind}] {summary}" for each of the first `limit` records in store
// order; the text instead when `detailed` or the summary is empty.
std::vector<std::string> render_memory_list(const std::vector<memory::MemoryRecord>& records, std::size_t limit,
                                            bool detailed);

struct SearchHit {
  std::string identifier;
  std::string snippet;
  std::string label;  // "memory", "artifact", "skill"
  bool operator==(const SearchHit&) const = default;
};

inline constexpr std::size_t kSearchSnippetMaxChars = 160;
inline constexpr std::size_t kSearchSnippetKeptChars = 157;

// Drops the item when `limit` hits are held. Else the snippet is the first
// line of `content` (split at line feeds, one carriage return before each
// removed) whose lower-cased text holds the lower-cased query, or the first
// line; white space runs collapsed; over 160 characters it keeps 157, trailing
// white space removed, and "...". Lower-casing maps ASCII letters.
void add_search_hit(std::vector<SearchHit>& hits, std::size_t limit, std::string_view label,
                    std::string_view identifier, std::string_view content, std::string_view query);

// "- [{label}/{identifier}] {snippet}" per hit.
std::vector<std::string> render_search_hits(const std::vector<SearchHit>& hits);

struct SkillListing {
  std::string slug;
  std::string name;
  std::string description;
  bool team = false;  // from the team folder's skills
};

// "- {name} — {description}", with " [TEAM]" for a team skill.
std::vector<std::string> render_skill_list(const std::vector<SkillListing>& skills);

// "{id} [recalled {n} · outcome {m}] — "{first 60 characters of the summary,
// or of the text when the summary is empty}"" for the first record with the
// id; the bare id when no record has it.
std::string review_memory_label(const std::vector<memory::MemoryRecord>& records, std::string_view id);

// After a merge saved its result the keeper must still be there: the record,
// or the error "Keeper memory vanished during merge.".
Result<memory::MemoryRecord> keeper_after_merge(std::optional<memory::MemoryRecord> keeper);

// (key, text) for an object entry whose value is a JSON string; nothing for
// any other value (an MCP server's environment keeps only texts).
std::optional<std::pair<std::string, std::string>> json_string_entry(std::string_view key, const Json& value);

// The lines joined with line feeds.
std::string join_brain_lines(const std::vector<std::string>& lines);

}  // namespace vessarin::agent::vessarin
