// The capabilities view with 500 skills loaded: a quiet frame (aim under
// 0.5 ms) and a frame with a filter standing. The services answer from
// memory and their jobs wait in a queue, as on the blocking pool, so the
// frames measure the UI thread alone; the counters show that no frame read
// a stamp or loaded anything.
#include <benchmark/benchmark.h>

#include <deque>
#include <functional>
#include <string>

#include "skills/skills_draw.hpp"
#include "support/window_frames.hpp"

namespace {

namespace stdfs = std::filesystem;
using namespace vessarin;
namespace st = vessarin::app::skills_tab;

// Times frames of the capabilities view against a service double that does no outside work.
// run_capability_frames fills `loaded`, draws one frame, runs the jobs that frame left in the
// queue, then draws three more before the timed loop starts. From there jobs only pile up until
// the drain at the end. The two registered benchmarks differ only in the filter text they pass.
class QueuedSkillsServices final : public st::SkillsTabServices {
 public:
  st::LoadedCapabilities loaded;
  std::deque<std::function<void()>> queue;
  // Raised by stamps() and read on both sides of the timed loop; the difference becomes a reported
  // counter.
  int stamp_reads = 0;

  st::CapabilityStamps stamps(const stdfs::path&) override {
    ++stamp_reads;
    return {};
  }
  // Ignores both arguments and returns a copy of `loaded`, so the skills must be in place before
  // run_all() runs a job that calls this.
  st::LoadedCapabilities load(const stdfs::path&, const st::CapabilityStamps&) override { return loaded; }
  st::McpMonitorReport monitor(const stdfs::path&, const std::vector<tools::McpServerConfig>&) override {
    return {};
  }
  Result<std::string> create_skill(const stdfs::path&, const brain::NewSkill&) override { return Error("-"); }
  Result<brain::SkillSourcePreview> preview_skill(const std::string&, const CancelFlag&) override {
    return Error("-");
  }
  Result<std::vector<std::string>> install_skill(const stdfs::path&, const std::string&, const CancelFlag&) override {
    return Error("-");
  }
  Result<std::string> add_mcp_server(const stdfs::path&, const tools::McpServerConfig&) override {
    return Error("-");
  }
  Status set_secret(const std::string&, const std::string&) override { return {}; }
  Result<std::string> accept_servers(const stdfs::path&, const std::string&) override { return Error("-"); }
  Result<std::string> switch_server(const stdfs::path&, const std::string&, bool) override { return Error("-"); }
  Result<std::string> reconnect_server(const stdfs::path&, const std::string&) override { return Error("-"); }
  Result<std::string> sign_out_server(const stdfs::path&, const std::string&) override { return Error("-"); }
  Result<std::string> connect_server(const stdfs::path&, const std::string&, const CancelFlag&) override {
    return Error("-");
  }
  Result<std::string> remove_secret(const std::string&) override { return Error("-"); }
  // Only stores the job. Work posted during a timed frame therefore costs that frame one push,
  // never the job itself.
  void post(std::function<void()> job) override { queue.push_back(std::move(job)); }
  void wake() override {}
  void run_all() {
    // The queue is tested again after each job, so a job that posts another has it run in the same
    // call. A job that always posted a successor would keep this loop from ending.
    while (!queue.empty()) {
      auto job = std::move(queue.front());
      // The job leaves the queue before it is called, so it cannot run twice if it calls back into
      // run_all().
      queue.pop_front();
      job();
    }
  }
};

void run_capability_frames(benchmark::State& state, const std::string& filter) {
  auto services = std::make_shared<QueuedSkillsServices>();
  for (int i = 0; i < 500; ++i) {
    brain::InstalledSkill s;
    s.slug = "skill-" + std::to_string(i);
    s.name = "Skill number " + std::to_string(i);
    s.description = "What skill " + std::to_string(i) + " teaches the agent about git and tests";
    services->loaded.skills.push_back(std::move(s));
  }
  {
    st::SkillsTab tab(services);
    tab.filter = filter;
    const std::optional<stdfs::path> workspace = stdfs::path("/bench-workspace");
    settings::Settings settings;
    app::CentreView centre = app::CentreView::Editor;
    bench::WindowFrames frames(ImVec2(320, 800));
    const auto draw = [&](ui::Context& ctx) { st::draw_capabilities_view(ctx, tab, workspace, settings, centre); };
    // The order matters: this frame lets the tab post its first jobs, run_all() then carries them
    // out, and the three frames after that take in the results before timing starts.
    frames.frame(draw);
    services->run_all();
    for (int i = 0; i < 3; ++i) frames.frame(draw);
    // Taken after the warm-up so its reads don't count: 2 reads before the loop and still 2 after
    // it report 0.
    const int reads_before = services->stamp_reads;
    for (auto _ : state) frames.frame(draw);
    // Asked of the tab rather than copied from the fill loop, so the report shows what the tab
    // really held.
    state.counters["skills"] = static_cast<double>(tab.skills_count());
    state.counters["stamp_reads_in_frames"] = static_cast<double>(services->stamp_reads - reads_before);
    // Runs whatever the timed frames posted while `tab` is still alive, since the block ends right
    // after.
    services->run_all();
  }
}

void BM_CapabilitiesViewQuietFrame500(benchmark::State& state) { run_capability_frames(state, ""); }
BENCHMARK(BM_CapabilitiesViewQuietFrame500)->Unit(benchmark::kMicrosecond);

void BM_CapabilitiesViewFilteredFrame500(benchmark::State& state) { run_capability_frames(state, "git"); }
BENCHMARK(BM_CapabilitiesViewFilteredFrame500)->Unit(benchmark::kMicrosecond);

}  // namespace
