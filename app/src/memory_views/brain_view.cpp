/*
 * Keeps the brain map's state and works out each frame's figures without drawing anything itself.
 * refresh posts a job that reads the brain files and later takes its answer from a channel.
 * update_model then narrows the graph to a selection and turns it into a view model, which pick,
 * live_halos and stats read back from the cache, so they describe the last model built. Live
 * activity takes its own path, from drain_live to live_halos.
 */
#include "memory_views/brain_view.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <numbers>

#include "brain/rpg/skill_stats.hpp"
#include "memory/store.hpp"
#include "memory/team.hpp"
#include "perf/perf_recorder.hpp"

namespace vessarin::memory_views {

namespace view3d = brain::view3d;

namespace {

// The brain files the graph reads beside the memory store and the skill statistics.
constexpr const char* kGraphFiles[] = {"edges.json", "artifacts.json", "quests.json", "agents.json"};

constexpr float kMinZoom = 0.3f;
constexpr float kMaxZoom = 8.0f;
constexpr float kMaxPitch = 1.45f;
// The distance at which the disc (radius about 2.65) fills a square viewport.
constexpr float kFitDistance = 8.6f;

}  // namespace

// The job compares whole vectors, entry by entry, so a file the graph reads needs its place here;
// a change in one left out would not cause a rebuild.
BrainGraphStamps brain_graph_stamps(const stdfs::path& workspace) {
  BrainGraphStamps out;
  out.push_back(brain::file_stamp(memory::memory_store_path(workspace)));
  out.push_back(brain::file_stamp(brain::rpg::skill_stats_path(workspace)));
  for (const char* name : kGraphFiles) out.push_back(brain::file_stamp(brain::brain_dir(workspace) / name));
  // The team folder's own stamp moves when a team memory is added or removed.
  out.push_back(brain::file_stamp(memory::team_dir(workspace)));
  return out;
}

view3d::OrbitCamera initial_brain_camera() {
  view3d::OrbitCamera c;
  c.yaw = 0.6f;
  c.pitch = 0.62f;
  c.distance = kFitDistance;
  return c;
}

BrainView::BrainView(MemoryViewServices services) : services_(std::move(services)) {
  if (services_.wake) answers_->set_waker(services_.wake);
}

// A job still running answers into a closed channel, which drops it.
BrainView::~BrainView() { answers_->mark_closed(); }

void BrainView::start_job(const stdfs::path& workspace) {
  asked_ = true;
  if (!services_.backend || !services_.post) return;
  const std::uint64_t ticket = ++ticket_;
  ++jobs_out_;
  ++jobs_started_;
  // The lambda holds its own copies of what it needs and not the view, so it may finish after the
  // view is gone.
  try {
    // The job reads the stamps; the graph is built again only when they
    // moved from those of the graph shown (or none is).
    services_.post([backend = services_.backend, answers = answers_, ticket, workspace, known = known_stamps_] {
      // Read before the graph is loaded: a file that changes during the load leaves these stamps
      // behind the disk, so the next check sees a move and builds again.
      BrainGraphStamps stamps = brain_graph_stamps(workspace);
      if (known && *known == stamps) {
        answers->send(GraphAnswer{ticket, workspace, std::move(stamps), nullptr});
        return;
      }
      std::shared_ptr<const view3d::BrainGraph> graph = backend->load_brain_graph(workspace);
      answers->send(GraphAnswer{ticket, workspace, std::move(stamps), std::move(graph), true});
    });
  } catch (...) {
    // No worker could start: the next check asks again.
    --jobs_out_;
    asked_ = false;
  }
}

void BrainView::refresh(const std::optional<stdfs::path>& workspace, double now) {
  // Each answer lowers jobs_out_ even when it is then dropped; otherwise two stale answers would
  // hold the limit of two jobs for good.
  while (std::optional<GraphAnswer> a = answers_->try_recv()) {
    --jobs_out_;
    // Another workspace's graph, or one older than the graph shown: dropped.
    if (!workspace_ || a->workspace != *workspace_ || a->ticket <= shown_ticket_) continue;
    // Tickets rise with each job, so the order of arrival does not matter: if job 5 answers before
    // job 4, this becomes 5 and job 4's result fails the test above.
    shown_ticket_ = a->ticket;
    known_stamps_ = std::move(a->stamps);
    // The stamps had not moved: the graph shown stands.
    if (!a->built) continue;
    graph_ = std::move(a->graph);
    ++graphs_taken_;
  }
  if (workspace != workspace_) {
    workspace_ = workspace;
    workspace_key_ = workspace ? agent::vessarin::activity_workspace_key(*workspace) : std::string();
    caller_key_ = std::hash<std::string>{}(workspace_key_);
    graph_.reset();
    known_stamps_.reset();
    asked_ = false;
    shown_ticket_ = ticket_;  // answers still out belong to the workspace left
    live_.clear();
    pinned_.reset();
    last_check_ = -1e300;
  }
  if (!workspace_) return;
  // After a check at 10.0 the next comes at 10.5 or later. A failed post clears asked_, so the
  // next call tries at once.
  if (now - last_check_ < kStampCheckSeconds && asked_) return;
  // Tested before last_check_ is set, so a check held back by two running jobs starts as soon as
  // one answers.
  if (jobs_out_ >= kMaxGraphJobs) return;
  last_check_ = now;
  start_job(*workspace_);
}

const view3d::BrainViewModel& BrainView::update_model(const std::vector<std::string>& focus) {
  perf::PerfScope scope("graph.step");
  std::vector<std::string> ids = focus;
  if (pinned_ && std::find(ids.begin(), ids.end(), *pinned_) == ids.end()) ids.push_back(*pinned_);
  selection_ = view3d::select_overview_graph(selection_cache_, caller_key_, graph_, ids);
  const view3d::BrainViewModel& m = view3d::build_brain_view_model(model_cache_, selection_.graph, caller_key_, ids);
  // The pinned node may not be in the graph yet, so the request waits across frames until its id
  // appears in the model. Zoom is only raised: 1 becomes 1.6, while 3 stays 3.
  if (centre_pending_ && pinned_) {
    for (const view3d::ViewNode& n : m.nodes) {
      if (n.id != *pinned_) continue;
      camera.target = {n.x, n.y, n.z};
      zoom_ = std::max(zoom_, 1.6f);
      centre_pending_ = false;
      break;
    }
  }
  return m;
}

// Relies on the model's nodes standing in the same order as the selected graph's, since one index
// serves both.
view3d::GraphNodeKind BrainView::node_kind(std::size_t i) const {
  if (!selection_.graph || i >= selection_.graph->nodes.size()) return view3d::GraphNodeKind::Memory;
  return selection_.graph->nodes[i].kind;
}

// Compares squared distances: with radius 8 the limit is 64, so a node 5 across and 6 down (61)
// counts and one 6 and 6 away (72) does not. On a tie the later node wins, because the test is <=.
std::optional<std::size_t> BrainView::pick(float x, float y, float width, float height, float radius) const {
  std::optional<std::size_t> best;
  float best_d2 = radius * radius;
  const auto& nodes = model_cache_.model.nodes;
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    const view3d::ScreenPoint p = view3d::project_to_screen(camera, {nodes[i].x, nodes[i].y, nodes[i].z}, width, height);
    if (!p.visible) continue;
    const float d2 = (p.x - x) * (p.x - x) + (p.y - y) * (p.y - y);
    if (d2 <= best_d2) {
      best_d2 = d2;
      best = i;
    }
  }
  return best;
}

