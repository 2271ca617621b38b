// In-memory stand-ins for brain maintenance (the memory graph, the memory-use
// log, the reports) and for the skills and their statistics, for the tests
// of their users (recall recorders, the briefing, the memory operations).
// Each fake hands out services that read and change its own state.
#pragma once

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "brain/base/maintenance_services.hpp"
#include "brain/base/progression_services.hpp"
#include "memory/record.hpp"

namespace vessarin::testing {

// The memory graph, the memory-use log and the maintenance reports of any
// number of workspaces.
class FakeMaintenance {
 public:
  struct State {
    std::mutex mu;
    std::vector<brain::Edge> edges;
    std::size_t loads = 0;
    std::size_t saves = 0;
    std::vector<brain::MemoryUse> uses;
    // The consolidation after a memory change: passes asked for and the
    // count each answers (0: the pass failed).
    std::size_t quiet_consolidations = 0;
    std::uint64_t quiet_count = 0;
    // The maintenance reports as each answers (unset: an error, empty data).
    std::optional<Result<brain::ConsolidationOutcome>> consolidation;
    std::size_t consolidations = 0;
    std::optional<brain::ReviewCandidates> review;
    std::optional<brain::MemoryScorecard> scorecard;
    std::size_t scorecard_records = 0;  // the records the last scorecard was given
  };

  FakeMaintenance() : impl_(std::make_shared<Impl>()) {}

  State& state() { return impl_->state; }

  // The memory graph (reinforce_edge without decay: the weight grows by
  // delta, at most 5; the quiet consolidation only counted), the memory-use
  // log (the recorded uses) and the reports, all reading the state as it
  // stands when they are asked.
  brain::MaintenanceServices services() const {
    brain::MaintenanceServices s;
    s.graph = impl_;
    s.use_log = impl_;
    s.maintenance = impl_;
    s.consolidation = impl_;
    return s;
  }

 private:
  struct Impl final : brain::MemoryGraph, brain::MemoryUseLog, brain::BrainMaintenance, brain::BrainConsolidation {
    State state;

    std::vector<brain::Edge> load_edges(const std::filesystem::path&) override {
      std::lock_guard lock(state.mu);
      ++state.loads;
      return state.edges;
    }
    Status save_edges(const std::filesystem::path&, const std::vector<brain::Edge>& edges) override {
      std::lock_guard lock(state.mu);
      ++state.saves;
      state.edges = edges;
      return {};
    }
    void reinforce_edge(std::vector<brain::Edge>& edges, const std::string& from, const std::string& to,
                        brain::EdgeRelation relation, float delta, const std::string& now) override {
      for (brain::Edge& e : edges) {
        if (e.from == from && e.to == to && e.relation == relation) {
          e.weight = std::min(e.weight + delta, 5.0F);
          e.reinforced_at = now;
          return;
        }
      }
      edges.push_back(brain::Edge{from, to, relation, std::min(delta, 5.0F), now});
    }
    void record_memory_use(const std::filesystem::path&, const brain::MemoryUse& use) override {
      std::lock_guard lock(state.mu);
      state.uses.push_back(use);
    }
    std::vector<brain::MemoryUse> read_memory_use_events(const std::filesystem::path&) override {
      std::lock_guard lock(state.mu);
      return state.uses;
    }
    std::uint64_t consolidate_memories_quietly(const std::filesystem::path&) override {
      std::lock_guard lock(state.mu);
      ++state.quiet_consolidations;
      return state.quiet_count;
    }
    Result<brain::ConsolidationOutcome> consolidate_brain(const std::filesystem::path&) override {
      std::lock_guard lock(state.mu);
      ++state.consolidations;
      if (!state.consolidation) return Error("no consolidation in this fake");
      return *state.consolidation;
    }
    brain::ReviewCandidates build_review_candidates(const std::filesystem::path&) override {
      std::lock_guard lock(state.mu);
      return state.review.value_or(brain::ReviewCandidates{});
    }
    brain::MemoryScorecard memory_scorecard(const std::filesystem::path&,
                                            const std::vector<memory::MemoryRecord>& records) override {
      std::lock_guard lock(state.mu);
      state.scorecard_records = records.size();
      return state.scorecard.value_or(brain::MemoryScorecard{});
    }
    std::string memory_closeout_review(const std::filesystem::path&, std::string_view) override { return {}; }
  };
  std::shared_ptr<Impl> impl_;
};

// Installed skills with their SKILL.md texts and statistics.
class FakeSkills {
 public:
  struct Skill {
    brain::InstalledSkill listing;
    std::optional<std::string> file;  // none: the file cannot be read
    brain::SkillStat stat;
    float strength = 0.0F;
  };
  struct State {
    std::vector<Skill> skills;
    std::size_t syncs = 0;
    std::vector<std::string> files_read;
  };

