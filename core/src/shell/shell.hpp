// Command execution for the agent tools: what a shell command is checked
// against before it runs (catastrophic guards, risk classes, the operator's
// allow-list), how it runs (host shell or OS sandbox, time limit, stop flag,
// whole-tree kill, build isolation in campaign worktrees and the tidy of
// their shared build caches), and how its output comes back (head-and-tail
// capture, compiler-output condensing, verification reports).
#pragma once

#include "shell/build_cache_tidy.hpp"
#include "shell/build_isolation.hpp"
#include "shell/command_allowlist.hpp"
#include "shell/command_risk.hpp"
#include "shell/command_words.hpp"
#include "shell/condense.hpp"
#include "shell/output_window.hpp"
#include "shell/shell_runner.hpp"
#include "shell/verify.hpp"
