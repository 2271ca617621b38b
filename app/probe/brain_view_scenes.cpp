// "brain_view": the memory centre's brain map over a fixture graph. The
// fixture gives "nodes" ([{id, label, weight, kind}], kind 0 memory to 4
// mission), "links" ([{from, to, weight, relation}]) and "live" (memory ids
// recorded as recalled when the scene starts); without nodes a built-in
// graph of every kind. Lines: once the graph is drawn, one "node" line per
// drawn node (id, kind, label, screen position, visible, colour as bytes);
// "detail" with the id whenever a click places another detail request;
// "released" at exit with the GL errors the renderer's deletion raised.
#include <imgui.h>
#include <nlohmann/json.hpp>

#include <memory>
#include <string>
#include <vector>

#include "agent/vessarin/activity_feed.hpp"
#include "memory_views/brain_draw.hpp"
#include "memory_views/brain_view.hpp"
#include "scene.hpp"

namespace vessarin::probe {

namespace {

namespace mv = vessarin::memory_views;
namespace view3d = vessarin::brain::view3d;
using nlohmann::json;

// Covers each node kind from 0 to 4, and its links name nodes by id. It has no "live" key, so a
// scene on this graph records no recall event.
json brain_default_fixture() {
  return json::parse(R"({
    "nodes": [
      {"id": "mem_parser", "label": "Parser reads empty input", "weight": 0.9, "kind": 0},
      {"id": "mem_cache", "label": "Cache warms on start", "weight": 0.7, "kind": 0},
      {"id": "mem_lock", "label": "Lock file guards writes", "weight": 0.6, "kind": 0},
      {"id": "mem_retry", "label": "Retry with backoff", "weight": 0.5, "kind": 0},
      {"id": "art_notes", "label": "Release notes", "weight": 0.5, "kind": 1},
      {"id": "art_design", "label": "Design sketch", "weight": 0.4, "kind": 1},
      {"id": "skl_testing", "label": "Testing", "weight": 0.8, "kind": 2},
      {"id": "skl_refactor", "label": "Refactoring", "weight": 0.3, "kind": 2},
      {"id": "agt_scout", "label": "Scout", "weight": 0.6, "kind": 3},
      {"id": "qst_ship", "label": "Ship the parser", "weight": 0.7, "kind": 4}
    ],
    "links": [
      {"from": "mem_parser", "to": "mem_cache", "weight": 0.8, "relation": 2},
      {"from": "mem_parser", "to": "skl_testing", "weight": 0.6, "relation": 0},
      {"from": "qst_ship", "to": "skl_testing", "weight": 0.5, "relation": 0},
      {"from": "agt_scout", "to": "skl_refactor", "weight": 0.4, "relation": 0},
      {"from": "mem_lock", "to": "mem_retry", "weight": 0.9, "relation": 7}
    ]
  })");
}

// Turns the fixture into the graph that the backend hands out. "nodes" must be present, because
// at() throws without it; the scene's constructor ensures that by falling back to the built-in
// fixture. "links" may be absent, which gives a graph of loose nodes.
std::shared_ptr<const view3d::BrainGraph> brain_fixture_graph(const json& fixture) {
  auto g = std::make_shared<view3d::BrainGraph>();
  for (const auto& n : fixture.at("nodes")) {
    // The remainder folds a kind above 4 back into the enum's five values: 7 becomes 2, and 5
    // becomes 0.
    g->nodes.push_back({n.value("id", std::string()), n.value("label", std::string()), n.value("weight", 0.5f),
                        static_cast<view3d::GraphNodeKind>(n.value("kind", 0) % 5)});
  }
  for (const auto& l : fixture.value("links", json::array())) {
    // Relations fold over nine values in the same way, so 9 becomes 0. A link without a relation
    // gets 2, and one without a weight gets 0.5.
    g->links.push_back({l.value("from", std::string()), l.value("to", std::string()), l.value("weight", 0.5f),
                        static_cast<brain::EdgeRelation>(l.value("relation", 2) % 9)});
  }
  return g;
}

// The scene's brain: no memories and the fixture's graph; nothing else is read.
class SceneMemoryBackend final : public mv::MemoryViewBackend {
 public:
  explicit SceneMemoryBackend(std::shared_ptr<const view3d::BrainGraph> graph) : graph_(std::move(graph)) {}
  Result<std::vector<memory::MemoryRecord>> load_memories(const std::filesystem::path&) override {
    return std::vector<memory::MemoryRecord>{};
  }
  // Answers with an error rather than a made-up record, so a caller cannot take the memory for
  // stored.
  Result<memory::MemoryRecord> remember(const std::filesystem::path&, memory::MemoryKind, const std::string&,
                                        const std::vector<std::string>&) override {
    return Error("the probe's brain stores nothing");
  }
  brain::telemetry::UsageSummary load_usage(const std::filesystem::path&) override { return {}; }
  brain::progress::ProgressionStats load_progress(const std::filesystem::path&) override { return {}; }
  // Hands out the same shared graph on each call, whatever the workspace path. The graph is const,
  // so its holders can share it without copying.
  std::shared_ptr<const brain::progress::BrainGraph> load_brain_graph(const std::filesystem::path&) override {
    return graph_;
  }
  brain::MemoryCleanupCounts refresh_health(const std::filesystem::path&) override { return {}; }

