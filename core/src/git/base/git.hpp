// The git area: running git safely, sync and publish helpers, and the
// workspace folder watch.
//
// What the area holds (core/ARCHITECTURE.md points here):
// Git and GitHub CLI runners (argument vectors with a limit on the Clock and a stop flag;
// `gh_available`, `github_auth_status`; `git_clone` (`git/base/clone.hpp`): remote URLs only, checked before git starts,
// ext/file transports off, "--" before the URL, a limit on the Clock and the caller's stop flag); the phone's file
// previews (`git/base/file_preview.hpp`: `FilePreview`, the 80,000-byte cap, files read only when regular and at most
// 16 MiB, the new-file diff, the committed text read from the workspace folder, `path_is_within` with links resolved,
// `phone_file_diff`: the whole answer to one phone request, its path checked first);
// the tracked-file listing (`git/base/file_index.hpp`: "ls-files -z" output to sorted repository-relative paths, the
// 20,000 cap, the unique file names, `list_tracked_files` over a given runner).
// The runners' output options (`GitRunOptions`: git's own bytes, file-name pathspecs, the capture limit past which a
// run fails rather than giving a cut result); `git_result_from_output`, `git_show_blob`, `git_stage_paths`
// (`git/base/commands.hpp`); the Git detection cache the Engine owns (`git/base/detect.hpp`: `GitDetection`, `detect_git`,
// `redetect_git`, `probe_git_version`); the status snapshot (`git/base/status.hpp`: `GitStatusSnapshot` with the repository's top,
// `GitFileChange` with shown and git-byte paths, `read_git_status`, the porcelain v2 and `-z` numstat parsers); the
// diff model (`git/base/diff.hpp`: `DiffRow`, `HunkHeader`, the unified-diff parsers, `describe_hunk`, `DiffKey`,
// `DiffRequest`, `read_worktree_text`); the folder watch (`git/base/debounced_watch.hpp`, `git/base/workspace_watch.hpp`) and
// the git folders that lie outside a workspace (`git/base/git_folders.hpp`: a folder inside its repository, a linked
// worktree). The diff worker that highlights, the source-control channel's messages, its drain, the diff keys and the
// diff cache live in the `scm` area (`scm/diff_worker.hpp`, `scm/messages.hpp`, `scm/drain.hpp`,
// `scm/status_snapshot.hpp`, `scm/diff_cache.hpp`).
// The commit history (`git/base/history.hpp`): the last 400 commits read with `git log`, their date texts and co-authors,
// the graph's lane layout, a commit's line statistics and changed files, the references a row shows and the avatar
// service's address of an author. The palette's file ranking over the file index (`git/base/file_rank.hpp`).
#pragma once

#include "git/base/commands.hpp"
#include "git/base/detect.hpp"
#include "git/base/diff.hpp"
#include "git/base/file_index.hpp"
#include "git/base/file_preview.hpp"
#include "git/base/git_folders.hpp"
#include "git/base/git_runner.hpp"
#include "git/base/status.hpp"
#include "git/base/sync.hpp"
#include "git/base/workspace_watch.hpp"
