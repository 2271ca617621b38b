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

// The window's side with one server whose tool answers a two-item list at
// once, on the calling thread.
class BenchHostWindow final : public host::HostWindow {
 public:
  // Keeps a reference, so the counter must outlive this window.
  explicit BenchHostWindow(int& server_loads) : server_loads_(server_loads) {}
  void set_notice(std::string) override {}
  std::optional<std::string> open_link(std::string_view) override { return std::nullopt; }
  bool opens_externally(const std::filesystem::path&) override { return false; }
  std::optional<std::string> open_with_system(const std::filesystem::path&) override { return std::nullopt; }
  void show_panel(std::string_view) override {}
  vessarin::app::CommandList& commands() override { return commands_; }
  vessarin::Result<std::vector<vessarin::tools::McpServerConfig>> load_mcp_servers(
      const std::filesystem::path&) override {
    // Counts each request for the server list; the idle benchmark compares the count before and
    // after to prove that no load ran.
    ++server_loads_;
    vessarin::tools::McpServerConfig srv;
    srv.name = "srv";
    return std::vector<vessarin::tools::McpServerConfig>{srv};
  }
  vessarin::Result<std::string> call_tool(const std::filesystem::path&, const std::string&, const vessarin::Json&,
                                          const vessarin::CancelFlag&) override {
    return std::string(R"([{"title":"a"},{"title":"b","subtitle":"c"}])");
  }
  void post(std::function<void()> job) override { job(); }  // the worker answers at once
  void repaint() override {}

 private:
  int& server_loads_;
  vessarin::app::CommandList commands_;
};

// A host with one extension, "bench", and the state its scenes are made from. The constructor sets
// the number of views and of lists in each: (50, 3) gives 150 lists, (1, 100) gives 100 in a
// single view.
struct BenchHost {
  std::vector<ext::InstalledExtension> extensions;
  std::optional<std::filesystem::path> workspace = std::filesystem::path("/nonexistent/bench-ws");
  std::optional<ext::ExtensionViewSelection> selected;
  int server_loads = 0;
  // Declared after `server_loads`, so it is destroyed first and the window's reference to the
  // counter stays valid until then.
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
    // A manifest that does not parse stops the benchmark with the parser's message, before a host
    // exists.
    if (!parsed) throw std::runtime_error(parsed.error().message);
    extensions.push_back(ext::InstalledExtension{std::move(*parsed), "/nonexistent/bench-ext", true});
    h = std::make_unique<host::ExtensionHost>(std::make_shared<BenchHostWindow>(server_loads));
  }
  host::HostScene scene() { return {extensions, workspace, selected}; }
  // Passes every view of the only extension to the host. With `force` false, records that already
  // hold data are left alone; with true they are loaded again.
  void refresh_all(bool force) {
    for (const auto& view : extensions[0].manifest.views) h->refresh_extension_view(scene(), "bench", view.id, force);
  }
  // Both conditions are needed: a load may be in flight with nothing queued behind it, or queued
  // with none in flight. The loop spins without sleeping, which suits a window whose jobs finish
  // inside `post`.
  void drain() {
    while (h->view_data_in_flight() || h->queued_loads() > 0) h->poll();
  }
};

void BM_AutomaticPassNothingDue50Views(benchmark::State& state) {
  BenchHost b(50, 3);
  // The first pass and drain fill all 150 records before timing starts, so the loop measures only
  // the check that nothing is due.
  b.refresh_all(false);
  b.drain();
  const int loads_before = b.server_loads;
  for (auto _ : state) {
    b.refresh_all(false);
    // Makes the compiler treat memory as read and written, so the pass's stores cannot be dropped.
    benchmark::ClobberMemory();
  }
  // A changed load count or a non-empty queue means the pass did real work, and the timing is
  // reported as an error.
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
  // One view of 100 lists gives 100 outcomes an iteration, so the rate is per outcome, with
  // queueing its load included.
  state.SetItemsProcessed(state.iterations() * 100);
}
BENCHMARK(BM_Apply100Outcomes);

}  // namespace
