// The mission and campaign arms of the brain-tool dispatcher. What is decided
// here: which mission a call targets, the refusals made before the board is
// asked, the order of MissionComplete's gates and the words of the answers.
// The records themselves (claims, checklists, blockers, completions, XP) and
// the campaign engine belong to the mission board, which writes under the
// brain write lock; the arms keep no state.
//
// MissionComplete's gates, in order; the first that blocks ends the call and
// the mission stays open: already completed (cleanup only, no XP), a running
// background job of the project or of the folder the run works in, unticked
// checklist items, the verification commands (run one after the other in the
// run's folder under its sandbox mode and stop flag, the first failure ends
// the call), the PreMissionComplete hooks, the quality gate (to Review), and
// finally the completion with its XP award.
#pragma once

#include <cstdint>
#include <cstddef>
#include <string>
#include <string_view>

#include "tools/base/execute_tool.hpp"
#include "util/json.hpp"

namespace vessarin::agent::vessarin {

struct BrainToolServices;

tools::ToolOutput mission_scan_arm(const Json& args, const tools::ToolCallContext& call,
                                   const BrainToolServices& services);
tools::ToolOutput mission_claim_arm(const Json& args, const tools::ToolCallContext& call,
                                    const BrainToolServices& services);
tools::ToolOutput mission_resume_arm(const Json& args, const tools::ToolCallContext& call,
                                     const BrainToolServices& services);
tools::ToolOutput mission_checkpoint_arm(const Json& args, const tools::ToolCallContext& call,
                                         const BrainToolServices& services);
tools::ToolOutput mission_todos_arm(const Json& args, const tools::ToolCallContext& call,
                                    const BrainToolServices& services);
tools::ToolOutput mission_block_arm(const Json& args, const tools::ToolCallContext& call,
                                    const BrainToolServices& services);
tools::ToolOutput mission_release_arm(const Json& args, const tools::ToolCallContext& call,
                                      const BrainToolServices& services);
tools::ToolOutput mission_abort_arm(const Json& args, const tools::ToolCallContext& call,
                                    const BrainToolServices& services);
tools::ToolOutput mission_complete_arm(const Json& args, const tools::ToolCallContext& call,
                                       const BrainToolServices& services);
tools::ToolOutput campaign_draft_arm(const Json& args, const tools::ToolCallContext& call,
                                     const BrainToolServices& services);
tools::ToolOutput campaign_plan_arm(const Json& args, const tools::ToolCallContext& call,
                                    const BrainToolServices& services);
tools::ToolOutput campaign_status_arm(const Json& args, const tools::ToolCallContext& call,
                                      const BrainToolServices& services);
tools::ToolOutput campaign_promote_arm(const Json& args, const tools::ToolCallContext& call,
                                       const BrainToolServices& services);
tools::ToolOutput campaign_review_complete_arm(const Json& args, const tools::ToolCallContext& call,
                                               const BrainToolServices& services);
tools::ToolOutput campaign_abort_arm(const Json& args, const tools::ToolCallContext& call,
                                     const BrainToolServices& services);

// A claim's lease: "ttl_secs" when it is a JSON integer of at least 1, else
// one hour (absent, fractional, zero, negative, not a number).
inline constexpr std::uint64_t kDefaultClaimSeconds = 3600;
std::uint64_t claim_ttl_arg(const Json& args);

// MissionResume's cut of an id in its list of matches: its first 12 bytes,
// shortened to end on a character.
std::string mission_id_head(std::string_view id);

}  // namespace vessarin::agent::vessarin
