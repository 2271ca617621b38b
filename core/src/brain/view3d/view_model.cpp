/*
 * Chooses which part of the brain graph is shown, lays it out in 3D and projects points to the
 * screen. select_overview_graph cuts a graph down to its heaviest nodes plus pinned focus nodes;
 * build_brain_view_model turns a graph into placed, coloured nodes and curved link segments, with
 * a node's position in the list setting its distance from the centre. Both keep their last result
 * in a cache owned by the caller and rebuild when the graph pointer, the caller's key or the focus
 * list changes. The layout uses no random state, so equal input gives an equal picture.
 */
#include "brain/view3d/view_model.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <numbers>
#include <set>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace vessarin::brain::view3d {

namespace {

// Lengths below this count as zero, so no direction is made by dividing by almost nothing.
constexpr float kTiny = 0.000001f;

// IEEE total order as a signed integer: -NaN < -inf < ... < -0 < +0 < ... < +inf < +NaN.
std::int32_t view3d_total_order_key(float f) {
  const auto bits = std::bit_cast<std::int32_t>(f);
  // For a negative float the shift yields a mask of all bits but the sign, which reverses the
  // order of the magnitudes: -1.0f becomes -1065353217, -0 becomes -1 and +0 stays 0.
  return bits ^ static_cast<std::int32_t>(static_cast<std::uint32_t>(bits >> 31) >> 1);
}

// Scrambles the bits so that neighbouring inputs give unrelated outputs. Each step can be undone,
// so different inputs never share a result; 0 stays 0.
std::uint32_t view3d_hash32(std::uint32_t x) {
  x ^= x >> 16;
  x *= 2146121005u;
  x ^= x >> 15;
  x *= 2221713035u;
  x ^= x >> 16;
  return x;
}

// Maps the hash to 0 to 1. The upper end can be reached, since the largest hashes round up to
// 4294967296 as floats.
float view3d_unit(std::uint32_t x) { return static_cast<float>(view3d_hash32(x)) / 4294967296.0f; }

Vec3 view3d_sub(const Vec3& a, const Vec3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
float view3d_dot(const Vec3& a, const Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
float view3d_len(const Vec3& a) { return std::sqrt(view3d_dot(a, a)); }

// A weight that is not a number counts as the lightest.
float view3d_finite_or(float w, float fallback) { return std::isnan(w) ? fallback : w; }

enum class LinkStyle : std::uint8_t { Earned, Related, Inferred };

// Groups the relations into three looks; a relation not named here counts as Earned.
LinkStyle view3d_link_style(EdgeRelation relation) {
  switch (relation) {
    case EdgeRelation::RelatedTo: return LinkStyle::Related;
    case EdgeRelation::SharesEntity:
    case EdgeRelation::SimilarTo:
    case EdgeRelation::Supersedes: return LinkStyle::Inferred;
    default: return LinkStyle::Earned;
  }
}

struct StyleLook {
  float r, g, b, alpha_factor;
};
StyleLook view3d_style_look(LinkStyle style) {
  switch (style) {
    case LinkStyle::Related: return {0.78f, 0.70f, 0.52f, 0.9f};
    case LinkStyle::Inferred: return {0.48f, 0.54f, 0.66f, 0.7f};
    case LinkStyle::Earned: break;
  }
  // Standing after the switch, the Earned look also serves a value outside the enum.
  return {0.62f, 0.84f, 0.98f, 1.0f};
}

bool view3d_is_blank(std::string_view s) {
  // Compares characters directly, so the locale plays no part; an empty string counts as blank.
  return std::all_of(s.begin(), s.end(), [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); });
}

}  // namespace

std::uint64_t focus_hash(std::span<const std::string> focus_ids) {
  // The count and each id's length go into the hash, so lists whose joined text is the same, such
  // as "ab", "c" and "a", "bc", are fed in differently. Order matters too: the same ids in another
  // order are a different list to the caches.
  std::uint64_t h = focus_ids.size();
  for (const std::string& id : focus_ids) {
    h = h * 1099511628211ull + id.size();
    for (const char c : id) h = (h ^ static_cast<unsigned char>(c)) * 16777619ull;
  }
  return h;
}

OverviewSelection select_overview_graph(SelectionCache& cache, std::uint64_t caller_key,
                                        const std::shared_ptr<const BrainGraph>& graph,
                                        std::span<const std::string> focus_ids) {
  const std::uint64_t fh = focus_hash(focus_ids);
  // The graph is compared by address, not content. That works because graph_keep holds a reference
  // to it, so a new graph cannot appear at the cached address.
  if (cache.filled && cache.caller_key == caller_key && cache.graph == graph.get() &&
      cache.max_nodes == kMaxShownNodes && cache.max_pins == kMaxPinnedFocus && cache.focus_hash == fh) {
    ++cache.hits;
    return cache.selection;
  }
  const BrainGraph none;
  const BrainGraph& g = graph ? *graph : none;

  // Rank: weight descending (total order), then id by bytes; stable.
  std::vector<std::size_t> order(g.nodes.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  // Integer keys give NaN a fixed place; comparing the floats themselves would break the strict
  // ordering the sort relies on.
  std::vector<std::int32_t> keys(g.nodes.size());
  for (std::size_t i = 0; i < keys.size(); ++i) keys[i] = view3d_total_order_key(g.nodes[i].weight);
  // Only the first 400 of the order are used; the position breaks the last
  // ties, so this is the stable order.
  const std::size_t top = std::min(order.size(), kMaxShownNodes);
  std::partial_sort(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(top), order.end(),
                    [&](std::size_t a, std::size_t b) {
                      if (keys[a] != keys[b]) return keys[a] > keys[b];
                      if (const int c = g.nodes[a].id.compare(g.nodes[b].id); c != 0) return c < 0;
                      return a < b;
                    });
  // These views point into the source graph's strings, which stay in place for the whole call.
  std::unordered_set<std::string_view> top_ids;
  for (std::size_t i = 0; i < top; ++i) top_ids.insert(g.nodes[order[i]].id);

  // The first node of each id, for pinning and for the candidates' test.
  std::unordered_map<std::string_view, std::size_t> first_of;
  // The pass over all nodes is made only when there is a focus to look up; try_emplace keeps the
  // first node of a repeated id.
  if (!focus_ids.empty()) {
    for (std::size_t i = 0; i < g.nodes.size(); ++i) first_of.try_emplace(g.nodes[i].id, i);
  }

  std::vector<std::size_t> candidates;
  std::set<std::string_view> seen;
  for (const std::string& id : focus_ids) {
    // Repeated focus ids count once, and ids that are unknown or already in the top ranks need no
    // pin.
    if (!seen.insert(id).second) continue;
    if (!first_of.contains(id) || top_ids.contains(id)) continue;
    candidates.push_back(first_of.at(id));
  }
  const std::size_t budget = std::min(candidates.size(), kMaxPinnedFocus);

  auto shown = std::make_shared<BrainGraph>();
  OverviewSelection sel;
  // Pins use up places within the limit: with 400 places and 3 pins, 397 ranked nodes are taken.
  // kMaxPinnedFocus must not exceed kMaxShownNodes, or this unsigned subtraction would wrap.
  const std::size_t ranked = std::min(order.size(), kMaxShownNodes - budget);
  shown->nodes.reserve(ranked + budget);
  for (std::size_t i = 0; i < ranked; ++i) shown->nodes.push_back(g.nodes[order[i]]);
  // Pins follow the ranked nodes in focus order; candidates beyond the budget are only counted.
  for (const std::size_t c : candidates) {
    if (sel.pinned_count >= budget) {
      ++sel.unplaced_focus;
      continue;
    }
    shown->nodes.push_back(g.nodes[c]);
    sel.pinned_ids.push_back(g.nodes[c].id);
    ++sel.pinned_count;
  }
  // Built once the node list is complete, as the views point into its strings. A link survives
  // only if both of its ends are shown.
  std::unordered_set<std::string_view> shown_ids;
  for (const GraphNode& n : shown->nodes) shown_ids.insert(n.id);
  for (const GraphLink& l : g.links) {
    if (shown_ids.contains(l.from) && shown_ids.contains(l.to)) shown->links.push_back(l);
  }
  sel.total_nodes = g.nodes.size();
  sel.shown_nodes = shown->nodes.size();
  sel.hidden_nodes = sel.total_nodes > sel.shown_nodes ? sel.total_nodes - sel.shown_nodes : 0;
  sel.graph = std::move(shown);

  cache.filled = true;
  cache.caller_key = caller_key;
  cache.graph = graph.get();
  cache.graph_keep = graph;
  cache.max_nodes = kMaxShownNodes;
  cache.max_pins = kMaxPinnedFocus;
  cache.focus_hash = fh;
  cache.selection = sel;
  ++cache.rebuilds;
  return sel;
}

// Returns the last selection without comparing any key, so it can belong to an earlier graph or
// focus.
std::optional<OverviewSelection> cached_overview_selection(const SelectionCache& cache) {
  if (!cache.filled) return std::nullopt;
  return cache.selection;
}

std::array<float, 3> kind_colour(GraphNodeKind kind) {
  switch (kind) {
    case GraphNodeKind::Artifact: return {90 / 255.0f, 209 / 255.0f, 230 / 255.0f};
    case GraphNodeKind::Skill: return {57 / 255.0f, 217 / 255.0f, 138 / 255.0f};
    case GraphNodeKind::Agent: return {157 / 255.0f, 140 / 255.0f, 255 / 255.0f};
    case GraphNodeKind::Mission: return {224 / 255.0f, 106 / 255.0f, 209 / 255.0f};
    case GraphNodeKind::Memory: break;
  }
  return {255 / 255.0f, 180 / 255.0f, 84 / 255.0f};
}

bool is_long_link(const Vec3& p0, const Vec3& p1) {
  float d = std::fabs(std::atan2(p1[2], p1[0]) - std::atan2(p0[2], p0[0]));
  // Takes the shorter way round: angles of 3.0 and -3.0 differ by 6.0, which becomes about 0.28, a
  // short link.
  if (d > std::numbers::pi_v<float>) d = 2.0f * std::numbers::pi_v<float> - d;
  return d > 0.85f;
}

// Gives the middle point of a quadratic curve that bends towards the origin. For (1,0,0) and
// (0,0,1), a long link of length 1.414, the midpoint (0.5,0,0.5) moves in by 0.141 to (0.4,0,0.4).
Vec3 link_curve_control_point(const Vec3& p0, const Vec3& p1) {
  const Vec3 delta = view3d_sub(p1, p0);
  const float l = view3d_len(delta);
  const Vec3 m{(p0[0] + p1[0]) * 0.5f, (p0[1] + p1[1]) * 0.5f, (p0[2] + p1[2]) * 0.5f};
  const bool is_long = is_long_link(p0, p1);
  const Vec3 d = l < kTiny ? Vec3{0, 1, 0} : Vec3{delta[0] / l, delta[1] / l, delta[2] / l};
  const float md = view3d_dot(m, d);
  // The part of the way from the midpoint to the origin that is perpendicular to the link. It
  // vanishes when the link's line passes through the origin, and the bend then goes straight up.
  const Vec3 q{md * d[0] - m[0], md * d[1] - m[1], md * d[2] - m[2]};
  const float ql = view3d_len(q);
  const Vec3 n = ql < kTiny ? Vec3{0, 1, 0} : Vec3{q[0] / ql, q[1] / ql, q[2] / ql};
  const float f = is_long ? 0.10f : 0.18f;
  const float lo = is_long ? 0.05f : 0.08f;
  const float hi = is_long ? 0.28f : 0.42f;
  // The bend grows with length within limits, so short links still curve and long ones do not
  // bulge; long links bend less for their length.
  const float bend = std::min(hi, std::max(lo, f * l));
  Vec3 c{m[0] + bend * n[0], m[1] + bend * n[1], m[2] + bend * n[2]};
  c[1] -= 0.1f * std::min(std::fabs(m[1]), 0.22f);
  return c;
}

// The returned reference is to the cache's own model, so the next rebuild through the same cache
// overwrites what it refers to.
const BrainViewModel& build_brain_view_model(ModelCache& cache, const std::shared_ptr<const BrainGraph>& graph,
                                             std::uint64_t caller_key, std::span<const std::string> focus_ids) {
  const std::uint64_t key = caller_key ^ focus_hash(focus_ids);
  if (cache.filled && cache.model.key == key && cache.graph == graph.get()) {
    ++cache.hits;
    return cache.model;
  }
  const BrainGraph none;
  const BrainGraph& g = graph ? *graph : none;
  BrainViewModel model;
  model.key = key;

  const std::size_t n = std::min(g.nodes.size(), kMaxShownNodes);
  std::unordered_map<std::string_view, std::size_t> position_of;
  // Only the first n nodes get a position, so links to later ones are dropped below. A repeated id
  // keeps its last position here.
  for (std::size_t i = 0; i < n; ++i) position_of[g.nodes[i].id] = i;
  const std::set<std::string_view> focus(focus_ids.begin(), focus_ids.end());

  model.nodes.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    const GraphNode& node = g.nodes[i];
    const float v = std::min((static_cast<float>(i) + 0.5f) / static_cast<float>(n), 1.0f);
    // The square root spreads the nodes evenly over the disc's area instead of crowding the
    // centre; radii run from about 0.42 up to 2.65.
    const float radius = (0.16f + 0.84f * std::sqrt(v)) * 2.65f;
    // Unsigned wrap-around is intended. The seed depends on the position alone, so a node keeps
    // its place on a rebuild as long as its rank, its kind and the node count stay the same.
    const std::uint32_t s = 49407u - static_cast<std::uint32_t>(i) * 1640531527u;
    const float a = view3d_unit(s - 7614u);
    const float b = view3d_unit(s - 28434u);
    const float c = view3d_unit(s);
    const float k = static_cast<float>(static_cast<std::uint8_t>(node.kind));
    // The angle turns with the radius, which winds the nodes into spiral arms; each step in the
    // kind's value shifts the arm by about 72 degrees, and the hash adds up to 0.14 radians either
    // way.
    const float angle = 0.85f * radius + k * 1.2566371f + static_cast<float>(i) * 2.3999631f * 0.015f +
                        (a - 0.5f) * 0.28f;
    const float rest = 1.0f - v;
    ViewNode out;
    out.id = node.id;
    out.label = view3d_is_blank(node.label) ? node.id : node.label;
    out.x = radius * std::cos(angle);
    out.z = radius * std::sin(angle);
    // The disc is thickest in the middle: the second term reaches 0.21 up or down near the centre
    // but only 0.084 at the rim.
    out.y = (c - 0.5f) * 0.16f * (rest * rest) + (0.4f + 0.6f * rest) * (b - 0.5f) * 0.42f;
    // NaN is replaced first because std::clamp would pass it through. A weight of 1 gives size
    // 0.070, or about 0.092 when highlighted.
    const float w = std::clamp(view3d_finite_or(node.weight, 0.15f), 0.15f, 2.5f);
    out.size = 0.022f + 0.048f * std::sqrt(w);
    const auto colour = kind_colour(node.kind);
    out.r = colour[0];
    out.g = colour[1];
    out.b = colour[2];
    out.a = 1.0f;
    if (focus.contains(node.id)) {
      out.highlighted = true;
      out.size *= 1.32f;
      // Blends the colour towards white, a little less in blue, which leaves a warm tint.
      out.r = std::min(1.0f, 0.72f * out.r + 0.28f);
      out.g = std::min(1.0f, 0.72f * out.g + 0.28f);
      out.b = std::min(1.0f, 0.72f * out.b + 0.22f);
    }
    model.nodes.push_back(std::move(out));
  }

  struct Candidate {
    std::size_t from, to;
    float weight;
    std::int32_t weight_key;
    LinkStyle style;
    bool is_long;
  };
  const auto pos = [&](std::size_t i) { return Vec3{model.nodes[i].x, model.nodes[i].y, model.nodes[i].z}; };
  std::vector<Candidate> candidates;
  for (const GraphLink& l : g.links) {
    const auto f = position_of.find(l.from);
    const auto t = position_of.find(l.to);
    if (f == position_of.end() || t == position_of.end()) continue;
    candidates.push_back({f->second, t->second, l.weight, view3d_total_order_key(l.weight),
                          view3d_link_style(l.relation), is_long_link(pos(f->second), pos(t->second))});
  }
  // Short links come first, so long ones only get the room that is left; within each group the
  // heaviest lead. Links equal in all four respects keep the graph's order.
  std::stable_sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
    if (a.is_long != b.is_long) return !a.is_long;
    if (a.weight_key != b.weight_key) return a.weight_key > b.weight_key;
    if (a.from != b.from) return a.from < b.from;
    return a.to < b.to;
  });

  std::vector<std::uint8_t> drawn(n, 0);
  std::size_t long_drawn = 0;
  for (const Candidate& cand : candidates) {
    if (cand.from == cand.to) continue;
    // Tested before a link starts, so a link is drawn with all its pieces or not at all.
    if (model.segments.size() >= kMaxSegments) break;
    // A full node skips only this link; later candidates between other nodes may still fit.
    if (drawn[cand.from] >= kMaxLinksPerNode || drawn[cand.to] >= kMaxLinksPerNode) continue;
    if (cand.is_long && long_drawn >= kMaxLongLinks) continue;
    ++drawn[cand.from];
    ++drawn[cand.to];
    if (cand.is_long) ++long_drawn;
    const StyleLook look = view3d_style_look(cand.style);
    float alpha = std::min(0.08f + 0.22f * std::clamp(view3d_finite_or(cand.weight, 0.0f), 0.0f, 1.0f), 0.34f);
    // A related link of weight 0.5 starts at 0.19 and gets 0.171; if it is long, about 0.072.
    alpha *= look.alpha_factor;
    if (cand.is_long) alpha *= 0.42f;
    const Vec3 p0 = pos(cand.from);
    const Vec3 p1 = pos(cand.to);
    const Vec3 ctl = link_curve_control_point(p0, p1);
    const auto at = [&](float t) {
      const float u = 1.0f - t;
      Vec3 out{};
      for (int axis = 0; axis < 3; ++axis) out[axis] = u * u * p0[axis] + 2.0f * u * t * ctl[axis] + t * t * p1[axis];
      return out;
    };
    for (std::size_t piece = 0; piece < kSegmentsPerLink; ++piece) {
      // The step of 0.25 and kSegmentsPerLink have to agree, since it takes four pieces to reach t
      // = 1. Each piece starts where the one before it ended, so the curve has no gaps.
      const Vec3 s0 = at(static_cast<float>(piece) * 0.25f);
      const Vec3 s1 = at(static_cast<float>(piece + 1) * 0.25f);
      model.segments.push_back({look.r, look.g, look.b, alpha, s0[0], s0[1], s0[2], s1[0], s1[1], s1[2]});
    }
  }

  cache.filled = true;
  cache.graph = graph.get();
  // Keeps the graph alive while its address serves as part of the cache key.
  cache.graph_keep = graph;
  cache.model = std::move(model);
  ++cache.rebuilds;
  return cache.model;
}

