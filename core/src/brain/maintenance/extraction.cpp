/*
 * Learns from a finished run's transcript. The model's reply is parsed into candidates, each one
 * that passes is stored or reinforces an existing memory, and the kept ones are summed up in a
 * notice. The sleep rewrite then works on the same transcript and may add a notice of its own. Bad
 * elements and failed stores are skipped one by one, so they don't cost the others.
 */
#include "brain/maintenance/extraction.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>

#include "brain/maintenance/model.hpp"
#include "brain/maintenance/sleep_rewrite.hpp"
#include "util/json.hpp"
#include "util/text.hpp"

namespace vessarin::brain::maintenance {

const char* const kExtractionSystemPrompt =
    "You extract durable project knowledge from a finished coding-agent run. Output ONLY a JSON array of 0\u20132 "
    "objects, each with keys kind, text, tags. kind is one of lesson, fact, warning. text is 1\u20132 sentences a "
    "future agent would search by symptom (what broke / what they would type later), then the fix or decision and "
    "why \u2014 name exact files and symbols. tags is a short string array. Skip routine, obvious, or one-off "
    "details. If nothing is worth keeping, output []. No markdown, no narration.";

// A missing or unrecognised kind does not refuse the candidate: it keeps the default kind of
// KnowledgeCandidate.
std::optional<KnowledgeCandidate> parse_knowledge_candidate(const Json& value) {
  if (!value.is_object()) return std::nullopt;
  // The first key present decides: if "text" holds a number, the candidate is refused even when
  // "lesson" holds a string.
  const Json* body = first_present(value, {"text", "memory", "lesson"});
  if (body == nullptr || !body->is_string()) return std::nullopt;
  const std::string_view t = text::trim(body->get_ref<const std::string&>());
  if (text::char_count(t) < kMinMaintenanceTextChars) return std::nullopt;
  KnowledgeCandidate out;
  out.text = std::string(t);
  if (const std::string* kind = json::text_member(value, "kind")) {
    // Trimming and lower-casing let " Warning " count as "warning". The kinds listed below refuse
    // the whole candidate instead of falling back to the default.
    const std::string k = text::to_lower_ascii(text::trim(*kind));
    if (k == "event" || k == "handoff" || k == "deferred" || k == "openquestion" || k == "open-question" ||
        k == "open_question") {
      return std::nullopt;
    }
    if (k == "fact") out.kind = memory::MemoryKind::Fact;
    if (k == "warning") out.kind = memory::MemoryKind::Warning;
    if (k == "skill") out.kind = memory::MemoryKind::Skill;
  }
  if (const Json* tags = json::find_member(value, "tags"); tags != nullptr && tags->is_array()) {
    for (const Json& tag : *tags) {
      if (!tag.is_string()) continue;
      const std::string_view trimmed = text::trim(tag.get_ref<const std::string&>());
      if (!trimmed.empty()) out.tags.emplace_back(trimmed);
    }
  }
  // The tag marks where the memory came from and is added only if the model did not give it
  // already.
  if (std::find(out.tags.begin(), out.tags.end(), "sleep-time") == out.tags.end()) out.tags.emplace_back("sleep-time");
  return out;
}

namespace {

// The notice of what the model's reply kept; none when nothing was.
std::optional<std::string> extract_and_store(const MaintenanceContext& ctx, const stdfs::path& workspace,
                                             const std::string& transcript) {
  // The switches and the transcript's length are checked first, so no model call is spent on a run
  // that can't yield anything.
  if (sleep_memory_disabled_by_env() || !ctx.model_configured()) return std::nullopt;
  const std::string_view cut = text::take_chars(transcript, kExtractionTranscriptChars);
  if (text::char_count(cut) < kMinContextChars) return std::nullopt;
  const std::optional<std::string> reply = ctx.model->ask(kExtractionSystemPrompt, cut);
  // A plain "none" in any letter case is accepted as "nothing to keep", besides the empty array
  // the prompt asks for.
  if (!reply || reply->empty() || text::equals_ignore_ascii_case(*reply, "none")) return std::nullopt;
  const std::optional<std::vector<Json>> elements = reply_elements(*reply);
  if (!elements) return std::nullopt;
  std::vector<KnowledgeCandidate> kept;
  for (const Json& e : *elements) {
    // Only parsed candidates count towards the limit, so a refused element does not use up a
    // place.
    if (kept.size() == kExtractionMaxCandidates) break;
    if (std::optional<KnowledgeCandidate> c = parse_knowledge_candidate(e)) kept.push_back(std::move(*c));
  }
  std::vector<std::string> items;
  for (const KnowledgeCandidate& c : kept) {
    // Each candidate is stored by its own call, so those stored earlier remain when a later one
    // fails.
    auto stored = memory::remember_or_reinforce_memory(workspace, c.kind, c.text, c.tags, ctx.memory_env());
    if (!stored) continue;
    items.push_back((stored->reinforced() ? "reinforced: " : "learned: ") + stored->record.summary);
  }
  if (items.empty()) return std::nullopt;
  // Two stored items read "stored 2 from this run. learned: ...; reinforced: ...".
  return "Sleep-time memory: stored " + std::to_string(items.size()) + " from this run. " + text::join(items, "; ");
}

}  // namespace

// Up to two notices come back, extraction first. The rewrite is called even when the extraction
// kept nothing.
std::vector<std::string> extract_run_knowledge(const MaintenanceContext& ctx, const stdfs::path& workspace,
                                               const std::string& transcript) {
  std::vector<std::string> notices;
  if (std::optional<std::string> kept = extract_and_store(ctx, workspace, transcript)) {
    notices.push_back(std::move(*kept));
  }
  // The rewrite checks its own switches.
  if (auto changes = sleep_rewrite_memories(ctx, workspace, transcript)) {
    notices.push_back(sleep_changes_notice(*changes));
  }
  return notices;
}

}  // namespace vessarin::brain::maintenance