  FakeSkills() : state_(std::make_shared<State>()) {}

  Skill& add(const std::string& slug, const std::string& name, const std::string& description, float strength,
             std::optional<std::string> file = std::nullopt) {
    Skill skill;
    skill.listing.slug = slug;
    skill.listing.name = name;
    skill.listing.path = std::filesystem::path(slug) / "SKILL.md";
    skill.listing.description = description;
    skill.file = std::move(file);
    skill.stat = brain::new_skill_stat(slug, name);
    skill.strength = strength;
    state_->skills.push_back(std::move(skill));
    return state_->skills.back();
  }
  State& state() { return *state_; }

  // The skills store (list_skills, read_skill_file) and the statistics
  // (sync_skill_stats and load_skill_stats give every skill's record,
  // skill_strength the strength set per slug, uses are not counted).
  brain::ProgressionServices services() const {
    auto impl = std::make_shared<Impl>(state_);
    brain::ProgressionServices s;
    s.skills = impl;
    s.stats = impl;
    return s;
  }

 private:
  struct Impl final : brain::SkillsStore, brain::SkillStats {
    explicit Impl(std::shared_ptr<State> st) : st(std::move(st)) {}
    std::shared_ptr<State> st;

    std::vector<brain::InstalledSkill> list_skills(const std::filesystem::path&) override {
      std::vector<brain::InstalledSkill> out;
      for (const Skill& skill : st->skills) out.push_back(skill.listing);
      return out;
    }
    // The listed name and the whole file set for the skill at `path`.
    Result<brain::SkillText> read_skill_file(const std::filesystem::path&, const std::filesystem::path& path) override {
      st->files_read.push_back(path.generic_string());
      for (const Skill& candidate : st->skills) {
        if (candidate.listing.path != path) continue;
        if (candidate.file) return brain::SkillText{candidate.listing.name, *candidate.file};
        return Error(ErrorKind::NotFound, "SKILL.md: No such file or directory");
      }
      return Error(ErrorKind::NotFound, "no such skill");
    }
    std::vector<brain::SkillStat> load_skill_stats(const std::filesystem::path&) override {
      std::vector<brain::SkillStat> out;
      for (const Skill& skill : st->skills) out.push_back(skill.stat);
      return out;
    }
    std::vector<brain::SkillStat> sync_skill_stats(const std::filesystem::path& workspace) override {
      ++st->syncs;
      return load_skill_stats(workspace);
    }
    float skill_strength(const brain::SkillStat& stat, std::uint32_t, std::int64_t) override {
      for (const Skill& skill : st->skills) {
        if (skill.stat.slug == stat.slug) return skill.strength;
      }
      return 0.0F;
    }
    void record_skill_use(const std::filesystem::path&, std::string_view) override {}
  };

 private:
  std::shared_ptr<State> state_;
};

// Skill statistics read from a list the test keeps (by reference); strength
// 0, syncing gives the list, uses are not counted.
class ListedSkillStats final : public brain::SkillStats {
 public:
  explicit ListedSkillStats(const std::vector<brain::SkillStat>& stats) : stats_(stats) {}
  std::vector<brain::SkillStat> load_skill_stats(const std::filesystem::path&) override { return stats_; }
  std::vector<brain::SkillStat> sync_skill_stats(const std::filesystem::path&) override { return stats_; }
  float skill_strength(const brain::SkillStat&, std::uint32_t, std::int64_t) override { return 0.0F; }
  void record_skill_use(const std::filesystem::path&, std::string_view) override {}

 private:
  const std::vector<brain::SkillStat>& stats_;
};

}  // namespace vessarin::testing
