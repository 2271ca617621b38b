// A workspace with a mission engine over its real quest file, memory-use log
// and roster, on a fixed clock, for the mission engine's tests.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "support/files.hpp"
#include "support/temp_dir.hpp"
#include "brain/missions/mission_engine.hpp"
#include "brain/rpg/memory_use_log.hpp"
#include "brain/rpg/quest_store.hpp"
#include "memory/store.hpp"
#include "util/fs.hpp"
#include "util/time.hpp"

namespace vessarin::brain::missions::engine_test {

// All times in these tests count from this instant, so expected texts can be exact: a lease of 120
// seconds ends at 2026-03-01T12:02:00.000Z.
inline const std::int64_t kEngineNow = timefmt::parse_rfc3339("2026-03-01T12:00:00.000Z").value();

// One roster agent as agents.json holds it.
inline std::string agent_object(std::string_view id, std::string_view cls, std::string_view extra = "") {
  // The extra text is pasted in as raw JSON before the closing brace, so it must bring its own
  // leading comma, as in ", \"level\": 2". The id and class are not escaped and must hold no
  // quotes or backslashes.
  return "{\"id\": \"" + std::string(id) + "\", \"displayName\": \"" + std::string(id) + "\", \"class\": \"" +
         std::string(cls) + "\", \"color\": \"#123456\", \"sigil\": \"*\"" + std::string(extra) + "}";
}

class EngineFixture : public ::testing::Test {
 protected:
  // The engine takes its services at the end of this function. A test that sets embedder_ or
  // changes services_ later must build a new engine from services() for that to take effect.
  void SetUp() override {
    ws_ = dir_.path() / "ws";
    stdfs::create_directories(ws_);
    services_.notices = NoticeSink([](const std::string&) {});
    services_.accepted = workspace::AcceptedFiles::in_folder(dir_.path() / "config");
    services_.config_dir = dir_.path() / "config";
    store_ = std::make_shared<rpg::QuestStore>(rpg::real_quest_files(clock_), clock_,
                                               NoticeSink([](const std::string&) {}));
    engine_ = std::make_unique<MissionEngine>(services());
  }

  // The services the engine runs on: the quest store, the memory-use log,
  // the roster's, and `embedder` (none: hashed embeddings).
  MissionEngineServices services() {
    MissionEngineServices s;
    s.store = store_;
    s.maintenance.use_log = std::make_shared<rpg::MemoryUseFile>(clock_);
    s.roster = std::make_shared<const agent::roster::RosterServices>(services_);
    s.embedder = embedder_;
    return s;
  }

  MissionEngine& engine() { return *engine_; }
  const stdfs::path& ws() const { return ws_; }

  // Saving under an id that exists replaces the whole mission, so a loop can seed the same id to
  // start each round without the last round's claim or events. The returned copy does not follow
  // later changes: edit it and pass it to save().
  Quest seed(std::string id, std::string name = "A mission") {
    Quest q;
    q.id = std::move(id);
    q.name = std::move(name);
    q.created_at = timefmt::rfc3339_ms(clock_.now_ms());
    EXPECT_TRUE(store_->upsert(ws_, q));
    return q;
  }
  void save(const Quest& q) { ASSERT_TRUE(store_->upsert(ws_, q)); }
  // Reads through the engine on each call and returns a copy, or reports a failure and returns an
  // empty mission.
  Quest m(std::string_view id) {
    for (const Quest& q : engine_->load_quests(ws_)) {
      if (q.id == id) return q;
    }
    ADD_FAILURE() << "no mission " << id;
    return {};
  }
  // A file that cannot be read gives an empty text.
  std::string quest_file() const {
    auto text = fs::read_file(rpg::quest_file_path(ws_));
    return text ? *text : std::string();
  }
  std::vector<memory::MemoryRecord> memories() const {
    auto records = memory::load_memory_store(ws_);
    return records ? *records : std::vector<memory::MemoryRecord>{};
  }
  // Counts from the clock's present time, so the result moves with advance_ms. Negative seconds
  // give a past time.
  std::string in_seconds(std::int64_t s) const { return timefmt::rfc3339_ms(clock_.now_ms() + s * 1000); }

  void write_agents(std::string_view text) {
    ::vessarin::testing::write_text(ws_ / ".vessarin" / "brain" / "agents.json", text);
  }

  ::vessarin::testing::TempDir dir_{"vessarin-missions", ::vessarin::testing::TempDir::memory_base()};
  stdfs::path ws_;
  agent::roster::RosterServices services_;
  // The clock comes before the store and the engine, which are built from it in SetUp and
  // destroyed before it. The temporary folder is declared first and so goes last.
  ManualClock clock_{kEngineNow};
  std::shared_ptr<rpg::QuestStore> store_;
  std::shared_ptr<MissionTextEmbedder> embedder_;
  std::unique_ptr<MissionEngine> engine_;
};

}  // namespace vessarin::brain::missions::engine_test
