// Small pieces that shape what several brain tools return: the listing lines
// of MemoryList, BrainSearch and SkillsList, and the search hit builder.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "memory/record.hpp"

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

// The lines joined with line feeds.
std::string join_brain_lines(const std::vector<std::string>& lines);

}  // namespace vessarin::agent::vessarin
