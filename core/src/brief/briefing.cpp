/*
 * Fills a briefing for one prompt with recalled memories, related artifacts and fitting skills,
 * each held to a count limit. The path runs one way: the query is scored once against a shared
 * index, memories and artifacts are ranked from those scores, memory hits are joined with their
 * records and thinned to a varied set, and the brief is filled from the result. Memories have to
 * be added before artifacts, because links in the included memories decide which artifacts come
 * first. Skill statistics are fetched before everything else, since they set both the recall depth
 * and the order of the skills. Scoped timers add each step's time to the brief's durations, and
 * some of these nest, so the durations overlap and do not add up to the total.
 */
#include "brief/briefing.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

#include "brain/index/recall_service.hpp"
#include "brief/render.hpp"
#include "util/slug.hpp"
#include "util/text.hpp"
#include "util/time.hpp"

namespace vessarin::brief {

namespace {

using brain::index::RecallHit;
using brain::index::TokenSet;
using SteadyTime = std::chrono::steady_clock;

// Measures one step into a duration of the briefing.
class BriefStepTimer {
 public:
  explicit BriefStepTimer(BriefDurations::Duration& into) : into_(into), start_(SteadyTime::now()) {}
  // Adds to the duration instead of setting it, and runs on every way out of the scope, early
  // returns included.
  ~BriefStepTimer() { into_ += std::chrono::duration_cast<BriefDurations::Duration>(SteadyTime::now() - start_); }
  BriefStepTimer(const BriefStepTimer&) = delete;
  BriefStepTimer& operator=(const BriefStepTimer&) = delete;

