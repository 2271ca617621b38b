/*
 * Turns one diff request into a reply holding either rows with coloured spans or an error text.
 * The key picks one of three routes: commit, untracked file, or staged and working tree. Each
 * route gets its rows and the full text of the new side separately, because the highlighter parses
 * whole text rather than diff rows. Failures at any step become a DiffFailed carrying the
 * request's key, so the receiver can match either reply to what it asked for.
 */
#include "scm/diff_worker.hpp"

#include <algorithm>

#include "git/base/commands.hpp"
#include "git/base/git_runner.hpp"
#include "util/text.hpp"

namespace vessarin::scm {

namespace {

using git::DiffRow;

// Asks git for up to 999999 unchanged lines around each change, so a file shorter than that comes
// back whole, as a single hunk.
constexpr std::string_view kFullContext = "-U999999";

// Rows of an untracked file: every line added, numbered from 1.
std::vector<DiffRow> untracked_rows(std::string_view text) {
  std::vector<DiffRow> rows;
  // The header needs the line count, so an empty one holds the first place until the loop has
  // finished.
  rows.push_back(DiffRow::hunk(""));
  std::uint32_t line = 0;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t newline = text.find('\n', at);
    const std::size_t end = newline == std::string_view::npos ? text.size() : newline;
    std::string_view piece = text.substr(at, end - at);
    // Only a '\r' that belongs to a line ending goes. "a\r\nb\r" gives the rows "a" and "b\r", as
    // the last piece has no newline.
    if (newline != std::string_view::npos && piece.ends_with('\r')) piece.remove_suffix(1);
    rows.push_back(DiffRow::added(++line, std::string(piece)));
    // Steps past the newline, so a final one adds no empty row: "a\n" gives one row. Without a
    // newline this passes the size and ends the loop.
    at = end + 1;
  }
  // An empty file has no added rows, yet its header still reads "+1,1" because the count is raised
  // to at least 1.
  rows.front().text = "@@ -0,0 +1," + std::to_string(std::max<std::uint32_t>(line, 1)) + " @@";
  return rows;
}

// Swaps a leading "File " for "Untracked ", so "File x is too large" reads "Untracked x is too
// large"; other texts just get the prefix.
std::string untracked_failure(std::string_view why) {
  if (why.starts_with("File ")) why.remove_prefix(5);
  return "Untracked " + std::string(why);
}

// The diff text of a tracked file, or git's complaint.
Result<std::string> run_diff(const git::DiffRequest& request, const std::vector<std::string>& args,
                             const Clock& clock) {
  git::GitOutput out = git::run_git_retrying_on_index_lock(request.repository_folder(), args, clock,
                                                          git::GitRunOptions{.literal_pathspecs = true});
  if (const Status judged = git::git_result_from_output(out); !judged) return judged.error();
  return std::move(out.stdout_text);
}

DiffReply ready(const git::DiffRequest& request, std::vector<DiffRow> rows, std::string_view new_side) {
  const git::DiffKey& key = request.key;
  // Colouring happens here, within the worker's call, so the receiver gets finished spans.
  return DiffReady{key, std::move(rows), highlight_new_side(key.path, new_side, key.dark)};
}

DiffReply failed(const git::DiffRequest& request, std::string error) {
  return DiffFailed{request.key, std::move(error)};
}

DiffReply untracked_diff(const git::DiffRequest& request) {
  auto text = git::read_worktree_text(request.repository_folder(), request.key.path);
  if (!text) return failed(request, untracked_failure(text.error().message));
  return ready(request, untracked_rows(*text), *text);
}

DiffReply working_diff(const git::DiffRequest& request, const Clock& clock) {
  const git::DiffKey& key = request.key;
  std::vector<std::string> args = {"diff", "--no-color", "--no-ext-diff"};
  if (key.staged) args.emplace_back("--cached");
  args.insert(args.end(), {std::string(kFullContext), "--", key.path});
  auto diff = run_diff(request, args, clock);
  if (!diff) return failed(request, diff.error().message);
  std::vector<DiffRow> rows = git::parse_diff_rows(*diff);
  if (key.staged) {
    // A blob that cannot be read, such as that of a file whose deletion is staged, counts as empty
    // text: the rows are still shown, without colours from the file's content.
    const std::string blob = git::git_show_blob(request.repository_folder(), "", key.path, clock).value_or("");
    // The word "binary" matters: classify_diff_failure searches for it to make the entry Skipped
    // instead of Unavailable.
    if (git::looks_binary(blob)) return failed(request, "Staged blob looks binary; text preview skipped.");
    return ready(request, std::move(rows), blob);
  }
  auto text = git::read_worktree_text(request.repository_folder(), key.path);
  if (!text) return failed(request, text.error().message);
  return ready(request, std::move(rows), *text);
}

DiffReply commit_diff(const git::DiffRequest& request, const std::string& commit, const Clock& clock) {
  const git::DiffKey& key = request.key;
  // The id stands before "--" in the arguments, where git would read a leading '-' as an option.
  if (commit.empty() || commit.front() == '-') {
    return failed(request, "Not a commit id: " + text::lossy_utf8(commit));
  }
  auto diff = run_diff(request,
                       {"diff-tree", "--no-color", "--no-ext-diff", "-p", "--root", "-M", std::string(kFullContext),
                        "--no-commit-id", "--find-renames", commit, "--", key.path},
                       clock);
  if (!diff) return failed(request, diff.error().message);
  std::vector<DiffRow> rows = git::parse_diff_rows(*diff);
  std::erase_if(rows, [](const DiffRow& row) { return row.kind == DiffRow::Kind::Hunk; });
  const std::string blob = git::git_show_blob(request.repository_folder(), commit, key.path, clock).value_or("");
  if (git::looks_binary(blob)) return failed(request, "Commit blob looks binary; text preview skipped.");
  return ready(request, std::move(rows), blob);
}

}  // namespace

editor::highlight::HighlightedLines highlight_new_side(std::string_view path, std::string_view text, bool dark) {
  std::string extension = std::filesystem::path(std::string(path)).extension().string();
  if (!extension.empty()) extension.erase(0, 1);
  // An extension that is not valid UTF-8 is looked up as if there were none.
  if (!text::is_valid_utf8(extension)) extension.clear();
  const auto grammar = editor::highlight::grammar_highlight_query(extension);
  if (!grammar) return {};
  editor::highlight::QueryHighlighter highlighter;
  highlighter.set_grammar(*grammar);
  highlighter.set_dark(dark);
  // Text after the last newline counts as a line, even when empty: both "a\nb" and "a\n" give 2.
  const std::size_t lines = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1;
  return highlighter.highlight_lines(text, 0, lines);
}

DiffReply load_file_diff(const git::DiffRequest& request, const Clock& clock) {
  // The revision is tested first, so a key that has one takes the commit route whatever its staged
  // and untracked flags say.
  if (request.key.revision) return commit_diff(request, *request.key.revision, clock);
  if (request.key.untracked) return untracked_diff(request);
  return working_diff(request, clock);
}

}  // namespace vessarin::scm
