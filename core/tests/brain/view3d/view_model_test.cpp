/*
 * Checks how a brain graph becomes a picture: which nodes are shown, where they stand, how large
 * and bright they are, how links turn into arcs, and where a point lands on the screen. Selection
 * yields a smaller graph that the model builder can take as its input, and one test runs the two
 * in that order. Both steps work through a cache owned by the caller, whose hit and rebuild counts
 * show whether a result was reused. Most graphs are generated from the node index, so the expected
 * order, size and colour can be worked out by hand.
 */
#include "brain/view3d/view_model.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <string>
#include <vector>

namespace vessarin::brain::view3d {
namespace {

// The zero padding makes text order agree with number order up to 99999, so n00049 sorts before
// n00099. The tests on ties by id rely on that.
std::string node_id(std::size_t i) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "n%05zu", i);
  return buf;
}

// The weight is a plain function pointer, so a lambda passed here must not capture anything.
std::shared_ptr<const BrainGraph> graph_of(std::size_t count, float (*weight)(std::size_t)) {
  auto g = std::make_shared<BrainGraph>();
  for (std::size_t i = 0; i < count; ++i) {
    g->nodes.push_back({node_id(i), "label " + std::to_string(i), weight(i), static_cast<GraphNodeKind>(i % 5)});
  }
  return g;
}

// Distance from the vertical axis; the height y is left out on purpose, since the layout winds
// around that axis.
float radial(const ViewNode& n) { return std::hypot(n.x, n.z); }

TEST(BrainViewModel, TenNodesWindOutwardFromTheCentre) {
  const auto g = graph_of(10, [](std::size_t) { return 0.5f; });
  ModelCache cache;
  const BrainViewModel& m = build_brain_view_model(cache, g, 7, {});
  ASSERT_EQ(m.nodes.size(), 10u);
  EXPECT_NEAR(radial(m.nodes.front()), 0.922f, 0.001f);
  EXPECT_NEAR(radial(m.nodes.back()), 2.594f, 0.001f);
  for (const ViewNode& n : m.nodes) EXPECT_EQ(n.a, 1.0f);
  EXPECT_EQ(m.nodes[0].label, "label 0");
  // With no focus the caller's key comes back unchanged; the focus test shows the hash that takes
  // part otherwise.
  EXPECT_EQ(m.key, 7u);

  // The same nodes in the same order give the same picture.
  ModelCache other;
  // A second graph object and a second cache force a fresh computation, so the exact comparisons
  // below test the layout and not the reuse of a stored model.
  const auto g2 = graph_of(10, [](std::size_t) { return 0.5f; });
  const BrainViewModel& m2 = build_brain_view_model(other, g2, 7, {});
  for (std::size_t i = 0; i < 10; ++i) {
    EXPECT_EQ(m.nodes[i].x, m2.nodes[i].x);
    EXPECT_EQ(m.nodes[i].y, m2.nodes[i].y);
    EXPECT_EQ(m.nodes[i].z, m2.nodes[i].z);
  }
}

// Weights are held between 0.15 and 2.5 before the square root, so 0 gives the size of 0.15 and
// both 9 and infinity give that of 2.5. The sizes come to about 0.041 and 0.098. NaN has to be
// caught apart, as it fails every ordered comparison.
TEST(BrainViewModel, SizesFollowClampedWeightsAndNotANumberCountsAsLightest) {
  auto g = std::make_shared<BrainGraph>();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  for (const float w : {0.0f, 0.15f, 2.5f, 9.0f, nan, std::numeric_limits<float>::infinity()}) {
    g->nodes.push_back({"id" + std::to_string(g->nodes.size()), "  ", w, GraphNodeKind::Skill});
  }
  ModelCache cache;
  const BrainViewModel& m = build_brain_view_model(cache, g, 0, {});
  const float low = 0.022f + 0.048f * std::sqrt(0.15f);
  const float high = 0.022f + 0.048f * std::sqrt(2.5f);
  EXPECT_FLOAT_EQ(m.nodes[0].size, low);
  EXPECT_FLOAT_EQ(m.nodes[1].size, low);
  EXPECT_FLOAT_EQ(m.nodes[2].size, high);
  EXPECT_FLOAT_EQ(m.nodes[3].size, high);
  EXPECT_FLOAT_EQ(m.nodes[4].size, low);
  EXPECT_FLOAT_EQ(m.nodes[5].size, high);
  EXPECT_EQ(m.nodes[0].label, "id0");  // a blank label shows the id
  EXPECT_NEAR(m.nodes[0].g, 217 / 255.0f, 1e-6f);
}

