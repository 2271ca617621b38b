/*
 * Loads the artifact store once and answers browsing from memory. Loading reads each body a single
 * time and keeps its lower-cased text, size and passage counts by slug, next to the tag cloud.
 * Filtering combines the artifact list, that body index and a normalized query, and hands back
 * pointers into the caller's list; the row texts are then built from an artifact or its body
 * entry. Creating an artifact and rebuilding the recall index work on the workspace and leave a
 * loaded list as it was, so a caller must load again to see a new artifact.
 */
#include "brain/artifact_list/artifact_list.hpp"

#include <algorithm>
#include <map>
#include <system_error>

#include "brain/consolidate/review_report.hpp"
#include "brain/index/build.hpp"
#include "brain/index/fingerprint.hpp"
#include "brain/index/recency.hpp"
#include "brain/index/sources.hpp"
#include "brain/rpg/retrospective.hpp"
#include "recall/artifact_passages.hpp"
#include "recall/embedding_cache.hpp"
#include "util/text.hpp"

namespace vessarin::brain::artifact_list {

namespace {

constexpr float kRelevanceHalfLifeDays = 30.0F;

// Compares bytes without folding, so the haystack must be lower-case already, as `lower_body` is.
// Mixed-case text goes through `list_contains_folded`.
bool list_contains(std::string_view haystack, std::string_view lower_needle) {
  return haystack.find(lower_needle) != std::string_view::npos;
}

// `haystack` with its ASCII letters lower-cased holds `lower_needle`; no copy.
bool list_contains_folded(std::string_view haystack, std::string_view lower_needle) {
  // The haystack side alone is folded, so a capital ASCII letter left in the query can match
  // nothing. Bytes outside A-Z pass unchanged, which keeps UTF-8 sequences intact but makes
  // accented letters case-sensitive.
  const auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  return std::search(haystack.begin(), haystack.end(), lower_needle.begin(), lower_needle.end(),
                     [&](char h, char n) { return fold(h) == n; }) != haystack.end();
}

std::string plural(std::size_t n, std::string_view word) {
  std::string out = std::to_string(n);
  out += ' ';
  out += word;
  if (n != 1) out += 's';
  return out;
}

}  // namespace

ArtifactBodyEntry index_artifact_body(std::string_view title, std::string_view body) {
  ArtifactBodyEntry entry;
  // Size and search text are set before the blank check, so a body of three spaces still reports 3
  // bytes while all its chunk counts stay 0.
  entry.body_bytes = body.size();
  entry.lower_body = text::to_lower_ascii(body);
  // An empty body gives recall nothing of its own to surface.
  if (text::is_blank(body)) return entry;
  for (const recall::ArtifactPassage& p : recall::split_artifact_passages(title, body)) {
    // The total is counted apart from the kinds. A passage kind added later without its own case
    // would raise the total but be absent from the breakdown text.
    ++entry.chunks;
    switch (p.kind) {
      case recall::PassageKind::Summary: ++entry.summary_chunks; break;
      case recall::PassageKind::Section: ++entry.section_chunks; break;
      case recall::PassageKind::Code: ++entry.code_chunks; break;
    }
  }
  return entry;
}

LoadedArtifacts load_artifact_list(const stdfs::path& workspace) {
  LoadedArtifacts out;
  out.artifacts = recall::load_artifacts(workspace);
  for (const recall::Artifact& a : out.artifacts) {
    // Entries are keyed by slug, so a repeated slug is read once and its passages are split under
    // the title of the first artifact that has it.
    if (out.bodies.contains(a.slug)) continue;
    const std::optional<std::string> body = recall::read_artifact_body(workspace, a.slug);
    // An unreadable body is stored as an empty entry, so every loaded slug has one and the rows
    // can show 0 bytes.
    out.bodies.emplace(a.slug, index_artifact_body(a.title, body ? *body : std::string()));
  }
  out.tags = artifact_tag_cloud(out.artifacts);
  return out;
}

bool is_retrospective(const recall::Artifact& artifact) { return consolidate::is_retrospective_artifact(artifact); }

recall::ArtifactKind shown_kind(const recall::Artifact& artifact) {
  return is_retrospective(artifact) ? recall::ArtifactKind::Retrospective : artifact.kind;
}

std::string artifact_source_text(const recall::Artifact& artifact) {
  if (!artifact.source) return "manual";
  if (const auto* m = std::get_if<recall::MemoryPromotionSource>(&*artifact.source)) {
    return "memory promotion " + m->memory_id;
  }
  if (const auto* r = std::get_if<recall::MissionRetrospectiveSource>(&*artifact.source)) {
    // The separating spaces stay when a part is missing: mission m1 without a campaign but with
    // thread t1 gives two spaces between "m1" and "t1". The search matches against this exact
    // text.
    return "mission retrospective " + r->mission_id + " " + r->campaign_id.value_or("") + " " +
           r->thread_id.value_or("");
  }
  return "manual";
}

std::vector<const recall::Artifact*> filtered_artifacts(const std::vector<recall::Artifact>& artifacts,
                                                        const ArtifactBodyIndex& bodies,
                                                        const ArtifactFilter& filter, std::string_view query) {
  std::vector<const recall::Artifact*> out;
  for (const recall::Artifact& a : artifacts) {
    // The switch is chosen by the stored kind's enum value, not by `shown_kind` or the position in
    // `kArtifactKinds`. A Pattern classified as a retrospective therefore follows the Pattern
    // switch, although its row shows Retrospective. Each enum value needs a slot in the array.
    if (!filter.kinds[static_cast<std::size_t>(a.kind)]) continue;
    if (filter.documents == DocumentFilter::Retrospectives && !is_retrospective(a)) continue;
    // The kind alone is not enough here, because older closeouts are stored as Pattern too; the
    // second test keeps them out.
    if (filter.documents == DocumentFilter::DistilledPatterns &&
        (a.kind != recall::ArtifactKind::Pattern || is_retrospective(a))) {
      continue;
    }
    if (filter.tag && std::find(a.tags.begin(), a.tags.end(), *filter.tag) == a.tags.end()) continue;
    if (!query.empty()) {
      // The tests run from short fields to long ones and stop at the first hit, so the body,
      // usually the longest text, is searched last. The query must match as one piece within a
      // single field; its words are not looked for separately.
      bool match = list_contains_folded(a.title, query) || list_contains(recall::to_text(a.kind), query);
      for (std::size_t t = 0; !match && t < a.tags.size(); ++t) match = list_contains_folded(a.tags[t], query);
      if (!match && a.source) match = list_contains_folded(artifact_source_text(a), query);
      // This is the same word `artifact_source_text` returns for a missing source, tested here
      // without building a string.
      if (!match && !a.source) match = list_contains(std::string_view("manual"), query);
      if (!match) {
        const auto entry = bodies.find(a.slug);
        match = entry != bodies.end() && list_contains(entry->second.lower_body, query);
      }
      if (!match) continue;
    }
    // The result borrows from `artifacts`: the pointers dangle once that vector is destroyed,
    // reallocated or replaced, so filter again after every load.
    out.push_back(&a);
  }
  std::stable_sort(out.begin(), out.end(), [](const recall::Artifact* x, const recall::Artifact* y) {
    // The comparison must stay strict. With >= two equal stamps would each sort before the other,
    // which the sort does not allow.
    return x->updated_at > y->updated_at;
  });
  return out;
}

// Any search text must pass through here before filtering, since the filter neither trims nor
// lower-cases its query: "  Deploy " becomes "deploy". Text of nothing but white space becomes
// empty and so filters nothing.
std::string artifact_query(std::string_view search_text) { return text::to_lower_ascii(text::trim(search_text)); }

std::vector<TagCount> artifact_tag_cloud(const std::vector<recall::Artifact>& artifacts, std::size_t max) {
  std::map<std::string, std::size_t, std::less<>> counts;
  for (const recall::Artifact& a : artifacts) {
    for (const std::string& tag : a.tags) ++counts[tag];
  }
  std::vector<TagCount> out;
  out.reserve(counts.size());
  for (auto& [tag, count] : counts) out.push_back(TagCount{tag, count});
  // The map is in name order already; a stable sort by count keeps it.
  std::stable_sort(out.begin(), out.end(), [](const TagCount& x, const TagCount& y) { return x.count > y.count; });
  // Cut after sorting, so the least used tags are lost. With a = 1, b = 2, c = 2 and a `max` of 2,
  // the order is b, c, a and a is dropped.
  if (out.size() > max) out.resize(max);
  return out;
}

std::vector<std::string> split_artifact_tags(std::string_view tags) {
  std::vector<std::string> out;
  while (true) {
    const std::size_t comma = tags.find(',');
    // Without a comma left, `comma` is npos and substr takes the whole rest, so the last tag is
    // handled before the loop ends. "a, ,b," yields "a" and "b".
    const std::string_view part = text::trim(tags.substr(0, comma));
    if (!part.empty()) out.emplace_back(part);
    if (comma == std::string_view::npos) break;
    tags.remove_prefix(comma + 1);
  }
  return out;
}

std::string artifact_count_line(std::size_t listed, std::size_t total) {
  return std::to_string(listed) + " of " + std::to_string(total) + " artifact" + (total == 1 ? "" : "s");
}

std::string_view document_filter_hover(DocumentFilter filter) {
  switch (filter) {
    case DocumentFilter::All: return "Show all artifact documents.";
    case DocumentFilter::Retrospectives:
      return "Show raw mission retrospectives, including legacy retrospective-pattern artifacts.";
    case DocumentFilter::DistilledPatterns:
      return "Show reusable patterns that are not raw retrospective closeout records.";
  }
  return {};
}

std::string artifact_kind_hover(const recall::Artifact& artifact) {
  const bool retro = is_retrospective(artifact);
  // The combined case must come first; the plain Pattern test below would otherwise claim these
  // artifacts and call them distilled.
  if (artifact.kind == recall::ArtifactKind::Pattern && retro) {
    return "Legacy Pattern artifact classified as a retrospective because its title, tags, or source mark it as a "
           "mission closeout. Distilled patterns remain separate reusable practices.";
  }
  if (artifact.kind == recall::ArtifactKind::Pattern) {
    return "Distilled pattern: reusable practice extracted from one or more episodes.";
  }
  if (retro) return "Retrospective: raw mission trace or closeout document.";
  return std::string(recall::to_text(artifact.kind)) + " artifact";
}

float artifact_relevance(const recall::Artifact& artifact, std::int64_t now_ms) {
  // The update time fills both time arguments, so recall use does not enter through recency, just
  // through the usage term.
  const float recency = index::recency_weight(artifact.updated_at, artifact.updated_at, now_ms, kRelevanceHalfLifeDays);
  const float usage = std::min(static_cast<float>(artifact.usage_count) / 10.0F, 1.0F);
  // A recency weight of 1 with 5 uses gives 0.2 + 0.5 x 0.5 = 0.45. Uses beyond 10 add nothing
  // more.
  return std::clamp(0.2F * recency + 0.5F * usage, 0.0F, 1.0F);
}

std::string artifact_meta_label(const recall::Artifact& artifact) {
  return "v" + std::to_string(artifact.version) + " \u00b7 " + std::to_string(artifact.usage_count) + "x";
}

std::string artifact_meta_hover(const recall::Artifact& artifact) {
  return "version " + std::to_string(artifact.version) + " \u00b7 recalled " + plural(artifact.usage_count, "time");
}

std::string artifact_source_chip(const recall::Artifact& artifact) {
  if (artifact.source && std::holds_alternative<recall::MemoryPromotionSource>(*artifact.source)) {
    return "source: memory";
  }
  if (artifact.source && std::holds_alternative<recall::MissionRetrospectiveSource>(*artifact.source)) {
    return "source: mission";
  }
  return "source: manual";
}

std::string artifact_provenance_lines(const recall::Artifact& artifact) {
  std::vector<std::string> lines;
  // Both pointers look into the same variant, so at most one is set; both are null for an artifact
  // without a source. They point into `artifact` and own nothing.
  const auto* retro = artifact.source ? std::get_if<recall::MissionRetrospectiveSource>(&*artifact.source) : nullptr;
  const auto* memory = artifact.source ? std::get_if<recall::MemoryPromotionSource>(&*artifact.source) : nullptr;
  if (retro != nullptr) {
    lines.push_back("Mission retrospective: " + retro->mission_id);
    if (retro->campaign_id) lines.push_back("Campaign: " + *retro->campaign_id);
    if (retro->thread_id) lines.push_back("Thread: " + *retro->thread_id);
    if (retro->completed_at) lines.push_back("Completed: " + *retro->completed_at);
  } else if (memory != nullptr) {
    lines.push_back("Promoted from memory: " + memory->memory_id);
  } else {
    lines.emplace_back("Created manually.");
  }
  // Provenance lines follow whichever source line came first, and empty fields add none. Each
  // source branch adds at least one line, so the text is never empty.
  const recall::ArtifactProvenance& p = artifact.provenance;
  if (p.created_by_agent) lines.push_back("Agent: " + *p.created_by_agent);
  if (!p.skills.empty()) lines.push_back("Skills: " + text::join(p.skills, ", "));
  if (!p.linked_memories.empty()) lines.push_back("Linked memories: " + std::to_string(p.linked_memories.size()));
  if (!p.linked_files.empty()) lines.push_back("Linked files: " + std::to_string(p.linked_files.size()));
  if (!p.evidence.empty()) lines.push_back("Evidence items: " + std::to_string(p.evidence.size()));
  return text::join(lines, "\n");
}

namespace {

// Kinds with a zero count are left out, and "section" alone takes a plural: 1, 3 and 2 chunks read
// "1 summary · 3 sections · 2 code".
std::string chunk_breakdown(const ArtifactBodyEntry& e) {
  std::vector<std::string> parts;
  if (e.summary_chunks != 0) parts.push_back(std::to_string(e.summary_chunks) + " summary");
  if (e.section_chunks != 0) parts.push_back(plural(e.section_chunks, "section"));
  if (e.code_chunks != 0) parts.push_back(std::to_string(e.code_chunks) + " code");
  return text::join(parts, " \u00b7 ");
}

}  // namespace

std::string artifact_chunk_line(const ArtifactBodyEntry* entry) {
  // Null stands for a slug without an index entry and reads the same as an empty body. The null
  // test must stay in front of the `chunks` read.
  if (entry == nullptr || entry->chunks == 0) return "no recall chunks";
  return plural(entry->chunks, "chunk") + " \u00b7 " + chunk_breakdown(*entry);
}

std::string artifact_chunk_hover(const ArtifactBodyEntry* entry) {
  if (entry == nullptr || entry->chunks == 0) return "Empty body \u2014 nothing indexed for recall.";
  if (entry->chunks == 1) {
    return "Only a summary chunk \u2014 the body is short/unstructured. Add ## headings or code fences to split it "
           "into finer recall chunks.";
  }
  return "Body split into " + std::to_string(entry->chunks) + " chunks for recall (" + chunk_breakdown(*entry) +
         "). Each is embedded and surfaced independently; rebuild the index after edits.";
}

std::string artifact_size_label(const ArtifactBodyEntry* entry, std::string_view slug) {
  const std::size_t bytes = entry != nullptr ? entry->body_bytes : 0;
  return std::to_string(bytes) + " bytes \u00b7 artifacts/" + std::string(slug) + ".md";
}

Result<recall::Artifact> create_listed_artifact(const stdfs::path& workspace, const NewArtifact& form,
                                                const Clock& clock, const NoticeSink& notices) {
  // The absent source is what makes the stored artifact read as "manual" in the source text and
  // chip. The tags text is split here, so the form can pass it on as typed.
  return rpg::create_artifact(workspace, form.title, form.kind, form.body, split_artifact_tags(form.tags),
                              std::nullopt, recall::ArtifactProvenance{}, clock, notices);
}

std::size_t rebuild_artifact_index(const stdfs::path& workspace, const index::RecallSources& sources) {
  std::error_code ignored;
  // The cache file goes before the build starts, so embeddings stored in it cannot be reused. The
  // error_code overload does not throw on a filesystem error, and a file that is already gone is
  // no error.
  stdfs::remove(recall::embeddings_cache_path(workspace), ignored);
  const index::RecallIndex built =
      index::build_recall_index(workspace, index::recall_embedding_switch(workspace, sources), sources);
  // The index can also hold entries that are not artifact passages, so its plain size would
  // overstate the count.
  return static_cast<std::size_t>(std::count_if(built.entries.begin(), built.entries.end(),
                                                [](const index::RecallEntry& e) { return e.key.is_artifact; }));
}

}  // namespace vessarin::brain::artifact_list
