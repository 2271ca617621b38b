// The long fixed paragraphs of the system prompt. Each is a data file in
// prompt/texts/ embedded at build time, so the wording can be read and
// reviewed as prose; the golden prompts of the tests pin it. A file's last
// line feed is not part of its text: the builder writes every separator.
// What a text says of a tool a run may not be offered is marked "[[...]]"
// (prompt/tool_mentions.hpp); the texts here keep the marks.
#pragma once

#include <string_view>

namespace vessarin::prompt::texts {

std::string_view workspace_identity();
std::string_view working();
std::string_view oriented();
std::string_view finding_code();
std::string_view team_works();
std::string_view campaigns_own();
std::string_view campaigns_operator();
std::string_view memory_own();
std::string_view memory_operator();
std::string_view routing();
std::string_view close_task();
std::string_view background();
std::string_view about();
std::string_view ci_auto_fix();
std::string_view team_ways();
std::string_view team_when();
std::string_view memory_review();
std::string_view memory_requirement();
std::string_view active_mission();

}  // namespace vessarin::prompt::texts
