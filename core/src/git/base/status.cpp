/*
 * Turns git's status and numstat output into one snapshot of a folder. read_git_status runs the
 * status first and parse_porcelain_v2 sorts its records into the lists; the numstat counts are
 * then joined to those entries by their raw path bytes. The order matters, because counts are
 * written to entries already in a list and a count without an entry is dropped. A failed status
 * ends the read with an error, while later commands that fail just leave their part of the
 * snapshot unfilled.
 */
#include "git/base/status.hpp"

#include "git/base/decimal.hpp"
#include "git/base/git_runner.hpp"
#include "util/text.hpp"

namespace vessarin::git {

namespace {


// Keeps each path twice: the lossy form for display and git's own bytes, which apply_counts uses
// as its key. Both are copies, so the entry does not depend on the output buffer the views point
// into.
GitFileChange make_change(char x, char y, std::string_view path, std::optional<std::string_view> orig_path) {
  GitFileChange change;
  change.path = text::lossy_utf8(path);
  change.index = x;
  change.working_tree = y;
  change.git_path = std::string(path);
  if (orig_path) {
    change.orig_path = text::lossy_utf8(*orig_path);
    change.git_orig_path = std::string(*orig_path);
  }
  return change;
}

// Splits NUL-separated records; `next` gives each in turn, empty ones skipped.
class Records {
 public:
  explicit Records(std::string_view all) : rest_(all) {}
  // A returned record has at least one character, which is why callers may read front() unchecked.
  // A last record without its closing NUL is still returned.
  std::optional<std::string_view> next() {
    while (!rest_.empty()) {
      const std::size_t nul = rest_.find('\0');
      const std::string_view record = rest_.substr(0, nul);
      rest_ = nul == std::string_view::npos ? std::string_view() : rest_.substr(nul + 1);
      if (!record.empty()) return record;
    }
    return std::nullopt;
  }

