/*
 * Rates how much a memory has proved its worth and explains the rating in words. memory_strength
 * blends recalls, outcomes, links, recency and salience into one number from 0 to 1.
 * memory_usefulness_rows computes it for each active record that is not an event, then uses it
 * with the raw counts, age and lifecycle class to pick one verdict and write its explanation. Rows
 * keep the order of the records.
 */
#include "brain/index/strength.hpp"

#include <algorithm>
#include <cstdio>

#include "brain/index/recency.hpp"
#include "util/text.hpp"
#include "util/time.hpp"

namespace vessarin::brain::index {

float memory_strength(const memory::MemoryRecord& record, std::uint64_t links, std::int64_t now_ms) {
  // Each count is scaled to 0..1 and saturates, at 10 recalls, 5 outcomes and 5 links, so a very
  // large count cannot outweigh the other signals.
  const float r = std::min(static_cast<float>(record.recall_count) / 10.0f, 1.0f);
  const float o = std::min(static_cast<float>(record.outcome_count) / 5.0f, 1.0f);
  const float l = std::min(static_cast<float>(links) / 5.0f, 1.0f);
  // Use slows forgetting: 30 days for a memory nobody recalled, 120 for a much-used one.
  const float half_life = (3.0f * r + 1.0f) * 30.0f;
  // With 5 recalls r is 0.5 and the half-life 75 days, so a memory last recalled 75 days ago has a
  // recency of 0.5.
  const float recency = recency_weight(record.last_recalled_at, record.updated_at, now_ms, half_life);
  // Each salience step adds 0.05 up to 0.15 at 3; higher values are capped, and an absent salience
  // counts like 0.
  const float salience =
      record.salience ? 0.15f * static_cast<float>(std::min<std::uint8_t>(*record.salience, 3)) / 3.0f : 0.0f;
  // The largest shares, 0.25, 0.25, 0.15, 0.15 and 0.2, add up to 1, so changing one means
  // rebalancing the others. Five recalls, one outcome, recency 0.5, salience 3 and no links give
  // 0.05 + 0.125 + 0.075 + 0.15 = 0.40.
  float sum = 0.25f * o + 0.25f * r;
  sum += 0.15f * recency;
  sum += salience;
  sum += 0.2f * l;
  return std::clamp(sum, 0.0f, 1.0f);
}

}  // namespace vessarin::brain::index

namespace vessarin::brain::index {

namespace strength_detail {

std::uint64_t count_of(const std::map<std::string, std::uint64_t, std::less<>>& counts, std::string_view id) {
  // The map's transparent comparator lets find take the string_view without building a string. An
  // id that is not in the map counts as 0.
  const auto it = counts.find(id);
  return it == counts.end() ? 0 : it->second;
}

std::string two_decimals(float value) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.2f", static_cast<double>(value));
  return buf;
}

}  // namespace strength_detail

std::string_view usefulness_label(MemoryUsefulnessVerdict verdict) {
  switch (verdict) {
    case MemoryUsefulnessVerdict::ProvenSignal: return "proven/useful";
    case MemoryUsefulnessVerdict::FrequentlySurfaced: return "frequently recalled but unproven";
    case MemoryUsefulnessVerdict::StaleButStrong: return "stale but strong";
    case MemoryUsefulnessVerdict::NoRecallTrail: return "never recalled";
    case MemoryUsefulnessVerdict::DormantByTier: return "dormant";
    case MemoryUsefulnessVerdict::SomeEvidence: return "some evidence";
  }
  // Reached only by a value outside the listed enumerators; the switch has no default, so a
  // compiler can warn when a new verdict lacks a label.
  return "some evidence";
}

