// What the extension host costs the frame: the automatic data pass over 50
// views whose records all hold their data (every frame; no file access), and
// 100 data outcomes applied one per frame, each starting the next load (the
// worker answers at once with a canned tool result).
#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <deque>
#include <string>
#include <vector>

#include "extension_dockable/extension_host.hpp"

namespace {

namespace ext = vessarin::extensions;
namespace host = vessarin::app::extension_dockable;

struct BenchHost {
  std::vector<ext::InstalledExtension> extensions;
  std::optional<std::filesystem::path> workspace = std::filesystem::path("/nonexistent/bench-ws");
  std::optional<ext::ExtensionViewSelection> selected;
  int server_loads = 0;
  std::unique_ptr<host::ExtensionHost> h;

  explicit BenchHost(int views, int records_per_view) {
    std::string manifest = R"({"id":"bench","name":"Bench","views":[)";
    for (int v = 0; v < views; ++v) {
      if (v) manifest += ",";
      manifest += R"({"id":"v)" + std::to_string(v) + R"(","title":"V","lists":[)";
      for (int r = 0; r < records_per_view; ++r) {
        if (r) manifest += ",";
        manifest += R"({"title":"L)" + std::to_string(r) +
                    R"(","source":"mcp.result","refresh":"on-open","mcp":{"server":"srv","tool":"t"}})";
      }
      manifest += "]}";
    }
    manifest += "]}";
    auto parsed = ext::parse_manifest(manifest);
    if (!parsed) throw std::runtime_error(parsed.error().message);
    extensions.push_back(ext::InstalledExtension{std::move(*parsed), "/nonexistent/bench-ext", true});
    host::HostServices s;
    s.set_notice = [](std::string) {};
    s.open_link = [](std::string_view) { return std::optional<std::string>(); };
    s.opens_externally = [](const std::filesystem::path&) { return false; };
    s.open_with_system = [](const std::filesystem::path&) { return std::optional<std::string>(); };
    s.show_panel = [](std::string_view) {};
    s.commands = std::make_shared<vessarin::app::CommandList>();
    s.load_mcp_servers = [this](const std::filesystem::path&) {
      ++server_loads;
      vessarin::tools::McpServerConfig srv;
      srv.name = "srv";
      return vessarin::Result<std::vector<vessarin::tools::McpServerConfig>>(
          std::vector<vessarin::tools::McpServerConfig>{srv});
    };
    s.call_tool = [](const std::filesystem::path&, const std::string&, const vessarin::Json&,
                     const vessarin::CancelFlag&) {
      return vessarin::Result<std::string>(std::string(R"([{"title":"a"},{"title":"b","subtitle":"c"}])"));
    };
    s.post = [](std::function<void()> job) { job(); };  // the worker answers at once
    s.repaint = [] {};
    h = std::make_unique<host::ExtensionHost>(std::move(s));
  }
  host::HostScene scene() { return {extensions, workspace, selected}; }
  void refresh_all(bool force) {
    for (const auto& view : extensions[0].manifest.views) h->refresh_extension_view(scene(), "bench", view.id, force);
  }
  void drain() {
    while (h->view_data_in_flight() || h->queued_loads() > 0) h->poll();
  }
};

void BM_AutomaticPassNothingDue50Views(benchmark::State& state) {
  BenchHost b(50, 3);
  b.refresh_all(false);
  b.drain();
  const int loads_before = b.server_loads;
  for (auto _ : state) {
    b.refresh_all(false);
    benchmark::ClobberMemory();
  }
  if (b.server_loads != loads_before || b.h->queued_loads() != 0) state.SkipWithError("the pass loaded something");
  state.counters["views"] = 50;
}
BENCHMARK(BM_AutomaticPassNothingDue50Views);

void BM_Apply100Outcomes(benchmark::State& state) {
  BenchHost b(1, 100);
  for (auto _ : state) {
    b.refresh_all(true);
    b.drain();
  }
  state.SetItemsProcessed(state.iterations() * 100);
}
BENCHMARK(BM_Apply100Outcomes);

}  // namespace
