/*
 * Ranks index entries against a typed query in two groups, recent files first and the rest after
 * them. rank_files normalises the query once, scores the recent entries, then pulls the others
 * through next_file_result, which skips those flagged as recent so that none shows up twice.
 * Candidates carry positions into the entry list instead of paths, so the same list must be passed
 * to scoring, sorting and whoever reads the result.
 */
#include "git/base/file_rank.hpp"

#include <algorithm>
#include <cstdint>

#include "util/text.hpp"

namespace vessarin::git {

namespace {

constexpr std::size_t kInsertionSortLimit = 20;

// Replaces one byte by one byte, so positions in the lowered text are also positions in the
// original.
char rank_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool rank_word_break(char c) { return c == '-' || c == '.' || c == '/' || c == '_'; }

// "/" is not dropped although it breaks words, so a compacted match can't run across a folder
// boundary: "foobar" doesn't match "foo/bar" this way.
bool rank_compacted_out(char c) { return c == ' ' || c == '\t' || c == '-' || c == '.' || c == '_'; }

std::string_view rank_file_name(std::string_view rel) {
  const std::size_t slash = rel.rfind('/');
  return slash == std::string_view::npos ? rel : rel.substr(slash + 1);
}

std::int32_t clamp_score(std::int64_t score) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(score, INT32_MIN, INT32_MAX));
}

// Whether `a` ranks before `b`.
struct RankBefore {
  std::span<const FileIndexEntry> entries;
  bool operator()(const FileCandidate& a, const FileCandidate& b) const {
    if (a.score != b.score) return a.score > b.score;
    const std::string& ra = entries[a.entry].rel;
    const std::string& rb = entries[b.entry].rel;
    if (ra.size() != rb.size()) return ra.size() < rb.size();
    return ra < rb;
  }
};

}  // namespace

std::string file_query_text(std::string_view raw) {
  std::string out;
  out.reserve(raw.size());
  for (std::size_t at = 0; at < raw.size();) {
    const text::DecodedChar d = text::decode_char(raw.substr(at));
    // At least one byte is consumed each round, so the loop ends on undecodable input too; such
    // bytes stay in the query.
    const std::size_t len = std::max<std::size_t>(1, d.length);
    if (!(d.valid && text::is_white_space(d.cp))) {
      for (std::size_t i = 0; i < len; ++i) out += rank_lower(raw[at + i]);
    }
    at += len;
  }
  return out;
}

std::optional<std::int32_t> score_file_match(std::string_view candidate, std::string_view query) {
  std::string cand(candidate);
  for (char& c : cand) c = rank_lower(c);
  const std::size_t last_slash = cand.rfind('/');
  const auto in_name = [&](std::size_t at) { return last_slash == std::string::npos || at > last_slash; };
  // 1. Substring.
  if (const std::size_t p = cand.find(query); p != std::string::npos) {
    // "rank" in "src/file_rank.cpp" starts at byte 9, inside the file name: 10000 - 9 + 1000 =
    // 10991.
    return clamp_score(10000 - static_cast<std::int64_t>(p) + (in_name(p) ? 1000 : 0));
  }
  // 2. Compacted substring.
  std::string compact;
  compact.reserve(cand.size());
  for (const char c : cand) {
    if (!rank_compacted_out(c)) compact += c;
  }
  if (const std::size_t p = compact.find(query); p != std::string::npos) {
    // "filerank" misses "src/file_rank.cpp" as it stands but is found at 4 in "src/filerankcpp",
    // 15 bytes long: 9500 - 19 = 9481.
    return clamp_score(9500 - static_cast<std::int64_t>(compact.size() + p));
  }
  // 3. Subsequence.
  std::int64_t score = 0;
  std::size_t from = 0;
  std::optional<std::size_t> previous;
  for (const char q : query) {
    // Takes the leftmost match for each byte and never goes back. "sfr" in "src/file_rank.cpp"
    // hits 0, 4 and 9, all word starts: 3 * 120, plus 80 for the file name, less 17 bytes, gives
    // 423.
    const std::size_t at = cand.find(q, from);
    if (at == std::string::npos) return std::nullopt;
    score += (previous && at == *previous + 1) ? 135 : 100;
    if (at == 0 || rank_word_break(cand[at - 1])) score += 20;
    previous = at;
    from = at + 1;
  }
  if (last_slash == std::string::npos || (previous && *previous > last_slash)) score += 80;
  return clamp_score(score - static_cast<std::int64_t>(cand.size()));
}