std::vector<MemoryUsefulnessRow> memory_usefulness_rows(const std::vector<memory::MemoryRecord>& records,
                                                        const MemoryLinkCounts& links, const Clock& clock) {
  using strength_detail::count_of;
  using strength_detail::two_decimals;
  // Read once, so the strength and staleness of all rows are measured against the same instant.
  const std::int64_t now = clock.now_ms();
  std::vector<MemoryUsefulnessRow> rows;
  for (const memory::MemoryRecord& r : records) {
    if (r.kind == memory::MemoryKind::Event || r.status != memory::MemoryStatus::Active) continue;
    MemoryUsefulnessRow row;
    row.id = r.id;
    row.last_recalled_at = r.last_recalled_at;
    row.updated_at = r.updated_at;
    row.earned_links = count_of(links.earned, r.id);
    row.inferred_links = count_of(links.inferred, r.id);
    row.recall_count = r.recall_count;
    row.outcome_count = r.outcome_count;
    // Strength uses the separate count of all links, not the sum of the earned and inferred counts
    // shown in the row.
    row.strength = memory_strength(r, count_of(links.all, r.id), now);
    row.has_salience = r.salience.has_value();
    row.salience = r.salience.value_or(0);
    row.lifecycle_class = memory::memory_recall_class(r, clock);

    // Only a blank recall time falls back to the update time. A non-blank one that does not parse
    // leaves the row not stale, whereas recency_weight would then try the update time.
    const std::string& last = text::is_blank(r.last_recalled_at) ? r.updated_at : r.last_recalled_at;
    const auto at = timefmt::parse_rfc3339(last);
    const bool stale = at && (now - *at) / 1000 >= kStaleAfterSeconds;
    const std::string fresh = stale ? "stale" : "recent/fresh enough";
    const std::string links_text =
        row.earned_links > 0
            ? std::to_string(row.earned_links) + " earned and " + std::to_string(row.inferred_links) + " inferred links"
            : "0 earned and " + std::to_string(row.inferred_links) + " inferred links";
    const std::string rc = std::to_string(r.recall_count);
    const std::string oc = std::to_string(r.outcome_count);
    const std::string sal = std::to_string(row.salience);
    const std::string st = two_decimals(row.strength);

    // The first matching branch wins, so the order is part of the meaning. Three outcomes settle
    // the verdict whatever the age, and three recalls without an outcome come before both
    // staleness and dormancy.
    if (r.outcome_count > 2) {
      row.verdict = MemoryUsefulnessVerdict::ProvenSignal;
      row.explanation = "Proven signal: recalled " + rc + " time(s) and rode " + oc + " clean success(es); " + fresh +
                        "; pin/salience " + sal + "; strength " + st + "; " + links_text +
                        ". Correlation, not proof of causation.";
    } else if (r.recall_count >= 3 && r.outcome_count == 0) {
      row.verdict = MemoryUsefulnessVerdict::FrequentlySurfaced;
      row.explanation = "Frequently surfaced: recalled " + rc + " time(s) but has 0 outcome credit; " + fresh +
                        "; pin/salience " + sal + "; strength " + st + "; " + links_text +
                        ". Treat as visible, not yet proven useful.";
    } else if (stale && row.strength >= 0.35f) {
      // An old memory with 3 recalls, 2 outcomes and 5 links gets here even with recency near 0:
      // 0.075 + 0.1 + 0.2 = 0.375, above the 0.35 limit.
      row.verdict = MemoryUsefulnessVerdict::StaleButStrong;
      row.explanation = "Stale but still strong: last activity is old, yet strength is " + st +
                        " from recall/outcome/pin/link signals; recalled " + rc + "; outcome " + oc +
                        "; pin/salience " + sal + "; " + links_text + ". Review before demoting.";
    } else if (row.lifecycle_class == memory::MemoryLifecycleClass::Dormant) {
      // Tested before the some-evidence branch, so a dormant memory with a recall or two is still
      // reported as dormant.
      row.verdict = MemoryUsefulnessVerdict::DormantByTier;
      row.explanation = "Dormant by lifecycle tier: old/low-use active memory with recalled " + rc + ", outcome " +
                        oc + "; pin/salience " + sal + "; strength " + st + "; " + links_text +
                        ". Searchable history, not default active knowledge.";
    } else if (r.recall_count > 0 || r.outcome_count > 0) {
      row.verdict = MemoryUsefulnessVerdict::SomeEvidence;
      row.explanation = "Some usefulness evidence but below proven thresholds: recalled " + rc + ", outcome " + oc +
                        "; " + fresh + "; pin/salience " + sal + "; strength " + st + "; " + links_text + ".";
    } else {
      // Both counts are 0 here, since the branch above takes any positive one; that is why the
      // text can spell out the zeros.
      row.verdict = MemoryUsefulnessVerdict::NoRecallTrail;
      row.explanation = "No recall trail yet: recalled 0 time(s), outcome 0; " + fresh + "; pin/salience " + sal +
                        "; strength " + st + "; " + links_text +
                        ". Not evidence of uselessness until it ages or stays disconnected.";
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

}  // namespace vessarin::brain::index
