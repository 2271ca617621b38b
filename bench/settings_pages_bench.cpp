// One frame of the General page (without the Theme section, which has its
// own figures) and one of the Agents & Missions page, steady: no row
// changes, so no save runs (aim: each under 0.3 ms). The Safety page with 200
// allow-list entries of the open workspace (aim under 0.5 ms; the file is
// read once, then by its stamp, and only the rows in view are drawn) and the Editor page over five servers.
// A codec portrait made from a 6000 x 4000 JPEG: read, decoded, fitted into
// 256 x 256 and written as PNG (on the blocking pool in the window, so the
// frame never waits for it).
#include <benchmark/benchmark.h>
#include <imgui.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

#include "settings/settings.hpp"
#include "settings_pages/agents_missions_page.hpp"
#include "settings_pages/codec_portraits.hpp"
#include "settings_pages/editor_page.hpp"
#include "settings_pages/general_page.hpp"
#include "settings_pages/safety_page.hpp"
#include "shell/command_allowlist.hpp"
#include "ui/context.hpp"
#include "ui/fonts.hpp"
#include "ui/image.hpp"

namespace {

namespace ui = vessarin::ui;
namespace pages = vessarin::app::settings_pages;

void page_frames(benchmark::State& state, const std::function<void(ui::Context&)>& draw) {
  ui::StartFonts fonts = ui::build_app_fonts();
  ImGuiContext* imgui = ImGui::CreateContext(fonts.atlas.get());
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;
  io.DisplaySize = ImVec2(1280, 900);
  io.DeltaTime = 1.0f / 60.0f;
  ui::Context ctx;
  double t = 0;
  for (auto _ : state) {
    ImGui::NewFrame();
    ui::FrameFacts facts;
    facts.time = t;
    ctx.begin_frame(std::move(facts));
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(560, 900));
    ImGui::Begin("page", nullptr, ImGuiWindowFlags_NoDecoration);
    draw(ctx);
    ImGui::End();
    ImGui::Render();
    t += 1.0 / 60.0;
  }
  ImGui::DestroyContext(imgui);
}

// The Safety page's grants in the benchmark: nothing is handed over, picked or revoked.
class NoGrants final : public pages::SafetyGrants {
 public:
  void set_grant_dirs(std::vector<std::filesystem::path>) override {}
  void pick_folder() override {}
  std::string revoke() override { return {}; }
};

void BM_GeneralPageFrame(benchmark::State& state) {
  vessarin::settings::Settings settings = vessarin::settings::Settings::defaults();
  int saves = 0;
  pages::GeneralPageParts parts;
  parts.settings = &settings;
  parts.store = [&saves](vessarin::settings::SectionValue) { ++saves; };
  page_frames(state, [&](ui::Context& ctx) { pages::draw_general_page(ctx, parts); });
  benchmark::DoNotOptimize(saves);
}
BENCHMARK(BM_GeneralPageFrame)->Unit(benchmark::kMicrosecond);

void BM_AgentsMissionsPageFrame(benchmark::State& state) {
  vessarin::settings::Settings settings = vessarin::settings::Settings::defaults();
  settings.worktree_isolation = true;
  settings.ask_timeout_secs = 120;
  int saves = 0;
  pages::AgentsMissionsParts parts;
  parts.settings = &settings;
  parts.store = [&saves](vessarin::settings::SectionValue) { ++saves; };
  parts.concurrency_ceiling = 8;
  page_frames(state, [&](ui::Context& ctx) { pages::draw_agents_missions_page(ctx, parts); });
  benchmark::DoNotOptimize(saves);
}
BENCHMARK(BM_AgentsMissionsPageFrame)->Unit(benchmark::kMicrosecond);

void BM_SafetyPageFrame200AllowListEntries(benchmark::State& state) {
  namespace stdfs = std::filesystem;
  const stdfs::path dir = stdfs::temp_directory_path() / ("safety-bench-" + std::to_string(::getpid()));
  stdfs::create_directories(dir / "proj");
  const stdfs::path file = dir / "command-allowlist.json";
  std::vector<std::string> entries;
  for (int i = 0; i < 200; ++i) entries.push_back("cargo test --package crate_" + std::to_string(i));
  (void)vessarin::shell::save_command_allowlist(file, dir / "proj", entries);
  vessarin::settings::Settings settings = vessarin::settings::Settings::defaults();
  settings.sandbox_mode = vessarin::settings::SandboxMode::Os;
  settings.sandbox_grant_dirs = {"/opt/toolchain", "/home/op/.cargo"};
  pages::SafetyPageState page_state;
  int saves = 0;
  page_frames(state, [&](ui::Context& ctx) {
    pages::SafetyPageParts parts;
    parts.settings = &settings;
    parts.state = &page_state;
    parts.store = [&saves](vessarin::settings::SectionValue) { ++saves; };
    parts.workspace = dir / "proj";
    parts.allowlist_file = file;
    parts.grants = std::make_shared<NoGrants>();
    pages::draw_safety_page(ctx, parts);
  });
  benchmark::DoNotOptimize(saves);
  std::error_code ec;
  stdfs::remove_all(dir, ec);
}
BENCHMARK(BM_SafetyPageFrame200AllowListEntries)->Unit(benchmark::kMicrosecond);

void BM_EditorPageFrame(benchmark::State& state) {
  vessarin::settings::Settings settings = vessarin::settings::Settings::defaults();
  int saves = 0;
  pages::EditorPageParts parts;
  parts.settings = &settings;
  parts.store = [&saves](vessarin::settings::SectionValue) { ++saves; };
  page_frames(state, [&](ui::Context& ctx) {
    // The page's caller searches for the five programs every frame.
    parts.servers = vessarin::lsp::language_server_rows();
    pages::draw_editor_page(ctx, parts);
  });
  benchmark::DoNotOptimize(saves);
}
BENCHMARK(BM_EditorPageFrame)->Unit(benchmark::kMicrosecond);

void BM_StoreCodecPortraitFrom6000x4000Jpeg(benchmark::State& state) {
  namespace stdfs = std::filesystem;
  const stdfs::path dir = stdfs::temp_directory_path() / ("portrait-bench-" + std::to_string(::getpid()));
  stdfs::create_directories(dir);
  ui::RgbaImage picture;
  picture.width = 6000;
  picture.height = 4000;
  picture.pixels.resize(static_cast<std::size_t>(6000) * 4000 * 4);
  for (std::size_t i = 0; i < picture.pixels.size(); ++i) picture.pixels[i] = static_cast<std::uint8_t>((i * 7) >> 10);
  const stdfs::path jpeg = dir / "big.jpg";
  if (!vessarin::ui::write_image_file(jpeg, picture)) {
    state.SkipWithError("the JPEG could not be written");
    return;
  }
  for (auto _ : state) {
    auto stored = pages::store_codec_portrait(jpeg, dir / "portraits", "operator");
    if (!stored) state.SkipWithError(stored.error().message.c_str());
    benchmark::DoNotOptimize(stored);
  }
  std::error_code ec;
  stdfs::remove_all(dir, ec);
}
BENCHMARK(BM_StoreCodecPortraitFrom6000x4000Jpeg)->Unit(benchmark::kMillisecond);

}  // namespace
