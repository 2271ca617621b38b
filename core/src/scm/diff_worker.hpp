// The diff worker's body: one file's full-file diff as rows, with the new
// side coloured by the editor's syntax-tree highlighter. It runs on a worker
// (blocking for git and the file read) and always comes back with a reply;
// the caller sends it on to the window. Kept out of the git area, which many
// areas link, so that only the source-control views link the grammars.
//
// What the area holds (core/ARCHITECTURE.md points here):
// Source control's engine side, kept above `worktree` for the campaign git helpers it uses: this diff worker
// (`scm::load_file_diff`: untracked, staged, working tree or a commit, the new side coloured by the editor's
// `QueryHighlighter`); `ScmMsg`, the one message type of its channel (`messages.hpp`); the per-frame drain within
// 32 messages or 2 ms, folding repeated status and watcher messages (`drain.hpp`); the status snapshot as source
// control holds it with its list digests, `diff_key_for` (a SipHash-1-3 fingerprint) and `status_path_for`
// (`status_snapshot.hpp`); the diff cache with `DiffPreview` and its 64-entry recency eviction (`diff_cache.hpp`);
// the leftover campaign worktrees' scan and removal (`orphan_worktrees.hpp`); the git bodies of the panel's
// repository jobs (`repo_ops.hpp`: stage all, deleting an untracked path inside the repository's top only, branches, fetch, sync and publish with the rebase retry of a clean divergence, the
// origin's web address, `commit_count_phrase`). The state, its jobs and its watcher are the window's
// (app/src/source_control).
#pragma once

#include <string>
#include <variant>
#include <vector>

#include "editor/highlight/query_highlighter.hpp"
#include "git/base/diff.hpp"
#include "util/time.hpp"

namespace vessarin::scm {

struct DiffReady {
  git::DiffKey key;
  std::vector<git::DiffRow> rows;
  // One span list per line of the new side (line n at index n - 1); empty
  // when no grammar serves the file's extension.
  editor::highlight::HighlightedLines spans;
};

struct DiffFailed {
  git::DiffKey key;
  std::string error;  // what the operator reads instead of rows
};

using DiffReply = std::variant<DiffReady, DiffFailed>;

// By the key's kind:
// - untracked: no git; the file (read_worktree_text) as one "@@ -0,0 +1,{n}
//   @@" hunk of added lines, or "Untracked {why}";
// - tracked, no revision: `diff [--cached] -U999999 -- path`, hunks kept; the
//   new side is the index version (staged) or the working file;
// - a revision: `diff-tree -p --root -M -U999999 --no-commit-id
//   --find-renames {id} -- path`, hunks dropped; the new side is the file at
//   that commit. An id that starts with '-' is refused.
// Git runs in the request's repository folder with colours and external diff
// programs off and the path as a file name (never a pattern).
DiffReply load_file_diff(const git::DiffRequest& request, const Clock& clock = system_clock());

// The grammar's colours for `text` as the new side of a diff of `path` (by
// its extension), in the dark or light palette; empty without a grammar.
editor::highlight::HighlightedLines highlight_new_side(std::string_view path, std::string_view text, bool dark);

}  // namespace vessarin::scm
