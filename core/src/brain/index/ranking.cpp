/*
 * Rates the entries of an index against a query, then turns the ratings into hits.
 * score_recall_query takes the words and vector of the query, computes weighted parts entry by
 * entry, and passes the entries that match as seeds to spread_activation. rank_recall_hits adds
 * the spread activation to the totals, filters, sorts, and lets mmr_select choose. Scores refer to
 * entries by position, so both steps need the same index with its entries unchanged. Both also
 * repeat one match test, on parts with the superseded damping divided out.
 */
#include "brain/index/ranking.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <set>
#include <span>

#include "brain/base/embedding.hpp"
#include "brain/embed/remote.hpp"
#include "brain/embed/vectors.hpp"
#include "brain/index/recency.hpp"

namespace vessarin::brain::index {

namespace ranking_detail {

// Scales all six parts of a superseded entry. The match tests divide by the same constant, so both
// uses must stay in step.
constexpr float kSupersededDamping = 0.65F;

// Words that would pass the length test in rare_query_terms but must not count as rare.
constexpr std::string_view kCommonLongWords[] = {"about", "after",  "again",  "clear",  "final",  "first",
                                                 "score", "thing",  "using",  "where",  "which",  "while",
                                                 "would", "before", "summer", "things", "trader", "beginner"};

// Excluded on the query side only. Without the entry "plants", that query word would match a
// document token "plant".
constexpr std::string_view kNoPartialWords[] = {"plants",  "return",  "summer",   "trader",     "capital",     "explain",
                                                "starter", "beginner", "schedule", "difference", "vaccinations"};

// One of these in the query keeps episode memories that rank_recall_hits might otherwise drop.
constexpr std::string_view kHistoryWords[] = {"history",  "episode",       "episodes",
                                              "timeline", "retrospective", "retrospectives"};

bool listed(std::span<const std::string_view> words, std::string_view token) {
  return std::find(words.begin(), words.end(), token) != words.end();
}

// Walks the smaller set and looks up in the larger, so a short query stays cheap against a long
// document.
std::size_t overlap(const TokenSet& a, const TokenSet& b) {
  const TokenSet& small = a.size() <= b.size() ? a : b;
  const TokenSet& large = a.size() <= b.size() ? b : a;
  std::size_t n = 0;
  for (const auto& t : small) {
    if (token_set_contains(large, t)) ++n;
  }
  return n;
}

bool partial_match(const std::vector<std::string_view>& candidates, const TokenSet& document);

// The match test on undamped kw, sparse and vector.
bool parts_match(float kw, float sparse, float vector, const std::vector<std::string_view>& partial,
                 const TokenSet& document) {
  // Written as a negated comparison so that a NaN sum is rejected too.
  const float base = kw + sparse + vector;
  if (!(base >= 0.15F)) return false;
  // The vector part never suffices alone: kw 0, sparse 0 and vector 0.40 still need a partial
  // token match.
  return kw >= 0.08F || sparse > 0.0F || (base >= 0.17F && partial_match(partial, document));
}

// The query tokens that may match part of a document token: 6 bytes or more
// and not one of the excluded words. Taken once per query.
std::vector<std::string_view> partial_candidates(const TokenSet& query) {
  // The views borrow the strings of the query set, which must outlive the result.
  std::vector<std::string_view> out;
  for (const auto& q : query) {
    if (q.size() >= 6 && !listed(kNoPartialWords, q)) out.emplace_back(q);
  }
  return out;
}

bool partial_match(const std::vector<std::string_view>& candidates, const TokenSet& document) {
  for (std::string_view q : candidates) {
    for (const auto& d : document) {
      // Only the longer of two different tokens can contain the other.
      if (d.size() < 4 || d.size() == q.size()) continue;
      // Containment works in both directions: "backups" in the query finds "backup", and "config"
      // finds "reconfigure". Equal lengths were skipped above because identical tokens already
      // count in the keyword overlap.
      if (d.size() < q.size() ? q.find(d) != std::string_view::npos : d.find(q) != std::string::npos) return true;
    }
  }
  return false;
}

std::vector<float> query_vector(const RecallIndex& index, std::string_view query, const RecallRuntime& runtime) {
  if (!index.provider_in_use || !index.provider) return hashed_text_embedding(query);
  const std::size_t dims = index.dimension();
  // Fallback when no usable remote vector can be had. It has the index's dimension, and its dot
  // product with an entry is 0, so word matches can still rank.
  std::vector<float> zero(dims, 0.0F);
  if (runtime.remote == nullptr || !index.provider_signature) return zero;
  // Vectors made under another signature are not comparable with the stored ones, so a mismatch
  // gives up before any remote call.
  if (runtime.remote->signature_of(*index.provider) != *index.provider_signature) return zero;
  auto remote = runtime.remote->embed_query_remote(*index.provider, *index.provider_signature, query,
                                                   runtime.notices);
  if (!remote || remote->size() != dims || !embed::acceptable_vector(*remote)) return zero;
  return std::move(*remote);
}

// Returns a reference into the graph or the index, so the caller must keep both alive. Scoring and
// ranking both ask here, so damping is undone for the same entries it was applied to.
const SupersededSet& superseded_of(const RecallIndex& index, const SharedGraphContext& graph) {
  return graph ? graph->superseded : index.default_superseded;
}

std::string reason_with(const char* label, float value) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%s (%.2f)", label, static_cast<double>(value));
  return buf;
}

}  // namespace ranking_detail

