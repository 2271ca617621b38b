// The 3D brain view's model: the brain graph as a flat spiral galaxy of
// coloured points (memories, artifacts, skills, agents, missions) with some of
// its links drawn as short, softly bent arcs. No graphics calls: the window's
// renderer uploads the nodes as instanced points and the segments as
// instanced lines and multiplies them by `brain_view_projection`.
//
// The layout is placed, not simulated: a node's position follows from its
// rank in the shown list and its kind through fixed formulas and a fixed
// hash, so a graph gives the same picture on every machine and in every
// frame. Everything is capped (400 nodes, 32 pinned focus nodes, 72 links)
// and cached, so the view can ask for it every frame.
//
// What the area holds (core/ARCHITECTURE.md points here):
// `select_overview_graph` (the 400 heaviest, up to 32 focus nodes pinned, a cache keyed by caller key, graph
// identity and focus hash), `build_brain_view_model` (reused while its key and graph stay; at most 72 arcs as 288
// segments), `link_curve_control_point`, `brain_view_projection` over `BrainViewCamera`, `project_to_screen`, and
// `GraphViewStats` for the performance panel. Checked against a numpy oracle
// (core/tests/tools/base/brain_view_oracle.py).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "brain/base/view_camera.hpp"
#include "brain/progress/brain_graph.hpp"

namespace vessarin::brain::view3d {

using progress::BrainGraph;
using progress::GraphLink;
using progress::GraphNode;
using progress::GraphNodeKind;

// The view's camera is the brain view camera: same eye, field of view and planes.
using OrbitCamera = BrainViewCamera;

inline constexpr std::size_t kMaxShownNodes = 400;
inline constexpr std::size_t kMaxPinnedFocus = 32;
inline constexpr std::size_t kSegmentsPerLink = 4;
inline constexpr std::size_t kMaxSegments = 288;  // 72 links
inline constexpr std::size_t kMaxLinksPerNode = 4;
inline constexpr std::size_t kMaxLongLinks = 10;

// The graph reduced for display.
struct OverviewSelection {
  std::shared_ptr<const BrainGraph> graph;  // the shown nodes and the links among them
  std::uint64_t total_nodes = 0;
  std::uint64_t shown_nodes = 0;
  std::uint64_t hidden_nodes = 0;
  std::uint64_t pinned_count = 0;
  std::uint64_t unplaced_focus = 0;
  std::vector<std::string> pinned_ids;  // in pinning order
};

struct ViewNode {
  std::string id;
  std::string label;  // the node's label, or its id when the label is blank
  float r = 0, g = 0, b = 0, a = 1;
  float x = 0, y = 0, z = 0;  // y is up
  float size = 0;             // world units
  bool highlighted = false;
};

// One drawn line piece: colour, then start and end; ten floats, the layout
// the renderer uploads.
struct ViewSegment {
  float r = 0, g = 0, b = 0, a = 0;
  float x0 = 0, y0 = 0, z0 = 0;
  float x1 = 0, y1 = 0, z1 = 0;
};
static_assert(sizeof(ViewSegment) == 10 * sizeof(float));

struct BrainViewModel {
  std::vector<ViewNode> nodes;  // in shown order
  std::vector<ViewSegment> segments;
  std::uint64_t key = 0;
};

// The last selection with what it was made for. Replaced whole when the
// key changes; `hits` and `rebuilds` count the calls answered each way.
struct SelectionCache {
  bool filled = false;
  std::uint64_t caller_key = 0;
  const BrainGraph* graph = nullptr;  // identity of the graph it was made from
  std::shared_ptr<const BrainGraph> graph_keep;  // keeps that identity alive
  std::size_t max_nodes = 0;
  std::size_t max_pins = 0;
  std::uint64_t focus_hash = 0;
  OverviewSelection selection;
  std::uint64_t hits = 0;
  std::uint64_t rebuilds = 0;
};

struct ModelCache {
  bool filled = false;
  const BrainGraph* graph = nullptr;
  std::shared_ptr<const BrainGraph> graph_keep;
  BrainViewModel model;
  std::uint64_t hits = 0;
  std::uint64_t rebuilds = 0;
};

// Part of both cache keys: the count, then each id's length and bytes
// folded in (unsigned 64-bit, wrapping).
std::uint64_t focus_hash(std::span<const std::string> focus_ids);

// The shown nodes: the 400 heaviest (weight descending in IEEE total order,
// then id by bytes), with up to 32 focus nodes from outside that set pinned
// in place of the lightest; a copy of the cached selection when nothing
// changed. The graph is compared by identity: a rebuilt graph is a new one.
OverviewSelection select_overview_graph(SelectionCache& cache, std::uint64_t caller_key,
                                        const std::shared_ptr<const BrainGraph>& graph,
                                        std::span<const std::string> focus_ids);
// The cached selection, or none when the cache is empty.
std::optional<OverviewSelection> cached_overview_selection(const SelectionCache& cache);

// The points and arcs of `graph` (its first 400 nodes), reused in place
// while the graph and caller key XOR focus hash stay the same.
const BrainViewModel& build_brain_view_model(ModelCache& cache, const std::shared_ptr<const BrainGraph>& graph,
                                             std::uint64_t caller_key, std::span<const std::string> focus_ids);

// The control point of the arc from `p0` to `p1`: the midpoint bent toward
// the galaxy's axis and slightly down.
Vec3 link_curve_control_point(const Vec3& p0, const Vec3& p1);

// Whether two points lie more than 0.85 radians apart around the vertical axis.
bool is_long_link(const Vec3& p0, const Vec3& p1);

// projection × view of the camera, column-major.
std::array<float, 16> brain_view_projection(const OrbitCamera& camera, float aspect);

struct ScreenPoint {
  bool visible = false;
  float x = 0;  // pixels from the left
  float y = 0;  // pixels from the top
};
// Where `point` lands in a viewport of `width` × `height` pixels; not
// visible in a viewport of at most 1 pixel either way, behind the eye or
// beyond the far plane.
ScreenPoint project_to_screen(const OrbitCamera& camera, const Vec3& point, float width, float height);

// The kind's colour (red, green, blue as fractions).
std::array<float, 3> kind_colour(GraphNodeKind kind);

// The figures of the memory graph the performance panel's graph row shows.
struct GraphViewStats {
  std::uint64_t nodes = 0;
  std::uint64_t edges = 0;
  std::uint64_t painted_nodes = 0;
  std::uint64_t painted_edges = 0;  // drawn links
  std::uint64_t culled_nodes = 0;   // drawn nodes outside the viewport
  std::uint64_t culled_edges = 0;   // links of the selection not drawn
  std::uint64_t filter_hits = 0;
  std::uint64_t filter_rebuilds = 0;
  std::string_view mode = "3d";
  std::string_view layout = "placed";
  bool settled = true;
  float zoom = 1;
};

}  // namespace vessarin::brain::view3d
