// The retrospective, its memory links, the completion episode and the
// artifact writer.
#include "brain/rpg/retrospective.hpp"

#include <algorithm>
#include <set>

#include "brain/base/edge_store.hpp"
#include "brain/base/layout.hpp"
#include "brain/base/write_lock.hpp"
#include "memory/ops.hpp"
#include "memory/store.hpp"
#include "util/encoding.hpp"
#include "util/fs.hpp"
#include "util/notice_sink.hpp"
#include "util/text.hpp"
#include "util/time.hpp"

namespace vessarin::brain::rpg {

namespace {

// Compares ASCII ranges directly, so the locale has no influence and the bytes of a multi-byte
// UTF-8 character count as neither letter nor digit.
bool retro_ascii_alnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

std::string retro_join(const std::vector<std::string>& items, std::string_view sep) {
  std::string out;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out.append(sep);
    out.append(items[i]);
  }
  return out;
}

// Every evidence text of the log, trimmed, sorted and unique; only file
// paths when `files_only`.
std::vector<std::string> retro_evidence(const Quest& quest, bool files_only) {
  // The set does the sorting and drops duplicates, so the same log gives the same list whatever
  // the order of its events.
  std::set<std::string> out;
  for (const MissionEvent& e : quest.event_log) {
    for (const std::string& item : e.evidence) {
      const std::string_view t = text::trim(item);
      if (t.empty() || (files_only && !looks_like_file_path(t))) continue;
      out.emplace(t);
    }
  }
  return {out.begin(), out.end()};
}

// Finds the artifact already made for this mission, by the mission id in its source and not by
// title or slug, so a renamed mission still matches. The first match in list order wins.
std::optional<std::string> earlier_retrospective(const std::vector<recall::Artifact>& artifacts,
                                                 std::string_view mission_id) {
  for (const recall::Artifact& a : artifacts) {
    if (!a.source) continue;
    const auto* retro = std::get_if<recall::MissionRetrospectiveSource>(&*a.source);
    if (retro && retro->mission_id == mission_id) return a.id;
  }
  return std::nullopt;
}

}  // namespace

// A guess from the text alone; the disk is not consulted. "src/a.cpp" passes. "src/Makefile" fails
// for want of a dot, and "a.b/c" fails because the text after its last dot is "b/c", which holds a
// slash.
bool looks_like_file_path(std::string_view raw) {
  const std::string_view t = text::trim(raw);
  if (t.empty()) return false;
  // Links and memory ids can contain slashes and dots too, so they are ruled out by prefix before
  // the shape is tested.
  if (t.size() >= 4 && (t.starts_with("http") || t.starts_with("mem_"))) return false;
  if (t.find('/') == std::string_view::npos && t.find('\\') == std::string_view::npos) return false;
  const std::size_t dot = t.rfind('.');
  if (dot == std::string_view::npos) return false;
  const std::string_view ext = t.substr(dot + 1);
  if (ext.empty() || ext.size() > 5 || !std::all_of(ext.begin(), ext.end(), retro_ascii_alnum)) return false;
  return t.find(' ') == std::string_view::npos;
}

// Builds the Markdown body, adding a section only when it has at least one line. The awards are
// matched to the skill slugs by position, so both lists must be in the same order; slugs beyond
// the end of the awards are listed without XP.
std::string compose_retrospective(const Quest& quest, const std::vector<XpAward>& awards) {
  std::string out = "## " + quest.name + "\n\n";
  const std::string_view description = text::trim(quest.description);
  if (!description.empty()) out += std::string(description) + "\n\n";
  std::string lines;
  for (const TodoItem& todo : quest.todos) {
    const std::string_view t = text::trim(todo.text);
    if (!t.empty()) lines += "- " + std::string(t) + "\n";
  }
  if (!lines.empty()) {
    out += "## What was done\n\n" + lines + "\n";
  } else {
    for (const MissionEvent& e : quest.event_log) {
      if (e.kind != "checkpoint" && e.kind != "blocked") continue;
      const std::string_view s = text::trim(e.summary);
      if (!s.empty()) lines += "- " + std::string(s) + "\n";
    }
    if (!lines.empty()) out += "## Progress\n\n" + lines + "\n";
  }
  lines.clear();
  for (const MissionEvent& e : quest.event_log) {
    if (e.evidence.empty()) continue;
    const std::string_view s = text::trim(e.summary);
    const std::string joined = retro_join(e.evidence, ", ");
    lines += s.empty() ? "- " + joined + "\n" : "- " + std::string(s) + ": " + joined + "\n";
  }
  if (!lines.empty()) out += "## Verification\n\n" + lines + "\n";
  lines.clear();
  for (std::size_t i = 0; i < quest.skill_slugs.size(); ++i) {
    const std::string& slug = quest.skill_slugs[i];
    // For slug "testing" with 25 gained and new level 3 the line reads "- testing +25 XP → level
    // 3".
    lines += i < awards.size() ? "- " + slug + " +" + std::to_string(awards[i].gained) + " XP \u2192 level " +
                                     std::to_string(awards[i].new_level) + "\n"
                               : "- " + slug + "\n";
  }
  if (!lines.empty()) out += "## Skills exercised\n\n" + lines + "\n";
  lines.clear();
  for (const std::string& id : quest.linked_memories) lines += "- " + id + "\n";
  if (!lines.empty()) out += "## Linked memories\n\n" + lines + "\n";
  return out;
}

