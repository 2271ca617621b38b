/*
 * Reads a repository's commits with git and turns them into what a history list shows: texts,
 * references, graph lanes, statistics and changed files. history_job asks for records separated by
 * NUL whose fields are separated by the byte 0x1f, and parse_log_record takes each apart.
 * layout_history_lanes works on such a list and needs children before their parents, the order
 * that --topo-order gives. commit_stats_job and commit_files_job ask about one commit by its hash
 * and leave the output to parsers that run no process.
 */
#include "git/base/history.hpp"

#include <algorithm>
#include <array>
#include <cstdio>

#include "git/base/commands.hpp"
#include "git/base/git_runner.hpp"
#include "git/base/sync.hpp"
#include "util/encoding.hpp"
#include "util/text.hpp"

namespace vessarin::git {

namespace {

// The pieces are views into `text`, which must outlive them. Empty pieces are kept, so "a  b"
// split at one space gives "a", "" and "b", and an empty text gives one empty piece. `sep` must
// not be empty, or the search would not advance.
std::vector<std::string_view> history_split(std::string_view text, std::string_view sep) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  while (true) {
    const auto at = text.find(sep, start);
    if (at == std::string_view::npos) {
      out.push_back(text.substr(start));
      return out;
    }
    out.push_back(text.substr(start, at - start));
    start = at + sep.size();
  }
}

// Days since 1970-01-01 of a proleptic Gregorian date.
std::int64_t history_days_from_civil(std::int64_t y, unsigned m, unsigned d) {
  // Years are counted from March, so January and February belong to the year before and a leap day
  // falls at the year's end.
  y -= m <= 2;
  // Division rounds toward zero, so negative years are shifted first to land in the era below:
  // year -1 gives era -1.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  // March counts as month 0 here. The 153/5 step gives the days before a month: April is month 1,
  // and (153 + 2) / 5 is 31.
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // An era of 400 years has 146,097 days. For 1970-01-01 the era is 4 and the day within it
  // 135,080, so 584,388 + 135,080 - 719,468 is 0.
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

std::string history_git_failure(const GitOutput& out) {
  const auto err = text::trim(out.stderr_text);
  if (!err.empty()) return std::string(err);
  return "git exited with code " + std::to_string(out.code);
}

}  // namespace

DateTexts history_date_texts(std::string_view rfc3339, std::int64_t now_unix_s) {
  // The input itself is the fallback: each early return for a date that can't be read hands it
  // back unchanged, with no age.
  DateTexts texts{std::string(rfc3339), {}};
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, consumed = 0;
  const std::string date(rfc3339);
  // "%n" stores how many characters were read but is not counted in the result, hence 6 for seven
  // targets. The zone is looked for from that position on.
  if (std::sscanf(date.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%n", &year, &month, &day, &hour, &minute, &second,
                  &consumed) != 6)
    return texts;
  std::string_view rest = std::string_view(date).substr(static_cast<std::size_t>(consumed));
  if (!rest.empty() && rest.front() == '.') {
    rest.remove_prefix(1);
    while (!rest.empty() && rest.front() >= '0' && rest.front() <= '9') rest.remove_prefix(1);
  }
  int offset_s = 0;
  if (rest == "Z" || rest == "z") {
    offset_s = 0;
  } else {
    int oh = 0, om = 0;
    // Only the six-character form is read: "+02:00" passes, while "+0200" leaves the text as it
    // came.
    if (rest.size() != 6 || (rest[0] != '+' && rest[0] != '-') || rest[3] != ':' ||
        std::sscanf(std::string(rest.substr(1)).c_str(), "%2d:%2d", &oh, &om) != 2)
      return texts;
    // "+05:30" gives 19,800 and "-08:00" gives -28,800. The value is subtracted below, because a
    // zone ahead of UTC reaches the same clock time earlier.
    offset_s = (oh * 3600 + om * 60) * (rest[0] == '-' ? -1 : 1);
  }
  // The month must be in range before it serves as an index into kMonths. A second of 60 is let
  // through for leap seconds.
  if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60) return texts;