 private:
  // What has not been read yet; a view, so the output must outlive this object.
  std::string_view rest_;
};

// Headers with another key are ignored. The keys include their trailing space, so a longer key
// that starts with the same letters does not match.
void read_header(std::string_view header, GitStatusSnapshot& snapshot) {
  constexpr std::string_view kOid = "branch.oid ";
  constexpr std::string_view kHead = "branch.head ";
  constexpr std::string_view kUpstream = "branch.upstream ";
  constexpr std::string_view kAheadBehind = "branch.ab ";
  if (header.starts_with(kOid)) {
    // Provisional: parse_porcelain_v2 looks at this flag again once the branch name is known too.
    snapshot.unborn = text::trim(header.substr(kOid.size())) == "(initial)";
  } else if (header.starts_with(kHead)) {
    const std::string_view branch = text::trim(header.substr(kHead.size()));
    if (branch == "(detached)") {
      snapshot.branch.reset();
    } else {
      snapshot.branch = text::lossy_utf8(branch);
    }
  } else if (header.starts_with(kUpstream)) {
    snapshot.upstream = text::lossy_utf8(text::trim(header.substr(kUpstream.size())));
  } else if (header.starts_with(kAheadBehind)) {
    std::string_view rest = header.substr(kAheadBehind.size());
    std::vector<std::string_view> tokens;
    while (tokens.size() < 2) {
      while (!rest.empty() && text::is_ascii_white_space(rest.front())) rest.remove_prefix(1);
      if (rest.empty()) break;
      std::size_t end = 0;
      while (end < rest.size() && !text::is_ascii_white_space(rest[end])) ++end;
      tokens.push_back(rest.substr(0, end));
      rest.remove_prefix(end);
    }
    // With fewer than two numbers both counts keep their earlier values, so ahead and behind are
    // set together or not at all.
    if (tokens.size() < 2) return;
    // "branch.ab +2 -1" gives ahead 2 and behind 1. The sign is removed first because the '-' is a
    // marker here, not a negative number; text that is no number counts as 0.
    const auto count_after = [](std::string_view token, char sign) {
      while (!token.empty() && token.front() == sign) token.remove_prefix(1);
      return parse_u32_decimal(token).value_or(0);
    };
    snapshot.ahead = count_after(tokens[0], '+');
    snapshot.behind = count_after(tokens[1], '-');
  }
}

// The status letters of an ordinary, renamed or unmerged record ("1 XY ...").
bool has_letters(std::string_view record) { return record.size() >= 4; }

// An entry without a matching path keeps its counts absent, which differs from a count of zero.
void apply_counts(std::vector<GitFileChange>& entries, const std::unordered_map<std::string, LineCounts>& counts) {
  for (GitFileChange& entry : entries) {
    if (const auto it = counts.find(entry.git_path); it != counts.end()) {
      entry.insertions = it->second.insertions;
      entry.deletions = it->second.deletions;
    }
  }
}

// Room for every entry the output will add, counted in one quick pass, so the
// lists of a large status never move their entries while they grow.
void reserve_entries(std::string_view output, GitStatusSnapshot& snapshot) {
  // This pass has to walk the records exactly as parse_porcelain_v2 does, or the reserved room
  // will not fit what is added.
  std::size_t staged = 0, unstaged = 0, conflicted = 0, untracked = 0, ignored = 0;
  Records records(output);
  while (const auto found = records.next()) {
    const std::string_view record = *found;
    switch (record.front()) {
      // The original path of a rename is a record of its own. It is consumed here, or a path
      // beginning with '1' or '?' would be counted as another entry.
      case '2':
        (void)records.next();
        [[fallthrough]];
      case '1':
        if (has_letters(record)) {
          // The comparison adds 1 or 0, so a file changed on both sides is counted once for each
          // list, as push_status_entry places it.
          staged += record[2] != '.';
          unstaged += record[3] != '.';
        }
        break;
      case 'u': ++conflicted; break;
      case '?': ++untracked; break;
      case '!': ++ignored; break;
      default: break;
    }
  }
  // reserve takes a total, not an addition, hence the current size in each sum.
  snapshot.staged.reserve(snapshot.staged.size() + staged);
  snapshot.unstaged.reserve(snapshot.unstaged.size() + unstaged);
  snapshot.conflicted.reserve(snapshot.conflicted.size() + conflicted);
  snapshot.untracked.reserve(snapshot.untracked.size() + untracked);
  snapshot.ignored.reserve(snapshot.ignored.size() + ignored);
}

}  // namespace

// Spaces after the skipped fields belong to the path: "a b c d" with 2 fields gives "c d". A
// record that ends right after the last separator gives an empty view.
std::string_view path_after_fields(std::string_view record, std::size_t fields) {
  std::size_t at = 0;
  for (std::size_t i = 0; i < fields; ++i) {
    const std::size_t space = record.find(' ', at);
    if (space == std::string_view::npos) return {};
    at = space + 1;
  }
  return record.substr(at);
}

// A file with the letters "MM" becomes two entries, 'M' with '.' in staged and '.' with 'M' in
// unstaged, so each can carry the counts of its own diff.
void push_status_entry(GitStatusSnapshot& snapshot, char x, char y, std::string_view path,
                       std::optional<std::string_view> orig_path) {
  if (x != '.') snapshot.staged.push_back(make_change(x, '.', path, orig_path));
  if (y != '.') snapshot.unstaged.push_back(make_change('.', y, path, orig_path));
}

// Appends to the lists without clearing them, so a snapshot that is used again keeps its old
// entries.
void parse_porcelain_v2(std::string_view output, GitStatusSnapshot& snapshot) {
  reserve_entries(output, snapshot);
  Records records(output);
  while (const auto found = records.next()) {
    const std::string_view record = *found;
    switch (record.front()) {
      case '#': {
        std::string_view header = record.substr(1);
        if (header.starts_with(' ')) header.remove_prefix(1);
        read_header(header, snapshot);
        break;
      }
      case '1':
        if (has_letters(record)) push_status_entry(snapshot, record[2], record[3], path_after_fields(record, 8), {});
        break;
      case '2': {
        // The original path is the next record, whatever it holds.
        const std::optional<std::string_view> orig = records.next();
        // A rename record has one field more than an ordinary one, so its path starts after nine.
        // The original path was taken before the length check, which keeps the reading in step
        // even when this record is too short.
        if (has_letters(record)) push_status_entry(snapshot, record[2], record[3], path_after_fields(record, 9), orig);
        break;
      }
      case 'u':
        snapshot.conflicted.push_back(make_change('U', 'U', path_after_fields(record, 10), std::nullopt));
        break;
      case '?':
        // The path starts after the letter and one space; a record with nothing behind them gives
        // an empty path.
        snapshot.untracked.push_back(make_change('?', '?', record.size() > 2 ? record.substr(2) : "", std::nullopt));
        break;
      case '!':
        snapshot.ignored.push_back(text::lossy_utf8(record.size() > 2 ? record.substr(2) : ""));
        break;
      default:
        break;
    }
  }
  // Git also writes "(initial)" when the branch's reference is unreadable,
  // with "(unknown)" for its name: that is a broken branch, not a new one.
  if (snapshot.unborn && (!snapshot.branch || *snapshot.branch == "(unknown)")) snapshot.unborn = false;
}

// "3\t1\ta.txt" gives a.txt 3 insertions and 1 deletion. For "5\t2\t" followed by the records
// "old" and "new", the counts 5 and 2 are stored under "new".
std::unordered_map<std::string, LineCounts> parse_numstat(std::string_view output) {
  std::unordered_map<std::string, LineCounts> counts;
  // Records are "added\tdeleted\tpath"; a rename or copy leaves the path
  // empty and names the old and the new path in the next two records.
  std::string_view rest = output;
  // Unlike Records this also returns empty records, because the two names after a rename are found
  // by position.
  const auto take_record = [&rest]() -> std::optional<std::string_view> {
    if (rest.empty()) return std::nullopt;
    const std::size_t nul = rest.find('\0');
    const std::string_view record = rest.substr(0, nul);
    rest = nul == std::string_view::npos ? std::string_view() : rest.substr(nul + 1);
    return record;
  };
  // Returns whether the piece is acceptable, not whether it held a number: "-" is accepted and
  // leaves the count absent.
  const auto read_count = [](std::string_view piece, std::optional<std::uint32_t>& into) {
    if (piece == "-") return true;
    into = parse_u32_decimal(piece);
    return into.has_value();
  };
  while (const auto record = take_record()) {
    if (record->empty()) continue;
    const std::size_t tab1 = record->find('\t');
    const std::size_t tab2 = tab1 == std::string_view::npos ? tab1 : record->find('\t', tab1 + 1);
    if (tab2 == std::string_view::npos) continue;
    // The path is everything after the second tab, so tabs inside a file name stay in it.
    std::string_view path = record->substr(tab2 + 1);
    if (path.empty()) {
      (void)take_record();  // the old path
      const auto renamed_to = take_record();
      if (!renamed_to) break;
      path = *renamed_to;
    }
    LineCounts line;
    // Checked after the names of a rename have been consumed, so skipping a bad record does not
    // leave them to be read as records.
    if (!read_count(record->substr(0, tab1), line.insertions) ||
        !read_count(record->substr(tab1 + 1, tab2 - tab1 - 1), line.deletions)) {
      continue;
    }
    counts.insert_or_assign(std::string(path), line);
  }
  return counts;
}

GitStatusSnapshot read_git_status(const stdfs::path& folder, const Clock& clock) {
  GitStatusSnapshot snapshot;
  const GitRunOptions raw{.raw_stdout = true};
  const GitOutput status = run_git_retrying_on_index_lock(
      folder, {"status", "--porcelain=v2", "--branch", "--ignored=matching", "-z"}, clock, raw);
  // Returning here leaves is_repo false and the lists empty, and none of the later commands run.
  if (status.code != 0) {
    std::string err(text::trim(status.stderr_text));
    if (err.empty()) err = "git status exited with code " + std::to_string(status.code);
    snapshot.error = std::move(err);
    return snapshot;
  }
  parse_porcelain_v2(status.stdout_text, snapshot);

  // Status and numstat name paths from the top; the numstat runs there too,
  // so a configured diff.relative cannot make its names relative again.
  snapshot.top = folder;
  // When this fails or prints nothing, the top stays the folder that was asked for.
  const GitOutput top = run_git_retrying_on_index_lock(folder, {"rev-parse", "--show-toplevel"}, clock, raw);
  if (top.code == 0) {
    std::string_view line = top.stdout_text;
    // Removes just the line end and does not trim, since a folder name may itself begin or end
    // with spaces.
    if (line.ends_with('\n')) line.remove_suffix(1);
    if (!line.empty()) snapshot.top = stdfs::path(std::string(line));
  }

  const GitOutput staged =
      run_git_retrying_on_index_lock(snapshot.top, {"diff", "--cached", "--numstat", "-z", "--"}, clock, raw);
  if (staged.code == 0) apply_counts(snapshot.staged, parse_numstat(staged.stdout_text));
  const GitOutput unstaged =
      run_git_retrying_on_index_lock(snapshot.top, {"diff", "--numstat", "-z", "--"}, clock, raw);
  if (unstaged.code == 0) {
    // One working-tree numstat serves both lists: conflicted paths are looked up in the same map
    // as unstaged ones.
    const auto counts = parse_numstat(unstaged.stdout_text);
    apply_counts(snapshot.unstaged, counts);
    apply_counts(snapshot.conflicted, counts);
  }
  // The flag is final by now, as parsing has already cleared it for a broken branch. If listing
  // the remotes fails, has_remote stays absent, which is not the same as false.
  if (snapshot.unborn) {
    const GitOutput remotes = run_git_retrying_on_index_lock(snapshot.top, {"remote"}, clock);
    if (remotes.code == 0) snapshot.has_remote = !text::trim(remotes.stdout_text).empty();
  }
  snapshot.is_repo = true;
  return snapshot;
}

}  // namespace vessarin::git
