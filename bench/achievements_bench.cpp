// The frame's part of the achievements step between two evaluations: the
// gate and the look for a finished job (aim: under 1 µs, no file access).
#include <benchmark/benchmark.h>

#include <chrono>
#include <deque>
#include <filesystem>
#include <thread>

#include "feedback/achievements_feature.hpp"
#include "settings/settings.hpp"
#include "util/time.hpp"

namespace {

namespace stdfs = std::filesystem;

class BenchFacts final : public vessarin::app::WindowFacts {
 public:
  explicit BenchFacts(stdfs::path root) : workspace_(std::move(root)) {}
  const std::optional<stdfs::path>& workspace() const override { return workspace_; }
  std::optional<stdfs::path> active_file() const override { return std::nullopt; }
  vessarin::app::CentreView centre_view() const override { return vessarin::app::CentreView::Editor; }
  const vessarin::settings::Settings& settings() const override { return settings_; }
  const std::deque<float>& frame_times() const override { return times_; }
  float ui_build_ms() const override { return 0; }
  bool any_run_active() const override { return false; }

 private:
  std::optional<stdfs::path> workspace_;
  vessarin::settings::Settings settings_;
  std::deque<float> times_;
};

void BM_AchievementsStepBetweenGates(benchmark::State& state) {
  const stdfs::path root = stdfs::temp_directory_path() / "vessarin-achievements-bench";
  stdfs::create_directories(root);
  BenchFacts facts(root);
  std::vector<vessarin::app::AchievementToast> toasts;
  vessarin::ui::Context ctx;
  vessarin::app::AchievementsFeature feature(ctx, facts, toasts, vessarin::NoticeSink([](const std::string&) {}),
                                             vessarin::system_clock());
  double t = 1;
  ctx.begin_frame(t, std::nullopt);
  feature.logic(ctx);  // the first evaluation, on the pool
  while (feature.busy()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  feature.logic(ctx);
  for (auto _ : state) {
    feature.logic(ctx);  // the same frame time: the gate stays shut
  }
  feature.stop();
  std::error_code ec;
  stdfs::remove_all(root, ec);
}
BENCHMARK(BM_AchievementsStepBetweenGates);

}  // namespace