  static constexpr std::array<const char*, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  // Hours 0 and 12 both show as 12, and 13 shows as 1.
  const int hour12 = hour % 12 == 0 ? 12 : hour % 12;
  char absolute[64];
  std::snprintf(absolute, sizeof absolute, "%s %d, %04d at %d:%02d %s", kMonths[static_cast<std::size_t>(month - 1)],
                day, year, hour12, minute, hour < 12 ? "AM" : "PM");
  texts.absolute = absolute;

  // The absolute text keeps the author's local time; only the age is worked out in UTC.
  const std::int64_t unix_s = history_days_from_civil(year, static_cast<unsigned>(month),
                                                      static_cast<unsigned>(day)) * 86400 +
                              hour * 3600 + minute * 60 + second - offset_s;
  const std::int64_t s = now_unix_s - unix_s;
  // A commit dated in the future has a negative age and also reads "just now".
  if (s < 45) {
    texts.relative = "just now";
    return texts;
  }
  std::int64_t n = 0;
  const char* unit = "";
  if (s < 3600) {
    n = s / 60, unit = "minute";
  } else if (s < 86400) {
    n = s / 3600, unit = "hour";
  } else if (s < 2'592'000) {
    n = s / 86400, unit = "day";
  } else if (s < 31'536'000) {
    // A month counts as 30 days and a year as 365, with fractions dropped: 100 days are 8,640,000
    // seconds, which gives "3 months ago".
    n = s / 2'592'000, unit = "month";
  } else {
    n = s / 31'536'000, unit = "year";
  }
  texts.relative = std::to_string(n) + " " + unit + (n == 1 ? "" : "s") + " ago";
  return texts;
}

LogCommit parse_log_record(std::string_view piece, std::int64_t now_unix_s) {
  while (!piece.empty() && piece.front() == '\n') piece.remove_prefix(1);
  // The order is that of the format in history_job: hash, parents, references, author name,
  // e-mail, date, subject, body. A change to one needs the same change to the other.
  auto fields = history_split(piece, "\x1f");
  // A short record is padded with empty views, so the indexes 0 to 7 below exist whatever git
  // printed.
  fields.resize(8);
  LogCommit c;
  c.hash = std::string(fields[0]);
  // A root commit has an empty parent field, which splits into one empty piece; skipping it leaves
  // the list empty.
  for (auto p : history_split(fields[1], " "))
    if (!p.empty()) c.parents.emplace_back(p);
  if (!fields[2].empty())
    for (auto r : history_split(fields[2], ", ")) {
      r = text::trim(r);
      if (!r.empty()) c.references.push_back(text::lossy_utf8(r));
    }
  // Names and messages are whatever bytes the commit holds: shown as text,
  // so invalid UTF-8 becomes U+FFFD. The e-mail stays exact (it keys the picture).
  c.author_name = text::lossy_utf8(fields[3]);
  c.author_email = std::string(fields[4]);
  auto dates = history_date_texts(fields[5], now_unix_s);
  c.absolute_date = std::move(dates.absolute);
  c.relative_date = std::move(dates.relative);
  c.subject = text::lossy_utf8(fields[6]);
  c.body = text::lossy_utf8(text::trim(fields[7]));
  return c;
}

std::vector<CoAuthor> co_authors_of(std::string_view body) {
  std::vector<CoAuthor> out;
  for (auto line : history_split(body, "\n")) {
    line = text::trim(line);
    // Both accepted spellings are 15 characters long with the colon, so the name starts at that
    // offset.
    if (line.size() < 15) continue;
    if (!line.starts_with("Co-authored-by:") && !line.starts_with("Co-Authored-By:")) continue;
    const auto rest = text::trim(line.substr(15));
    CoAuthor who;
    // The name ends at the first "<". Without one, the whole rest is the name and the e-mail stays
    // empty.
    if (const auto lt = rest.find('<'); lt != std::string_view::npos) {
      who.name = std::string(text::trim(rest.substr(0, lt)));
      auto mail = rest.substr(lt + 1);
      while (!mail.empty() && mail.back() == '>') mail.remove_suffix(1);
      who.email = std::string(text::trim(mail));
    } else {
      who.name = std::string(rest);
    }
    out.push_back(std::move(who));
  }
  return out;
}