TEST(BrainViewModel, FocusNodesAreBrightenedAndEnlarged) {
  const auto g = graph_of(3, [](std::size_t) { return 1.0f; });
  ModelCache plain_cache, focus_cache;
  // This one is copied, so it stands on its own when compared with the second model.
  const BrainViewModel plain = build_brain_view_model(plain_cache, g, 0, {});
  const std::vector<std::string> focus{node_id(0)};
  const BrainViewModel& lit = build_brain_view_model(focus_cache, g, 0, focus);
  EXPECT_TRUE(lit.nodes[0].highlighted);
  EXPECT_FALSE(lit.nodes[1].highlighted);
  EXPECT_FLOAT_EQ(lit.nodes[0].size, plain.nodes[0].size * 1.32f);
  // A focus colour is 0.72 of the base plus a fixed lift, which is smaller for blue. Red starts at
  // 1.0 and reaches the top of the range, hence the cap; green goes from about 0.706 to 0.788 and
  // blue from about 0.329 to 0.457.
  EXPECT_FLOAT_EQ(lit.nodes[0].r, std::min(1.0f, 0.72f * 1.0f + 0.28f));
  EXPECT_FLOAT_EQ(lit.nodes[0].g, 0.72f * (180 / 255.0f) + 0.28f);
  EXPECT_FLOAT_EQ(lit.nodes[0].b, 0.72f * (84 / 255.0f) + 0.22f);
  EXPECT_EQ(lit.key, focus_hash(focus));
}

TEST(BrainViewModel, ModelIsReusedUntilTheGraphOrKeyChanges) {
  const auto g = graph_of(20, [](std::size_t) { return 1.0f; });
  ModelCache cache;
  build_brain_view_model(cache, g, 1, {});
  build_brain_view_model(cache, g, 1, {});
  EXPECT_EQ(cache.rebuilds, 1u);
  EXPECT_EQ(cache.hits, 1u);
  build_brain_view_model(cache, g, 2, {});
  const auto same_content = graph_of(20, [](std::size_t) { return 1.0f; });
  build_brain_view_model(cache, same_content, 2, {});
  // The third rebuild comes from a new graph object with equal content and an unchanged key. Reuse
  // goes by the identity of the graph, not by comparing nodes, so callers must keep the same
  // pointer to profit from the cache.
  EXPECT_EQ(cache.rebuilds, 3u);
}

TEST(OverviewSelection, ShowsTheHeaviestFourHundredTiesById) {
  // Weights repeat every 50 nodes, so ties are broken by id.
  const auto g = graph_of(500, [](std::size_t i) { return static_cast<float>(i % 50); });
  SelectionCache cache;
  const OverviewSelection s = select_overview_graph(cache, 1, g, {});
  EXPECT_EQ(s.total_nodes, 500u);
  // Each weight from 0 to 49 occurs ten times, so the 400 heaviest are exactly those with weights
  // 10 to 49. Nodes 49 and 99 share the top weight and come out in id order.
  EXPECT_EQ(s.shown_nodes, 400u);
  EXPECT_EQ(s.hidden_nodes, 100u);
  ASSERT_EQ(s.graph->nodes.size(), 400u);
  EXPECT_EQ(s.graph->nodes[0].id, node_id(49));
  EXPECT_EQ(s.graph->nodes[1].id, node_id(99));
  for (const GraphNode& n : s.graph->nodes) EXPECT_GE(n.weight, 10.0f);
  EXPECT_EQ(s.pinned_count, 0u);
}

