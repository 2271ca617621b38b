/*
 * Splits the estimated size of one model request into labelled sections. A walk over the
 * conversation turns each ordinary system message directly into up to three sections, while
 * attached files, user, assistant and tool texts go into running sums that become sections
 * afterwards in a fixed order. Sizes come from estimate_tokens and pass through context_section,
 * which clamps them to 32 bits. The total is taken last, from the finished sections, so it agrees
 * with the numbers listed beside it.
 */
#include "agent/context/context_breakdown.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <limits>
#include <optional>

#include "util/json.hpp"
#include "util/text.hpp"

namespace vessarin::agent::context {

namespace {

constexpr std::string_view kSystemLabel = "System instructions";
constexpr std::string_view kSystemDetail = "Agent persona, workspace rules, teamwork policy, and memory protocol.";
constexpr std::string_view kGuidesLabel = "Project guides";
constexpr std::string_view kGuidesDetail = "AGENTS.md / CLAUDE.md / Cursor rules injected into the system prompt.";
constexpr std::string_view kBriefLabel = "Substrate brief";
constexpr std::string_view kBriefDetail =
    "Recalled memories, artifacts, active skills, working notes, and mission board.";
constexpr std::string_view kAttachedLabel = "Attached files";
constexpr std::string_view kAttachedDetail = "Explicit @file context attached by the operator.";
constexpr std::string_view kPromptLabel = "Current prompt";
constexpr std::string_view kPromptDetail = "The operator's latest message plus any generated continuation nudge.";
constexpr std::string_view kPriorLabel = "Prior user turns";
constexpr std::string_view kPriorDetail = "Recent user/steering/background-job messages carried in chat history.";
constexpr std::string_view kAssistantLabel = "Assistant history";
constexpr std::string_view kAssistantDetail =
    "Recent assistant prose and function-call arguments carried in chat history.";
constexpr std::string_view kToolsLabel = "Tool results";
constexpr std::string_view kToolsDetail = "Recent tool outputs still visible to the model after compaction.";
constexpr std::string_view kSchemasLabel = "Tool schemas";
constexpr std::string_view kSchemasDetail = "Built-in and MCP tool definitions sent with the request.";

// Cuts one system text at the first marker of each kind; a further guide heading stays inside
// whichever part it falls in. With 1000 ASCII characters, the brief at 400 and the guides at 700,
// the result is 100 tokens of instructions, 75 of guides (700 to 1000) and 75 of brief (400 to
// 700). The markers are plain ASCII, so a cut never splits a multi-byte character.
void add_system_sections(std::string_view text, std::vector<ContextSection>& out) {
  const std::size_t g = text.find(kProjectGuideMarker);
  const std::size_t b = text.find(kSubstrateBriefMarker);
  const std::size_t n = text.size();
  // A marker that is not found gives npos, the largest value, so the minimum ignores it; with
  // neither marker the whole text counts as instructions.
  const std::size_t first = std::min(std::min(g, b), n);
  // Each part ends where the next marker begins (or at the end), so text
  // between the markers belongs to exactly one section in either order.
  auto part_end = [&](std::size_t start, std::size_t other) { return other != std::string_view::npos && other > start ? other : n; };
  if (first > 0) out.push_back(context_section(kSystemLabel, estimate_tokens(text.substr(0, first)), kSystemDetail));
  if (g != std::string_view::npos) {
    out.push_back(context_section(kGuidesLabel, estimate_tokens(text.substr(g, part_end(g, b) - g)), kGuidesDetail));
  }
  if (b != std::string_view::npos) {
    out.push_back(context_section(kBriefLabel, estimate_tokens(text.substr(b, part_end(b, g) - b)), kBriefDetail));
  }
}

}  // namespace

// The remainder is lost on each call, so 3 characters count as 0 tokens and two texts of 7 count
// as 2, not 3.
std::uint64_t estimate_tokens(std::string_view text) { return text::char_count(text) / 4; }

ContextSection context_section(std::string_view label, std::uint64_t tokens, std::string_view detail) {
  ContextSection s;
  s.label = std::string(label);
  s.tokens = static_cast<std::uint32_t>(std::min<std::uint64_t>(tokens, std::numeric_limits<std::uint32_t>::max()));
  s.detail = std::string(detail);
  return s;
}

ContextBreakdown build_context_breakdown(const Conversation& conversation, std::uint64_t tool_schema_tokens) {
  ContextBreakdown out;
  std::optional<std::size_t> last_user;
  // Counts down without letting the unsigned index wrap below zero; an empty conversation, or one
  // with no User message, leaves last_user unset. The message found here is the current prompt,
  // and the User messages before it are prior turns.
  for (std::size_t i = conversation.size(); i-- > 0;) {
    if (conversation[i].role() == Role::User) {
      last_user = i;
      break;
    }
  }
  std::uint64_t attached = 0, prompt = 0, prior = 0, assistant = 0, tools = 0;
  for (std::size_t i = 0; i < conversation.size(); ++i) {
    const ChatMessage& m = conversation[i];
    if (const auto* s = m.as<SystemMessage>()) {
      if (s->text.starts_with(kAttachedFilesMarker)) {
        attached += estimate_tokens(s->text);
      } else {
        add_system_sections(s->text, out.sections);
      }
    } else if (const auto* u = m.as<UserMessage>()) {
      (last_user && *last_user == i ? prompt : prior) += estimate_tokens(u->text);
    } else if (const auto* a = m.as<AssistantMessage>()) {
      if (a->content) assistant += estimate_tokens(*a->content);
      for (const ToolCall& call : a->tool_calls) {
        // Name and arguments are rounded down separately: a name of 7 characters and arguments of
        // 10 add 1 + 2 = 3 tokens.
        assistant += estimate_tokens(call.name) + estimate_tokens(call.arguments);
      }
    } else if (const auto* t = m.as<ToolMessage>()) {
      tools += estimate_tokens(t->content);
    } else if (const auto* o = m.as<OpaqueMessage>()) {
      // An opaque item has no plain text, so its compact JSON form is measured; it counts as
      // assistant history.
      assistant += estimate_tokens(json::dump_compact(o->item));
    }
  }
  // The order here is the order of the sections in the record, after those of the system messages.
  const std::pair<std::uint64_t, std::pair<std::string_view, std::string_view>> sums[] = {
      {attached, {kAttachedLabel, kAttachedDetail}}, {prompt, {kPromptLabel, kPromptDetail}},
      {prior, {kPriorLabel, kPriorDetail}},          {assistant, {kAssistantLabel, kAssistantDetail}},
      {tools, {kToolsLabel, kToolsDetail}},          {tool_schema_tokens, {kSchemasLabel, kSchemasDetail}},
  };
  for (const auto& [tokens, names] : sums) {
    if (tokens > 0) out.sections.push_back(context_section(names.first, tokens, names.second));
  }
  std::uint64_t total = 0;
  // Adds the clamped section values in 64 bits, so the sum cannot wrap before it is clamped
  // itself.
  for (const ContextSection& s : out.sections) total += s.tokens;
  out.total_tokens = static_cast<std::uint32_t>(std::min<std::uint64_t>(total, std::numeric_limits<std::uint32_t>::max()));
  return out;
}

}  // namespace vessarin::agent::context
