/*
 * Writes a composed Briefing in two forms: the fenced Markdown digest for the model and a one-line
 * JSON trace for tuning recall. For the digest, each non-empty list goes through one section
 * helper with its own line renderer, and the finished body is escaped before the fence closes. The
 * trace reads the same Briefing but also lists the candidates that were left out. Building the
 * trace line and appending it are separate steps, so the line can be made without touching the
 * disk.
 */
#include "brief/render.hpp"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include <nlohmann/json.hpp>

#include "tools/base/redaction.hpp"
#include "util/env.hpp"
#include "util/fs.hpp"
#include "util/json_float.hpp"
#include "util/time.hpp"

namespace vessarin::brief {

namespace {

std::string_view brief_origin_word(memory::MemoryOrigin origin) {
  switch (origin) {
    case memory::MemoryOrigin::Global: return "global";
    case memory::MemoryOrigin::Team: return "team";
    case memory::MemoryOrigin::Project: break;
  }
  return "project";
}

// A float as the shortest decimal that reads back as it; null when not finite.
nlohmann::ordered_json trace_number(float value) {
  if (!std::isfinite(value)) return nullptr;
  // Going through the short text keeps the float's widening out of the trace: 0.1f cast straight
  // to double would print as 0.10000000149011612, not 0.1.
  return std::strtod(json::format_f32(value).c_str(), nullptr);
}

// "2026-06-01T12:00:00+00:00", with ".123" when the milliseconds are not zero.
std::string trace_timestamp(std::int64_t epoch_ms) {
  std::string text = timefmt::rfc3339_ms(epoch_ms);  // ...T12:00:00.123Z
  const std::size_t dot = text.rfind('.');
  if (dot == std::string::npos) return text;
  // Takes the dot and the digits but not the closing "Z": "00.123Z" gives ".123". The erase below
  // then drops everything from the dot on, "Z" included, so the offset can be added.
  std::string fraction = text.substr(dot, text.size() - dot - 1);
  text.erase(dot);
  if (fraction != ".000") text += fraction;
  return text + "+00:00";
}

// `heading_start` must end with the open parenthesis, since the count and ")" are added here: "##
// Active skills (" with two items becomes "## Active skills (2)". An empty list writes nothing,
// not even its heading. `Lines` is deduced from `items` alone.
template <typename Lines>
void append_section(std::string& out, std::string_view heading_start, const Lines& items,
                    std::string (*render)(const typename Lines::value_type&)) {
  if (items.empty()) return;
  out += heading_start;
  out += std::to_string(items.size());
  out += ")\n";
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += '\n';
    out += render(items[i]);
  }
  out += "\n\n";
}

}  // namespace

// `also` carries its own leading comma, so it can be appended even when empty. With one flag and
// one further place the line reads "- [lesson] text (id=m1, uncertain, also team:x)".
std::string render_brief_memory(const BriefMemory& m) {
  std::string also;
  if (!m.also.empty()) {
    also = ", also ";
    for (std::size_t i = 0; i < m.also.size(); ++i) {
      if (i > 0) also += ", ";
      also += brief_origin_word(m.also[i].first);
      also += ':';
      also += m.also[i].second;
    }
  }
  std::string line = "- [" + m.kind + "] " + m.text + " (id=" + m.id;
  if (!m.flags.empty()) {
    line += ", ";
    for (std::size_t i = 0; i < m.flags.size(); ++i) {
      if (i > 0) line += ", ";
      line += m.flags[i];
    }
  }
  line += also;
  line += ')';
  return line;
}

std::string render_brief_artifact(const BriefArtifact& a) {
  std::string line = "- **" + a.title + "**";
  if (a.heading) line += " \u203a " + *a.heading;
  if (a.note) line += " (" + *a.note + ")";
  line += ": ";
  line += a.excerpt;
  return line;
}