TEST(OverviewSelection, PinsAtMostThirtyTwoFocusNodesFromOutsideTheTopSet) {
  // Weights fall with the index, so a node's rank is its index and the top 400 are nodes 0 to 399.
  const auto g = graph_of(500, [](std::size_t i) { return 1000.0f - static_cast<float>(i); });
  std::vector<std::string> focus;
  focus.push_back(node_id(3));        // already in the top 400: pins nothing
  focus.push_back("no-such-node");    // unknown: ignored, not counted
  for (std::size_t i = 0; i < 40; ++i) focus.push_back(node_id(499 - i));
  focus.push_back(node_id(499));      // a repeat: ignored
  SelectionCache cache;
  const OverviewSelection s = select_overview_graph(cache, 1, g, focus);
  EXPECT_EQ(s.shown_nodes, 400u);
  EXPECT_EQ(s.pinned_count, 32u);
  // Forty known focus nodes lie outside the top set and 32 get a place, which leaves 8. The node
  // already shown, the unknown id and the repeat add nothing to this figure.
  EXPECT_EQ(s.unplaced_focus, 8u);
  ASSERT_EQ(s.pinned_ids.size(), 32u);
  EXPECT_EQ(s.pinned_ids.front(), node_id(499));
  // Pins take places from the lightest of the top set, so the total stays at 400: 368 by weight,
  // then 32 pins in the order the focus list gave them.
  EXPECT_EQ(s.graph->nodes[367].id, node_id(367));  // the 368 heaviest
  EXPECT_EQ(s.graph->nodes[368].id, node_id(499));

  // Same call: answered from the cache; other focus: rebuilt.
  select_overview_graph(cache, 1, g, focus);
  EXPECT_EQ(cache.hits, 1u);
  select_overview_graph(cache, 1, g, {});
  EXPECT_EQ(cache.rebuilds, 2u);
  ASSERT_TRUE(cached_overview_selection(cache).has_value());
  EXPECT_EQ(cached_overview_selection(cache)->pinned_count, 0u);
  // A cache that has not been filled yields no value, so a caller can tell it from a selection
  // that shows nothing.
  EXPECT_FALSE(cached_overview_selection(SelectionCache{}).has_value());
}

TEST(OverviewSelection, KeepsLinksAmongShownNodesAndSurvivesBadInput) {
  auto g = std::make_shared<BrainGraph>();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  g->nodes = {{"a", "", nan, GraphNodeKind::Memory},
              {"b", "", 0.5f, GraphNodeKind::Memory},
              {"a", "twin", 0.9f, GraphNodeKind::Artifact}};
  for (std::size_t i = 0; i < 10000; ++i) g->nodes.push_back({node_id(i), "", 0.1f, GraphNodeKind::Mission});
  g->links = {{"a", "b", nan, EdgeRelation::Uses},
              {"a", "a", 1.0f, EdgeRelation::Uses},
              {"b", "gone", 1.0f, EdgeRelation::Uses}};
  SelectionCache cache;
  const OverviewSelection s = select_overview_graph(cache, 0, g, {});
  EXPECT_EQ(s.shown_nodes, 400u);
  // Both nodes named "a" count towards the total: three written by hand and 10000 generated.
  EXPECT_EQ(s.hidden_nodes, 10003u - 400u);
  EXPECT_EQ(s.graph->nodes[0].id, "a");  // a positive NaN ranks above every number
  // The link to "gone" is dropped because that end is not among the shown nodes. The self-link has
  // both ends shown and passes the selection; it is the model builder that leaves it out, so two
  // links become one arc of four segments.
  ASSERT_EQ(s.graph->links.size(), 2u);
  ModelCache model_cache;
  const BrainViewModel& m = build_brain_view_model(model_cache, s.graph, 0, {});
  EXPECT_EQ(m.nodes.size(), 400u);
  // The self-link is never drawn; the NaN-weighted link is, with the least alpha.
  ASSERT_EQ(m.segments.size(), 4u);
  EXPECT_TRUE(std::isfinite(m.segments[0].a));
}

// The two limits are tested apart. The hub has 20 links at one node and keeps 4, giving 16
// segments. The dense graph links all 60 nodes in pairs, 1770 links, and keeps 72, giving 288.
TEST(BrainViewModel, HubKeepsFourLinksAndDenseGraphSeventyTwo) {
  struct Case {
    const char* name;
    std::size_t nodes;
    bool hub;
    std::size_t segments;
  };
  for (const Case c : {Case{"hub", 21, true, 4 * 4}, Case{"dense", 60, false, 288}}) {
    auto g = std::make_shared<BrainGraph>();
    for (std::size_t i = 0; i < c.nodes; ++i) g->nodes.push_back({node_id(i), "", 1.0f, GraphNodeKind::Memory});
    for (std::size_t i = 0; i < c.nodes; ++i) {
      for (std::size_t j = i + 1; j < c.nodes; ++j) {
        // In the hub case only pairs that start at node 0 become links.
        if (c.hub && i != 0) continue;
        g->links.push_back({node_id(i), node_id(j), 0.5f, EdgeRelation::SimilarTo});
      }
    }
    ModelCache cache;
    const BrainViewModel& m = build_brain_view_model(cache, g, 0, {});
    EXPECT_EQ(m.segments.size(), c.segments) << c.name;
    // Inferred style, long links fainter.
    for (const ViewSegment& s : m.segments) {
      EXPECT_FLOAT_EQ(s.r, 0.48f) << c.name;
      // With weight 0.5 the ceiling is 0.19 times 0.7, or 0.133. Long links fall below it, and the
      // small margin absorbs float rounding.
      EXPECT_LE(s.a, (0.08f + 0.22f * 0.5f) * 0.7f + 1e-6f) << c.name;
    }
    std::size_t long_links = 0;
    // Four segments in a row belong to one link, so the first of each group stands for the whole
    // link. A step of one would count a long link four times.
    for (std::size_t k = 0; k < m.segments.size(); k += 4) {
      if (m.segments[k].a < (0.08f + 0.22f * 0.5f) * 0.7f - 1e-6f) ++long_links;
    }
    EXPECT_LE(long_links, kMaxLongLinks) << c.name;
  }
}

