/*
 * Turns memory records, skills and search matches into the text lines that brain tools answer
 * with. The functions share no state and work only on their arguments; the two search functions
 * form a pair, one filling a list the caller owns and the other printing it. Content is scanned
 * through views into the caller's text and copied only once the snippet is built.
 */
#include "agent/vessarin/result_helpers.hpp"

#include "util/text.hpp"

namespace vessarin::agent::vessarin {

std::vector<std::string> render_memory_list(const std::vector<memory::MemoryRecord>& records, std::size_t limit,
                                            bool detailed) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < records.size() && i < limit; ++i) {
    const memory::MemoryRecord& r = records[i];
    const std::string& shown = detailed || r.summary.empty() ? r.text : r.summary;
    out.push_back("- [" + std::string(memory::to_text(r.kind)) + "] " + shown);
  }
  return out;
}

void add_search_hit(std::vector<SearchHit>& hits, std::size_t limit, std::string_view label,
                    std::string_view identifier, std::string_view content, std::string_view query) {
  // Checked before anything is lowered or scanned, so calls on a full list leave it unchanged at
  // no cost; a limit of 0 adds nothing.
  if (hits.size() >= limit) return;
  const std::string needle = text::to_lower_ascii(query);
  std::string_view first;
  std::string_view chosen;
  bool have_first = false;
  bool found = false;
  std::string_view rest = content;
  while (true) {
    const std::size_t nl = rest.find('\n');
    std::string_view line = rest.substr(0, nl);
    if (nl != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    // The first line is kept apart from the match because it is the fallback when the loop ends
    // without one.
    if (!have_first) {
      first = line;
      have_first = true;
    }
    // An empty query is found in any line, so the first line becomes the snippet.
    if (text::to_lower_ascii(line).find(needle) != std::string::npos) {
      chosen = line;
      found = true;
      break;
    }
    if (nl == std::string_view::npos) break;
    rest = rest.substr(nl + 1);
  }
  std::string snippet = text::collapse_white_space(found ? chosen : first);
  // Measured after the white space is collapsed: 160 characters stay whole, while 161 are cut to
  // at most 157 plus three dots, which is 160 again.
  if (text::char_count(snippet) > kSearchSnippetMaxChars) {
    snippet = std::string(text::trim_end(text::take_chars(snippet, kSearchSnippetKeptChars))) + "...";
  }
  hits.push_back(SearchHit{std::string(identifier), std::move(snippet), std::string(label)});
}

std::vector<std::string> render_search_hits(const std::vector<SearchHit>& hits) {
  std::vector<std::string> out;
  for (const SearchHit& h : hits) out.push_back("- [" + h.label + "/" + h.identifier + "] " + h.snippet);
  return out;
}

std::vector<std::string> render_skill_list(const std::vector<SkillListing>& skills) {
  std::vector<std::string> out;
  for (const SkillListing& s : skills) {
    out.push_back("- " + s.name + " \u2014 " + s.description + (s.team ? " [TEAM]" : ""));
  }
  return out;
}

std::string review_memory_label(const std::vector<memory::MemoryRecord>& records, std::string_view id) {
  for (const memory::MemoryRecord& r : records) {
    if (r.id != id) continue;
    const std::string& shown = r.summary.empty() ? r.text : r.summary;
    // The quoted text is cut at 60 characters with no sign of the cut.
    return r.id + " [recalled " + std::to_string(r.recall_count) + " \u00b7 outcome " +
           std::to_string(r.outcome_count) + "] \u2014 \"" + std::string(text::take_chars(shown, 60)) + "\"";
  }
  return std::string(id);
}

Result<memory::MemoryRecord> keeper_after_merge(std::optional<memory::MemoryRecord> keeper) {
  if (!keeper) return Error("Keeper memory vanished during merge.");
  return std::move(*keeper);
}

std::optional<std::pair<std::string, std::string>> json_string_entry(std::string_view key, const Json& value) {
  if (!value.is_string()) return std::nullopt;
  return std::make_pair(std::string(key), value.get<std::string>());
}

std::string join_brain_lines(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& line : lines) {
    if (!out.empty()) out += '\n';
    out += line;
  }
  return out;
}

}  // namespace vessarin::agent::vessarin
