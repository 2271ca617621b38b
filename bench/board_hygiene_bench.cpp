// One board sweep over 1000 missions with nothing to change (aim: under
// 50 ms): the board view and the system prompt build run it. The missions
// are open, planned, recently active and archived-or-not in a mix that
// every phase has to look at.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>

#include "brain/layout.hpp"
#include "brain/missions/mission_engine.hpp"
#include "brain/rpg/quest_store.hpp"
#include "util/fs.hpp"
#include "util/time.hpp"

namespace {

namespace stdfs = std::filesystem;
using namespace vessarin;
using namespace vessarin::brain;

constexpr int kBoardMissions = 1000;

struct HygieneBoard {
  stdfs::path root;
  std::shared_ptr<rpg::QuestStore> store;
  std::unique_ptr<missions::MissionEngine> engine;

  HygieneBoard() {
    std::string tmpl = (stdfs::temp_directory_path() / "vessarin-hygiene-bench-XXXXXX").string();
    if (::mkdtemp(tmpl.data()) == nullptr) return;
    root = tmpl;
    const Clock& clock = system_clock();
    const NoticeSink quiet([](const std::string&) {});
    (void)ensure_brain_layout(root);
    rpg::QuestStoreFile file;
    for (int i = 0; i < kBoardMissions; ++i) {
      rpg::Quest q;
      q.id = "qst_" + std::to_string(10'000'000 + i) + "-0000-4000-8000-000000000000";
      q.name = "Card " + std::to_string(i);
      q.created_at = timefmt::rfc3339_ms(clock.now_ms());
      if (i % 3 == 0) {
        q.status = rpg::QuestStatus::Completed;
        q.archived = true;
      } else {
        q.todos = {{"step one", rpg::TodoStatus::Done}, {"step two", rpg::TodoStatus::Pending}};
      }
      file.quests.push_back(std::move(q));
    }
    (void)fs::write_file_atomic(rpg::quest_file_path(root), rpg::encode_quest_store(file));
    store = std::make_shared<rpg::QuestStore>(rpg::real_quest_files(clock), clock, quiet);
    engine = std::make_unique<missions::MissionEngine>(missions::MissionEngineServices{store, {}, nullptr, nullptr});
  }
  ~HygieneBoard() {
    std::error_code ec;
    if (!root.empty()) stdfs::remove_all(root, ec);
  }
};

void BM_BoardHygiene1000NothingToChange(benchmark::State& state) {
  HygieneBoard board;
  if (!board.engine) {
    state.SkipWithError("no temporary folder");
    return;
  }
  for (auto _ : state) {
    auto report = board.engine->board_hygiene(board.root, 21600, false);
    benchmark::DoNotOptimize(report.ok());
  }
}
BENCHMARK(BM_BoardHygiene1000NothingToChange)->Unit(benchmark::kMillisecond);

}  // namespace