// Turns a title into a lower-case ASCII slug that no artifact in the list has. "Retrospective: Fix
// CI!" gives "retrospective-fix-ci"; if that is taken, the result is "retrospective-fix-ci-2".
std::string artifact_slug(std::string_view title, const std::vector<recall::Artifact>& existing) {
  std::string slug;
  bool gap = false;
  for (char c : text::trim(title)) {
    if (retro_ascii_alnum(c)) {
      // A run of other characters becomes one hyphen, written only when a letter or digit follows,
      // so a slug neither starts nor ends with one.
      if (gap && !slug.empty()) slug.push_back('-');
      gap = false;
      slug.push_back(static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c));
    } else {
      gap = true;
    }
  }
  // Reached by titles with no ASCII letter or digit at all, which would otherwise give an empty
  // file name.
  if (slug.empty()) slug = "artifact";
  auto taken = [&](const std::string& s) {
    return std::any_of(existing.begin(), existing.end(), [&](const recall::Artifact& a) { return a.slug == s; });
  };
  if (!taken(slug)) return slug;
  // Ends because the list is finite and each number gives a different candidate.
  for (std::uint64_t n = 2;; ++n) {
    std::string next = slug + "-" + std::to_string(n);
    if (!taken(next)) return next;
  }
}

Result<recall::Artifact> create_artifact(const stdfs::path& workspace, std::string_view title,
                                         recall::ArtifactKind kind, std::string_view body,
                                         const std::vector<std::string>& tags,
                                         std::optional<recall::ArtifactSource> source,
                                         recall::ArtifactProvenance provenance, const Clock& clock,
                                         const NoticeSink& notices) {
  // Held until return, so choosing the slug, writing the body and updating the index happen under
  // one lock.
  auto lock = BrainWriteLock::acquire(workspace, clock);
  if (!lock) return lock.error();
  const std::string_view trimmed = text::trim(title);
  if (trimmed.empty()) return Error(ErrorKind::InvalidInput, "Artifact title must not be empty.");
  if (auto st = ensure_brain_layout(workspace, clock); !st) return st.error();

  recall::Artifact made;
  std::optional<stdfs::path> written;
  const Status saved = recall::with_artifacts(
      workspace,
      [&](std::vector<recall::Artifact>& artifacts) -> Status {
        const std::string now = timefmt::rfc3339_ms(clock.now_ms());
        made.id = "art_" + encoding::uuid_v4();
        made.title = std::string(trimmed);
        made.kind = kind;
        // Chosen from the list handed to this callback, the same one the new record is added to
        // below.
        made.slug = artifact_slug(trimmed, artifacts);
        for (const std::string& tag : tags) {
          const std::string_view t = text::trim(tag);
          if (!t.empty()) made.tags.emplace_back(t);
        }
        made.created_at = now;
        made.updated_at = now;
        made.source = std::move(source);
        made.provenance = std::move(provenance);
        const auto path = recall::artifact_path(workspace, made.slug);
        if (!path) return Error(ErrorKind::InvalidInput, "Artifact slug is not a file name: " + made.slug);
        // The body goes to disk before the record joins the list, so a failed write leaves the
        // list as it was.
        if (auto st = write_file_atomically(*path, body, clock); !st) return st;
        // Set only after the body was written, so the cleanup below does not touch a path this
        // call did not write.
        written = *path;
        artifacts.push_back(made);
        return {};
      },
      clock, notices);
  if (!saved) {
    // The index never names a body that is not there, nor keeps a body it
    // does not name.
    if (written) {
      std::error_code ec;
      // The error_code form reports a failed removal without throwing, and the caller still gets
      // the original error from the save.
      stdfs::remove(*written, ec);
    }
    return saved.error();
  }
  return made;
}

