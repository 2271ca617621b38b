// The mission engine's read paths over a large board: the "## Mission board"
// section of a prompt over 1000 missions (every system prompt build pays it;
// aim: well under 20 ms a build, the snapshot already loaded), and ranking
// 500 missions by meaning with the hashed embedding (MissionResume's search
// without an embedding service).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>

#include "agent/roster/roster_services.hpp"
#include "brain/base/layout.hpp"
#include "brain/missions/mission_engine.hpp"
#include "brain/rpg/quest_store.hpp"
#include "util/fs.hpp"
#include "util/time.hpp"

namespace {

namespace stdfs = std::filesystem;
using namespace vessarin;
using namespace vessarin::brain;

const char* const kTopics[] = {"cache", "login", "export", "billing", "search", "upload", "backup", "theme"};

// Builds count missions whose traits follow from the index alone, so the board is the same on each
// run apart from its times. The traits overlap: mission 15 gets a next action (15 % 3) and the
// InProgress column (15 % 5) but no claim, while mission 105 gets all three. Mission 0 is the
// newest, and each later one was created a minute earlier than the one before.
rpg::QuestStoreFile board_of(int count, std::int64_t now_ms) {
  rpg::QuestStoreFile store;
  for (int i = 0; i < count; ++i) {
    const std::string topic = kTopics[i % 8];
    rpg::Quest q;
    // 10'000'000 + i stays eight digits long for i below 90 million, so the part after "qst_"
    // keeps the 8-4-4-4-12 grouping of a UUID and no two ids are equal.
    q.id = "qst_" + std::to_string(10'000'000 + i) + "-0000-4000-8000-000000000000";
    q.name = "Mission " + std::to_string(i) + ": harden the " + topic + " path";
    q.description = "Make the " + topic + " service survive a restart and report its state to the operator.";
    q.created_at = timefmt::rfc3339_ms(now_ms - 60'000LL * i);
    if (i % 3 == 0) q.next_action = "write the " + topic + " regression test";
    if (i % 5 == 0) q.column = rpg::BoardColumn::InProgress;
    if (i % 7 == 0) {
      q.claim = rpg::MissionClaim{"ses-" + std::to_string(i), "agt-1", "Builder", q.created_at,
                                  timefmt::rfc3339_ms(now_ms - 1000)};
    }
    for (int e = 0; e < 5; ++e) {
      // Events run from newest to oldest, one hour back for e = 0 to five hours back for e = 4,
      // whatever the creation time of the mission.
      q.event_log.push_back(rpg::MissionEvent{timefmt::rfc3339_ms(now_ms - 3'600'000LL * (e + 1)), "checkpoint",
                                              "Step " + std::to_string(e) + " done", {}});
    }
    store.quests.push_back(std::move(q));
  }
  return store;
}

// A temporary brain folder with its mission file and an engine reading from it. A null engine
// means that the setup stopped early, so callers test it before use.
struct Board {
  stdfs::path root;
  std::shared_ptr<rpg::QuestStore> store;
  std::unique_ptr<missions::MissionEngine> engine;

  explicit Board(int count) {
    std::string tmpl = (stdfs::temp_directory_path() / "vessarin-mission-bench-XXXXXX").string();
    // mkdtemp writes the real name over the X's, which is why the path sits in a mutable string.
    // On failure root stays empty and the destructor deletes nothing.
    if (::mkdtemp(tmpl.data()) == nullptr) return;
    root = tmpl;
    const Clock& clock = system_clock();
    (void)ensure_brain_layout(root);
    (void)fs::write_file_atomic(rpg::quest_file_path(root), rpg::encode_quest_store(board_of(count, clock.now_ms())));
    // The mission file is already written when the store is created over it.
    store = std::make_shared<rpg::QuestStore>(rpg::real_quest_files(clock), clock,
                                              NoticeSink([](const std::string&) {}));
    missions::MissionEngineServices services;
    services.store = store;
    agent::roster::RosterServices roster;
    roster.notices = NoticeSink([](const std::string&) {});
    roster.config_dir = root / "config";
    roster.accepted = workspace::AcceptedFiles::in_folder(root / "config");
    services.roster = std::make_shared<const agent::roster::RosterServices>(std::move(roster));
    engine = std::make_unique<missions::MissionEngine>(std::move(services));
  }
  ~Board() {
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    if (!root.empty()) stdfs::remove_all(root, ec);
  }
};

void BM_BoardPromptSection1000(benchmark::State& state) {
  Board board(1000);
  if (!board.engine) {
    state.SkipWithError("no temporary folder");
    return;
  }
  std::size_t bytes = 0;
  for (auto _ : state) {
    const std::string section =
        board.engine->mission_board_prompt_section(board.root, "harden the login path after the outage");
    // Each pass overwrites the size, so the counter shows that of the last section built.
    bytes = section.size();
    benchmark::DoNotOptimize(section.data());
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_BoardPromptSection1000)->Unit(benchmark::kMillisecond);

void BM_MatchMissionsHashed500(benchmark::State& state) {
  Board board(500);
  if (!board.engine) {
    state.SkipWithError("no temporary folder");
    return;
  }
  for (auto _ : state) {
    auto matches = board.engine->match_missions(board.root, "resume the export restart work");
    benchmark::DoNotOptimize(matches.data());
  }
}
BENCHMARK(BM_MatchMissionsHashed500)->Unit(benchmark::kMillisecond);

}  // namespace