// Twelve bytes or more, a separator character, or one of three prefixes is enough. The prefix
// alone decides, so "memory" counts as well as an id.
bool is_distinctive_token(std::string_view token) {
  if (token.empty()) return false;
  if (token.size() > 11) return true;
  if (token.find_first_of("_-./\\") != std::string_view::npos) return true;
  if (token.size() >= 3 && (token.starts_with("mem") || token.starts_with("art") || token.starts_with("qst"))) {
    return true;
  }
  return false;
}

// Builds the candidates on each call; the loops in this file build them once per query and call
// partial_match directly.
bool has_partial_token_match(const TokenSet& query, const TokenSet& document) {
  return ranking_detail::partial_match(ranking_detail::partial_candidates(query), document);
}

std::vector<std::pair<std::string, float>> rare_query_terms(const TokenSet& query, const RecallIndex& index) {
  std::vector<std::pair<std::string, float>> out;
  const double n = static_cast<double>(index.entries.size());
  for (const auto& t : query) {
    // Distinctive tokens skip the length and common-word tests, so "a/b" is kept at three bytes;
    // others need five bytes or more.
    if (!is_distinctive_token(t) && (t.size() <= 4 || ranking_detail::listed(ranking_detail::kCommonLongWords, t))) {
      continue;
    }
    float idf = 0.0F;
    if (n > 0) {
      auto found = index.document_frequencies.find(t);
      const double df = found == index.document_frequencies.end() ? 0.0 : static_cast<double>(found->second);
      // With 100 entries, a term found in 3 gets ln(97.5 / 3.5 + 1) = 3.36, and one found in none
      // gets 5.31. The added 1 keeps the result positive even when every entry has the term.
      idf = static_cast<float>(std::log((n - df + 0.5) / (df + 0.5) + 1.0));
    }
    out.emplace_back(t, idf);
  }
  return out;
}