// Runs in stages: find or create the artifact, link it to the mission's memories, then record a
// completion episode. Each stage looks for earlier results first, so a repeated call does not add
// a second artifact or link. A failed artifact is noted in the mission's history and the log, and
// the work goes on; errors are returned only when the memory store cannot be loaded or the episode
// cannot be stored. The changes to quest and log stay in memory, so the caller must save them.
Result<std::optional<std::string>> record_mission_retrospective(const stdfs::path& workspace, Quest& quest,
                                                                const std::vector<XpAward>& awards,
                                                                std::vector<AdventureEvent>& log, const Clock& clock,
                                                                const NoticeSink& notices,
                                                                const MaintenanceServices* maintenance) {
  const bool worth = !quest.todos.empty() || !quest.linked_memories.empty() ||
                     std::any_of(quest.event_log.begin(), quest.event_log.end(),
                                 [](const MissionEvent& e) { return !e.evidence.empty(); });
  // File paths alone go to linked_files and to the episode; the artifact's evidence field receives
  // the full list.
  const std::vector<std::string> files = retro_evidence(quest, true);
  std::optional<std::string> artifact_id = earlier_retrospective(recall::load_artifacts(workspace), quest.id);
  const std::string now = timefmt::rfc3339_ms(clock.now_ms());
  if (!artifact_id) {
    if (!worth) return std::optional<std::string>{};
    recall::ArtifactProvenance provenance;
    if (quest.claim) {
      provenance.created_by_session = quest.claim->session_id;
      provenance.created_by_agent = quest.claim->agent_id;
    }
    provenance.linked_files = files;
    provenance.skills = quest.skill_slugs;
    provenance.evidence = retro_evidence(quest, false);
    provenance.linked_memories = quest.linked_memories;
    const recall::MissionRetrospectiveSource source{quest.id, quest.campaign_id, quest.thread_id, quest.completed_at};
    auto made = create_artifact(workspace, "Retrospective: " + quest.name, recall::ArtifactKind::Retrospective,
                                compose_retrospective(quest, awards), {"retrospective", "quest"},
                                recall::ArtifactSource(source), std::move(provenance), clock, notices);
    if (made) {
      artifact_id = made->id;
    } else {
      // The artifact id stays empty here, so the linking is skipped and the episode is written
      // without a reference to a retrospective.
      quest.event_log.push_back(MissionEvent{
          now, "retrospective-artifact-failed", "Retrospective artifact creation failed: " + made.error().message, {}});
      log.push_back(AdventureEvent{now, "retrospective-artifact-failed",
                                   "Retrospective artifact creation failed for \u201c" + quest.name +
                                       "\u201d: " + made.error().message});
    }
  }
  if (artifact_id && !quest.linked_memories.empty()) {
    std::vector<Edge> edges = load_edges(workspace, clock);
    for (const std::string& memory_id : quest.linked_memories) {
      // An edge is the same one when both ends and the relation agree. It is then refreshed to
      // full weight and the current time instead of being added twice.
      const auto edge = std::find_if(edges.begin(), edges.end(), [&](const Edge& e) {
        return e.from == *artifact_id && e.to == memory_id && e.relation == EdgeRelation::DerivedFrom;
      });
      if (edge != edges.end()) {
        edge->weight = 1.0F;
        edge->reinforced_at = now;
      } else {
        Edge fresh;
        fresh.from = *artifact_id;
        fresh.to = memory_id;
        fresh.relation = EdgeRelation::DerivedFrom;
        fresh.weight = 1.0F;
        fresh.reinforced_at = now;
        edges.push_back(std::move(fresh));
      }
    }
    (void)save_edges(workspace, edges, clock, notices);  // links are a nicety; the completion goes on
  }
  if (!worth) return artifact_id;

  const std::string_view description = text::trim(quest.description);
  // Name "Fix CI" with description "Flaky job" gives: Episode: completed "Fix CI — Flaky job".
  // Without a description the name stands alone between the quotes.
  std::string episode = "Episode: completed \"" +
                        (description.empty() ? quest.name : quest.name + " \u2014 " + std::string(description)) +
                        "\".";
  if (!quest.skill_slugs.empty()) episode += " Skills exercised: " + retro_join(quest.skill_slugs, ", ") + ".";
  if (artifact_id) {
    episode += " See retrospective " + *artifact_id + " for the full trace.";
    episode +=
        " Tagged relatedArtifacts so substrate briefs can pull the full retrospective when this episode is recalled.";
  }
  auto records = memory::load_memory_store(workspace);
  if (!records) return records.error();
  const bool has_episode = std::any_of(records->begin(), records->end(), [&](const memory::MemoryRecord& r) {
    if (r.kind != memory::MemoryKind::Event) return false;
    // The type is tested before the value is read as a string, so an event whose missionId has
    // another type counts as no match.
    const auto it = r.extra.find("missionId");
    return it != r.extra.end() && it->second.is_string() && it->second.get<std::string>() == quest.id;
  });
  if (has_episode) return artifact_id;
  std::vector<Json> related;
  if (artifact_id) related.emplace_back(*artifact_id);
  memory::MemoryOpsEnv env;
  env.clock = &clock;
  env.maintenance = maintenance;
  auto stored = memory::record_event_memory(workspace, episode, {"episode"}, files, related, quest.id, env);
  if (!stored) {
    // Keeps the kind of the original error, so callers can still tell the cases apart, and adds
    // which stage failed.
    return Error(stored.error().kind, "Completion episode persistence failed: " + stored.error().message);
  }
  return artifact_id;
}

}  // namespace vessarin::brain::rpg
