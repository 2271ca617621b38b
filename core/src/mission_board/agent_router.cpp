/*
 * Ranks the roster's agents against a task text and picks one to do the work. A profile per agent
 * (keywords, embedding vector, tool posture) is built from the roster files, or taken from a
 * RouterProfiles cache while the stamps of those files are unchanged. Ranking adds keyword
 * overlap, embedding similarity and a small progress share into one score and sorts by it. The
 * public entry points differ mainly in what they do with that ranking: filter it by the tools the
 * task seems to need, insist on edit and shell rights, or fall back to the lead agent.
 */
#include "mission_board/agent_router.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <iterator>
#include <unordered_map>
#include <utility>

#include "agent/roster/agent_class.hpp"
#include "agent/roster/progress.hpp"
#include "brain/base/embedding.hpp"
#include "tools/base/tool_names.hpp"
#include "util/text.hpp"

namespace vessarin::mission_board {

namespace roster = agent::roster;

namespace {

// Plain substrings of the lower-cased task text; "git " and "add " keep their
// trailing space so "digit" and "additional" do not count.
constexpr std::array<std::string_view, 29> kShellNeedWords = {
    "commit",  "push",    "pull",   "merge", "rebase",  "clone",   "checkout", "stash",     "cherry-pick",
    "revert",  "fetch",   "tag",    "build", "compile", "install", "deploy",   "publish",   "package",
    "run tests", "cargo", "npm",    "pnpm",  "yarn",    "make",    "docker",   "shell",     "terminal",
    "command", "git "};
constexpr std::array<std::string_view, 15> kEditNeedWords = {
    "fix",    "implement", "refactor", "rename", "add ",  "remove",  "delete",  "update",
    "change", "write code", "edit",    "patch",  "migrate", "wire up", "hook up"};

bool router_contains_any(std::string_view text, std::span<const std::string_view> words) {
  return std::any_of(words.begin(), words.end(),
                     [&](std::string_view word) { return text.find(word) != std::string_view::npos; });
}

// Only NaN is replaced. An infinity passes through here and is bounded later by the clamp in
// agent_task_score.
float router_finite_or_zero(float value) { return std::isnan(value) ? 0.0f : value; }

std::optional<brain::FileStamp> router_stamp(const stdfs::path& path) {
  // No path gives no stamp, so services without an accepted file compare equal from one call to
  // the next and do not force a rebuild.
  if (path.empty()) return std::nullopt;
  return brain::file_stamp(path);
}

// The skill statistics once per ranking: the roster's reliability reads them
// through the seam, and the strengths below read the same list.
std::vector<brain::SkillStat> router_skill_stats(const stdfs::path& workspace, const RosterServices& services) {
  // Without a statistics service the list is empty, and the best loadout strength then stays 0 for
  // the whole roster.
  if (!services.progression.stats) return {};
  return services.progression.stats->load_skill_stats(workspace);
}

// The statistics as one ranking read them; the other statistics services
// are the roster's own.
class RankingStats final : public brain::SkillStats {
 public:
  RankingStats(std::shared_ptr<brain::SkillStats> own, const std::vector<brain::SkillStat>& stats)
      : own_(std::move(own)), stats_(stats) {}
  // The workspace argument is ignored: the list was already read for the workspace being ranked.
  std::vector<brain::SkillStat> load_skill_stats(const stdfs::path&) override { return stats_; }
  std::vector<brain::SkillStat> sync_skill_stats(const stdfs::path& workspace) override {
    return own_->sync_skill_stats(workspace);
  }
  float skill_strength(const brain::SkillStat& stat, std::uint32_t extra_uses, std::int64_t now_ms) override {
    return own_->skill_strength(stat, extra_uses, now_ms);
  }
  void record_skill_use(const stdfs::path& workspace, std::string_view slug) override {
    own_->record_skill_use(workspace, slug);
  }