std::optional<RecallScores> score_recall_query(const RecallIndex& index, std::string_view query,
                                               const RecallRuntime& runtime) {
  RecallScores scores;
  scores.query_tokens = keyword_token_set(query);
  const TokenSet& q_tokens = scores.query_tokens;
  const std::vector<float> q = ranking_detail::query_vector(index, query, runtime);
  const bool zero_vector = std::all_of(q.begin(), q.end(), [](float x) { return x == 0.0F; });
  // Stops only when both signals are missing; a query without tokens goes on if its vector is
  // non-zero.
  if (q_tokens.empty() && zero_vector) return std::nullopt;

  const auto rare = rare_query_terms(q_tokens, index);
  float rare_sum = 0.0F;
  for (const auto& [t, idf] : rare) rare_sum += idf;
  const float rare_mean = rare.empty() ? 0.0F : rare_sum / static_cast<float>(rare.size());
  const auto partial = ranking_detail::partial_candidates(q_tokens);
  const bool any_distinctive = std::any_of(q_tokens.begin(), q_tokens.end(), [](const std::string& t) {
    return is_distinctive_token(t);
  });

  // With a cache the context may be shared, without one it is built for this call. If the graph
  // stays null, the index's own superseded set, adjacency and counters apply.
  if (runtime.sources != nullptr && runtime.graphs != nullptr && index.workspace_root) {
    scores.graph = runtime.graphs->context_for(index, *runtime.sources);
  } else if (runtime.sources != nullptr && index.workspace_root) {
    scores.graph = std::make_shared<const RecallGraphContext>(
        build_graph_context(index.entries, *index.workspace_root, *runtime.sources));
  }
  const SupersededSet& superseded = ranking_detail::superseded_of(index, scores.graph);
  const RankWeights w = index.custom_weights ? index.weights : RankWeights{};
  // Read once so that the recency of all entries is measured from the same moment.
  const std::int64_t now = runtime.sources != nullptr ? runtime.sources->clock_ref().now_ms() : system_clock().now_ms();
  const bool rescale = index.provider_in_use;
  const float span = index.learned_high - index.learned_low;

  scores.parts.resize(index.entries.size());
  // Several entries may share a key, so the best total per key is kept for the seeds.
  std::map<RecallKey, float> best_total;
  std::vector<std::size_t> seeded;
  for (std::size_t j = 0; j < index.entries.size(); ++j) {
    const RecallEntry& e = index.entries[j];
    PartScores& p = scores.parts[j];
    const TokenSet& d = e.tokens;
    float kw_raw = 0.0F;
    if (!q_tokens.empty()) {
      const std::size_t i = ranking_detail::overlap(q_tokens, d);
      // Shared tokens over the union: 4 query tokens, 10 in the entry and 3 shared give 3 / 11 =
      // 0.27.
      if (i > 0) kw_raw = static_cast<float>(i) / static_cast<float>(q_tokens.size() + d.size() - i);
    }
    float sparse_raw = 0.0F;
    {
      std::size_t contained = 0;
      float contained_idf = 0.0F;
      for (const auto& [t, idf] : rare) {
        if (token_set_contains(d, t)) {
          ++contained;
          contained_idf += idf;
        }
      }
      // One rare term in a query of three or more tokens is too weak, unless some query token is
      // distinctive. That token need not be the one found.
      if (contained == 0 || (contained == 1 && q_tokens.size() > 2 && !any_distinctive)) {
        sparse_raw = 0.0F;
      } else if (rare_sum > 0.0F) {
        // With 4 query tokens and rare terms of idf 3 and 1, the mean is 2; an entry holding both
        // gets 4 / (4 * 2) = 0.5. The result cannot exceed the share of rare terms in the query.
        sparse_raw = contained_idf / (static_cast<float>(q_tokens.size()) * rare_mean);
      }
    }
    p.kw = w.kw * kw_raw;
    p.sparse = w.sparse * sparse_raw;
    // Without one of these word signals parts_match cannot succeed, so the dot product is spared.
    // The reset also clears a small kw, leaving a total of 0; such an entry can still surface
    // through activation.
    if (p.sparse <= 0.0F && p.kw < 0.08F && !ranking_detail::partial_match(partial, d)) {
      p = PartScores{};
      continue;
    }
    float vector_raw = std::max(0.0F, dot_product(q, e.vector));
    // Stretches the learned range to 0..1: with low 0.2 and high 0.7, a raw 0.45 becomes 0.5.
    if (rescale) vector_raw = std::clamp((vector_raw - index.learned_low) / span, 0.0F, 1.0F);
    p.vector = w.vector * vector_raw;
    const bool matched = ranking_detail::parts_match(p.kw, p.sparse, p.vector, partial, d);

    std::uint32_t outcome = e.outcome_count;
    std::uint32_t recalls = e.recall_count;
    const std::string* last_recalled = &e.last_recalled_at;
    // Live counters replace those stored in the index, for memories only. The pointer stays valid
    // because scores holds the graph.
    if (!e.key.is_artifact && e.key.origin && scores.graph) {
      auto found = scores.graph->counters.find(CountersKey{*e.key.origin, e.key.id});
      if (found != scores.graph->counters.end()) {
        outcome = found->second.outcome_count;
        recalls = found->second.recall_count;
        last_recalled = &found->second.last_recalled_at;
      }
    }
    // Usage, pinning and recency only strengthen a match; they cannot bring in an entry that fails
    // the test.
    if (matched) {
      float recency = 0.0F;
      if (e.key.is_artifact) {
        recency = recency_weight(e.updated_at, e.updated_at, now, 30.0F);
      } else {
        // Grows with use from 30 at no recalls, through 75 at 5, to 120 at 10 or more.
        const float h = (std::min(static_cast<float>(recalls) / 10.0F, 1.0F) * 3.0F + 1.0F) * 30.0F;
        recency = recency_weight(*last_recalled, e.updated_at, now, h);
      }
      p.trail = w.trail * static_cast<float>(std::min<std::uint32_t>(outcome, 5)) / 5.0F;
      p.salience = w.salience * static_cast<float>(std::min<std::uint8_t>(e.salience, 3)) / 3.0F;
      p.recency = w.recency * recency;
    }
    // Comes after the match decision, so a superseded entry is ranked lower but not shut out by
    // its damping.
    const bool damped = superseded.contains(e.key);
    if (damped) {
      p.kw *= ranking_detail::kSupersededDamping;
      p.sparse *= ranking_detail::kSupersededDamping;
      p.vector *= ranking_detail::kSupersededDamping;
      p.trail *= ranking_detail::kSupersededDamping;
      p.salience *= ranking_detail::kSupersededDamping;
      p.recency *= ranking_detail::kSupersededDamping;
    }
    // The origin weight enters the total only, so the parts need not add up to it.
    p.total = (p.kw + p.sparse + p.vector + p.trail + p.salience + p.recency) * e.origin_weight;
    if (p.total > 0.0F) {
      auto [it, inserted] = best_total.try_emplace(e.key, p.total);
      if (!inserted) it->second = std::max(it->second, p.total);
    }
    // Seeds pass the match test on their undamped parts.
    const float undo = damped ? ranking_detail::kSupersededDamping : 1.0F;
    // A kw of 0.10 is stored as 0.065 when damped and would miss the 0.08 limit; dividing restores
    // it.
    if (ranking_detail::parts_match(p.kw / undo, p.sparse / undo, p.vector / undo, partial, d)) seeded.push_back(j);
  }
  std::map<RecallKey, float> seeds;
  for (std::size_t j : seeded) {
    auto best = best_total.find(index.entries[j].key);
    // The seed takes the best total of its key, which may come from another entry than the one
    // that matched.
    seeds[index.entries[j].key] = best == best_total.end() ? 0.0F : best->second;
  }
  const RecallAdjacency& adjacency = scores.graph ? scores.graph->adjacency : index.default_adjacency;
  Activation spread = spread_activation(seeds, adjacency);
  scores.activation = std::move(spread.activation);
  scores.via = std::move(spread.via);
  return scores;
}

