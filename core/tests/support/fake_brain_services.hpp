// In-memory stand-ins for brain maintenance (the memory graph, the memory-use
// log) and for the skills and their statistics, for the tests of their users
// (recall recorders, the briefing). Each fake fills the services record with
// functions that read and change its own members.
#pragma once

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "brain/maintenance_services.hpp"
#include "brain/progression_services.hpp"
#include "memory/record.hpp"

namespace vessarin::testing {

// The memory graph and the memory-use log of any number of workspaces.
class FakeMaintenance {
 public:
  struct State {
    std::mutex mu;
    std::vector<brain::Edge> edges;
    std::size_t loads = 0;
    std::size_t saves = 0;
    std::vector<brain::MemoryUse> uses;
    // The maintenance reports: each service is offered only when set.
    std::optional<Result<brain::ConsolidationReport>> consolidation;
    std::size_t consolidations = 0;
    std::optional<brain::ReviewCandidates> review;
    std::optional<brain::MemoryScorecard> scorecard;
    std::size_t scorecard_records = 0;  // the records the last scorecard was given
  };

  FakeMaintenance() : state_(std::make_shared<State>()) {}

  State& state() { return *state_; }

  // load_edges, save_edges, reinforce_edge (no decay: the weight grows by
  // delta, at most 5), record_memory_use and read_memory_use_events (the
  // recorded uses); the reports and consolidation as set in the state before
  // this call.
  brain::MaintenanceServices services() const {
    brain::MaintenanceServices s;
    auto st = state_;
    s.load_edges = [st](const std::filesystem::path&) {
      std::lock_guard lock(st->mu);
      ++st->loads;
      return st->edges;
    };
    s.save_edges = [st](const std::filesystem::path&, const std::vector<brain::Edge>& edges) -> Status {
      std::lock_guard lock(st->mu);
      ++st->saves;
      st->edges = edges;
      return {};
    };
    s.reinforce_edge = [](std::vector<brain::Edge>& edges, const std::string& from, const std::string& to,
                          brain::EdgeRelation relation, float delta, const std::string& now) {
      for (brain::Edge& e : edges) {
        if (e.from == from && e.to == to && e.relation == relation) {
          e.weight = std::min(e.weight + delta, 5.0F);
          e.reinforced_at = now;
          return;
        }
      }
      edges.push_back(brain::Edge{from, to, relation, std::min(delta, 5.0F), now});
    };
    s.record_memory_use = [st](const std::filesystem::path&, const brain::MemoryUse& use) {
      std::lock_guard lock(st->mu);
      st->uses.push_back(use);
    };
    s.read_memory_use_events = [st](const std::filesystem::path&) {
      std::lock_guard lock(st->mu);
      return st->uses;
    };
    if (st->consolidation) {
      s.consolidate_brain = [st](const std::filesystem::path&) {
        std::lock_guard lock(st->mu);
        ++st->consolidations;
        return *st->consolidation;
      };
    }
    if (st->review) {
      s.build_review_candidates = [st](const std::filesystem::path&) {
        std::lock_guard lock(st->mu);
        return *st->review;
      };
    }
    if (st->scorecard) {
      s.memory_scorecard = [st](const std::filesystem::path&, const std::vector<memory::MemoryRecord>& records) {
        std::lock_guard lock(st->mu);
        st->scorecard_records = records.size();
        return *st->scorecard;
      };
    }
    return s;
  }

 private:
  std::shared_ptr<State> state_;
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
    skill.listing = brain::InstalledSkill{slug, name, description, false};
    skill.file = std::move(file);
    skill.stat = brain::new_skill_stat(slug, name);
    skill.strength = strength;
    state_->skills.push_back(std::move(skill));
    return state_->skills.back();
  }
  State& state() { return *state_; }

  // list_skills, read_skill_file, sync_skill_stats and skill_strength (the
  // strength set per slug).
  brain::ProgressionServices services() const {
    brain::ProgressionServices s;
    auto st = state_;
    s.list_skills = [st](const std::filesystem::path&) {
      std::vector<brain::InstalledSkill> out;
      for (const Skill& skill : st->skills) out.push_back(skill.listing);
      return out;
    };
    s.read_skill_file = [st](const std::filesystem::path&, const brain::InstalledSkill& skill,
                             std::string_view file_name) -> Result<std::string> {
      st->files_read.push_back(skill.slug + "/" + std::string(file_name));
      for (const Skill& candidate : st->skills) {
        if (candidate.listing.slug != skill.slug) continue;
        if (candidate.file) return *candidate.file;
        return Error(ErrorKind::NotFound, "SKILL.md: No such file or directory");
      }
      return Error(ErrorKind::NotFound, "no such skill");
    };
    s.sync_skill_stats = [st](const std::filesystem::path&) {
      ++st->syncs;
      std::vector<brain::SkillStat> out;
      for (const Skill& skill : st->skills) out.push_back(skill.stat);
      return out;
    };
    s.skill_strength = [st](const brain::SkillStat& stat, std::uint32_t, std::int64_t) {
      for (const Skill& skill : st->skills) {
        if (skill.stat.slug == stat.slug) return skill.strength;
      }
      return 0.0F;
    };
    return s;
  }

 private:
  std::shared_ptr<State> state_;
};

}  // namespace vessarin::testing
