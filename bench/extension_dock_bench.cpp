// The Extensions dock: both of the docks pass's passes over ten docked
// entries, one of them open on a view of 32 blocks (aim: under 1 ms a frame).
#include <benchmark/benchmark.h>
#include <imgui.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include "extension_dockable/extension_docks.hpp"
#include "support/window_frames.hpp"

namespace {

namespace app = vessarin::app;
namespace ui = vessarin::ui;
namespace ext = vessarin::extensions;
namespace ed = vessarin::app::extension_dockable;
namespace stdfs = std::filesystem;

// Window side for the host in which each query answers with an empty or negative result and
// nothing is opened, so the measured frames hold the docks' own work. The one real member is the
// command list, which `commands` hands out by reference.
class BenchWindow final : public ed::HostWindow {
 public:
  void set_notice(std::string) override {}
  std::optional<std::string> open_link(std::string_view) override { return std::nullopt; }
  bool opens_externally(const stdfs::path&) override { return false; }
  std::optional<std::string> open_with_system(const stdfs::path&) override { return std::nullopt; }
  void show_panel(std::string_view) override {}
  app::CommandList& commands() override { return list_; }
  vessarin::Result<std::vector<vessarin::tools::McpServerConfig>> load_mcp_servers(const stdfs::path&) override {
    return std::vector<vessarin::tools::McpServerConfig>{};
  }
  vessarin::Result<std::string> call_tool(const stdfs::path&, const std::string&, const vessarin::Json&,
                                          const vessarin::CancelFlag&) override {
    return std::string();
  }
  // The job runs on the calling thread before `post` returns, so its cost falls inside the frame
  // that posted it.
  void post(std::function<void()> job) override { job(); }
  void repaint() override {}

 private:
  app::CommandList list_;
};

// Builds one extension with ten dock views, ids d0 to d9. The 32 blocks are joined once and the
// same string goes into each view, giving 320 blocks in the JSON. A comma is written before each
// element but the first, since JSON allows no trailing comma.
std::string manifest() {
  std::string blocks;
  for (int b = 0; b < 32; ++b) {
    if (b > 0) blocks += ",";
    blocks += R"({"type":"kv","label":"Label )" + std::to_string(b) + R"(","value":"value )" + std::to_string(b) +
              "\"}";
  }
  std::string views;
  for (int i = 0; i < 10; ++i) {
    if (i > 0) views += ",";
    views += R"({"id":"d)" + std::to_string(i) + R"(","title":"View )" + std::to_string(i) +
             R"(","icon":"heartbeat","placement":"dock","blocks":[)" + blocks + "]}";
  }
  return R"({"id":"dev.bench.dock","name":"Bench","views":[)" + views + "]}";
}

void BM_TenDockedEntriesOneOpen(benchmark::State& state) {
  // The process id keeps two runs at the same time out of each other's folder.
  const stdfs::path root = stdfs::temp_directory_path() / ("extension-dock-bench-" + std::to_string(::getpid()));
  stdfs::create_directories(root / "bench");
  // The stream is a temporary, so it is flushed and closed at the end of this statement, before
  // the loader reads the file.
  std::ofstream(root / "bench" / "extension.json") << manifest();
  std::vector<ext::InstalledExtension> extensions = ext::load_extensions_in(root, false).extensions;
  std::optional<stdfs::path> workspace;
  std::optional<ext::ExtensionViewSelection> selected;
  const std::vector<std::string> disabled;
  ed::ExtensionHost host(std::make_shared<BenchWindow>());
  std::vector<ed::ExtensionDockEntry> docks;
  // Must run before `docks[3]` is touched: the vector starts empty and gets its entries here, from
  // the manifest's ten views.
  ed::sync_extension_docks(docks, extensions, disabled);
  docks[3].dock.open = true;
  const ext::WorkbenchSnapshot facts;
  app::DockFrame frame;
  frame.seam = ui::Rect{800, 40, 1200, 790};
  // Same size as the window the frames are drawn in.
  frame.screen = ui::Rect{0, 0, 1200, 800};
  vessarin::bench::WindowFrames frames(ImVec2(1200, 800));
  const auto draw = [&](ui::Context& ctx) {
    const ed::HostScene scene{extensions, workspace, selected};
    const ed::ExtensionDockScene s{host, scene, facts, disabled};
    ed::draw_extension_dockable(ctx, docks, s, frame, true, ed::ExtensionDockPass::Panel, true);
    ed::draw_extension_dockable(ctx, docks, s, frame, true, ed::ExtensionDockPass::Handle, true);
  };
  for (int i = 0; i < 30; ++i) frames.frame(draw);  // the open animation ends
  for (auto _ : state) frames.frame(draw);
  // With an error code `remove_all` reports failure instead of throwing, so a failed cleanup does
  // not end the run.
  std::error_code ec;
  stdfs::remove_all(root, ec);
}
BENCHMARK(BM_TenDockedEntriesOneOpen)->Unit(benchmark::kMicrosecond);

}  // namespace
