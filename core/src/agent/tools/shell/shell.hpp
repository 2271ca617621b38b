// Command execution for the agent tools: what a shell command is checked
// against before it runs (catastrophic guards, risk classes, the operator's
// allow-list), how it runs (host shell or OS sandbox, time limit, stop flag,
// whole-tree kill, build isolation in campaign worktrees), and how its output
// comes back (head-and-tail capture, compiler-output condensing, verification
// reports).
#pragma once

#include "agent/tools/shell/build_isolation.hpp"
#include "agent/tools/shell/command_allowlist.hpp"
#include "agent/tools/shell/command_risk.hpp"
#include "agent/tools/shell/command_words.hpp"
#include "agent/tools/shell/condense.hpp"
#include "agent/tools/shell/output_window.hpp"
#include "agent/tools/shell/process_tree.hpp"
#include "agent/tools/shell/shell_runner.hpp"
#include "agent/tools/shell/verify.hpp"
