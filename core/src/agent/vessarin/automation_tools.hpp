// The automation arms: AutomationCreate adds a prompt the scheduler starts
// as an agent run at set times, AutomationList shows a project's
// automations. The file is brain maintenance's (load_automations,
// save_automations); creation checks every argument before it takes the
// brain write lock, and never saves over a file it could not parse.
#pragma once

#include <filesystem>
#include <string>

#include "tools/base/execute_tool.hpp"
#include "util/json.hpp"

namespace vessarin::agent::vessarin {

struct BrainToolServices;

// The AutomationCreate arm: success or error text.
tools::ToolOutput create_automation(const tools::ToolCallContext& call, const BrainToolServices& s,
                                    const std::filesystem::path& workspace, const Json& args);
// The AutomationList arm.
tools::ToolOutput list_automations_text(const tools::ToolCallContext& call, const BrainToolServices& s,
                                        const std::filesystem::path& workspace);

tools::ToolOutput automation_create_arm(const Json& args, const tools::ToolCallContext& call,
                                        const BrainToolServices& s);
tools::ToolOutput automation_list_arm(const Json& args, const tools::ToolCallContext& call,
                                      const BrainToolServices& s);

}  // namespace vessarin::agent::vessarin
