/*
 * Carries out the tools the server answers itself. Each handler that takes arguments reads them
 * leniently, falling back to a default when a field is missing or of the wrong type, then calls
 * the brain, memory, brief or git code and flattens the answer into plain text. A null recall or
 * progression service counts as having nothing to list. Only remember_memory_call and
 * read_skill_text return error outcomes of their own, and they also leave traces: an activity feed
 * entry and a skill use.
 */
#include "mcp_server/server_tools.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/vessarin/memory_tools.hpp"
#include "agent/vessarin/recall_signals.hpp"
#include "agent/vessarin/result_helpers.hpp"
#include "brief/briefing.hpp"
#include "brief/render.hpp"
#include "git/base/status.hpp"
#include "mcp_server/git_status_text.hpp"
#include "memory/ops.hpp"
#include "memory/record.hpp"
#include "util/slug.hpp"

namespace vessarin::mcp_server {

namespace {

using tools::ToolOutput;

// The argument when it is JSON text, else the default (no trimming: the
// handlers decide what blanks mean).
std::string server_text_field(const Json& args, std::string_view key, std::string_view fallback = {}) {
  if (!args.is_object()) return std::string(fallback);
  auto it = args.find(key);
  if (it == args.end() || !it->is_string()) return std::string(fallback);
  return it->get<std::string>();
}

}  // namespace

ToolOutput prepare_briefing(const McpServerServices& s, const stdfs::path& workspace, const Json& args) {
  const std::string query = server_text_field(args, "query");
  const brief::Briefing briefing = brief::compose_briefing(s.brain.briefing, workspace, query, query, std::nullopt);
  return ToolOutput::success(brief::render_briefing(briefing));
}

ToolOutput recall_memory_lines(const McpServerServices& s, const stdfs::path& workspace, const Json& args) {
  const std::string query = server_text_field(args, "query");
  std::vector<std::string> lines;
  // Without a recall service the answer is the same as for a query without hits: a success, so the
  // agent doesn't take it for a failed call.
  if (s.brain.recall != nullptr) {
    for (const brief::HydratedHit& hit :
         agent::vessarin::recall_memories_for_query(*s.brain.recall, workspace, query, kRecallLimit)) {
      lines.push_back("- [" + std::string(memory::to_text(hit.record.kind)) + "] " + hit.record.text);
    }
  }
  if (lines.empty()) return ToolOutput::success("No matching memories.");
  return ToolOutput::success(agent::vessarin::join_brain_lines(lines));
}

ToolOutput remember_memory_call(const McpServerServices& s, const stdfs::path& workspace, const Json& args) {
  const std::string text = server_text_field(args, "text");
  // A kind that parse_memory_kind doesn't recognise falls back to Fact instead of refusing the
  // call, so a misspelt kind doesn't lose the text.
  const memory::MemoryKind kind =
      memory::parse_memory_kind(server_text_field(args, "kind")).value_or(memory::MemoryKind::Fact);
  std::vector<std::string> tags;
  if (args.is_object()) {
    if (auto it = args.find("tags"); it != args.end() && it->is_array()) {
      // Tags that aren't text are dropped one by one: ["api", 5, "db"] passes on api and db.
      for (const Json& tag : *it) {
        if (tag.is_string()) tags.push_back(tag.get<std::string>());
      }
    }
  }
  auto stored = memory::remember_memory(workspace, kind, text, tags, s.brain.memory);
  // Returns before the feed is touched, so a memory that failed to store doesn't show up as
  // activity.
  if (!stored) return ToolOutput::error(stored.error().message);
  // A handoff is picked up by the next session, not shown as brain activity.
  if (stored->kind != memory::MemoryKind::Handoff && s.brain.signals.feed != nullptr) {
    // Origin code 0: the project's own store; the session text names the
    // outside agent's door.
    s.brain.signals.feed->record_memory_write_activity(workspace, 0, stored->id, "mcp", std::nullopt);
  }
  return ToolOutput::success("Stored memory " + stored->id + ".");
}

ToolOutput list_memory_lines(const stdfs::path& workspace) {
  std::vector<std::string> lines;
  // Shows each record's summary, where recall_memory_lines shows the full text.
  for (const memory::MemoryRecord& r : memory::load_project_memories(workspace)) {
    lines.push_back("- [" + std::string(memory::to_text(r.kind)) + "] " + r.summary);
  }
  if (lines.empty()) return ToolOutput::success("No memories.");
  return ToolOutput::success(agent::vessarin::join_brain_lines(lines));
}

// Whole numbers out of range are clamped, other values replaced: 0 gives 1 and 200 gives 50, while
// -3, 10.5 and the text "20" give the default 12.
std::size_t search_limit_of(const Json& args) {
  if (!args.is_object()) return kSearchDefaultLimit;
  auto it = args.find("limit");
  if (it == args.end() || !it->is_number_integer()) return kSearchDefaultLimit;
  std::uint64_t n = 0;
  // Unsigned values are read as such first, because one above the signed 64-bit range, such as
  // 2^63, would not fit the int64_t read below; here it is clamped to 50.
  if (it->is_number_unsigned()) {
    n = it->get<std::uint64_t>();
  } else if (const auto v = it->get<std::int64_t>(); v >= 0) {
    n = static_cast<std::uint64_t>(v);
  } else {
    return kSearchDefaultLimit;
  }
  if (n == 0) return 1;
  // The comparison is made in 64 bits before the cast, so a huge value can't be cut down to a
  // small one where size_t is narrower.
  return n > kSearchMaxLimit ? kSearchMaxLimit : static_cast<std::size_t>(n);
}

ToolOutput search_substrate_lines(const McpServerServices& s, const stdfs::path& workspace, const Json& args) {
  const std::string query = server_text_field(args, "query");
  const std::vector<agent::vessarin::SearchHit> hits =
      agent::vessarin::search_brain_substrate(s.brain, workspace, query, search_limit_of(args));
  if (hits.empty()) return ToolOutput::success("No substrate content matching \"" + query + "\".");
  return ToolOutput::success(agent::vessarin::join_brain_lines(agent::vessarin::render_search_hits(hits)));
}

ToolOutput list_skill_lines(const McpServerServices& s, const stdfs::path& workspace) {
  std::vector<std::string> lines;
  const brain::ProgressionServices* progression = s.brain.briefing.progression;
  if (progression != nullptr && progression->skills) {
    for (const brain::InstalledSkill& skill : progression->skills->list_skills(workspace)) {
      lines.push_back("- " + skill.name + " \u2014 " + skill.description);
    }
  }
  // There is no substitute sentence for an empty list here, unlike in the memory handlers: the
  // text is whatever join_brain_lines makes of no lines.
  return ToolOutput::success(agent::vessarin::join_brain_lines(lines));
}

ToolOutput read_skill_text(const McpServerServices& s, const stdfs::path& workspace, const Json& args) {
  const std::string name = server_text_field(args, "name");
  const brain::ProgressionServices* progression = s.brain.briefing.progression;
  auto found = brief::read_skill_by_name(progression, workspace, name);
  if (!found) return ToolOutput::error(found.error().message);
  // The use is counted only once the skill was found, and under the slug of the found name, not
  // the text the agent sent, so different spellings that reach the same skill share one key.
  if (progression != nullptr && progression->stats) {
    progression->stats->record_skill_use(workspace, text::slugify(found->name));
  }
  return ToolOutput::success("# " + found->name + "\n\n" + found->body);
}

ToolOutput git_status_text(const stdfs::path& workspace) {
  return ToolOutput::success(format_git_status(git::read_git_status(workspace)));
}

}  // namespace vessarin::mcp_server
