// One board sweep over 1000 missions with nothing to change (aim: under
// 50 ms): the board view and the system prompt build run it. The missions
// are open, planned, recently active and archived-or-not in a mix that
// every phase has to look at.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>

#include "support/bench_board.hpp"

namespace {

namespace stdfs = std::filesystem;
using namespace vessarin;
using namespace vessarin::brain;

constexpr int kBoardMissions = 1000;

// Open, planned and archived-completed missions in a mix.
struct HygieneBoard : vessarin::bench::BenchBoard {
  HygieneBoard()
      : BenchBoard("vessarin-hygiene-bench", kBoardMissions, [](int i, rpg::Quest& q, const rpg::QuestStoreFile&) {
          q.name = "Card " + std::to_string(i);
          if (i % 3 == 0) {
            q.status = rpg::QuestStatus::Completed;
            q.archived = true;
          } else {
            q.todos = {{"step one", rpg::TodoStatus::Done}, {"step two", rpg::TodoStatus::Pending}};
          }
        }) {}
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