 private:
  std::shared_ptr<brain::SkillStats> own_;
  // A reference, not a copy: the list must outlive this object. rank_with_profiles declares the
  // list before the services that hold the object, so the list is destroyed after them.
  const std::vector<brain::SkillStat>& stats_;
};

std::vector<RankedCandidate> rank_with_profiles(const stdfs::path& workspace, std::string_view task,
                                                const RosterProfiles& view, const RosterServices& services) {
  std::vector<RankedCandidate> ranked;
  // An empty roster returns before the statistics are read or the task is embedded.
  if (view.agents.empty()) return ranked;
  const std::vector<std::string> task_words = keyword_set(task);
  const std::vector<float> task_vector = brain::hashed_text_embedding(task);

  const std::vector<brain::SkillStat> stats = router_skill_stats(workspace, services);
  // The keys are views into the slugs of `stats`, so that vector must stay unchanged while the map
  // is in use.
  std::unordered_map<std::string_view, float> strength_of;
  for (const brain::SkillStat& stat : stats) strength_of.emplace(stat.slug, stat.strength);  // first record wins
  RosterServices with_stats = services;
  // RankingStats calls the wrapped service without a null check, so it is put in place only when
  // there is one. The caller's services stay untouched because the swap is made in a copy.
  if (services.progression.stats) {
    with_stats.progression.stats = std::make_shared<RankingStats>(services.progression.stats, stats);
  }

  ranked.reserve(view.agents.size());
  for (std::size_t i = 0; i < view.agents.size(); ++i) {
    const Agent& agent = view.agents[i];
    // Agents and profiles are parallel lists, matched by index alone.
    const AgentProfile& profile = view.profiles[i];
    const float overlap = keyword_overlap(task_words, profile.keywords);
    const float similarity = embedding_similarity(task_vector, profile.vector);
    // The strongest skill of the loadout counts, not the sum or the average. Starting at 0 also
    // means a negative strength cannot lower the result.
    float best_strength = 0;  // a slug without a record has the fresh record's strength, 0
    for (const std::string& slug : agent.loadout) {
      const auto found = strength_of.find(slug);
      if (found != strength_of.end()) best_strength = std::max(best_strength, router_finite_or_zero(found->second));
    }
    const float reliability = roster::agent_reliability(workspace, agent, with_stats);
    const float progress = progress_factor(reliability, best_strength, agent.loadout.empty());
    ranked.push_back(RankedCandidate{agent, agent_task_score(progress, similarity, overlap), profile.posture});
  }
  // Highest score first; equal scores keep the roster's order, so ties resolve the same way for
  // the same roster. The comparison needs scores free of NaN, which the helpers behind
  // agent_task_score ensure.
  std::stable_sort(ranked.begin(), ranked.end(),
                   [](const RankedCandidate& a, const RankedCandidate& b) { return a.score > b.score; });
  return ranked;
}

std::shared_ptr<const RosterProfiles> router_view(const stdfs::path& workspace, const RosterServices& services,
                                                  RouterProfiles* cache) {
  // The shared pointer keeps the view alive for this caller even if another call replaces the
  // cache entry meanwhile. Without a cache the profiles are built anew on each call.
  if (cache != nullptr) return cache->profiles(workspace, services);
  return std::make_shared<const RosterProfiles>(build_roster_profiles(workspace, services));
}

std::optional<AgentRecommendation> pick_needs_filtered(std::span<const RankedCandidate> ranked, TaskToolNeeds needs) {
  if (!needs.shell && !needs.edit) return pick_recommendation(ranked);
  // Margin and confidence are worked out within the filtered list. If only the third-ranked agent
  // can edit and the task says "fix", that agent is a list of one and comes back as confident.
  std::vector<RankedCandidate> qualifying;
  std::copy_if(ranked.begin(), ranked.end(), std::back_inserter(qualifying),
               [&](const RankedCandidate& c) { return posture_meets_needs(c.posture, needs); });
  // When nobody has the needed tools the full ranking decides, so a roster that is not empty still
  // yields a pick.
  if (qualifying.empty()) return pick_recommendation(ranked);
  return pick_recommendation(qualifying);
}

}  // namespace

// The sorted order without duplicates is a precondition of keyword_overlap, which walks two such
// lists in step.
std::vector<std::string> keyword_set(std::string_view text) {
  std::vector<std::string> words = brain::keyword_tokens(text);
  std::sort(words.begin(), words.end());
  words.erase(std::unique(words.begin(), words.end()), words.end());
  return words;
}

std::string agent_profile_text(const Agent& agent, const roster::AgentClassConfig& cls) {
  // Blank expertise falls back to the class default, so an agent with nothing filled in can still
  // match tasks by its class. The same text later feeds both the keywords and the vector.
  const std::string_view expertise = text::is_blank(agent.expertise) ? std::string_view(cls.default_expertise)
                                                                     : std::string_view(agent.expertise);
  std::string out;
  out.append(expertise);
  out.push_back(' ');
  out.append(cls.display_name);
  out.push_back(' ');
  for (std::size_t i = 0; i < agent.loadout.size(); ++i) {
    if (i > 0) out.push_back(' ');
    out.append(agent.loadout[i]);
  }
  return out;
}

RosterProfiles build_roster_profiles(const stdfs::path& workspace, const RosterServices& services) {
  RosterProfiles out;
  const roster::RosterSnapshot snapshot = roster::load_roster_snapshot(workspace, services);
  if (snapshot.agents.empty()) return out;
  // Texts from the project's class file (built-in ones where it has none);
  // postures from the roster's acceptance rule.
  const std::vector<roster::AgentClassConfig> classes = roster::load_agent_classes(workspace);
  out.profiles.reserve(snapshot.agents.size());
  for (const Agent& agent : snapshot.agents) {
    // The enum value serves as the index into the class list, so that list has to be in enum
    // order; an index past its end uses the built-in configuration.
    const auto index = static_cast<std::size_t>(agent.agent_class);
    const std::string text = agent_profile_text(
        agent, index < classes.size() ? classes[index] : roster::default_class_config(agent.agent_class));
    AgentProfile profile;
    profile.keywords = keyword_set(text);
    profile.vector = brain::hashed_text_embedding(text);
    profile.posture = roster::agent_tool_posture(workspace, snapshot, agent, services);
    out.profiles.push_back(std::move(profile));
  }
  // Same order as the loop above, which keeps profiles[i] the profile of agents[i].
  out.agents = snapshot.agents;
  return out;
}

std::shared_ptr<const RosterProfiles> RouterProfiles::profiles(const stdfs::path& workspace,
                                                               const RosterServices& services) {
  const stdfs::path brain_dir = workspace / ".vessarin" / "brain";
  Stamps now{router_stamp(brain_dir / roster::kAgentsFileName), router_stamp(brain_dir / roster::kAgentClassesFileName),
             router_stamp(services.accepted.file)};
  {
    std::lock_guard lock(mu_);
    const auto found = entries_.find(workspace);
    // All three stamps must match. A file that appears or disappears changes its stamp between set
    // and empty, which counts as a change too.
    if (found != entries_.end() && found->second.stamps == now) return found->second.view;
  }
  // Built outside the lock: a slow disk does not hold up other workspaces.
  // Stamps taken before the read, so a write during the build shows as a
  // change on the next call.
  auto view = std::make_shared<const RosterProfiles>(build_roster_profiles(workspace, services));
  // Two callers that miss together both build; the later one to get here replaces the entry, and
  // both builds are counted.
  std::lock_guard lock(mu_);
  entries_[workspace] = Entry{now, view};
  ++builds_;
  return view;
}

std::size_t RouterProfiles::builds() const {
  std::lock_guard lock(mu_);
  return builds_;
}

// Half the Jaccard index of two sorted lists without duplicates, so from 0 to 0.5. For {fix,
// parser, rust} and {async, parser, rust, tests}, 2 words are shared out of 3 + 4 - 2 = 5, giving
// 0.5 * 2 / 5 = 0.2.
float keyword_overlap(std::span<const std::string> task, std::span<const std::string> profile) {
  // Also keeps the division below from becoming 0 / 0 when both lists are empty.
  if (task.empty() || profile.empty()) return 0;
  std::size_t shared = 0;
  auto a = task.begin();
  auto b = profile.begin();
  while (a != task.end() && b != profile.end()) {
    if (*a < *b) {
      ++a;
    } else if (*b < *a) {
      ++b;
    } else {
      ++shared;
      ++a;
      ++b;
    }
  }
  const std::size_t either = task.size() + profile.size() - shared;
  return 0.5f * static_cast<float>(shared) / static_cast<float>(either);
}

float embedding_similarity(std::span<const float> task, std::span<const float> profile) {
  const float dot = brain::dot_product(task, profile);
  return dot > 0 ? dot : 0.0f;  // a NaN never passes the comparison
}

float progress_factor(float reliability, float best_strength, bool empty_loadout) {
  const float f = router_finite_or_zero(reliability);
  // Without skills there is no strength to weigh, so reliability counts in full. Reliability 0.8
  // gives 0.8 here, but 0.25 * 0.8 + 0.75 * 0.4 = 0.5 with a best strength of 0.4.
  if (empty_loadout) return f;
  return 0.25f * f + 0.75f * router_finite_or_zero(best_strength);
}

float agent_task_score(float progress, float similarity, float overlap) {
  // Progress adds at most 0.05, so it mainly separates agents whose texts match the task about
  // equally. Progress 0.5, similarity 0.3 and overlap 0.2 give 0.025 + 0.5 = 0.525.
  return 0.05f * std::clamp(router_finite_or_zero(progress), 0.0f, 1.0f) + similarity + overlap;
}

std::vector<RankedCandidate> rank_agents_for_task(const stdfs::path& workspace, std::string_view task,
                                                  const RosterServices& services, RouterProfiles* cache) {
  const auto view = router_view(workspace, services, cache);
  return rank_with_profiles(workspace, task, *view, services);
}

std::optional<AgentRecommendation> pick_recommendation(std::span<const RankedCandidate> ranked) {
  if (ranked.empty()) return std::nullopt;
  AgentRecommendation out;
  out.agent = ranked.front().agent;
  out.best_score = ranked.front().score;
  // A lone candidate is confident whatever its score, since there is no rival to confuse it with;
  // the margin is then the score itself.
  if (ranked.size() == 1) {
    out.margin = out.best_score;
    out.confident = true;
  } else {
    out.margin = out.best_score - ranked[1].score;
    out.confident = out.best_score >= kConfidentBestScore && out.margin >= kConfidentMargin;
  }
  // The list is cut to the best few and starts with the pick; pick_write_capable_agent relies on
  // finding the pick here to learn its posture.
  out.candidates.assign(ranked.begin(), ranked.begin() + static_cast<std::ptrdiff_t>(
                                                             std::min(ranked.size(), kKeptCandidates)));
  return out;
}

TaskToolNeeds task_tool_needs(std::string_view task) {
  // The word lists are lower case, so the task must be too. "Fix the build" needs edit through
  // "fix" and shell through "build"; "Explain the parser" needs neither, and the ranking is then
  // not filtered.
  const std::string lower = text::to_lower_ascii(task);
  return TaskToolNeeds{router_contains_any(lower, kShellNeedWords), router_contains_any(lower, kEditNeedWords)};
}

bool posture_can_edit(ToolPosture posture) { return tools::posture_permits_tool(posture, "Edit"); }
bool posture_can_run_shell(ToolPosture posture) { return tools::posture_permits_tool(posture, "Bash"); }

// A need that is not set is not checked, so with neither set any posture passes.
bool posture_meets_needs(ToolPosture posture, TaskToolNeeds needs) {
  if (needs.shell && !posture_can_run_shell(posture)) return false;
  if (needs.edit && !posture_can_edit(posture)) return false;
  return true;
}

std::optional<AgentRecommendation> recommend_agent_for_task(const stdfs::path& workspace, std::string_view task,
                                                            const RosterServices& services, RouterProfiles* cache) {
  const std::vector<RankedCandidate> ranked = rank_agents_for_task(workspace, task, services, cache);
  return pick_needs_filtered(ranked, task_tool_needs(task));
}

std::optional<AgentRecommendation> recommend_code_agent(const stdfs::path& workspace, std::string_view task,
                                                        const RosterServices& services, RouterProfiles* cache) {
  const std::vector<RankedCandidate> ranked = rank_agents_for_task(workspace, task, services, cache);
  // Both rights are required here whatever words the task uses, unlike the filter driven by
  // task_tool_needs.
  std::vector<RankedCandidate> coders;
  std::copy_if(ranked.begin(), ranked.end(), std::back_inserter(coders), [](const RankedCandidate& c) {
    return posture_can_edit(c.posture) && posture_can_run_shell(c.posture);
  });
  if (!coders.empty()) return pick_recommendation(coders);
  // The same ranking, so the needs-filtered pick needs no second pass.
  return pick_needs_filtered(ranked, task_tool_needs(task));
}

bool agent_can_write(const stdfs::path& workspace, const Agent& agent, const RosterServices& services) {
  // Loads a fresh snapshot on each call instead of using the profile cache.
  const roster::RosterSnapshot snapshot = roster::load_roster_snapshot(workspace, services);
  return posture_can_edit(roster::agent_tool_posture(workspace, snapshot, agent, services));
}

std::optional<Agent> pick_write_capable_agent(const stdfs::path& workspace, std::string_view task,
                                              const RosterServices& services, RouterProfiles* cache) {
  std::optional<AgentRecommendation> picked = recommend_code_agent(workspace, task, services, cache);
  if (!picked) return std::nullopt;
  // The recommendation keeps the posture only in its candidates, so the pick is looked up there by
  // id. The check is needed because recommend_code_agent can fall back to an agent that may not
  // edit; that case gives no agent.
  for (const RankedCandidate& c : picked->candidates) {
    if (c.agent.id == picked->agent.id) {
      if (!posture_can_edit(c.posture)) return std::nullopt;
      return std::move(picked->agent);
    }
  }
  return std::nullopt;
}

bool can_do_code_work(const stdfs::path& workspace, AgentClass cls, std::optional<ToolPosture> override,
                      const RosterServices& services) {
  const ToolPosture posture = roster::tool_posture_for_class(workspace, cls, override, services);
  return posture_can_edit(posture) && posture_can_run_shell(posture);
}

std::optional<AgentAssignment> route_prompt_to_agent(const stdfs::path& workspace, std::string_view prompt,
                                                     const RosterServices& services, RouterProfiles* cache) {
  auto picked = recommend_agent_for_task(workspace, prompt, services, cache);
  if (!picked) return std::nullopt;
  // An unsure pick is returned as well; the flag leaves the decision to the caller.
  return AgentAssignment{std::move(picked->agent), std::move(picked->candidates), picked->confident};
}

std::optional<Agent> route_task_agent(const stdfs::path& workspace, std::string_view task,
                                      const RosterServices& services, RouterProfiles* cache) {
  // The view is held here because the lead's posture is needed after the ranking, and both must
  // come from the same roster.
  const auto view = router_view(workspace, services, cache);
  const std::vector<RankedCandidate> ranked = rank_with_profiles(workspace, task, *view, services);
  const TaskToolNeeds needs = task_tool_needs(task);
  auto picked = pick_needs_filtered(ranked, needs);
  if (!picked) return std::nullopt;
  if (picked->confident) return std::move(picked->agent);
  // An unsure pick gives way to the lead, but only if the lead has the needed tools. The whole
  // roster is searched because the lead may have ranked too low to be among the kept candidates.
  for (std::size_t i = 0; i < view->agents.size(); ++i) {
    if (view->agents[i].id == kLeadAgentId && posture_meets_needs(view->profiles[i].posture, needs)) {
      return view->agents[i];
    }
  }
  // No suitable lead: the best-ranked agent is used although the pick is unsure.
  return std::move(picked->agent);
}

}  // namespace vessarin::mission_board
