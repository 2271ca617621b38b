// The closeout's optional services reach a run's seams from the engine that
// holds them, and stay absent (their steps skipped) in an engine without.
#include <gtest/gtest.h>

#include <memory>

#include "brain/missions/quest_board.hpp"
#include "engine/engine.hpp"

namespace vessarin::engine {
namespace {

// Checks which optional services an engine hands on in run_seams(), using three stub classes whose
// methods do nothing or give an empty answer. The tests start no run, so the stubs matter only as
// distinct objects to compare by pointer. Options go through engine_with into Engine::create, and
// the resulting seams are then read for their mission and closeout slots.
class NoUpkeep final : public agent::loop::MissionUpkeep {
 public:
  bool mission_needs_plan(const agent::RunContext&) override { return false; }
  std::optional<std::string> mission_continue_nudge(const agent::RunContext&) override { return std::nullopt; }
  bool background_job_running(const agent::RunContext&) override { return false; }
  void publish_claimed_mission_card(const agent::RunContext&, const agent::EventSink&) override {}
  void auto_close_mission(const agent::Run&, const agent::EventSink&, bool) override {}
  void on_run_cancelled(const agent::RunContext&, const agent::EventSink&) override {}
};
class NoDiagnostics final : public agent::loop::EditDiagnostics {
 public:
  std::optional<std::string> report(const agent::Run&) override { return std::nullopt; }
};
class NoCommits final : public agent::loop::CheckpointCommitter {
 public:
  void commit(const agent::Run&, std::string_view) override {}
};

// Takes the options by value so that a caller can move them in, then sets two fields whatever the
// caller chose. A failed creation is recorded by EXPECT_TRUE and comes back as nullptr, which is
// why the callers ASSERT on the result before using it.
std::unique_ptr<Engine> engine_with(EngineOptions options) {
  options.register_builtin_tools = false;
  options.sandbox_grants_record = std::nullopt;
  auto created = Engine::create(std::move(options));
  EXPECT_TRUE(created) << (created ? "" : created.error().message);
  return created ? std::move(*created) : nullptr;
}

TEST(CloseoutServices, TheEnginesServicesFillTheRunsSeams) {
  EngineOptions options;
  options.mission_upkeep = std::make_shared<NoUpkeep>();
  options.edit_diagnostics = std::make_shared<NoDiagnostics>();
  options.checkpoint_committer = std::make_shared<NoCommits>();
  // These copies must be taken before the options are moved away. Comparing shared_ptrs compares
  // addresses, so the checks below demand the very same objects, not equivalent ones.
  const auto upkeep = options.mission_upkeep;
  const auto diagnostics = options.edit_diagnostics;
  const auto commits = options.checkpoint_committer;
  const auto engine = engine_with(std::move(options));
  ASSERT_TRUE(engine);
  const agent::loop::RunSeams seams = engine->run_seams();
  EXPECT_EQ(seams.missions.upkeep, upkeep);
  EXPECT_EQ(seams.closeout.diagnostics, diagnostics);
  EXPECT_EQ(seams.closeout.checkpoints, commits);
}

TEST(CloseoutServices, WithoutThemTheSeamsAreAbsent) {
  const auto engine = engine_with(EngineOptions{});
  ASSERT_TRUE(engine);
  const agent::loop::RunSeams seams = engine->run_seams();
  EXPECT_EQ(seams.missions.upkeep, nullptr);
  EXPECT_EQ(seams.closeout.diagnostics, nullptr);
  EXPECT_EQ(seams.closeout.checkpoints, nullptr);
  // The claimed-mission check is still filled in and missing_required_seam finds nothing lacking,
  // so the three null services above count as optional.
  EXPECT_TRUE(seams.missions.session_has_claimed_mission);
  EXPECT_FALSE(agent::loop::missing_required_seam(seams));
}

TEST(CloseoutServices, ABoardThatDoesTheMissionWorkBringsTheRunUpkeep) {
  auto store = std::make_shared<brain::rpg::QuestStore>(brain::rpg::real_quest_files(system_clock()), system_clock(),
                                                        NoticeSink([](const std::string&) {}));
  auto board = std::make_shared<brain::missions::QuestBoard>(
      brain::missions::MissionEngineServices{store, {}, nullptr, nullptr});
  EngineOptions options;
  // Mission engine and board come from the same QuestBoard, and mission_upkeep is left unset, so a
  // non-null upkeep below has to come from the engine's own setup.
  options.mission_engine = board->shared_engine();
  options.mission_board = board;
  const auto engine = engine_with(std::move(options));
  ASSERT_TRUE(engine);
  EXPECT_NE(engine->run_seams().missions.upkeep, nullptr);

  // One the caller brings is kept.
  EngineOptions own;
  own.mission_engine = board->shared_engine();
  own.mission_board = board;
  own.mission_upkeep = std::make_shared<NoUpkeep>();
  const auto kept = own.mission_upkeep;
  const auto with_own = engine_with(std::move(own));
  ASSERT_TRUE(with_own);
  EXPECT_EQ(with_own->run_seams().missions.upkeep, kept);
}

}  // namespace
}  // namespace vessarin::engine
