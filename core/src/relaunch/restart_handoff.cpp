/*
 * Gathers where a run stands, formats it as a short Markdown note and writes it into the
 * workspace's brain folder for the next program to read. Gathering and formatting are separate:
 * the writer fills a HandoffFacts under the brain write lock, and the formatter turns it into text
 * without touching the disk. Facts that cannot be had do not stop the note; they leave a fallback
 * line or no section. Failing to get the lock, create the folder or write the file does. The
 * mission checkpoint is a separate step that neither reads nor writes the note.
 */
#include "relaunch/restart_handoff.hpp"

#include <system_error>

#include "brain/base/confine.hpp"
#include "brain/base/write_lock.hpp"
#include "git/base/git_runner.hpp"
#include "platform/paths.hpp"
#include "util/fs.hpp"
#include "util/text.hpp"

namespace vessarin::relaunch {

namespace stdfs = std::filesystem;

const std::string_view kRestartHandoffHeading =
    "## Last RestartVessarin \u2014 already finished, do not recap\n"
    "This desktop just relaunched. Pre-restart work is already committed or checkpointed (see below). "
    "Do not confirm, summarize, or re-verify it. Do not re-implement it or mint a new card for it. "
    "The snapshot below is where you left off \u2014 keep it as working memory (especially Next / Connect). "
    "If a listed mission is still open, keep working its Next action until it is done \u2014 do not wait for "
    "the operator. Any new operator text is extra context, not a replacement task. A restart has already been "
    "performed for this work: do not call `RestartVessarin` again unless the operator explicitly requests "
    "another relaunch after new changes have been built.";

namespace {

stdfs::path brain_dir(const stdfs::path& workspace) { return platform::WorkspacePaths{workspace}.dot() / "brain"; }

std::string_view todo_mark(TodoStatus status) {
  switch (status) {
    case TodoStatus::Pending: return "[ ]";
    case TodoStatus::InProgress: return "[~]";
    case TodoStatus::Done: return "[x]";
  }
  return "[ ]";
}

}  // namespace

stdfs::path restart_handoff_path(const stdfs::path& workspace) { return brain_dir(workspace) / "restart-handoff.md"; }

stdfs::path agent_notes_path(const stdfs::path& workspace) { return brain_dir(workspace) / "agent-notes.md"; }

// A failed read gives the empty text, which the formatter treats as blank, so the notes section is
// then left out.
std::string read_agent_notes(const stdfs::path& workspace) {
  auto text = brain::read_inside_with_retry(workspace, brain_dir(workspace), agent_notes_path(workspace), system_clock());
  return text ? std::move(*text) : std::string();
}

// The ellipsis counts as one of the n characters: with n 5, "abcdefg" becomes "abcd…". The test
// for 0 keeps n - 1 from wrapping round to the largest size_t.
std::string truncate_chars_with_ellipsis(std::string_view s, std::size_t n) {
  if (text::char_count(s) <= n) return std::string(s);
  std::string out(text::take_chars(s, n == 0 ? 0 : n - 1));
  out += "\u2026";
  return out;
}

// Sections are collected as entries and joined by line feeds at the end. Their order matters for
// the size limit: the working notes stand last, so a cut takes them first and the mission last.
std::string format_restart_handoff(const HandoffFacts& facts) {
  std::vector<std::string> lines;
  lines.push_back("When: " + facts.when);

  if (facts.mission) {
    const Quest& q = *facts.mission;
    lines.push_back("Mission: " + q.id + " \u2014 " + std::string(text::trim(q.name)));
    lines.push_back("Column: " + facts.mission_column);
    if (q.next_action && !text::is_blank(*q.next_action)) lines.push_back("Next: " + std::string(text::trim(*q.next_action)));
    if (!q.todos.empty()) {
      lines.emplace_back("Checklist:");
      for (const TodoItem& todo : q.todos) lines.push_back("- " + std::string(todo_mark(todo.status)) + " " + todo.text);
    }
  } else {
    lines.emplace_back("No claimed mission. Check the board before starting a new one.");
  }

  std::vector<std::string> prompts;
  for (const std::string& p : facts.queued_prompts) {
    // Blank prompts are skipped before they are counted, so they use up no place: three blank
    // prompts and ten real ones give the first eight real ones. Later prompts are dropped without
    // a mark in the note.
    if (text::is_blank(p)) continue;
    prompts.push_back(truncate_chars_with_ellipsis(text::trim(p), kHandoffPromptChars));
    if (prompts.size() == kHandoffMaxQueuedPrompts) break;
  }
  if (prompts.empty()) {
    lines.emplace_back("Queued prompts: none");
  } else {
    lines.emplace_back("Queued prompts (must still be in this chat after relaunch):");
    for (const std::string& p : prompts) lines.push_back("- " + p);
  }

  // A missing list and an empty one get the same fallback line.
  if (facts.recent_commits && !facts.recent_commits->empty()) {
    lines.emplace_back("Recent commits:");
    for (const std::string& c : *facts.recent_commits) lines.push_back("- " + c);
  } else {
    lines.emplace_back("Recent commits: (git log unavailable)");
  }

  if (!text::is_blank(facts.agent_notes)) {
    lines.emplace_back("Working notes at restart:");
    const std::string notes = truncate_chars_with_ellipsis(text::trim(facts.agent_notes), kHandoffNotesChars);
    std::string indented;
    for (char c : notes) {
      if (c == '\n') {
        // Continuation lines are indented so that they stay visibly under the notes heading and do
        // not look like sections of their own: "a", line feed, "b" puts two spaces before the b.
        indented += "\n  ";
      } else {
        indented += c;
      }
    }
    lines.push_back(std::move(indented));
  }

  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) out += '\n';
    out += lines[i];
  }
  if (out.size() > kHandoffMaxBytes) {
    // The limit is in bytes, so the cut moves back to a character boundary rather than split a
    // UTF-8 sequence: if a three-byte character begins at offset 8190, the text is cut to 8190
    // bytes. The marker is added after the cut and comes on top of the limit.
    out.resize(text::floor_char_boundary(out, kHandoffMaxBytes));
    out += kHandoffTruncatedMarker;
  }
  return out;
}