void BrainView::show_node(std::string id) {
  pinned_ = std::move(id);
  centre_pending_ = true;
}

void BrainView::orbit(float dx, float dy) {
  camera.yaw += dx * 0.008f;
  camera.pitch = std::clamp(camera.pitch + dy * 0.008f, -kMaxPitch, kMaxPitch);
}

void BrainView::zoom(float wheel) {
  // One wheel step multiplies zoom by about 1.136 (1 / 0.88), so a step in and a step out cancel
  // unless a bound was hit. A NaN would pass through clamp and stay in zoom_, hence the check.
  if (!std::isfinite(wheel)) return;
  zoom_ = std::clamp(zoom_ / std::pow(0.88f, wheel), kMinZoom, kMaxZoom);
}

void BrainView::fit_to(float aspect) {
  // Aspect 0.5 doubles the distance to 17.2 at zoom 1; aspect 2 counts as 1, since height is then
  // the tight side. A tiny or non-finite aspect also counts as 1.
  const float narrow = std::isfinite(aspect) && aspect > 0.05f ? std::min(aspect, 1.0f) : 1.0f;
  camera.distance = kFitDistance / narrow / zoom_;
}

std::uint64_t BrainView::now_ms() const {
  return services_.activity != nullptr ? services_.activity->monotonic_now_ms() : 0;
}

void BrainView::drain_live(const std::optional<stdfs::path>& workspace) {
  if (services_.activity == nullptr || !workspace) {
    live_.clear();
    drained_last_ = 0;
    return;
  }
  // Kept so live_halos measures time left against the same clock reading the drain used.
  live_now_ms_ = now_ms();
  agent::vessarin::DrainReport report =
      agent::vessarin::drain_brain_activity(*services_.activity, agent::vessarin::activity_workspace_key(*workspace),
                                            live_now_ms_);
  live_ = std::move(report.live);
  activity_stats_ = report.stats;
  drained_last_ = report.pass.drained;
}

