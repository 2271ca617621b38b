// The texts of the end decisions: notices, nudges and the two closing prompts.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vessarin::agent::loop {

inline constexpr std::uint32_t kAutoContinuePasses = 28;

inline constexpr std::string_view kOutputCapNotice = "Output hit the token cap — write a brief wrap-up, then stop.";
inline constexpr std::string_view kOutputCapPrompt =
    "Your previous reply hit the output-token cap (finish=length). Write a brief wrap-up of what you decided and what "
    "is still open, then stop. Do not start new investigation or tool work.";
inline constexpr std::string_view kQualityGateReasoning =
    "[quality gate] editing without a plan — nudging to write MissionTodos first.\n";
inline constexpr std::string_view kQualityGatePrompt =
    "Quality gate: you've started editing but this mission has no written plan. Lay out its steps and acceptance with "
    "MissionTodos now (so a reviewer can follow the work), then continue.";
inline constexpr std::string_view kParkedOnBackgroundNotice =
    "Waiting on a background job — this run resumes automatically when it finishes (watch the terminal Tasks tab), "
    "or just send your next message.";
inline constexpr std::string_view kDiagnosticsNotice =
    "Diagnostics found problems in the changes — feeding them back to fix.";
inline constexpr std::string_view kDiagnosticsPromptPrefix =
    "An automated type-check of your changes reported problems. Fix them, then continue:\n\n";

// Both begin with "Before we wrap up", which keeps them out of the window's history.
std::string closeout_prompt();
std::string reflection_prompt();

}  // namespace vessarin::agent::loop