std::optional<std::vector<std::string>> recent_commits(const stdfs::path& workspace) {
  const git::GitOutput log = git::run_git(workspace, {"log", "-5", "--oneline"});
  if (log.code != 0) return std::nullopt;
  std::vector<std::string> lines;
  std::string_view rest = log.stdout_text;
  while (!rest.empty()) {
    const std::size_t nl = rest.find('\n');
    std::string_view line = rest.substr(0, nl);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!line.empty()) lines.emplace_back(line);
    // The last line may lack a line feed. Leaving here is needed, since npos + 1 wraps to 0 and
    // the loop would then remove nothing and never end.
    if (nl == std::string_view::npos) break;
    rest.remove_prefix(nl + 1);
  }
  if (lines.empty()) return std::nullopt;
  return lines;
}

// The lock is held from before the facts are gathered until the file is written, the git call
// included.
Status write_restart_handoff(MissionBoard& board, const stdfs::path& workspace, std::string_view session_id,
                             const std::vector<std::string>& queued_prompts, const Clock& clock) {
  auto lock = brain::BrainWriteLock::acquire(workspace);
  if (!lock) return lock.error();
  std::error_code ec;
  stdfs::create_directories(brain_dir(workspace), ec);
  if (ec) return Error(ErrorKind::Io, brain_dir(workspace).string() + ": " + ec.message(), ec.value());

  HandoffFacts facts;
  facts.when = timefmt::rfc3339_ms(clock.now_ms());
  if (!session_id.empty()) {
    // An unclaimed mission, a failed load and an id missing from the list all leave facts.mission
    // empty, and the note then says there is no claimed mission.
    if (auto claimed = board.find_claimed_mission(workspace, session_id)) {
      if (auto quests = board.load_quests(workspace)) {
        for (Quest& q : *quests) {
          if (q.id != *claimed) continue;
          // The column has to be worked out before the next line moves the mission out of q.
          facts.mission_column = std::string(board_column_name(q.board_column(clock)));
          facts.mission = std::move(q);
          break;
        }
      }
    }
  }
  facts.queued_prompts = queued_prompts;
  facts.recent_commits = recent_commits(workspace);
  facts.agent_notes = read_agent_notes(workspace);
  return fs::write_file_atomic(restart_handoff_path(workspace), format_restart_handoff(facts));
}

// The next action is the first in-progress step with text, else the mission's own next action,
// else the default sentence. With steps a (done), b (in progress) and c (pending) it is b; with
// only a and c the mission's own next action is tried.
std::optional<std::string> checkpoint_claimed_mission_for_relaunch(MissionBoard& board, const stdfs::path& workspace,
                                                                   std::string_view session_id) {
  const auto claimed = board.find_claimed_mission(workspace, session_id);
  if (!claimed) return std::nullopt;
  auto mission = board.find_mission(workspace, *claimed);
  if (!mission) return std::nullopt;

  std::string next_action;
  for (const TodoItem& todo : mission->todos) {
    if (todo.status == TodoStatus::InProgress && !text::is_blank(todo.text)) {
      next_action = std::string(text::trim(todo.text));
      break;
    }
  }
  if (next_action.empty() && mission->next_action && !text::is_blank(*mission->next_action)) {
    next_action = std::string(text::trim(*mission->next_action));
  }
  if (next_action.empty()) next_action = std::string(kRelaunchDefaultNextAction);

  // When the checkpoint fails, the function stops here and the claim is not renewed.
  if (!board.checkpoint_mission(workspace, mission->id, kRelaunchCheckpointSummary, next_action, {})) return std::nullopt;
  // The claim is renewed with the agent id and name the mission already carries. The renewal's
  // result is dropped: once the checkpoint is recorded, the mission id is returned either way.
  if (mission->claim) {
    (void)board.claim_mission(workspace, mission->id, session_id, mission->claim->agent_id,
                              mission->claim->agent_name, kRelaunchClaimLeaseSeconds);
  }
  return mission->id;
}

}  // namespace vessarin::relaunch