 private:
  // Held by reference, so the briefing that owns the duration must stay in place until the timer's
  // scope ends.
  BriefDurations::Duration& into_;
  SteadyTime::time_point start_;
};

std::string brief_kind_name(memory::MemoryKind kind) {
  switch (kind) {
    case memory::MemoryKind::Lesson: return "lesson";
    case memory::MemoryKind::Fact: return "fact";
    case memory::MemoryKind::Handoff: return "handoff";
    case memory::MemoryKind::Warning: return "warning";
    case memory::MemoryKind::Skill: return "skill";
    case memory::MemoryKind::OpenQuestion: return "openquestion";
    case memory::MemoryKind::Deferred: return "deferred";
    case memory::MemoryKind::Event: return "event";
  }
  // Reached only by a value outside the listed kinds; the switch has no default, which lets a
  // compiler warn when a new kind is left out.
  return "lesson";
}

// The trimmed, non-empty names of "relatedArtifacts".
std::vector<std::string> related_artifacts_of(const memory::MemoryRecord& record) {
  std::vector<std::string> out;
  auto it = record.extra.find("relatedArtifacts");
  // A missing key or a value that is not an array counts as no links. Repeated names are kept
  // here; select_brief_artifacts drops them.
  if (it == record.extra.end() || !it->second.is_array()) return out;
  for (const Json& value : it->second) {
    if (!value.is_string()) continue;
    const std::string_view name = text::trim(value.get_ref<const std::string&>());
    if (!name.empty()) out.emplace_back(name);
  }
  return out;
}

// Linear search for the first match. The pointer refers into `stored` and holds only while that
// vector is unchanged; null means no such id.
const brain::index::RecallArtifact* stored_artifact_by_id(const std::vector<brain::index::RecallArtifact>& stored,
                                                          std::string_view id) {
  for (const auto& a : stored) {
    if (a.id == id) return &a;
  }
  return nullptr;
}

BriefArtifact artifact_from_hit(const RecallHit& hit, const std::vector<brain::index::RecallArtifact>& stored) {
  BriefArtifact item;
  item.id = hit.id;
  const auto* record = stored_artifact_by_id(stored, hit.id);
  // A hit without a stored record uses its id as its slug, so later slug comparisons and duplicate
  // checks still have a value to work with.
  item.slug = record != nullptr ? record->slug : hit.id;
  item.title = hit.title;
  item.excerpt = hit.text;
  item.heading = hit.heading;
  return item;
}

// Drops a leading block between two "---" lines. "---\nname: x\n---\nBody" becomes "\nBody", and
// the caller trims the line break that is left. Text with no opening or no closing marker comes
// back whole.
std::string strip_front_matter(std::string_view text) {
  if (!text.starts_with("---")) return std::string(text);
  const std::size_t close = text.find("\n---", 3);
  if (close == std::string_view::npos) return std::string(text);
  return std::string(text.substr(close + 4));
}

}  // namespace

// Four characters count as one token, rounded up: 0 gives 0, 1 to 4 give 1, and 5 gives 2.
std::size_t estimate_tokens(std::string_view text) { return (text::char_count(text) + 3) / 4; }

std::string one_line_summary(std::string_view input) {
  std::string collapsed = text::collapse_white_space(input);
  if (text::char_count(collapsed) <= 180) return collapsed;
  // 177 characters plus the three dots keep the result within 180; trimming the end first avoids a
  // space before the dots.
  std::string out(text::trim_end(text::take_chars(collapsed, 177)));
  out += "...";
  return out;
}

bool text_shares_query_token(std::string_view text, const TokenSet& query_tokens) {
  // An empty query matches nothing, so without query tokens no skill reaches the brief.
  if (query_tokens.empty()) return false;
  for (const std::string& token : brain::index::keyword_token_set(text)) {
    if (brain::index::token_set_contains(query_tokens, token)) return true;
  }
  return false;
}

// One shared token in the name is enough, while the description needs two, since longer text
// shares a single word with a query more easily.
bool skill_matches_query(std::string_view name, std::string_view description, const TokenSet& query_tokens) {
  if (text_shares_query_token(name, query_tokens)) return true;
  if (query_tokens.empty()) return false;
  std::size_t shared = 0;
  for (const std::string& token : brain::index::keyword_token_set(description)) {
    if (brain::index::token_set_contains(query_tokens, token) && ++shared >= 2) return true;
  }
  return false;
}

// Shortens a long memory to its opening characters, cut back to a word break where one lies far
// enough in, and appends a marker. Text at or under the threshold is returned unchanged, and
// add_brief_memories compares the result with the original to tell whether it was shortened.
std::string gist_memory_text(std::string_view text) {
  if (text::char_count(text) <= kGistThresholdChars) return std::string(text);
  std::string_view head = text::take_chars(text, kGistChars);
  std::size_t last_space = std::string_view::npos;
  // Walks whole characters, so `last_space` is the byte offset where a white-space character
  // starts and cutting there cannot split a character.
  for (std::size_t i = 0; i < head.size();) {
    const text::DecodedChar c = text::decode_char(head.substr(i));
    if (c.valid && text::is_white_space(c.cp)) last_space = i;
    i += c.length;
  }
  // The floor is in bytes, unlike the character limits above. A break at or before it is ignored,
  // so a text whose only space comes early keeps the full head instead of shrinking to a few
  // words.
  if (last_space != std::string_view::npos && last_space > kGistBreakFloorBytes) head = head.substr(0, last_space);
  std::string out(text::trim_end(head));
  // The marker comes on top of kGistChars, and its length counts toward the token budget in
  // add_brief_memories.
  out += "\u2026 [gist \u2014 full memory elided to save context; call MemoryRecall to read it in full]";
  return out;
}

Result<brain::SkillText> read_skill_by_name(const brain::ProgressionServices* progression,
                                            const stdfs::path& workspace, std::string_view name) {
  if (progression != nullptr && progression->skills) {
    return brain::read_skill_by_name(*progression->skills, workspace, name);
  }
  // With no skill store the caller gets the same kind of answer as for an unknown name and needs
  // no null check of its own.
  return brain::no_skill_named(name);
}

// Artifacts named by the included memories come first, in memory order, and ranked hits fill the
// places left. When no memory names an artifact, the ranked hits are used alone.
std::vector<BriefArtifact> select_brief_artifacts(const brain::index::RecallSources& sources,
                                                  const stdfs::path& workspace,
                                                  const std::vector<HydratedHit>& included,
                                                  const std::vector<RecallHit>& artifact_hits,
                                                  const std::vector<brain::index::RecallArtifact>& stored) {
  std::vector<BriefArtifact> out;
  std::set<std::string> chosen_slugs;
  bool any_link = false;
  // Two sets are needed because a link may give a slug or a title: this one skips names already
  // looked up, while `chosen_slugs` catches two different names that lead to the same artifact.
  std::set<std::string> names_seen;
  for (const HydratedHit& memory : included) {
    for (const std::string& name : related_artifacts_of(memory.record)) {
      // Set before the name is resolved, so a link that leads nowhere still counts as a link.
      any_link = true;
      if (out.size() >= kMaxBriefArtifacts) break;
      if (!names_seen.insert(name).second) continue;
      std::optional<BriefArtifact> item;
      // Ranked hits are tried first, by slug only, because they already carry the passage that
      // matched the query. A link by title, such as "Release plan" for the slug "release-plan",
      // falls through to the stored artifacts below.
      for (const RecallHit& hit : artifact_hits) {
        BriefArtifact candidate = artifact_from_hit(hit, stored);
        if (candidate.slug == name) {
          item = std::move(candidate);
          break;
        }
      }
      if (!item) {
        for (const auto& artifact : stored) {
          if (artifact.slug != name && artifact.title != name) continue;
          BriefArtifact built;
          built.id = artifact.id;
          built.slug = artifact.slug;
          built.title = artifact.title;
          std::string body;
          std::vector<brain::index::RecallPassage> passages;
          if (sources.backend) {
            // A body that cannot be had becomes empty text; if that yields no passages, the title
            // serves as the excerpt.
            body = sources.backend->artifact_body(workspace, artifact).value_or("");
            passages = sources.backend->passages(artifact.title, body);
          }
          if (passages.empty()) {
            built.excerpt = one_line_summary(artifact.title);
          } else {
            // No query score exists for this artifact, so its first passage stands for it.
            built.excerpt = one_line_summary(passages.front().text);
            built.heading = passages.front().heading;
          }
          item = std::move(built);
          break;
        }
      }
      if (!item || chosen_slugs.contains(item->slug)) continue;
      item->note = "linked from recalled memory " + memory.record.id;
      // The slug must be recorded before the next line moves the item away.
      chosen_slugs.insert(item->slug);
      out.push_back(std::move(*item));
    }
  }
  if (!any_link) {
    for (const RecallHit& hit : artifact_hits) {
      if (out.size() >= kMaxBriefArtifacts) break;
      out.push_back(artifact_from_hit(hit, stored));
    }
    return out;
  }
  for (const RecallHit& hit : artifact_hits) {
    if (out.size() >= kMaxBriefArtifacts) break;
    BriefArtifact item = artifact_from_hit(hit, stored);
    // The insert fails for an artifact already taken through a link, which keeps its linked entry
    // and note.
    if (!chosen_slugs.insert(item.slug).second) continue;
    out.push_back(std::move(item));
  }
  return out;
}

namespace {

// A skill's strength from its statistics, clamped to [0, 1] (0 without them).
float skill_strength(const brain::ProgressionServices* progression, const Clock& clock, const brain::SkillStat& stat) {
  if (progression == nullptr || !progression->stats) return 0.0F;
  const float s = progression->stats->skill_strength(stat, 0, clock.now_ms());
  // The finite check has to come before the clamp, because std::clamp lets NaN through. NaN would
  // break the ordering in the skill sort and make the conversion to a level in compose_briefing
  // undefined.
  return std::isfinite(s) ? std::clamp(s, 0.0F, 1.0F) : 0.0F;
}

// The selected memories in their order while they fit: each gisted, added
// to the brief until the count or the token budget stops it; every one a
// candidate of the brief, included or not. The included ones are returned.
std::vector<HydratedHit> add_brief_memories(Briefing& brief, const std::vector<HydratedHit>& selected) {
  std::vector<HydratedHit> included;
  // Counts the tokens of the shortened texts, whereas `candidate.tokens` below holds the size of
  // the full text.
  std::size_t running = 0;
  for (std::size_t i = 0; i < selected.size(); ++i) {
    const HydratedHit& h = selected[i];
    BriefCandidate candidate;
    candidate.hit = h.hit;
    candidate.kind = brief_kind_name(h.record.kind);
    candidate.tokens = estimate_tokens(h.record.text);
    candidate.recalled = h.record.recall_count;
    candidate.outcome = h.record.outcome_count;
    const bool room = brief.memories.size() < kMaxBriefMemories;
    std::string text = gist_memory_text(h.record.text);
    const std::size_t tokens = estimate_tokens(text);
    // The first memory is taken whatever its size. With a budget of 100, a first memory of 140
    // tokens goes in, and the next one then stops the loop.
    const bool fits = brief.memories.empty() || running + tokens <= kMemoryTokenBudget;
    // The first memory that does not fit ends the selection, even if a later one is small enough,
    // so the included memories are always a leading run of `selected`.
    const bool stop = !room || !fits;
    if (!stop) {
      running += tokens;
      if (text.size() != h.record.text.size() || text != h.record.text) {
        ++brief.gisted;
        // The marker can make a shortened text cost more tokens than the original. The minimum
        // then gives a saving of 0 (100 - min(100, 110)) where a plain unsigned subtraction would
        // wrap.
        brief.gist_tokens_saved += candidate.tokens - std::min(candidate.tokens, tokens);
      }
      BriefMemory m;
      m.id = h.record.id;
      m.kind = candidate.kind;
      m.text = std::move(text);
      m.flags = memory_flag_words(h.record);
      m.reasons = h.hit.reasons;
      m.origin = h.hit.origin.value_or(memory::MemoryOrigin::Project);
      m.via = h.hit.via;
      brief.memories.push_back(std::move(m));
      included.push_back(h);
      candidate.included = true;
    }
    brief.candidates.push_back(std::move(candidate));
    if (stop) {
      // The remaining memories are recorded without being included, so the candidates end up with
      // one entry per selected memory, in the same order.
      for (std::size_t j = i + 1; j < selected.size(); ++j) {
        BriefCandidate rest;
        rest.hit = selected[j].hit;
        rest.kind = brief_kind_name(selected[j].record.kind);
        rest.tokens = estimate_tokens(selected[j].record.text);
        rest.recalled = selected[j].record.recall_count;
        rest.outcome = selected[j].record.outcome_count;
        brief.candidates.push_back(std::move(rest));
      }
      break;
    }
  }
  return included;
}

// The artifacts: the campaign plan first, then the linked and ranked ones.
void add_brief_artifacts(Briefing& brief, const brain::index::RecallSources& sources, const stdfs::path& workspace,
                         const std::vector<HydratedHit>& included, const std::vector<RecallHit>& artifact_hits,
                         const std::optional<std::string>& plan_slug) {
  BriefDurations& d = brief.durations;
  BriefStepTimer timer(d.artifacts);
  std::vector<brain::index::RecallArtifact> stored;
  if (sources.backend) stored = sources.backend->artifacts(workspace);
  std::optional<BriefArtifact> plan;
  if (plan_slug) {
    // If no stored artifact has the plan's slug, `plan` stays empty and the brief gets only the
    // chosen artifacts.
    for (const auto& artifact : stored) {
      if (artifact.slug != *plan_slug) continue;
      std::string body;
      if (sources.backend) body = sources.backend->artifact_body(workspace, artifact).value_or("");
      BriefArtifact item;
      item.id = artifact.id;
      item.slug = artifact.slug;
      item.title = artifact.title;
      if (text::char_count(body) <= kPlanExcerptChars) {
        item.excerpt = std::move(body);
      } else {
        item.excerpt = std::string(text::trim_end(text::take_chars(body, kPlanExcerptChars)));
        item.excerpt += "\n\u2026(excerpt \u2014 read the full artifact for the rest of the plan)";
      }
      item.note = std::string(kPlanNote);
      plan = std::move(item);
      break;
    }
  }
  std::vector<BriefArtifact> chosen = select_brief_artifacts(sources, workspace, included, artifact_hits, stored);
  if (plan) {
    // The plan may also have been chosen by link or rank, so that copy goes first, while
    // `plan->slug` is still intact. With a limit of 3, plan P and chosen A, P, B give P, A, B;
    // chosen A, B, C also give P, A, B, and C is dropped.
    std::erase_if(chosen, [&](const BriefArtifact& a) { return a.slug == plan->slug; });
    brief.artifacts.push_back(std::move(*plan));
    for (auto& a : chosen) {
      if (brief.artifacts.size() >= kMaxBriefArtifacts) break;
      brief.artifacts.push_back(std::move(a));
    }
  } else {
    brief.artifacts = std::move(chosen);
  }
}

// The skills: the strongest that fit the task, with an excerpt while the budget lasts.
void add_brief_skills(Briefing& brief, const brain::ProgressionServices* progression, const Clock& clock,
                      const stdfs::path& workspace, const std::vector<brain::SkillStat>& stats,
                      const TokenSet& query_tokens) {
  BriefDurations& d = brief.durations;
  BriefStepTimer timer(d.skills);
  std::vector<brain::InstalledSkill> installed;
  {
    // Covers listing and ranking only; reading the skill files below counts toward `d.skills`
    // alone.
    BriefStepTimer select_timer(d.skills_select);
    if (progression != nullptr && progression->skills) installed = progression->skills->list_skills(workspace);
    if (installed.size() >= 2) {
      std::vector<std::pair<float, brain::InstalledSkill>> ranked;
      for (auto& skill : installed) {
        // A skill with no statistics entry keeps strength 0 and sorts behind those with a positive
        // one.
        float strength = 0.0F;
        for (const auto& stat : stats) {
          if (stat.slug == skill.slug) {
            strength = skill_strength(progression, clock, stat);
            break;
          }
        }
        ranked.emplace_back(strength, std::move(skill));
      }
      // The stable sort keeps the order of list_skills among equal strengths, so the result does
      // not shift between runs over the same list.
      std::stable_sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
      // The elements left here were moved from, so they are cleared before the ranked skills are
      // put back.
      installed.clear();
      for (auto& [strength, skill] : ranked) installed.push_back(std::move(skill));
    }
  }
  // One character budget shared by all skills in order of strength, so stronger skills get their
  // excerpts first.
  std::size_t budget = kSkillExcerptBudgetChars;
  for (const brain::InstalledSkill& skill : installed) {
    if (brief.skills.size() >= kMaxBriefSkills) break;
    if (!skill_matches_query(skill.name, skill.description, query_tokens)) continue;
    BriefSkill item{skill.slug, skill.name, skill.description, std::nullopt};
    // Only a match in the name earns an excerpt. A skill matched by its description, or one whose
    // file cannot be read, is still listed, just without guidance.
    if (budget > 0 && text_shares_query_token(skill.name, query_tokens)) {
      if (auto file = read_skill_by_name(progression, workspace, skill.name)) {
        // `body` owns the text that `trimmed` and `excerpt` point into, so it must outlive both.
        const std::string body = strip_front_matter(text::lossy_utf8(file->body));
        const std::string_view trimmed = text::trim(body);
        const std::string_view excerpt = text::take_chars(trimmed, std::min(budget, kSkillExcerptChars));
        if (!excerpt.empty()) {
          std::string guidance(excerpt);
          // The excerpt is a prefix of the trimmed text, so a smaller byte size means something
          // was cut. The added ellipsis is not charged to the budget.
          if (excerpt.size() < trimmed.size()) guidance += " \u2026";
          budget -= std::min(budget, text::char_count(excerpt));
          item.guidance = std::move(guidance);
        }
      }
    }
    brief.skills.push_back(std::move(item));
  }
}

}  // namespace

// Runs the steps in the order their data needs. A missing service empties its part of the brief
// instead of failing the call.
Briefing compose_briefing(const BriefingServices& services, const stdfs::path& workspace, std::string_view prompt,
                          std::string_view query, const std::optional<std::string>& plan_slug) {
  Briefing brief;
  brief.prompt = std::string(prompt);
  brief.query = std::string(query);
  BriefDurations& d = brief.durations;
  const auto compose_start = SteadyTime::now();
  const Clock& clock = services.clock != nullptr ? *services.clock : system_clock();
  const brain::ProgressionServices* progression = services.progression;

  // Skill statistics in line with the installed skills.
  std::vector<brain::SkillStat> stats;
  {
    BriefStepTimer timer(d.skills_reconcile);
    // Runs ahead of the check for a recall service, so the statistics are synced even when no
    // recall follows.
    if (progression != nullptr && progression->stats) stats = progression->stats->sync_skill_stats(workspace);
  }

  if (services.recall == nullptr) {
    // This early way out has to set the total itself; the brief then holds the prompt, the query
    // and the durations measured so far.
    d.compose = std::chrono::duration_cast<BriefDurations::Duration>(SteadyTime::now() - compose_start);
    return brief;
  }
  brain::index::RecallService& recall = *services.recall;
  const brain::index::RecallSources& sources = recall.sources();

  // The shared index.
  brain::index::SharedRecallIndex index;
  {
    BriefStepTimer timer(d.index);
    // The same index serves scoring, ranking and the diversity selection, because the positions
    // collected below are offsets into its entries.
    index = recall.indexes().get(workspace);
  }

  // Depth and ranking.
  const TokenSet query_tokens = brain::index::keyword_token_set(query);
  std::vector<RecallHit> memory_hits;
  std::vector<RecallHit> artifact_hits;
  {
    BriefStepTimer timer(d.recall);
    std::size_t bonus = 0;
    if (!query_tokens.empty()) {
      for (const brain::SkillStat& stat : stats) {
        if (!skill_matches_query(stat.name, stat.description, query_tokens)) continue;
        // Strength becomes a level from 0 to 6, then a bonus by whole-number division: 1.0 gives
        // level 6 and bonus 5, 0.5 gives 3 and 2, 0.1 gives 0 and 0. The largest bonus of the
        // matching skills counts, not their sum.
        const auto level = static_cast<std::size_t>(std::floor(skill_strength(progression, clock, stat) * 6.0F));
        bonus = std::max(bonus, level * 5 / 6);
      }
    }
    brief.recall_depth = kBaseRecallDepth + std::min<std::size_t>(bonus, 7);
    brain::index::RecallRuntime runtime = recall.runtime();
    runtime.notices = services.notices;
    if (auto scores = brain::index::score_recall_query(*index, query, runtime)) {
      // Memories are asked for up to the size of the whole index, since the cut to the recall
      // depth comes later in mmr_select; artifacts are limited right here. If scoring yields
      // nothing, both lists stay empty and the plan and skills can still be added.
      memory_hits = brain::index::rank_recall_hits(*index, *scores, query, false, index->entries.size());
      artifact_hits = brain::index::rank_recall_hits(*index, *scores, query, true, kArtifactHitsAsked);
    }
  }

  // Records, then the diversity selection at the recall depth.
  std::vector<HydratedHit> selected;
  {
    BriefStepTimer timer(d.recall_search);
    RecallRecords records;
    {
      BriefStepTimer hydrate_timer(d.recall_hydrate);
      records = load_recall_records(sources, workspace);
    }
    std::vector<HydratedHit> hydrated = hydrate_recall_hits(records, memory_hits);
    // Maps each entry's key to its place in the index, the form in which the diversity selection
    // refers to entries.
    std::map<brain::index::RecallKey, std::size_t> positions;
    for (std::size_t i = 0; i < index->entries.size(); ++i) positions.emplace(index->entries[i].key, i);
    std::vector<brain::index::RankCandidate> candidates;
    std::map<std::size_t, std::size_t> hit_of_position;
    for (std::size_t h = 0; h < hydrated.size(); ++h) {
      const RecallHit& hit = hydrated[h].hit;
      // A hit without an origin is looked up as a project memory, the same default
      // add_brief_memories uses.
      auto found = positions.find(brain::index::memory_key(hit.id, hit.origin.value_or(memory::MemoryOrigin::Project)));
      // A hit whose key is not in the index has no position to compare by and is left out.
      if (found == positions.end()) continue;
      candidates.push_back(brain::index::RankCandidate{found->second, hit.score, hit.activation_contribution, 0.0F,
                                                       hit.parts.total});
      // Remembers which hit each position came from; after the selection, the position is the only
      // way back to the record.
      hit_of_position.emplace(found->second, h);
    }
    brain::index::mmr_select(*index, candidates, brief.recall_depth);
    // `candidates` now holds the selection, and its order becomes the order of the brief. The hits
    // are moved out, so `hydrated` must not be read after this.
    for (const auto& c : candidates) selected.push_back(std::move(hydrated[hit_of_position.at(c.position)]));
  }
  // Counts the memories before the brief's own count and token limits, so it can exceed the number
  // in `brief.memories`.
  brief.memory_hits = selected.size();

  std::vector<HydratedHit> included = add_brief_memories(brief, selected);
  add_brief_artifacts(brief, sources, workspace, included, artifact_hits, plan_slug);
  add_brief_skills(brief, progression, clock, workspace, stats, query_tokens);

  // The recall trace.
  if (services.trace) {
    BriefStepTimer timer(d.trace);
    // The line is built from the filled brief, so this has to follow the three add steps. The
    // trace and compose durations are not yet set at this point.
    append_recall_trace(workspace, recall_trace_line(brief, clock));
  }
  d.compose = std::chrono::duration_cast<BriefDurations::Duration>(SteadyTime::now() - compose_start);
  return brief;
}

}  // namespace vessarin::brief