void mmr_select(const RecallIndex& index, std::vector<RankCandidate>& candidates, std::size_t k) {
  const float lambda = index.mmr_lambda;
  // Also returns for an empty list, so front() below has an element to read.
  if (k == 0 || lambda >= 1.0F || candidates.size() <= k) {
    if (candidates.size() > k) candidates.resize(k);
    return;
  }
  // Scales scores so that the best is 1 and can be weighed against similarity; the floor prevents
  // division by zero.
  const float top = std::max(candidates.front().score, 0.000001F);
  std::vector<RankCandidate> pool(candidates.begin(),
                                  candidates.begin() + static_cast<std::ptrdiff_t>(std::min(4 * k, candidates.size())));
  std::vector<RankCandidate> selected;
  while (!pool.empty() && selected.size() < k) {
    std::size_t pick = 0;
    // Until two are selected, pick stays 0 and takes the head of the sorted pool.
    if (selected.size() >= 2) {
      float best = -std::numeric_limits<float>::infinity();
      for (std::size_t i = 0; i < pool.size(); ++i) {
        const auto& ev = index.entries[pool[i].position].vector;
        float sim = 0.0F;
        for (const auto& s : selected) {
          sim = std::max(sim, std::max(0.0F, dot_product(ev, index.entries[s.position].vector)));
        }
        // With lambda 0.7, a relative score of 0.9 and similarity 0.95 give 0.345, while 0.7 and
        // 0.2 give 0.43 and win.
        const float value = lambda * (pool[i].score / top) - (1.0F - lambda) * sim;
        if (value > best) {
          best = value;
          pick = i;
        }
      }
    }
    selected.push_back(pool[pick]);
    // Erasing keeps the order of the rest, so on equal values the earlier, higher-scored candidate
    // is still preferred.
    pool.erase(pool.begin() + static_cast<std::ptrdiff_t>(pick));
  }
  // Candidates are now in pick order, so their scores may no longer descend.
  candidates = std::move(selected);
}

