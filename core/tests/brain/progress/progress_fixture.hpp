// Brain files for the progression and graph tests, written in the forms
// their own writers use: change records, the quest file, skill statistics,
// memories (project and team), artifacts, skills and the roster.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "agent/roster/roster.hpp"
#include "brain/base/layout.hpp"
#include "brain/missions/change_records.hpp"
#include "brain/rpg/quest_store.hpp"
#include "brain/rpg/skill_stats.hpp"
#include "memory/record.hpp"
#include "memory/store.hpp"
#include "memory/team.hpp"
#include "recall/artifacts.hpp"
#include "support/files.hpp"
#include "support/stepped_clock.hpp"
#include "support/temp_dir.hpp"

namespace vessarin::brain::progress::testing_fixture {

namespace stdfs = std::filesystem;
using vessarin::testing::write_text;

// 2026-01-01T00:00:00Z, standing still.
inline constexpr std::int64_t kFixtureNowMs = 1'767'225'600'000;

// Ids follow the position in the list, qst_0, qst_1 and so on, so records stay distinct even when
// type and time repeat.
inline void write_changes(const stdfs::path& ws, const std::vector<std::pair<missions::ChangeType, std::string>>& changes) {
  std::string text;
  int n = 0;
  for (const auto& [type, at] : changes) {
    missions::ChangeRecord record;
    record.id = "qst_" + std::to_string(n++);
    record.type = type;
    record.summary = "change";
    record.outcome = "completed";
    record.at = at;
    // One record per line, the last one ended by a line break too.
    text += missions::encode_change_record(record) + "\n";
  }
  write_text(brain_dir(ws) / std::string(missions::kChangesFile), text);
}

// Saves through a real QuestStore, so the file has the form the code under test reads. ASSERT_TRUE
// needs a function returning void, and a failure leaves only this helper: the calling test runs
// on, already marked as failed.
inline void write_quest_file(const stdfs::path& ws, const rpg::QuestStoreFile& file, const Clock& clock) {
  rpg::QuestStore store(rpg::real_quest_files(clock), clock, NoticeSink([](const std::string&) {}));
  ASSERT_TRUE(store.save(ws, file));
}

// The entry takes the time first and the kind second, the reverse of the parameters here.
inline rpg::AdventureEvent log_entry(std::string kind, std::string at = "2026-01-01T00:00:00.000Z") {
  return {std::move(at), std::move(kind), "entry"};
}

// The slug is passed for both arguments of new_skill_stat. Fields not set here, such as strength,
// keep what that function gives them, and a test may change them afterwards.
inline SkillStat skill_stat(std::string slug, std::uint32_t level, float reliability = 0) {
  SkillStat stat = new_skill_stat(slug, slug);
  stat.level = level;
  stat.reliability = reliability;
  return stat;
}

inline void write_skill_stats(const stdfs::path& ws, const std::vector<SkillStat>& stats, const Clock& clock) {
  ASSERT_TRUE(rpg::save_skill_stats(ws, stats, clock));
}

// The text differs from the summary by " in full", so a label shows which of the two it came from.
// An empty summary still leaves a text that is not empty; tests of the fallback set their own.
inline memory::MemoryRecord fixture_memory(std::string id, std::string summary,
                                           memory::MemoryStatus status = memory::MemoryStatus::Active,
                                           memory::MemoryKind kind = memory::MemoryKind::Lesson) {
  memory::MemoryRecord r;
  r.id = std::move(id);
  r.summary = summary;
  r.text = summary + " in full";
  r.status = status;
  r.kind = kind;
  // One day before kFixtureNowMs, so no record lies in the fixture clock's future.
  r.created_at = r.updated_at = "2025-12-31T00:00:00.000Z";
  return r;
}

inline void write_memories(const stdfs::path& ws, const std::vector<memory::MemoryRecord>& records, const Clock& clock) {
  ASSERT_TRUE(memory::save_memory_store(ws, records, clock));
}

// Each team record has its own file named after its id, so two records with one id share a path.
// An id may equal that of a project memory, which is stored elsewhere.
inline void write_team_memory(const stdfs::path& ws, const memory::MemoryRecord& record) {
  write_text(memory::team_dir(ws) / (record.id + ".json"), memory::memory_record_pretty(record));
}

inline void write_artifacts(const stdfs::path& ws, const std::vector<recall::Artifact>& artifacts) {
  write_text(recall::artifacts_json_path(ws), recall::artifact_store_text(artifacts));
}

// The slug names the folder and the name goes into the front matter, so a test can tell which one
// an id or a label came from. The name is written unquoted and must be plain YAML text, without ":
// " for example.
inline void write_skill(const stdfs::path& ws, const std::string& slug, const std::string& name) {
  write_text(ws / ".vessarin" / "skills" / slug / "SKILL.md", "---\nname: " + name + "\n---\n# " + name + "\nBody.\n");
}

inline void write_agents(const stdfs::path& ws, const std::vector<agent::roster::Agent>& agents) {
  write_text(brain_dir(ws) / std::string(agent::roster::kAgentsFileName), agent::roster::agents_file_text(agents));
}

}  // namespace vessarin::brain::progress::testing_fixture