RecentEntries find_recent_entries(std::span<const FileIndexEntry> entries, std::span<const stdfs::path> recents,
                                  const PathsEqual& equal) {
  RecentEntries out;
  out.is_recent.assign(entries.size(), false);
  for (const stdfs::path& recent : recents) {
    // Only entries with the same file name can be the same file: the full
    // comparison runs on those few.
    const std::string name = recent.filename().string();
    std::optional<std::size_t> found;
    for (std::size_t i = 0; i < entries.size(); ++i) {
      if (rank_file_name(entries[i].rel) != name || !equal(entries[i].abs, recent)) continue;
      out.is_recent[i] = true;
      // Every equal entry is flagged, but only the first can enter in_order, so one recent path
      // adds at most one row.
      if (!found) found = i;
    }
    if (found && std::find(out.in_order.begin(), out.in_order.end(), *found) == out.in_order.end()) {
      out.in_order.push_back(*found);
    }
  }
  return out;
}

std::optional<FileCandidate> next_file_result(FileResultWalk& walk) {
  while (walk.next < walk.entries.size()) {
    // Moves on before the tests, so the next call resumes behind this entry whether it matched or
    // not.
    const std::size_t i = walk.next++;
    if (walk.is_recent != nullptr && i < walk.is_recent->size() && (*walk.is_recent)[i]) continue;
    if (walk.query.empty()) return FileCandidate{0, i, false};
    if (const auto score = score_file_match(walk.entries[i].rel, walk.query)) return FileCandidate{*score, i, false};
  }
  return std::nullopt;
}

void sort_file_candidates(std::vector<FileCandidate>& candidates, std::span<const FileIndexEntry> entries) {
  const RankBefore before{entries};
  if (candidates.size() <= kInsertionSortLimit) {
    for (std::size_t i = 1; i < candidates.size(); ++i) {
      // Swaps only when strictly before, so equal candidates keep their order.
      for (std::size_t j = i; j > 0 && before(candidates[j], candidates[j - 1]); --j) {
        std::swap(candidates[j], candidates[j - 1]);
      }
    }
    return;
  }
  std::stable_sort(candidates.begin(), candidates.end(), before);
}

std::vector<FileCandidate> rank_files(std::span<const FileIndexEntry> entries, const RecentEntries& recents,
                                      std::string_view raw_query) {
  const std::string query = file_query_text(raw_query);
  std::vector<FileCandidate> out;
  // 1. The recently opened files.
  for (const std::size_t i : recents.in_order) {
    // Skips positions beyond the end, as when the recents were taken from a longer list.
    if (i >= entries.size()) continue;
    if (query.empty()) {
      out.push_back({0, i, true});
    } else if (const auto score = score_file_match(entries[i].rel, query)) {
      out.push_back({*score, i, true});
    }
  }
  // With an empty query all scores are 0, and sorting would replace the recent order by path
  // length.
  if (!query.empty() && out.size() >= 2) sort_file_candidates(out, entries);
  if (out.size() > kFileRankRows) out.resize(kFileRankRows);
  // 2. Every other entry.
  FileResultWalk walk{entries, &recents.is_recent, query, 0};
  std::vector<FileCandidate> rest;
  while (auto next = next_file_result(walk)) rest.push_back(*next);
  // Can't wrap below zero, since `out` was just cut to kFileRankRows. With 5 recent rows, 235 are
  // left.
  const std::size_t room = kFileRankRows - out.size();
  if (rest.size() > room && rest.size() > kInsertionSortLimit) {
    // Only the best `room` are kept: a partial sort gives the same rows as a
    // full one, since no two entries share a `rel`.
    std::partial_sort(rest.begin(), rest.begin() + static_cast<std::ptrdiff_t>(room), rest.end(),
                      RankBefore{entries});
    rest.resize(room);
  } else {
    sort_file_candidates(rest, entries);
    if (rest.size() > room) rest.resize(room);
  }
  out.insert(out.end(), rest.begin(), rest.end());
  return out;
}

}  // namespace vessarin::git