std::vector<RecallHit> rank_recall_hits(const RecallIndex& index, const RecallScores& scores, std::string_view query,
                                        bool want_artifacts, std::size_t k) {
  (void)query;  // the query's tokens are in the scores
  if (k == 0) return {};
  const float a = env_f32("VESSARIN_ACT_WEIGHT", 0.4F);
  const SupersededSet& superseded = ranking_detail::superseded_of(index, scores.graph);
  const auto partial = ranking_detail::partial_candidates(scores.query_tokens);
  std::vector<RankCandidate> candidates;
  // Bounds the loop by the shorter list, should the scores and entries differ in length.
  const std::size_t n = std::min(scores.parts.size(), index.entries.size());
  for (std::size_t j = 0; j < n; ++j) {
    const RecallEntry& e = index.entries[j];
    if (e.key.is_artifact != want_artifacts) continue;
    const PartScores& p = scores.parts[j];
    auto act = scores.activation.find(e.key);
    const float g = act == scores.activation.end() ? 0.0F : act->second;
    const float boost = a * g;
    const float final_score = p.total + boost;
    if (!(final_score > 0.0001F)) continue;
    const float undo = superseded.contains(e.key) ? ranking_detail::kSupersededDamping : 1.0F;
    const bool matched =
        ranking_detail::parts_match(p.kw / undo, p.sparse / undo, p.vector / undo, partial, e.tokens);
    // An entry that fails the match test can enter through its links: activation 0.3 at weight 0.4
    // adds 0.12.
    if (!matched && !(boost > 0.0001F)) continue;
    candidates.push_back(RankCandidate{j, final_score, boost, g, p.total});
  }
  // Stable, so equal scores keep entry order and the result is repeatable.
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const RankCandidate& x, const RankCandidate& y) { return x.score > y.score; });
  {
    std::set<RecallKey> seen;
    // Must follow the sort: the first entry seen for a key is its best one, and later ones go.
    std::erase_if(candidates, [&](const RankCandidate& c) { return !seen.insert(index.entries[c.position].key).second; });
  }
  if (!want_artifacts) {
    const bool names_history = std::any_of(scores.query_tokens.begin(), scores.query_tokens.end(), [](const auto& t) {
      return ranking_detail::listed(ranking_detail::kHistoryWords, t);
    });
    const bool has_live = std::any_of(candidates.begin(), candidates.end(), [&](const RankCandidate& c) {
      const auto cls = index.entries[c.position].lifecycle;
      return cls == memory::MemoryLifecycleClass::Working || cls == memory::MemoryLifecycleClass::Durable ||
             cls == memory::MemoryLifecycleClass::Dormant;
    });
    // Episodes give way only while a live memory is among the candidates; if episodes are all
    // there is, they stay.
    if (!names_history && has_live) {
      std::erase_if(candidates, [&](const RankCandidate& c) {
        return index.entries[c.position].lifecycle == memory::MemoryLifecycleClass::Episode;
      });
    }
  }
  // Runs after the filters so that dropped entries do not use up any of the k places.
  mmr_select(index, candidates, k);

  std::vector<RecallHit> hits;
  hits.reserve(candidates.size());
  for (const auto& c : candidates) {
    const RecallEntry& e = index.entries[c.position];
    const PartScores& p = scores.parts[c.position];
    RecallHit hit;
    hit.id = e.key.id;
    hit.origin = e.key.origin;
    hit.is_artifact = e.key.is_artifact;
    hit.lifecycle = e.lifecycle;
    hit.kind = e.kind_name;
    hit.title = e.title;
    hit.text = e.text;
    hit.heading = e.heading;
    hit.score = c.score;
    hit.parts = p;
    hit.activation_contribution = c.activation_part;
    if (p.kw > 0.0F) hit.reasons.push_back(ranking_detail::reason_with("keyword match", p.kw));
    if (p.sparse > 0.0F) hit.reasons.push_back(ranking_detail::reason_with("sparse exact match", p.sparse));
    if (p.vector > 0.0F) hit.reasons.push_back(ranking_detail::reason_with("semantic match", p.vector));
    if (p.trail > 0.0F) hit.reasons.emplace_back("reinforced by prior use");
    if (p.salience > 0.0F) hit.reasons.emplace_back("operator-pinned");
    if (p.recency > 0.0F) hit.reasons.emplace_back("recently active");
    if (c.activation > 0.0001F) {
      hit.reasons.emplace_back("linked to a match (associative recall)");
      // Names the linking entry only when activation is at least the entry's own total, as with
      // 0.3 against 0.1. A link back to itself is left out.
      if (c.activation >= c.total) {
        auto via = scores.via.find(e.key);
        if (via != scores.via.end() && via->second.first != e.key) hit.via.push_back(via->second.first.id);
      }
    }
    hits.push_back(std::move(hit));
  }
  return hits;
}

}  // namespace vessarin::brain::index