void BrainView::expire_live(const std::optional<stdfs::path>& workspace) {
  live_.clear();
  drained_last_ = 0;
  if (services_.activity == nullptr || !workspace) return;
  activity_stats_ = agent::vessarin::expire_brain_activity(
      *services_.activity, agent::vessarin::activity_workspace_key(*workspace), now_ms());
}

std::vector<LiveHalo> BrainView::live_halos() const {
  std::vector<LiveHalo> out;
  if (live_.empty()) return out;
  const auto& nodes = model_cache_.model.nodes;
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    // -1 means no live item touches the node, as 0 is a real strength: an item that has just run
    // out still gives a halo. Of several items the strongest counts. With start 1000, expiry 5000
    // and now 4000, 1000 / 4000 gives 0.25.
    float strength = -1;
    for (const agent::vessarin::LiveActivityItem& live : live_) {
      const bool touches = live.item.memory_id == nodes[i].id || (live.partner && live.partner->memory_id == nodes[i].id);
      if (!touches) continue;
      const std::uint64_t span = live.expiry_ms > live.start_ms ? live.expiry_ms - live.start_ms : 1;
      const std::uint64_t left = live.expiry_ms > live_now_ms_ ? live.expiry_ms - live_now_ms_ : 0;
      strength = std::max(strength, static_cast<float>(left) / static_cast<float>(span));
    }
    if (strength >= 0) out.push_back({static_cast<std::uint32_t>(i), std::clamp(strength, 0.0f, 1.0f)});
  }
  return out;
}

view3d::GraphViewStats BrainView::stats() const {
  view3d::GraphViewStats s;
  s.nodes = graph_ ? graph_->nodes.size() : 0;
  s.edges = graph_ ? graph_->links.size() : 0;
  s.painted_nodes = painted_;
  s.painted_edges = model_cache_.model.segments.size() / view3d::kSegmentsPerLink;
  s.culled_nodes = culled_;
  const std::uint64_t links = selection_.graph ? selection_.graph->links.size() : 0;
  // Measured against the selection, not the whole graph; the test keeps the unsigned subtraction
  // from wrapping.
  s.culled_edges = links > s.painted_edges ? links - s.painted_edges : 0;
  s.filter_hits = selection_cache_.hits;
  s.filter_rebuilds = selection_cache_.rebuilds;
  s.zoom = zoom_;
  return s;
}

namespace {
unsigned long long brain_row_n(std::uint64_t v) { return static_cast<unsigned long long>(v); }
}  // namespace

std::string graph_retained_row(const view3d::GraphViewStats& s) {
  char buf[320];
  std::snprintf(buf, sizeof buf,
                "graph nodes/edge-budget %llu/%llu paint n/e %llu/%llu cull n/e %llu/%llu mode=%.*s layout=%.*s "
                "settled=%s zoom %.2f filter hit/rebuild %llu/%llu memory-all=n/a",
                brain_row_n(s.nodes), brain_row_n(s.edges), brain_row_n(s.painted_nodes), brain_row_n(s.painted_edges),
                brain_row_n(s.culled_nodes), brain_row_n(s.culled_edges), static_cast<int>(s.mode.size()),
                s.mode.data(), static_cast<int>(s.layout.size()), s.layout.data(), app::retained_flag(s.settled),
                static_cast<double>(s.zoom), brain_row_n(s.filter_hits), brain_row_n(s.filter_rebuilds));
  return buf;
}

std::string activity_retained_row(std::uint64_t live, std::uint64_t drained,
                                  const agent::vessarin::BrainActivityStats& s) {
  char buf[200];
  std::snprintf(buf, sizeof buf,
                "memory activity live/drain %llu/%llu travelers n/a drops %llu coalesced %llu expired-queued %llu",
                brain_row_n(live), brain_row_n(drained), brain_row_n(s.dropped), brain_row_n(s.coalesced),
                brain_row_n(s.expired));
  return buf;
}

void BrainView::retained_state_rows(app::RetainedStateRows& rows) const {
  rows.set(app::RetainedRow::MemoryGraph, graph_retained_row(stats()));
  rows.set(app::RetainedRow::MemoryActivity, activity_retained_row(live_count(), drained_last(), activity_stats_));
}

std::uint64_t BrainView::release_gl() {
  const std::uint64_t errors = renderer.delete_gl();
  // graph_, its stamps and the pin stay, so the next update_model rebuilds the scene without a new
  // job.
  selection_cache_ = {};
  model_cache_ = {};
  selection_ = {};
  return errors;
}

}  // namespace vessarin::memory_views