 private:
  std::shared_ptr<const view3d::BrainGraph> graph_;
};

// Builds the services for both the tab and the view. The feed is passed as a raw pointer and stays
// owned by the caller, so it must outlive whatever receives these services; it may be null.
mv::MemoryViewServices brain_scene_services(std::shared_ptr<const view3d::BrainGraph> graph,
                                            agent::vessarin::BrainActivityFeed* feed) {
  mv::MemoryViewServices s;
  s.backend = std::make_shared<SceneMemoryBackend>(std::move(graph));
  s.activity = feed;
  // Runs the job at once on the calling thread. Posted work is therefore finished when post
  // returns, and the scene needs no worker thread or queue.
  s.post = [](std::function<void()> job) { job(); };
  return s;
}

// Joins a memory tab, which takes the detail requests, with a brain view, which holds the graph,
// camera and renderer. Each frame refreshes the view, draws the map, and then reads the model and
// the tab to see what there is to print.
class BrainViewScene : public Scene {
 public:
  explicit BrainViewScene(const SceneArgs& a)
      : fixture_(a.fixture.contains("nodes") ? a.fixture : brain_default_fixture()),
        tab_(brain_scene_services(nullptr, nullptr)),
        view_(brain_scene_services(brain_fixture_graph(fixture_), &feed_)) {
    std::vector<agent::vessarin::ActivityNode> live;
    for (const auto& id : fixture_.value("live", json::array())) live.push_back({id.get<std::string>(), 0});
    // Recorded before the first frame, under the same workspace path that later goes to refresh
    // and to the drawing. An empty list records nothing.
    if (!live.empty()) (void)feed_.record_event(workspace_, agent::vessarin::ActivityKind::Recall, live, {}, "probe", {});
  }

  void frame(ui::Context& ctx, Output& out) override {
    view_.refresh(workspace_, ctx.time());
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    const ImVec2 room = ImGui::GetContentRegionAvail();
    // These two sizes go both to the drawing and to the projection below. They must stay the same
    // values, or the printed positions would not match the nodes on the screen.
    const float width = room.x - 12, height = room.y - 12;
    mv::draw_brain_map(ctx, tab_, view_, workspace_, width, height);
    const view3d::BrainViewModel& model = view_.model();
    // Until the model has nodes there is nothing to report, so the scene asks for another frame
    // and leaves reported_ unset. The node lines then come from the first frame that has a model.
    if (model.nodes.empty()) {
      ctx.request_repaint("graph");
      return;
    }
    if (!reported_) {
      reported_ = true;
      for (std::size_t i = 0; i < model.nodes.size(); ++i) {
        const view3d::ViewNode& n = model.nodes[i];
        // The projection works in the map's own coordinates, so the map's screen origin is added
        // when the line is written. It runs after the draw and uses the camera as that draw left
        // it.
        const view3d::ScreenPoint p = view3d::project_to_screen(view_.camera, {n.x, n.y, n.z}, width, height);
        // Adding 0.5 before the cast rounds a colour to the nearest byte instead of cutting it
        // off: 0.5 gives 127.5 + 0.5 = 128.
        out.line({{"type", "node"},
                  {"id", n.id},
                  {"label", n.label},
                  {"kind", static_cast<int>(view_.node_kind(i))},
                  {"visible", p.visible},
                  {"x", origin.x + p.x},
                  {"y", origin.y + p.y},
                  {"colour", {static_cast<int>(n.r * 255 + 0.5f), static_cast<int>(n.g * 255 + 0.5f),
                              static_cast<int>(n.b * 255 + 0.5f)}}});
      }
    }
    // The request stays in the tab across frames, so it is compared with the last one printed.
    // Asking again for the same id prints no second line.
    if (tab_.pending_detail() && tab_.pending_detail() != last_detail_) {
      last_detail_ = tab_.pending_detail();
      out.line({{"type", "detail"}, {"id", *last_detail_}});
    }
  }

  // Without a GL context there is nothing to release and no line is printed. had_gl is read before
  // the release and has_gl after it, so the line shows both states; swapping the order would lose
  // the first.
  void on_exit(ui::GlContext* gl, Output& out) override {
    if (gl == nullptr) return;
    const bool had_gl = view_.renderer.has_gl();
    const std::uint64_t errors = view_.release_gl();
    out.line({{"type", "released"}, {"had_gl", had_gl}, {"gl_errors", errors}, {"has_gl", view_.renderer.has_gl()}});
  }

 private:
  json fixture_;
  // A key that ties the feed's event, the refresh and the drawing together. The scene's backend
  // ignores it, so no such folder has to exist.
  std::filesystem::path workspace_ = "/probe/brain-view";
  agent::vessarin::BrainActivityFeed feed_;
  mv::MemoryTab tab_;
  mv::BrainView view_;
  std::optional<std::string> last_detail_;
  bool reported_ = false;
};

}  // namespace

void add_brain_view_scenes(SceneRegistry& registry) {
  registry.add("brain_view", [](const SceneArgs& a) { return std::make_unique<BrainViewScene>(a); });
}

}  // namespace vessarin::probe
