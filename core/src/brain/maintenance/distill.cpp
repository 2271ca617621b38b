/*
 * Turns finished episodes into lessons in three steps: pair each episode with a retrospective, ask
 * the model without holding the write lock, then lock, reload and rewrite the records that have
 * not changed meanwhile. A linked artifact is preferred, and matching by title is the fallback.
 * The "distilled" mark written with the lesson is what undistilled_episode tests, so it closes the
 * loop between runs.
 */
#include "brain/maintenance/distill.hpp"

#include <nlohmann/json.hpp>

#include "brain/base/write_lock.hpp"
#include "brain/consolidate/review_report.hpp"
#include "brain/maintenance/model.hpp"
#include "memory/store.hpp"
#include "util/text.hpp"
#include "util/text_case.hpp"

namespace vessarin::brain::maintenance {

const char* const kDistillSystemPrompt =
    "You distill a completed-work retrospective into ONE durable memory a future agent will recall when working on "
    "the SAME code. Output ONLY the lesson, and make it SPECIFIC to this codebase: name the exact files, functions, "
    "types and symbols involved (e.g. `kestro-rs/app/src/file_tree::show_file_row`), and state the concrete "
    "trigger/symptom and the fix \u2014 not a generic software-engineering principle. Keep the project's own "
    "identifiers verbatim. Almost every retrospective has such a lesson; extract the most specific one. No "
    "narration, no \"we did\", do not restate the request. 1-2 sentences, factual. Only if the episode is purely "
    "mechanical with zero reusable content (e.g. 'commit the changes') output exactly NONE.";

namespace {

using memory::MemoryRecord;

// The tag must equal "episode" exactly, and the mere presence of the "distilled" key rules a
// record out, whatever its value.
bool undistilled_episode(const MemoryRecord& r) {
  if (r.status != memory::MemoryStatus::Active || r.extra.contains("distilled")) return false;
  for (const std::string& tag : r.tags) {
    if (tag == "episode") return true;
  }
  return false;
}

// Links are tried in their listed order and the first readable body wins. An id that matches no
// artifact, or whose body can't be read, passes the turn to the next link.
std::optional<std::string> linked_retrospective(const stdfs::path& workspace, const MemoryRecord& episode,
                                                const std::vector<recall::Artifact>& artifacts) {
  const auto linked = episode.extra.find("relatedArtifacts");
  if (linked == episode.extra.end() || !linked->second.is_array()) return std::nullopt;
  for (const Json& id : linked->second) {
    if (!id.is_string()) continue;
    for (const recall::Artifact& a : artifacts) {
      if (a.id != id.get_ref<const std::string&>()) continue;
      if (auto body = recall::read_artifact_body(workspace, a.slug)) return body;
      break;
    }
  }
  return std::nullopt;
}

// A title found whole in the episode's text scores 1; otherwise the score is the share of the
// title's words that the episode also has. With three of five words shared it is 0.6, which just
// meets the threshold, while two of four give 0.5 and are refused.
std::optional<std::string> matched_retrospective(const stdfs::path& workspace, const MemoryRecord& episode,
                                                 const std::vector<recall::Artifact>& artifacts) {
  const std::string episode_lower = text::to_lower_unicode(episode.text);
  const std::set<std::string, std::less<>> episode_words = word_set(episode.text);
  const recall::Artifact* best = nullptr;
  float best_score = 0.0F;
  for (const recall::Artifact& a : artifacts) {
    if (!consolidate::is_retrospective_artifact(a)) continue;
    std::string_view title = a.title;
    while (title.starts_with("Retrospective:")) title.remove_prefix(std::string_view("Retrospective:").size());
    title = text::trim(title);
    const std::set<std::string, std::less<>> title_words = word_set(title);
    // A title without words would divide by zero below, and an empty one would be found in every
    // episode.
    if (title_words.empty()) continue;
    float score = 1.0F;
    if (episode_lower.find(text::to_lower_unicode(title)) == std::string::npos) {
      std::size_t shared = 0;
      for (const std::string& w : title_words) shared += episode_words.contains(w) ? 1 : 0;
      score = static_cast<float>(shared) / static_cast<float>(title_words.size());
    }
    // Only a strictly better score replaces the best, so the earlier artifact wins a tie.
    if (score > 0.0F && score > best_score) {
      best = &a;
      best_score = score;
    }
  }
  if (best == nullptr || best_score < kRetrospectiveTitleMatch) return std::nullopt;
  return recall::read_artifact_body(workspace, best->slug);
}

}  // namespace

// "Fix UI in file_tree.cpp" gives cpp, file, fix and tree: the underscore and the dot end a run,
// and the two-letter words are dropped.
std::set<std::string, std::less<>> word_set(std::string_view text) {
  const std::string lower = text::to_lower_unicode(text);
  std::set<std::string, std::less<>> words;
  std::string run;
  const auto flush = [&] {
    if (run.size() >= 3) words.insert(run);
    run.clear();
  };
  std::string_view rest = lower;
  while (!rest.empty()) {
    const text::DecodedChar c = text::decode_char(rest);
    if (c.valid && text::is_alphanumeric(c.cp)) {
      run.append(rest.substr(0, c.length));
    } else {
      flush();
    }
    rest.remove_prefix(c.length);
  }
  // A word that reaches the end of the text has no separator after it, so it is flushed here.
  flush();
  return words;
}

std::vector<EpisodeToDistill> episodes_to_distill(const stdfs::path& workspace,
                                                  const std::vector<MemoryRecord>& records,
                                                  const std::vector<recall::Artifact>& artifacts) {
  std::vector<EpisodeToDistill> out;
  for (const MemoryRecord& r : records) {
    // The limit counts episodes already paired with a retrospective, not records looked at.
    if (out.size() == kDistillBatch) break;
    if (!undistilled_episode(r)) continue;
    std::optional<std::string> retro = linked_retrospective(workspace, r, artifacts);
    if (!retro) retro = matched_retrospective(workspace, r, artifacts);
    if (retro) out.push_back({r, std::move(*retro)});
  }
  return out;
}

// An empty result covers several cases alike: no model, no usable reply, no lock, a failed load or
// save, or records that changed in the meantime.
std::vector<DistilledEpisode> distill_episode_memories(const MaintenanceContext& ctx, const stdfs::path& workspace) {
  if (!ctx.model_configured()) return {};
  const std::vector<MemoryRecord> records = memory::load_project_memories(workspace);
  const std::vector<EpisodeToDistill> episodes =
      episodes_to_distill(workspace, records, recall::load_artifacts(workspace));
  std::vector<MemoryRecord> snapshot;
  std::vector<DistilledEpisode> entries;
  for (const EpisodeToDistill& e : episodes) {
    // This copy is what the model's lesson is based on; record_unchanged compares it with the
    // reloaded store later.
    snapshot.push_back(e.episode);
    const std::string excerpt(text::take_chars(e.retrospective, kRetrospectiveExcerptChars));
    const std::string user = "RETROSPECTIVE:\n" + excerpt + "\n\nDURABLE LESSON:";
    const std::optional<std::string> reply = ctx.model->ask(kDistillSystemPrompt, user);
    // The length test also drops the agreed answer "NONE", which has 4 bytes against the minimum
    // of 12. Such an episode is not marked and can be picked again in a later run.
    if (!reply || reply->size() < kMinMaintenanceTextChars) continue;
    // The reply is checked against the excerpt the model was shown, not against the whole
    // retrospective.
    if (!is_grounded_in({e.episode.text, excerpt}, *reply)) continue;
    entries.push_back({e.episode.id, e.episode.text, *reply});
  }
  if (entries.empty()) return {};
  auto lock = BrainWriteLock::acquire(workspace, ctx.clock_or_system());
  if (!lock) return {};
  auto loaded = memory::load_memory_store(workspace);
  if (!loaded) return {};
  // Entries whose record changed while the model was working are dropped here, so a lesson never
  // overwrites newer text.
  std::erase_if(entries, [&](const DistilledEpisode& d) { return !record_unchanged(snapshot, *loaded, d.id); });
  if (entries.empty()) return {};
  for (const DistilledEpisode& d : entries) {
    for (MemoryRecord& r : *loaded) {
      if (r.id != d.id) continue;
      // The text is saved under its key before the lesson replaces it, and the summary is derived
      // last so that it follows the lesson.
      r.extra["originalEpisodeText"] = r.text;
      r.extra["distilled"] = true;
      r.text = d.lesson;
      r.summary = memory::derive_summary(r.text);
      break;
    }
  }
  if (!memory::save_memory_store(workspace, *loaded, ctx.clock_or_system())) return {};
  ctx.refresh_edges(workspace);
  return entries;
}

}  // namespace vessarin::brain::maintenance
