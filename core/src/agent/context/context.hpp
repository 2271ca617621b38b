// Context upkeep of an agent run: what keeps each model request within the
// model's window and tells the operator how the window is spent.
//   context_window     model window table and the budget texts
//   size_estimate      character/token estimate with a running sum
//   call_groups        call/result groups and the pairing check
//   compaction         local compaction (history file, clearing, note,
//                      summary, shrink, dropping whole groups)
//   native_compaction  the Responses route's /responses/compact and splice
//   turn_compaction    the per-turn choice between the two
//   context_breakdown  the ContextBreakdown record of a request
//   turn_preparation   scope nudge, the run's MCP tool list, request images
//   memory_jobs        background memory jobs after compaction / at run end
//   attached_files     operator-attached files rendered for the prompt
//   skill_paths        path-matched skills (globs compiled for linear time)
#pragma once

#include "agent/context/attached_files.hpp"
#include "agent/context/call_groups.hpp"
#include "agent/context/compaction.hpp"
#include "agent/context/context_breakdown.hpp"
#include "agent/context/context_window.hpp"
#include "agent/context/memory_jobs.hpp"
#include "agent/context/native_compaction.hpp"
#include "agent/context/size_estimate.hpp"
#include "agent/context/skill_paths.hpp"
#include "agent/context/turn_compaction.hpp"
#include "agent/context/turn_preparation.hpp"
