// What Source Control hands to the focused agent, without UI types: the
// operator's review marks read back from their keys, the review feedback
// message, the read-only AI code review request with its fenced
// "review-findings" answer block, the PR-notes request, and the change
// summary, change lists and linked mission context they share. Text that
// agents or repositories wrote (mission and campaign fields, ids) sits inside
// an untrusted fence, and paths and hunk headers have their control
// characters escaped, so a file name or a mission goal cannot pose as the
// operator's own instructions. Also where a finding's file is matched to a
// change of the current snapshot before anything opens it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "brain/campaign/campaign.hpp"
#include "brain/rpg/quest_records.hpp"
#include "chat_text/run_footer.hpp"
#include "git/base/status.hpp"

namespace vessarin::scm_handoff {

namespace stdfs = std::filesystem;

// One prompt for the focused agent and the label the agent panel shows it under.
struct AgentHandoff {
  std::string label;
  std::string prompt;
  bool operator==(const AgentHandoff&) const = default;
};

inline constexpr std::string_view kReviewFeedbackLabel = "Review feedback";
inline constexpr std::string_view kReviewWithAiLabel = "Review with AI";
inline constexpr std::string_view kPreparePrLabel = "Prepare PR with AI";

using Finding = chat_text::ReviewFinding;

enum class MarkDecision : std::uint8_t { Approved, Rejected, None };
struct MarkNote {
  MarkDecision decision = MarkDecision::None;
  std::string comment;
  // A decision, or a comment that is not blank.
  bool is_note() const;
  bool operator==(const MarkNote&) const = default;
};
using MarkMap = std::unordered_map<std::string, MarkNote>;

// The linked missions and campaigns of a workspace, read when a request is built.
class LinkedContextSource {
 public:
  virtual ~LinkedContextSource() = default;
  virtual std::vector<brain::rpg::Quest> missions(const stdfs::path& root) = 0;
  virtual std::vector<brain::campaign::Campaign> campaigns_newest_first(const stdfs::path& root) = 0;
};

// The workspace's quest file (through a quest store of its own) and campaigns file.
class FileLinkedContext final : public LinkedContextSource {
 public:
  std::vector<brain::rpg::Quest> missions(const stdfs::path& root) override;
  std::vector<brain::campaign::Campaign> campaigns_newest_first(const stdfs::path& root) override;
};

// What the three builders read.
struct HandoffInput {
  const git::GitStatusSnapshot& snapshot;
  const MarkMap* file_marks = nullptr;
  const MarkMap* hunk_marks = nullptr;
  std::vector<std::string> linked_ids;
  std::optional<stdfs::path> workspace_root;
};

// Fence bytes kept of one mission or campaign field; the rest is cut.
inline constexpr std::size_t kContextFieldLimit = 8'000;

// Control characters as visible escapes ("\n", "\t", "\r", "\x1B"), so a path
// or a header stays on its line.
std::string escape_controls(std::string_view text);

struct LineStats {
  std::uint32_t insertions = 0;
  std::uint32_t deletions = 0;
  bool operator==(const LineStats&) const = default;
};
// Staged, unstaged and conflicted changes whose two counts are both known;
// untracked files never count.
LineStats known_line_stats(const git::GitStatusSnapshot& snapshot);
// Some staged, unstaged, untracked or conflicted change has exactly `path`.
bool status_lists_contain_path(const git::GitStatusSnapshot& snapshot, std::string_view path);

// "staged", a tab, the path: the staged side; any other word the working
// tree; no tab: the whole key is the path, on the working-tree side.
struct FileMarkKey {
  std::string path;
  bool staged = false;
  bool operator==(const FileMarkKey&) const = default;
};
FileMarkKey parse_file_mark_key(std::string_view key);
// The scope, a tab, the path, a tab and the header (tabs and all); none
// with fewer than three parts.
struct HunkMarkKey {
  bool staged = false;
  std::string path;
  std::string header;
  bool operator==(const HunkMarkKey&) const = default;
};
std::optional<HunkMarkKey> parse_hunk_mark_key(std::string_view key);
// The entries ordered by key, byte-wise ascending.
std::vector<std::pair<std::string, MarkNote>> sorted_mark_entries(const MarkMap& marks);
// Marks of both maps that are notes, whether or not their path is still changed.
std::size_t count_notes(const MarkMap& file_marks, const MarkMap& hunk_marks);

// The note lines of the marks whose path is still changed: files, then hunks.
std::vector<std::string> review_note_lines(const HandoffInput& input);
// None when no mark applies any more.
std::optional<std::string> build_review_feedback_message(const HandoffInput& input);
std::string build_code_review_request(const HandoffInput& input, LinkedContextSource& context);
std::string build_pr_prep_request(const HandoffInput& input, LinkedContextSource& context);

enum class ChangeListKind : std::uint8_t { Staged, Unstaged, Untracked, Conflicted };
void append_change_summary(std::string& text, const git::GitStatusSnapshot& snapshot, bool with_upstream);
void append_change_list_section(std::string& text, std::string_view name, const std::vector<git::GitFileChange>& changes,
                                ChangeListKind kind);
void append_linked_mission_context(std::string& text, const std::optional<stdfs::path>& workspace_root,
                                   const std::vector<std::string>& ids, LinkedContextSource& context);

// The change a finding's file names: the snapshot's entry whose path is the
// file as written, or the file with the workspace's place under the top
// (`workspace_prefix`, '/'-separated, empty at the top) before it. Anything
// else (a path outside the snapshot, "../" and all) names none.
struct FindingTarget {
  std::string status_path;  // git's bytes, what select_change takes
  bool staged = false;
  bool operator==(const FindingTarget&) const = default;
};
std::optional<FindingTarget> finding_target(const git::GitStatusSnapshot& snapshot, std::string_view workspace_prefix,
                                            std::string_view file);

// The severity as the badge writes it: ASCII letters upper-cased.
std::string severity_badge_text(std::string_view severity);

}  // namespace vessarin::scm_handoff