// Each active lane waits for one hash. Take a merge M of A and B, both children of R: M opens lane
// 0 for A and lane 1 for B. A's row makes lane 0 wait for R, and B's row does the same with lane
// 1. At R both lanes match, so both run into the commit in lane 0 and end there.
HistoryLayout layout_history_lanes(const std::vector<LogCommit>& commits) {
  struct Lane {
    std::string expects;
    unsigned color;
  };
  HistoryLayout layout;
  layout.rows.reserve(commits.size());
  std::vector<Lane> active;
  unsigned counter = 0;
  for (const auto& commit : commits) {
    // A commit no lane waits for is a tip: it goes right of the active lanes and takes the next of
    // eight colors in turn.
    unsigned w = static_cast<unsigned>(active.size());
    unsigned color = 0;
    bool found = false;
    for (std::size_t i = 0; i < active.size(); ++i)
      if (active[i].expects == commit.hash) {
        w = static_cast<unsigned>(i), color = active[i].color, found = true;
        break;
      }
    if (!found) color = counter++ % 8;

    std::vector<Lane> next;
    std::vector<LaneEdge> edges;
    bool placed_first_parent = false;
    bool met = false;
    for (std::size_t i = 0; i < active.size(); ++i) {
      const auto from = static_cast<unsigned>(i);
      if (active[i].expects != commit.hash) {
        // The target is the lane's place in `next`, so a lane moves left when one before it has
        // ended.
        edges.push_back({from, static_cast<unsigned>(next.size()), active[i].color, LaneEdgeKind::StraightThrough});
        next.push_back(active[i]);
        continue;
      }
      edges.push_back({from, w, active[i].color, LaneEdgeKind::IntoCommit});
      // The first matching lane goes on to the first parent and keeps its color, which holds a
      // branch's line together. Further matching lanes only run into the commit and are not
      // carried over.
      if (!met && !commit.parents.empty()) {
        edges.push_back({w, static_cast<unsigned>(next.size()), color, LaneEdgeKind::ToParent});
        next.push_back({commit.parents.front(), color});
        placed_first_parent = true;
      }
      met = true;
    }
    // A tip has had no first parent placed, so it starts at 0 and hands that parent its own color.
    // Each later parent gets a new lane even if another lane waits for the same hash; they meet at
    // that parent's row.
    for (std::size_t p = placed_first_parent ? 1 : 0; p < commit.parents.size(); ++p) {
      const unsigned c = p == 0 ? color : counter++ % 8;
      edges.push_back({w, static_cast<unsigned>(next.size()), c, LaneEdgeKind::ToParent});
      next.push_back({commit.parents[p], c});
    }
    // The last term covers a single commit without parents: no lane is active before or after it,
    // yet it needs a width of 1.
    layout.width = std::max({layout.width, static_cast<unsigned>(active.size()),
                             static_cast<unsigned>(next.size()), w + 1});
    layout.rows.push_back({commit, std::move(edges), w, color});
    active = std::move(next);
  }
  return layout;
}

std::string short_hash(std::string_view hash) { return std::string(hash.substr(0, 7)); }

// "origin/HEAD", "tag: v1", "HEAD -> main" becomes "HEAD -> main", "tag: v1": bare HEAD entries
// are dropped, the checked-out branch moves to the front, and the others keep their order.
std::vector<std::string> display_refs(const std::vector<std::string>& references) {
  std::vector<std::string> heads;
  std::vector<std::string> others;
  for (const auto& r : references) {
    if (r == "HEAD" || r.ends_with("/HEAD")) continue;
    (r.starts_with("HEAD -> ") ? heads : others).push_back(r);
  }
  heads.insert(heads.end(), std::make_move_iterator(others.begin()), std::make_move_iterator(others.end()));
  return heads;
}

// A bare "HEAD" is a detached checkout; it counts here although display_refs leaves it out.
bool is_head_commit(const std::vector<std::string>& references) {
  return std::any_of(references.begin(), references.end(),
                     [](const std::string& r) { return r == "HEAD" || r.starts_with("HEAD -> "); });
}