TEST(BrainViewModel, ArcsRunFromNodeToNodeThroughFourPieces) {
  const auto g = std::make_shared<BrainGraph>(BrainGraph{
      {{"a", "", 1, GraphNodeKind::Memory}, {"b", "", 1, GraphNodeKind::Memory}},
      {{"a", "b", 1.0f, EdgeRelation::RelatedTo}}});
  ModelCache cache;
  const BrainViewModel& m = build_brain_view_model(cache, g, 0, {});
  ASSERT_EQ(m.segments.size(), 4u);
  EXPECT_FLOAT_EQ(m.segments[0].x0, m.nodes[0].x);
  EXPECT_FLOAT_EQ(m.segments[3].z1, m.nodes[1].z);
  // Each piece must start where the last one ended, otherwise the arc would show gaps.
  for (int k = 0; k < 3; ++k) EXPECT_FLOAT_EQ(m.segments[k].x1, m.segments[k + 1].x0);
  EXPECT_FLOAT_EQ(m.segments[0].r, 0.78f);
  // The layout decides how far apart the two nodes land, so the test asks the same predicate as
  // the length rule. The expected alpha is then 0.27 for a short link or about 0.113 for a long
  // one.
  const bool far = is_long_link({m.nodes[0].x, m.nodes[0].y, m.nodes[0].z}, {m.nodes[1].x, m.nodes[1].y, m.nodes[1].z});
  EXPECT_FLOAT_EQ(m.segments[0].a, 0.30f * 0.9f * (far ? 0.42f : 1.0f));
}

TEST(LinkCurve, ZeroLengthLinkBendsTowardTheAxis) {
  const Vec3 c = link_curve_control_point({1, 0.5f, 0}, {1, 0.5f, 0});
  EXPECT_NEAR(c[0], 1 - 0.08f, 1e-6f);
  EXPECT_NEAR(c[1], 0.5f - 0.1f * 0.22f, 1e-6f);
  EXPECT_NEAR(c[2], 0, 1e-6f);
  const Vec3 on_axis = link_curve_control_point({0, 0.1f, 0}, {0, 0.1f, 0});
  EXPECT_NEAR(on_axis[1], 0.1f + 0.08f - 0.01f, 1e-6f);
}

TEST(ProjectToScreen, VisibilityTable) {
  OrbitCamera cam;
  cam.yaw = 0.4f;
  cam.pitch = 0.5f;
  cam.distance = 6.0f;
  const ScreenPoint centre = project_to_screen(cam, {0, 0, 0}, 800, 600);
  EXPECT_TRUE(centre.visible);
  EXPECT_NEAR(centre.x, 400, 0.01f);
  EXPECT_NEAR(centre.y, 300, 0.01f);
  // The cases build on the eye position because the camera looks at the origin. Twice the eye
  // vector lies behind the camera, and minus thirty times it lies straight ahead, 31 times as far
  // from the eye as the origin is. The other two cases show the origin itself in a viewport too
  // narrow or without height.
  const Vec3 eye = camera_eye(cam);
  struct Case {
    const char* name;
    Vec3 point;
    float w, h;
  };
  for (const Case c : {Case{"1 x 500", {0, 0, 0}, 1, 500}, Case{"500 x 0", {0, 0, 0}, 500, 0},
                       Case{"behind", {eye[0] * 2, eye[1] * 2, eye[2] * 2}, 800, 600},
                       Case{"beyond far", {-eye[0] * 30, -eye[1] * 30, -eye[2] * 30}, 800, 600}}) {
    EXPECT_FALSE(project_to_screen(cam, c.point, c.w, c.h).visible) << c.name;
  }
  // A point above the target lands above the centre (y grows downward).
  EXPECT_LT(project_to_screen(cam, {0, 0.5f, 0}, 800, 600).y, 300);
}

}  // namespace
}  // namespace vessarin::brain::view3d
