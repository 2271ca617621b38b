// The skill and extension arms: list, read, create, preview, install and
// deprecate the project's skills, and create or install extensions. The
// skills and extension services do the work (brain::ProgressionServices,
// tools::ExtensionHost); the arms read the arguments, call one or two
// services and word the answer. Installing from a source is previewed first
// (SkillPreview) and passes the operator's approval gate before it runs.
#pragma once

#include "tools/base/execute_tool.hpp"
#include "util/json.hpp"

namespace vessarin::agent::vessarin {

struct BrainToolServices;

tools::ToolOutput skills_list_arm(const Json& args, const tools::ToolCallContext& call, const BrainToolServices& s);
tools::ToolOutput skill_read_arm(const Json& args, const tools::ToolCallContext& call, const BrainToolServices& s);
tools::ToolOutput skill_create_arm(const Json& args, const tools::ToolCallContext& call, const BrainToolServices& s);
tools::ToolOutput skill_preview_arm(const Json& args, const tools::ToolCallContext& call, const BrainToolServices& s);
tools::ToolOutput skill_install_arm(const Json& args, const tools::ToolCallContext& call, const BrainToolServices& s);
tools::ToolOutput skill_deprecate_arm(const Json& args, const tools::ToolCallContext& call,
                                      const BrainToolServices& s);
tools::ToolOutput ext_create_arm(const Json& args, const tools::ToolCallContext& call, const BrainToolServices& s);
tools::ToolOutput ext_install_arm(const Json& args, const tools::ToolCallContext& call, const BrainToolServices& s);

// A text equal to its own slug form (lowercase ASCII letters, digits and
// hyphens, none at either end: "review-pr", also "a--b"): the only form an
// installed skill's folder name takes, so a name holding "/" or ".." never
// reaches a skills folder.
bool is_skill_slug(std::string_view slug);

}  // namespace vessarin::agent::vessarin