std::string commit_avatar_address(std::string_view base, std::string_view email) {
  // The address is trimmed and its ASCII letters lowered before hashing, so spellings that differ
  // only in case share one picture.
  std::string key(text::trim(email));
  std::transform(key.begin(), key.end(), key.begin(),
                 [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
  std::string address(base);
  while (!address.empty() && address.back() == '/') address.pop_back();
  return address + "/avatar/" + encoding::md5_hex(key) + "?s=" + std::to_string(kAvatarPixels) + "&d=404";
}

HistoryResult history_job(const std::filesystem::path& root, const Clock& clock) {
  // NUL between records keeps messages with line breaks whole.
  const std::vector<std::string> args = {"log", "--topo-order", "--decorate=short", "-z",
                                         "-n" + std::to_string(kHistoryLimit),
                                         "--pretty=format:%H%x1f%P%x1f%D%x1f%an%x1f%ae%x1f%aI%x1f%s%x1f%b"};
  const auto out = run_git_retrying_on_index_lock(root, args, clock);
  HistoryResult result;
  if (out.code != 0) {
    // A branch without commits has an empty history, not a broken one.
    if (head_is_unborn(root, clock)) {
      result.ok = true;
      return result;
    }
    result.error = history_git_failure(out);
    return result;
  }
  result.ok = true;
  // The time is read once, so all rows measure their age from the same moment.
  const std::int64_t now_s = clock.now_ms() / 1000;
  // The length is given because a plain "\0" literal would make an empty separator.
  for (auto piece : history_split(out.stdout_text, std::string_view("\0", 1)))
    if (!piece.empty()) result.commits.push_back(parse_log_record(piece, now_s));
  return result;
}

CommitStats parse_commit_shortstat(std::string_view output) {
  for (auto line : history_split(output, "\n")) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.find("changed") == std::string_view::npos) continue;
    return {true, shortstat_count(line, "file"), shortstat_count(line, "insertion"),
            shortstat_count(line, "deletion")};
  }
  return {};
}

CommitStats commit_stats_job(const std::filesystem::path& root, const std::string& hash, const Clock& clock) {
  // The empty format leaves out the commit message, whose text could hold "changed" and be taken
  // for the statistics line.
  const auto out = run_git_retrying_on_index_lock(root, {"show", "--shortstat", "--format=", hash}, clock);
  // A failing git gives the same result as output without a statistics line; the caller gets no
  // error text.
  if (out.code != 0) return {};
  return parse_commit_shortstat(out.stdout_text);
}

std::vector<CommitFileChange> parse_commit_name_status(std::string_view output) {
  std::vector<std::string_view> tokens;
  for (auto t : history_split(output, std::string_view("\0", 1)))
    if (!t.empty()) tokens.push_back(t);
  std::vector<CommitFileChange> files;
  std::size_t i = 0;
  while (i < tokens.size()) {
    const auto status = tokens[i];
    const bool two = status.starts_with('R') || status.starts_with('C');
    // A record whose paths are missing at the end of the output is dropped, which keeps the reads
    // below in range.
    if (i + (two ? 2 : 1) >= tokens.size()) break;
    if (two) {
      // Git prints the old path before the new one: "R100", "a", "b" is stored with "b" first and
      // "a" last.
      files.push_back({std::string(status), std::string(tokens[i + 2]), std::string(tokens[i + 1])});
      i += 3;
    } else {
      files.push_back({std::string(status), std::string(tokens[i + 1]), {}});
      i += 2;
    }
  }
  return files;
}

CommitFilesResult commit_files_job(const std::filesystem::path& root, const std::string& hash, const Clock& clock) {
  // "--no-commit-id" matters to the parser, which would take a leading hash for a status. "--root"
  // makes a first commit list its files as added, and "-r" lists files inside folders instead of
  // the folders.
  const auto out = run_git_retrying_on_index_lock(
      root, {"diff-tree", "--no-commit-id", "--name-status", "-z", "-r", "-M", "--root", hash}, clock);
  CommitFilesResult result;
  if (out.code != 0) {
    result.error = history_git_failure(out);
    return result;
  }
  result.ok = true;
  result.files = parse_commit_name_status(out.stdout_text);
  return result;
}

}  // namespace vessarin::git
