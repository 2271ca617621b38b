/*
 * Turns a list of memories, the workspace's edges and its use events into one card of tier counts,
 * token sums and short ranked lists. memory_scorecard drives the other functions. The memories
 * come from the caller, while edges, artifacts and events are looked up by workspace, so both
 * arguments must belong to the same brain. Each ranked list is filtered, sorted with the id as the
 * last key, and then cut to ten rows. The counts and the episode grouping also feed the review
 * report, which in turn supplies ordered_id_groups.
 */
#include "brain/consolidate/scorecard.hpp"

#include <algorithm>
#include <set>

#include "brain/base/edge_store.hpp"
#include "brain/consolidate/review_report.hpp"
#include "brain/consolidate/usefulness.hpp"
#include "memory/store.hpp"
#include "recall/artifacts.hpp"
#include "util/text.hpp"
#include "util/text_case.hpp"
#include "util/time.hpp"

namespace vessarin::brain::consolidate {

namespace {

using memory::MemoryLifecycleClass;
using memory::MemoryStatus;

bool scorecard_is_active(const memory::MemoryRecord& r) { return r.status == MemoryStatus::Active; }

// A negative age, from a date ahead of the clock, is shown as 0, since a direct cast to unsigned
// would turn -1 into a huge number. A missing age leaves the field at its default.
ScoreRow scorecard_row(const MemoryScoreRow& row) {
  ScoreRow out;
  out.id = row.id;
  out.tier = std::string(tier_text(row.tier));
  out.recall_count = row.recall_count;
  out.outcome_count = row.outcome_count;
  out.strength = row.strength;
  out.tokens = row.tokens;
  if (row.age_days && *row.age_days >= 0) out.age_days = static_cast<std::uint64_t>(*row.age_days);
  if (row.age_days && *row.age_days < 0) out.age_days = 0;
  return out;
}

// Incomparable strengths (not a number) compare equal.
bool scorecard_stronger(float a, float b) { return a > b; }

}  // namespace

// The active count goes by the stored status, the tiers by the computed recall class, so the two
// need not agree: an active record classed as Episode adds to active, hidden and episode, but not
// to visible_active. The last three counts come from the rows, which therefore have to be built
// from the same memories.
ScorecardCounts scorecard_counts(const std::vector<memory::MemoryRecord>& memories,
                                 const std::vector<index::MemoryUsefulnessRow>& rows, const Clock& clock) {
  ScorecardCounts c;
  for (const memory::MemoryRecord& r : memories) {
    ++c.total;
    if (scorecard_is_active(r)) {
      ++c.active;
      if (r.outcome_count >= 3) ++c.proven_useful;
    }
    switch (memory::memory_recall_class(r, clock)) {
      case MemoryLifecycleClass::Working:
      case MemoryLifecycleClass::Durable:
        ++c.visible_active;
        break;
      case MemoryLifecycleClass::Episode:
        ++c.hidden;
        ++c.episode;
        break;
      case MemoryLifecycleClass::Dormant:
        ++c.hidden;
        ++c.dormant;
        break;
      case MemoryLifecycleClass::Archived:
        ++c.hidden;
        ++c.archived;
        break;
      case MemoryLifecycleClass::Superseded:
        ++c.hidden;
        ++c.superseded;
        break;
    }
  }
  for (const index::MemoryUsefulnessRow& row : rows) {
    if (row.verdict == index::MemoryUsefulnessVerdict::FrequentlySurfaced) ++c.frequently_recalled;
    if (row.verdict == index::MemoryUsefulnessVerdict::StaleButStrong) ++c.stale_but_strong;
    if (row.verdict == index::MemoryUsefulnessVerdict::NoRecallTrail) ++c.never_recalled;
  }
  return c;
}

std::vector<memory::MemoryRecord> active_episode_memories(const std::vector<memory::MemoryRecord>& memories,
                                                          const Clock& clock) {
  std::vector<memory::MemoryRecord> out;
  for (const memory::MemoryRecord& r : memories) {
    if (scorecard_is_active(r) && memory::memory_recall_class(r, clock) == MemoryLifecycleClass::Episode) {
      out.push_back(r);
    }
  }
  return out;
}

// Tags are trimmed and lowercased before they are compared, so " Build" and "build" fall in one
// group, and the per-memory set keeps a record that carries both from being added twice. Marker
// tags are skipped because they say what sort of record it is, not its topic. The tag itself is
// not returned, and two tags shared by the same memories give one cluster.
std::vector<std::vector<std::string>> episode_tag_clusters(const std::vector<memory::MemoryRecord>& memories) {
  constexpr std::array<std::string_view, 4> markers = {"retrospective", "timeline", "episode", "history"};
  std::map<std::string, std::vector<std::string>> groups;
  for (const memory::MemoryRecord& r : memories) {
    std::set<std::string> tags;
    for (const std::string& tag : r.tags) {
      std::string t = text::to_lower_unicode(text::trim(tag));
      if (t.empty() || std::find(markers.begin(), markers.end(), t) != markers.end()) continue;
      tags.insert(std::move(t));
    }
    for (const std::string& t : tags) groups[t].push_back(r.id);
  }
  std::vector<std::vector<std::string>> lists;
  for (auto& [tag, ids] : groups) lists.push_back(std::move(ids));
  return ordered_id_groups(std::move(lists));
}

// The event kind is used directly as the slot number, so its enumerators must keep the order
// surfaced, explicit, evidence, completion and stay within four slots. A new id starts with four
// zeros. An id named twice in one event counts twice.
MemoryUseTally tally_memory_use(const std::vector<MemoryUse>& events) {
  MemoryUseTally tally;
  for (const MemoryUse& e : events) {
    for (const std::string& id : e.memory_ids) ++tally[id][static_cast<std::size_t>(e.kind)];
  }
  return tally;
}

// Any explicit recall or evidence rules the memory out, as does having no passive trace at all.
// With surfaced 5 and completion 2 it is reported; one evidence event on top removes it. The
// outcome count is copied but not tested here, so the caller has to leave out memories without
// outcomes.
std::optional<PassiveCreditHub> passive_credit_hub(const MemoryUseTally& tally, const memory::MemoryRecord& memory) {
  std::array<std::uint64_t, 4> c{};
  if (const auto it = tally.find(memory.id); it != tally.end()) c = it->second;
  if (c[1] > 0 || c[2] > 0) return std::nullopt;
  if (c[0] == 0 && c[3] == 0 && memory.recall_count == 0) return std::nullopt;
  return PassiveCreditHub{.id = memory.id,
                          .reason = std::string(kPassiveCreditReason),
                          .surfaced = c[0],
                          .explicit_recall = c[1],
                          .evidence = c[2],
                          .completion = c[3],
                          .recall_count = memory.recall_count,
                          .outcome_count = memory.outcome_count};
}

MemoryScorecard memory_scorecard(const std::filesystem::path& workspace,
                                 const std::vector<memory::MemoryRecord>& memories, const ScorecardInputs& inputs) {
  const Clock& clock = inputs.clock;
  const std::vector<Edge> edges = load_edges(workspace, clock);
  const std::vector<index::MemoryUsefulnessRow> rows = build_usefulness_rows(memories, edges, clock);
  const ScorecardCounts counts = scorecard_counts(memories, rows, clock);
  MemoryScorecard card;
  card.total = counts.total;
  card.active = counts.active;
  card.visible_active = counts.visible_active;
  card.hidden = counts.hidden;
  card.episode = counts.episode;
  card.dormant = counts.dormant;
  card.archived = counts.archived;
  card.superseded = counts.superseded;
  card.proven = counts.proven_useful;
  card.frequently_recalled_count = counts.frequently_recalled;
  card.stale_but_strong = counts.stale_but_strong;
  card.never_recalled = counts.never_recalled;

  std::map<std::string, const memory::MemoryRecord*, std::less<>> by_id;
  // The map holds pointers into the caller's vector, which must stay unchanged while they are
  // used. If two records share an id, the later one wins.
  for (const memory::MemoryRecord& r : memories) by_id[r.id] = &r;
  const LinkCountMap links = memory_link_counts(edges).all;
  const std::int64_t now_ms = clock.now_ms();

  std::vector<MemoryScoreRow> frequent;
  for (const index::MemoryUsefulnessRow& row : rows) {
    if (row.verdict != index::MemoryUsefulnessVerdict::FrequentlySurfaced) continue;
    if (const auto it = by_id.find(row.id); it != by_id.end()) {
      frequent.push_back(memory_score_row(*it->second, links, now_ms, clock));
    }
  }
  // More recalls come first, then the higher token cost, then the greater strength, then the id.
  // Nine recalls at 40 tokens therefore rank above seven recalls at 300.
  std::stable_sort(frequent.begin(), frequent.end(), [](const MemoryScoreRow& a, const MemoryScoreRow& b) {
    if (a.recall_count != b.recall_count) return a.recall_count > b.recall_count;
    if (a.tokens != b.tokens) return a.tokens > b.tokens;
    if (scorecard_stronger(a.strength, b.strength)) return true;
    if (scorecard_stronger(b.strength, a.strength)) return false;
    return a.id < b.id;
  });
  // The cut follows the sort, so the top ten remain. The full number is still in
  // frequently_recalled_count, which can be larger than this list.
  if (frequent.size() > 10) frequent.resize(10);
  for (const MemoryScoreRow& row : frequent) card.frequently_recalled.push_back(scorecard_row(row));

  std::vector<MemoryScoreRow> aged;
  // A recall or an outcome of any number rules a memory out here. aged_memory_row makes the final
  // choice and returns nothing for those it leaves out.
  for (const memory::MemoryRecord& r : memories) {
    if (!scorecard_is_active(r) || r.recall_count != 0 || r.outcome_count != 0) continue;
    if (auto row = aged_memory_row(links, now_ms, r, clock)) aged.push_back(std::move(*row));
  }
  // Oldest first. A row without an age is ranked as 0 days old.
  std::stable_sort(aged.begin(), aged.end(), [](const MemoryScoreRow& a, const MemoryScoreRow& b) {
    const std::int64_t age_a = a.age_days.value_or(0);
    const std::int64_t age_b = b.age_days.value_or(0);
    if (age_a != age_b) return age_a > age_b;
    if (a.tokens != b.tokens) return a.tokens > b.tokens;
    return a.id < b.id;
  });
  if (aged.size() > 10) aged.resize(10);
  for (const MemoryScoreRow& row : aged) card.aged_never_recalled.push_back(scorecard_row(row));

  for (const recall::Artifact& a : recall::load_artifacts(workspace)) {
    // More than one use is the same test as the two or more in is_ready_retrospective; the two
    // need to change together, or the card and the review report will list different artifacts.
    if (is_retrospective_artifact(a) && (a.usage_count > 1 || a.quality >= 0.65F)) {
      card.ready_retrospective_artifacts.push_back(a.id);
    }
  }
  card.episode_clusters = episode_tag_clusters(active_episode_memories(memories, clock));

  // Calling an empty std::function would throw, so a missing reader gives an empty tally. Hubs can
  // then still appear, judged by the memory's own recall count alone.
  const MemoryUseTally tally =
      tally_memory_use(inputs.read_use_events ? inputs.read_use_events(workspace) : std::vector<MemoryUse>{});
  for (const memory::MemoryRecord& r : memories) {
    if (!scorecard_is_active(r) || r.outcome_count == 0) continue;
    if (auto hub = passive_credit_hub(tally, r)) card.passive_credit_hubs.push_back(std::move(*hub));
  }
  // The most outcome credit comes first, then the most surfacings, then the id.
  std::stable_sort(card.passive_credit_hubs.begin(), card.passive_credit_hubs.end(),
                   [](const PassiveCreditHub& a, const PassiveCreditHub& b) {
                     if (a.outcome_count != b.outcome_count) return a.outcome_count > b.outcome_count;
                     if (a.surfaced != b.surfaced) return a.surfaced > b.surfaced;
                     return a.id < b.id;
                   });
  if (card.passive_credit_hubs.size() > 10) card.passive_credit_hubs.resize(10);

  std::vector<ScoreRow> cost;
  // The token sums overlap and must not be added together: an active Durable memory of 50 tokens
  // adds 50 to tokens_all, tokens_visible_active and tokens_active. The cost list takes active
  // records only, and its rows leave strength and age at their defaults.
  for (const memory::MemoryRecord& r : memories) {
    const std::uint64_t tokens = estimated_tokens(r);
    const MemoryLifecycleClass tier = memory::memory_recall_class(r, clock);
    card.tokens_all += tokens;
    if (tier == MemoryLifecycleClass::Episode) card.tokens_episode += tokens;
    if (tier == MemoryLifecycleClass::Dormant) card.tokens_dormant += tokens;
    if (tier == MemoryLifecycleClass::Working || tier == MemoryLifecycleClass::Durable) {
      card.tokens_visible_active += tokens;
    }
    if (scorecard_is_active(r)) {
      card.tokens_active += tokens;
      ScoreRow row;
      row.id = r.id;
      row.tier = std::string(tier_text(tier));
      row.tokens = tokens;
      row.recall_count = r.recall_count;
      row.outcome_count = r.outcome_count;
      cost.push_back(std::move(row));
    }
  }
  std::stable_sort(cost.begin(), cost.end(), [](const ScoreRow& a, const ScoreRow& b) {
    if (a.tokens != b.tokens) return a.tokens > b.tokens;
    return a.id < b.id;
  });
  if (cost.size() > 10) cost.resize(10);
  card.top_token_cost = std::move(cost);
  return card;
}

}  // namespace vessarin::brain::consolidate
