// The tool phase of a run's turn: what happens between a model reply that
// asks for tools and the next request. Argument checks and guards
// (call_checks, call_guards, tool_classes), operator questions (ask_checks,
// ask_operator), approval gates and their texts (approval_gates,
// approval_texts), the execution of one call on the blocking pool with the
// stop watched (run_tool_call), missions and hand-off targets
// (mission_claim), and the whole pass over a reply (tool_pass) with the
// seams it reaches other areas through (phase_seams).
#pragma once

#include "agent/model/tool_call_checks.hpp"
#include "tool_phase/approval_gates.hpp"
#include "tool_phase/approval_texts.hpp"
#include "tool_phase/ask_checks.hpp"
#include "tool_phase/ask_operator.hpp"
#include "tool_phase/call_guards.hpp"
#include "tool_phase/mission_claim.hpp"
#include "tool_phase/phase_seams.hpp"
#include "tool_phase/run_tool_call.hpp"
#include "tool_phase/tool_classes.hpp"
#include "tool_phase/tool_pass.hpp"