std::array<float, 16> brain_view_projection(const OrbitCamera& camera, float aspect) {
  return camera_view_projection(camera, aspect);
}

ScreenPoint project_to_screen(const OrbitCamera& camera, const Vec3& point, float width, float height) {
  // Written as negated comparisons so that a NaN size is refused as well.
  if (!(width > 1.0f) || !(height > 1.0f)) return {};
  const auto m = brain_view_projection(camera, width / height);
  float clip[4];
  for (int row = 0; row < 4; ++row) {
    // The matrix is stored column by column, so the entry for a row and column is at column * 4 +
    // row, and the point's fourth coordinate is taken as 1.
    clip[row] = m[0 * 4 + row] * point[0] + m[1 * 4 + row] * point[1] + m[2 * 4 + row] * point[2] + m[3 * 4 + row];
  }
  const float w = clip[3];
  // Drops points with no usable divisor and those outside the depth range, NaN included. Points
  // beyond the sides are still returned, with coordinates outside the window.
  if (std::fabs(w) < 0.00001f || !(std::fabs(clip[2] / w) <= 1.0f)) return {};
  // Screen y runs downwards, hence the flip: in an 800 by 600 window, normalised (0, 0.5) lands at
  // (400, 150).
  return {true, width * (clip[0] / w * 0.5f + 0.5f), height * (1.0f - (clip[1] / w * 0.5f + 0.5f))};
}

}  // namespace vessarin::brain::view3d
