/*
 * Turns search results into what the tab shows, as plain functions that keep no state between
 * calls. Hits are first grouped by file, and the groups are then flattened into one list of rows
 * that refer back to groups and hits by index, so those vectors must stay unchanged while the rows
 * are in use. Snippets are matched in lower case but measured in whole characters, so their
 * highlight ranges are not byte offsets.
 */
#include "search_tab/search_rows.hpp"

#include <algorithm>
#include <unordered_map>

#include "ui/icons.hpp"
#include "util/text.hpp"
#include "util/text_case.hpp"

namespace vessarin::app::search_tab {

namespace {

constexpr std::size_t kSnippetBefore = 40;
constexpr std::size_t kSnippetAfter = 100;
constexpr std::size_t kSnippetPlain = 180;

// The characters of `s` (each a slice of it) and their lower-cased forms, so
// a match found in lower case maps back to whole characters even when
// lower-casing changes a character's length.
struct SnippetChars {
  std::vector<std::string_view> chars;
  std::vector<std::string> lowered;
};

// The slices point into the caller's text, which must outlive the result. Taking at least one byte
// per step keeps the loop moving when the decoder reports a length of 0.
SnippetChars split_chars(std::string_view s) {
  SnippetChars out;
  while (!s.empty()) {
    const text::DecodedChar d = text::decode_char(s);
    const std::string_view one = s.substr(0, std::max<std::size_t>(d.length, 1));
    out.chars.push_back(one);
    out.lowered.push_back(text::to_lower_unicode(one));
    s.remove_prefix(one.size());
  }
  return out;
}

// Character positions [from, to) of each non-overlapping match of the
// lower-cased needle in chars[begin, end), left to right. A match starts
// and ends on character edges of the lower-cased text.
std::vector<std::pair<std::size_t, std::size_t>> snippet_matches(const SnippetChars& c, std::size_t begin,
                                                                 std::size_t end, std::string_view needle) {
  std::vector<std::pair<std::size_t, std::size_t>> out;
  if (needle.empty()) return out;
  std::size_t i = begin;
  while (i < end) {
    // Try a match that starts at character i.
    std::size_t j = i;
    std::size_t matched = 0;
    bool ok = true;
    while (matched < needle.size()) {
      if (j >= end) {
        ok = false;
        break;
      }
      const std::string& low = c.lowered[j];
      const std::size_t take = std::min(low.size(), needle.size() - matched);
      // The needle must cover the whole lowered form of a character. If it ends partway through
      // one, `take` is smaller than `low` and the match fails, so no highlight splits a character.
      if (take < low.size() || needle.compare(matched, take, low) != 0) {
        ok = false;
        break;
      }
      matched += take;
      ++j;
    }
    if (ok) {
      out.emplace_back(i, j);
      // Going on from the match's end keeps matches apart: "aa" in "aaaa" gives [0, 2) and [2, 4),
      // not [1, 3).
      i = j;
    } else {
      ++i;
    }
  }
  return out;
}

std::string join_chars(const SnippetChars& c, std::size_t begin, std::size_t end) {
  std::string out;
  for (std::size_t i = begin; i < end; ++i) out += c.chars[i];
  return out;
}

}  // namespace

std::vector<FileGroup> group_hits(const std::vector<SearchHit>& hits) {
  std::vector<FileGroup> groups;
  std::unordered_map<std::string_view, std::size_t> index;
  for (std::size_t i = 0; i < hits.size(); ++i) {
    // The keys are views of the `rel` strings in `hits`, which stays untouched here. For files a,
    // b, a the groups become a with hits 0 and 2, and b with hit 1.
    auto [it, fresh] = index.try_emplace(hits[i].rel, groups.size());
    if (fresh) groups.push_back(FileGroup{hits[i].rel, {}});
    groups[it->second].hits.push_back(i);
  }
  return groups;
}

std::vector<SearchRow> build_search_rows(const std::vector<FileGroup>& groups) {
  std::vector<SearchRow> rows;
  for (std::size_t g = 0; g < groups.size(); ++g) {
    rows.emplace_back(row::FileHeader{g});
    const std::vector<std::size_t>& hits = groups[g].hits;
    const std::size_t shown = std::min(hits.size(), kHitsPerFile);
    for (std::size_t k = 0; k < shown; ++k) rows.emplace_back(row::Hit{hits[k]});
    // A file with 15 hits gets its header, 12 hit rows and a row for the other 3; with exactly 12
    // there is no such row.
    if (hits.size() > kHitsPerFile) rows.emplace_back(row::MoreInFile{hits.size() - kHitsPerFile});
  }
  return rows;
}

std::string more_in_file_label(std::size_t count) { return std::to_string(count) + " more matches in this file"; }

Snippet make_snippet(std::string_view text, std::string_view query) {
  const SnippetChars c = split_chars(text::trim(text));
  const std::string needle = text::to_lower_unicode(query);
  const std::size_t n = c.chars.size();
  Snippet out;
  std::size_t begin = 0;
  std::size_t end = std::min(n, kSnippetPlain);
  bool lead = false;
  bool tail = false;
  if (!query.empty()) {
    const auto first = snippet_matches(c, 0, n, needle);
    if (!first.empty()) {
      const auto [at, after] = first.front();
      // A first match at [60, 65) in 300 characters shows [20, 165) with dots at both ends. A
      // match at 40 or earlier starts the snippet at 0 without leading dots.
      begin = at > kSnippetBefore ? at - kSnippetBefore : 0;
      end = std::min(n, after + kSnippetAfter);
      lead = at > kSnippetBefore;
      tail = end < n;
    }
  }
  const std::size_t offset = lead ? 3 : 0;
  if (lead) out.text = "...";
  out.text += join_chars(c, begin, end);
  if (tail) out.text += "...";
  // Searched again within the shown range, so a match that runs past its end gets no highlight.
  // The offset counts the leading dots: [60, 65) in a snippet starting at 20 becomes [43, 48).
  for (const auto& [from, to] : snippet_matches(c, begin, end, needle)) {
    out.highlights.emplace_back(from - begin + offset, to - begin + offset);
  }
  return out;
}

StatusLine search_status_line(bool searching, std::string_view last_query, std::size_t hits, std::size_t files,
                              bool capped) {
  StatusLine line;
  if (searching) {
    line.text = "Searching for '" + std::string(last_query) + "'";
  } else if (!last_query.empty()) {
    // 400 capped hits in one file read "400+ results in 1 file".
    line.text = std::to_string(hits) + (capped ? "+" : "") + " results in " + std::to_string(files) + " file" +
                (files == 1 ? "" : "s");
    line.live = true;
  } else {
    line.text = "Type to search across this workspace";
  }
  line.capped = capped;
  return line;
}

std::optional<EmptyState> search_empty_state(bool workspace_open, bool searching, std::string_view last_query,
                                             bool no_hits) {
  // The order of the tests decides which text wins. `no_hits` counts only once a search has ended,
  // so an empty list during a running search does not read as "No matches found".
  if (!workspace_open) {
    return EmptyState{ui::code_point(ui::Icon::FolderOpen), "No workspace open",
                      "Open a folder first, then search file names and text from here."};
  }
  if (searching) {
    return EmptyState{ui::code_point(ui::Icon::Clock), "Searching...",
                      "Scanning the workspace for `" + std::string(last_query) + "` on a worker thread."};
  }
  if (last_query.empty()) {
    return EmptyState{ui::code_point(ui::Icon::MagnifyingGlass), "Search your workspace",
                      "Type above to find matching file names and line-level content. Results open in the editor "
                      "with one click."};
  }
  if (no_hits) {
    return EmptyState{ui::code_point(ui::Icon::WarningCircle), "No matches found",
                      "Try a shorter phrase or search for a symbol, file name, or exact snippet."};
  }
  return std::nullopt;
}

}  // namespace vessarin::app::search_tab
