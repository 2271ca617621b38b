// The window's agent side with nothing pending: the whole routine (the panel
// included, drawn) in a frame of the real App, and the agent side's own
// pieces around the panel (model id, closed previews, profile button and
// its dot) on their own (aim: under 50 microseconds besides the panel); and
// the Agent Command Center with 50 chats and 20 campaign missions (aim:
// under 2 ms).
#include <benchmark/benchmark.h>

#include <imgui.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "agent_panel/agent_panel.hpp"
#include "agent_panel/parts/agent_side_panel.hpp"
#include "agent_panel/hosts/panel_command_center_host.hpp"
#include "command_center/command_center.hpp"
#include "main/agent_side/agent_side.hpp"
#include "main/app.hpp"
#include "util/time.hpp"

namespace {

namespace stdfs = std::filesystem;
using namespace vessarin;

// Must run before App::create, so that the paths the app takes from the environment lead into this
// temporary folder and not the user's own. The variables stay set for the rest of the process.
stdfs::path side_bench_home(const char* name) {
  const stdfs::path home = stdfs::temp_directory_path() / name;
  stdfs::create_directories(home / "proj");
  ::setenv("HOME", home.c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
  ::setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
  ::setenv("XDG_CACHE_HOME", (home / "cache").c_str(), 1);
  ::setenv("SDL_AUDIODRIVER", "dummy", 1);
  return home;
}

// Drives ImGui without a window or GPU. Declare it before the app or panel that draws through it:
// locals are destroyed in reverse order, so the ImGui context then outlives them.
struct SideBenchFrame {
  ui::Context ctx;
  double t = 0;
  SideBenchFrame() {
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    // Keeps ImGui from reading or writing its ini file, which would carry window state between
    // runs.
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(1920, 1080);
    io.DeltaTime = 1.0f / 60.0f;
    unsigned char* px = nullptr;
    int w = 0, h = 0;
    // Fetching the pixels builds the font atlas, which ImGui needs before the first NewFrame when
    // no renderer backend does it. The pixels themselves are not used.
    io.Fonts->GetTexDataAsRGBA32(&px, &w, &h);
  }
  ~SideBenchFrame() { ImGui::DestroyContext(); }
  template <class F>
  void frame(F&& draw) {
    // Deferred work runs before ImGui's frame opens; the context then gets its facts for the same
    // frame before anything is drawn.
    ctx.run_frame_start_work();
    ImGui::NewFrame();
    ui::FrameFacts facts;
    facts.time = t;
    facts.viewport.inner_rect = ui::Rect{0, 0, 1920, 1080};
    facts.viewport.native_pixels_per_point = 1.0f;
    facts.viewport.focused = true;
    ctx.begin_frame(std::move(facts));
    // 1200 plus 720 is 1920, so the window fills the right edge of the display at full height.
    ImGui::SetNextWindowPos(ImVec2(1200, 0));
    ImGui::SetNextWindowSize(ImVec2(720, 1080));
    ImGui::Begin("agent_side_bench", nullptr, ImGuiWindowFlags_NoDecoration);
    draw();
    ImGui::End();
    ImGui::Render();
    // Advances by the same step as DeltaTime, so that the context's clock and ImGui's stay
    // together.
    t += 1.0 / 60.0;
  }
};

void BM_AgentSideFrameNothingPending(benchmark::State& state) {
  const stdfs::path home = side_bench_home("vessarin-agent-side-bench");
  SideBenchFrame f;
  auto app = app::App::create(f.ctx, app::LaunchArgs{{(home / "proj").string()}});
  // One frame outside the timing takes the first-time work.
  f.frame([&] { app->agent_side().frame(f.ctx, false); });
  for (auto _ : state) f.frame([&] { app->agent_side().frame(f.ctx, false); });
  // The app goes before its folder is removed, so that it does not lose its files while still
  // running.
  app.reset();
  std::error_code ec;
  stdfs::remove_all(home, ec);
}
BENCHMARK(BM_AgentSideFrameNothingPending)->Unit(benchmark::kMicrosecond);

void BM_AgentSidePiecesAroundThePanel(benchmark::State& state) {
  SideBenchFrame f;
  agent_panel::AgentPanel panel = agent_panel::AgentPanel::create(f.ctx);
  // No session, so the dot is worked out for a user who is not signed in.
  const std::optional<credentials::GrokSession> none;
  auto pieces = [&] {
    agent_panel::refresh_model_id(panel.services, "grok-build");
    agent_panel::show_attachment_previews(f.ctx, panel.windows.image_preview, panel.windows.document_preview);
    const agent_panel::SignInDot dot = agent_panel::grok_sign_in_dot(none, system_clock());
    benchmark::DoNotOptimize(
        agent_panel::draw_profile_button(f.ctx, *panel.commands, ui::Rect{1200, 0, 1920, 1080}, dot, std::nullopt));
  };
  f.frame(pieces);
  for (auto _ : state) f.frame(pieces);
}
BENCHMARK(BM_AgentSidePiecesAroundThePanel)->Unit(benchmark::kMicrosecond);

void BM_CommandCenterFiftyChatsTwentyMissions(benchmark::State& state) {
  SideBenchFrame f;
  agent_panel::AgentPanel panel = agent_panel::AgentPanel::create(f.ctx);
  for (int i = 0; i < 50; ++i) {
    agent_panel::ChatChannel chat = panel.new_chat();
    // Among the 50 chats, 17 are running (0, 3, up to 48) and 25 are isolated, so the drawing
    // meets mixed states.
    chat.run.running = i % 3 == 0;
    chat.isolated = i % 2 == 0;
    panel.shown().channels.push_back(std::move(chat));
  }
  agent_panel::command_center::CampaignMissions read;
  read.workspace = "/tmp/command-center-bench";
  read.campaign_id = "c1";
  for (int i = 0; i < 20; ++i) {
    brain::rpg::Quest q;
    q.id = "m" + std::to_string(i);
    q.name = "Mission " + std::to_string(i);
    q.campaign_id = "c1";
    // Five of the 20 missions are in flight (0, 4, up to 16), and five others (1, 5, up to 17) sit
    // in Review; the remaining ones are InProgress as well. The id and the candidate are copied
    // first, because the push into missions moves q away.
    if (i % 4 == 0) panel.services.conductor.missions_in_flight.insert(q.id);
    read.candidates.push_back(q);
    read.missions.push_back({std::move(q), i % 4 == 1 ? brain::rpg::BoardColumn::Review
                                                       : brain::rpg::BoardColumn::InProgress});
  }
  panel.services.conductor.conductor_campaign = "c1";
  panel.command_center.missions = std::move(read);
  // The same path as in the missions read above, just as the conductor's campaign carries the same
  // id, so the prepared data matches what is drawn.
  const std::optional<std::filesystem::path> workspace = std::filesystem::path("/tmp/command-center-bench");
  const std::vector<review_queue::ReviewItem> items;
  bool open = true;
  std::pair<float, float> drag{0, 0};
  // The host is built inside the lambda, so its cost is part of each measured frame.
  auto draw = [&] {
    agent_panel::PanelCommandCenterHost host(panel);
    agent_panel::command_center::draw_command_center(f.ctx, host, workspace, open, drag, 1080, items);
  };
  f.frame(draw);
  for (auto _ : state) f.frame(draw);
}
BENCHMARK(BM_CommandCenterFiftyChatsTwentyMissions)->Unit(benchmark::kMicrosecond);

}  // namespace
