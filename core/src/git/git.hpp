// The git area: running git safely, sync and publish helpers, and the
// workspace folder watch.
//
// What the area holds (core/ARCHITECTURE.md points here):
// Syntax trees, git and GitHub CLI runners (argument vectors with a limit on the Clock and a stop flag;
// `gh_available`, `github_auth_status`; `git_clone` (`git/clone.hpp`): remote URLs only, checked before git starts,
// ext/file transports off, "--" before the URL, a limit on the Clock and the caller's stop flag); the phone's file
// previews (`git/file_preview.hpp`: `FilePreview`, the 80,000-byte cap, files read only when regular and at most
// 16 MiB, the new-file diff, the committed text read from the workspace folder, `path_is_within` with links resolved).
#pragma once

#include "git/file_preview.hpp"
#include "git/git_runner.hpp"
#include "git/sync.hpp"
#include "git/workspace_watch.hpp"
