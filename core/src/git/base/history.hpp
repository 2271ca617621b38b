// The repository's recent history for the commit graph: reading the last
// commits with git log, the lane layout the graph draws, and the per-commit
// statistics and changed files shown when a commit is opened. Everything here
// runs git or pure computation; nothing touches the window.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "util/time.hpp"

namespace vessarin::git {

inline constexpr int kHistoryLimit = 400;

struct LogCommit {
  std::string hash;
  std::vector<std::string> parents;     // first parent first
  std::vector<std::string> references;  // decorations as git prints them
  std::string author_name;
  std::string author_email;
  std::string absolute_date;  // "Mar 5, 2024 at 3:04 PM" in the date's own offset
  std::string relative_date;  // "just now", "3 days ago"; empty when unparsable
  std::string subject;
  std::string body;  // trimmed
};

enum class LaneEdgeKind { IntoCommit, ToParent, StraightThrough };

struct LaneEdge {
  unsigned from = 0;
  unsigned to = 0;
  unsigned color = 0;
  LaneEdgeKind kind = LaneEdgeKind::StraightThrough;
};

struct HistoryRow {
  LogCommit commit;
  std::vector<LaneEdge> edges;
  unsigned lane = 0;
  unsigned color = 0;
};

struct HistoryLayout {
  std::vector<HistoryRow> rows;
  unsigned width = 1;  // widest lane count seen, at least 1
};

// Both date texts of an RFC 3339 date, the relative one against `now_unix_s`.
struct DateTexts {
  std::string absolute;
  std::string relative;
};
DateTexts history_date_texts(std::string_view rfc3339, std::int64_t now_unix_s);

// One NUL-separated record of the history format.
LogCommit parse_log_record(std::string_view piece, std::int64_t now_unix_s);

struct CoAuthor {
  std::string name;
  std::string email;
};
// The "Co-authored-by:" trailers of a commit body.
std::vector<CoAuthor> co_authors_of(std::string_view body);

HistoryLayout layout_history_lanes(const std::vector<LogCommit>& commits);

// "abc1234" of a full hash (its first seven characters).
std::string short_hash(std::string_view hash);

// The references a commit row and card show: without "HEAD" and "<remote>/HEAD",
// those beginning with "HEAD -> " first, git's order otherwise.
std::vector<std::string> display_refs(const std::vector<std::string>& references);
// Whether HEAD points at the commit ("HEAD" detached, or "HEAD -> branch").
bool is_head_commit(const std::vector<std::string>& references);

// The avatar service the commit graph asks for author pictures (only when the
// operator switched avatars on).
inline constexpr std::string_view kAvatarServiceBase = "https://www.gravatar.com";
inline constexpr int kAvatarPixels = 80;
// "{base}/avatar/{md5 of the trimmed, lower-cased e-mail}?s=80&d=404": the
// service answers 404 when the address has no picture.
std::string commit_avatar_address(std::string_view base, std::string_view email);

struct HistoryResult {
  bool ok = false;
  std::string error;  // when !ok
  std::vector<LogCommit> commits;
};
HistoryResult history_job(const std::filesystem::path& root, const Clock& clock = system_clock());

struct CommitStats {
  bool found = false;
  std::uint32_t files = 0;
  std::uint32_t insertions = 0;
  std::uint32_t deletions = 0;
};
// The counts of a `git show --shortstat` output.
CommitStats parse_commit_shortstat(std::string_view output);
CommitStats commit_stats_job(const std::filesystem::path& root, const std::string& hash,
                             const Clock& clock = system_clock());

struct CommitFileChange {
  std::string status;  // the whole token, e.g. "M" or "R100"
  std::string path;
  std::string old_path;  // renames and copies only
};
struct CommitFilesResult {
  bool ok = false;
  std::string error;
  std::vector<CommitFileChange> files;
};
std::vector<CommitFileChange> parse_commit_name_status(std::string_view output);
CommitFilesResult commit_files_job(const std::filesystem::path& root, const std::string& hash,
                                   const Clock& clock = system_clock());

}  // namespace vessarin::git
