// How an app-control tool asks the operator a question in the middle of its
// own body (OpenProject before it queues work in another project). The
// question goes out the way the run's approval gates ask theirs: an AskUser
// card in the window (or on a paired phone), answered through the run's
// operator channel. The run machinery that owns the cards installs the asker
// at start-up; until it does, a tool that must ask refuses rather than act
// unasked.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "agent/run_context.hpp"
#include "util/result.hpp"

namespace vessarin::app_control {

struct OperatorQuestion {
  std::string request_id;  // unique per call, e.g. "open-project-{ms}"
  std::string question;
  std::vector<std::string> options;  // the first option always refuses
};

// Returns the operator's answer text, or an error (stopped, timed out, no
// operator) whose text the tool reports.
using OperatorAsker = std::function<Result<std::string>(const agent::RunContext& ctx, const OperatorQuestion& q)>;

// Installs the process-wide asker (replaces an earlier one; empty removes it).
void set_operator_asker(OperatorAsker asker);
// The installed asker, or an empty function.
OperatorAsker operator_asker();

}  // namespace vessarin::app_control
