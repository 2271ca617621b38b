/*
 * Hands out the fixed paragraphs of the system prompt as views over byte arrays that are linked
 * into the program. Each accessor fetches its bytes from the function of the same stem in `data`
 * and passes them through `text_of`, which turns them into text. Nothing is copied or cached, so a
 * view is good for as long as the bytes behind its span.
 */
#include "prompt/texts.hpp"

#include <cstdint>
#include <span>

namespace vessarin::prompt::data {
// Only declared here: a name without a matching definition elsewhere still compiles and fails at
// link time, once its accessor uses it.
std::span<const std::uint8_t> about_md();
std::span<const std::uint8_t> active_mission_md();
std::span<const std::uint8_t> background_md();
std::span<const std::uint8_t> campaigns_operator_md();
std::span<const std::uint8_t> campaigns_own_md();
std::span<const std::uint8_t> ci_auto_fix_md();
std::span<const std::uint8_t> close_task_md();
std::span<const std::uint8_t> finding_code_md();
std::span<const std::uint8_t> memory_operator_md();
std::span<const std::uint8_t> memory_own_md();
std::span<const std::uint8_t> memory_requirement_md();
std::span<const std::uint8_t> memory_review_md();
std::span<const std::uint8_t> oriented_md();
std::span<const std::uint8_t> routing_md();
std::span<const std::uint8_t> team_ways_md();
std::span<const std::uint8_t> team_when_md();
std::span<const std::uint8_t> team_works_md();
std::span<const std::uint8_t> working_md();
std::span<const std::uint8_t> workspace_identity_md();
}  // namespace vessarin::prompt::data

namespace vessarin::prompt::texts {

namespace {

// The length comes from the span, so the bytes need no terminating zero and may hold one.
std::string_view text_of(std::span<const std::uint8_t> bytes) {
  std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  // Takes off one line feed at most: "a\n\n" becomes "a\n", and an empty span stays empty because
  // `ends_with` is false for it.
  if (text.ends_with('\n')) text.remove_suffix(1);
  return text;
}

}  // namespace

// Optional-part marks are still in the returned text; `WithheldTools::fit` resolves them.
std::string_view about() { return text_of(data::about_md()); }
std::string_view active_mission() { return text_of(data::active_mission_md()); }
std::string_view background() { return text_of(data::background_md()); }
std::string_view campaigns_operator() { return text_of(data::campaigns_operator_md()); }
std::string_view campaigns_own() { return text_of(data::campaigns_own_md()); }
std::string_view ci_auto_fix() { return text_of(data::ci_auto_fix_md()); }
std::string_view close_task() { return text_of(data::close_task_md()); }
std::string_view finding_code() { return text_of(data::finding_code_md()); }
std::string_view memory_operator() { return text_of(data::memory_operator_md()); }
std::string_view memory_own() { return text_of(data::memory_own_md()); }
std::string_view memory_requirement() { return text_of(data::memory_requirement_md()); }
std::string_view memory_review() { return text_of(data::memory_review_md()); }
std::string_view oriented() { return text_of(data::oriented_md()); }
std::string_view routing() { return text_of(data::routing_md()); }
std::string_view team_ways() { return text_of(data::team_ways_md()); }
std::string_view team_when() { return text_of(data::team_when_md()); }
std::string_view team_works() { return text_of(data::team_works_md()); }
std::string_view working() { return text_of(data::working_md()); }
std::string_view workspace_identity() { return text_of(data::workspace_identity_md()); }

}  // namespace vessarin::prompt::texts