std::string render_brief_skill(const BriefSkill& s) {
  std::string line = "- " + s.name + " \u2014 " + s.description +
                     "\n  RELEVANT to this task: call `SkillRead` with name \"" + s.name +
                     "\" to load its full instructions before doing this kind of work.";
  if (s.guidance) {
    line += "\n  Guidance excerpt:\n  ";
    for (char c : *s.guidance) {
      line += c;
      // Indents each following line by two spaces so that a multi-line excerpt stays inside its
      // list item.
      if (c == '\n') line += "  ";
    }
  }
  return line;
}

std::string render_briefing(const Briefing& briefing) {
  std::string body = "# Substrate brief for: " + briefing.prompt + "\n\n";
  append_section(body, "## Recalled memories (", briefing.memories, &render_brief_memory);
  append_section(body, "## Relevant artifacts (", briefing.artifacts, &render_brief_artifact);
  append_section(body, "## Active skills (", briefing.skills, &render_brief_skill);
  std::string out(kBriefFenceStart);
  // Escaping covers the whole body, prompt and headings included, and must come before the real
  // end line is appended, or that line would be escaped too.
  out += tools::neutralize_fence_end(body, kBriefFenceEnd);
  out += kBriefFenceEnd;
  return out;
}

bool recall_trace_enabled() {
  static const bool enabled = env::text("VESSARIN_RECALL_TRACE").has_value();
  return enabled;
}

std::filesystem::path recall_trace_path(const std::filesystem::path& workspace) {
  return workspace / ".vessarin" / "debug" / "recall.jsonl";
}

std::string recall_trace_line(const Briefing& briefing, const Clock& clock) {
  using OJson = nlohmann::ordered_json;
  // Counts the texts as shown, gists included, while a candidate's "tokens" below estimates its
  // full record. A 2000-character memory counts 500 there but far less here once shortened.
  std::size_t memory_tokens = 0;
  for (const BriefMemory& m : briefing.memories) memory_tokens += estimate_tokens(m.text);
  OJson artifacts = OJson::array();
  for (const BriefArtifact& a : briefing.artifacts) artifacts.push_back(a.slug);
  OJson skills = OJson::array();
  for (const BriefSkill& s : briefing.skills) skills.push_back(s.name);
  OJson memories = OJson::array();
  for (const BriefCandidate& c : briefing.candidates) {
    const auto& hit = c.hit;
    // ordered_json keeps insertion order, so the order of these assignments is the key order in
    // the trace.
    OJson m;
    m["id"] = hit.id;
    m["origin"] = std::string(brief_origin_word(hit.origin.value_or(memory::MemoryOrigin::Project)));
    m["kind"] = c.kind;
    m["score"] = trace_number(hit.score);
    m["kw"] = trace_number(hit.parts.kw);
    m["sparse"] = trace_number(hit.parts.sparse);
    m["vec"] = trace_number(hit.parts.vector);
    m["trail"] = trace_number(hit.parts.trail);
    m["sal"] = trace_number(hit.parts.salience);
    m["rec"] = trace_number(hit.parts.recency);
    m["act"] = trace_number(hit.activation_contribution);
    m["reasons"] = hit.reasons;
    m["via"] = hit.via;
    m["tokens"] = c.tokens;
    m["recalled"] = c.recalled;
    m["outcome"] = c.outcome;
    m["included"] = c.included;
    memories.push_back(std::move(m));
  }
  OJson line;
  line["ts"] = trace_timestamp(clock.now_ms());
  line["query"] = briefing.query;
  // "ranked" and "included" are counts here; inside each memory "included" is a flag telling
  // whether that candidate made it into the briefing.
  line["ranked"] = briefing.candidates.size();
  line["included"] = briefing.memories.size();
  line["memory_tokens"] = memory_tokens;
  line["budget"] = kMemoryTokenBudget;
  line["artifacts"] = std::move(artifacts);
  line["top_skills"] = std::move(skills);
  line["memories"] = std::move(memories);
  // Indent -1 keeps the object on one line, and line feeds inside strings are escaped, so one
  // briefing stays one JSONL record. The replace handler writes U+FFFD for invalid UTF-8, where
  // the default would throw.
  return line.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

void append_recall_trace(const std::filesystem::path& workspace, std::string_view line) {
  (void)fs::append_line(recall_trace_path(workspace), line);
}

}  // namespace vessarin::brief
