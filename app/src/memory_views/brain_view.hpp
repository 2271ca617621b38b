// The memory centre's brain map: the brain graph as a 3D star map that is
// also the memory graph. This is its state without the toolkit: the graph as
// last built (by a blocking-pool job asked every half second, which reads
// the brain files' stamps and builds the graph again when one moved; at
// most two jobs out, a result older than the one shown dropped), the two
// caches of the view model, the orbit camera, picking, the live brain
// activity drained from the feed, and the figures of the graph row.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/vessarin/activity_feed.hpp"
#include "brain/base/layout.hpp"
#include "brain/view3d/view_model.hpp"
#include "memory_views/brain_renderer.hpp"
#include "memory_views/memory_tab.hpp"
#include "util/channel.hpp"
#include "window_api/retained_state.hpp"

namespace vessarin::memory_views {

namespace stdfs = std::filesystem;

// The stamps of the brain files the graph is built from (none: unreadable).
using BrainGraphStamps = std::vector<std::optional<brain::FileStamp>>;
BrainGraphStamps brain_graph_stamps(const stdfs::path& workspace);

inline constexpr float kPickRadius = 8.0f;  // points
inline constexpr double kStampCheckSeconds = 0.5;
inline constexpr int kMaxGraphJobs = 2;

// The camera a fresh view starts with: looking down on the disc at an angle.
brain::view3d::OrbitCamera initial_brain_camera();

// The performance panel's graph and activity rows. The graph view has no
// "show all memories" switch and no travellers, so those figures read "n/a".
std::string graph_retained_row(const brain::view3d::GraphViewStats& s);
std::string activity_retained_row(std::uint64_t live, std::uint64_t drained,
                                  const agent::vessarin::BrainActivityStats& s);

class BrainView : public app::RetainedStateSource {
 public:
  explicit BrainView(MemoryViewServices services);
  ~BrainView();
  BrainView(const BrainView&) = delete;
  BrainView& operator=(const BrainView&) = delete;

  // Takes finished graphs, then (at most every half second of `now`)
  // starts a job that reads the brain files' stamps and builds the graph
  // again only when they moved from those of the last answer. Another
  // workspace forgets the graph shown.
  void refresh(const std::optional<stdfs::path>& workspace, double now);

  // The selection and the model for this frame, `focus` the ids to keep in
  // view (the selected memory, the graph's focus request).
  const brain::view3d::BrainViewModel& update_model(const std::vector<std::string>& focus);
  const brain::view3d::BrainViewModel& model() const { return model_cache_.model; }
  const brain::view3d::OverviewSelection& selection() const { return selection_; }
  // The kind of the model's node `i`.
  brain::view3d::GraphNodeKind node_kind(std::size_t i) const;

  // The nearest visible node within `radius` of (`x`, `y`), points from the
  // viewport's top left, or none.
  std::optional<std::size_t> pick(float x, float y, float width, float height, float radius = kPickRadius) const;

  // "Show in graph": the node is pinned (kept in the focus) and the camera
  // centres on it once it is in the model.
  void show_node(std::string id);
  const std::optional<std::string>& pinned() const { return pinned_; }

  // Drag turns the camera, the wheel zooms.
  void orbit(float dx, float dy);
  void zoom(float wheel);
  // Sets the camera's distance for a viewport of `aspect` (width / height):
  // the whole disc in view at zoom 1, a narrow viewport further back.
  void fit_to(float aspect);
  float zoom_factor() const { return zoom_; }

  // Live activity. `drain_live` on frames the view draws; `expire_live` on
  // the frames it does not (hidden, minimised): the stored counters stay
  // current, the live and drained counts go to 0.
  void drain_live(const std::optional<stdfs::path>& workspace);
  void expire_live(const std::optional<stdfs::path>& workspace);
  // The live items as halos over the model's nodes (strength by time left).
  std::vector<LiveHalo> live_halos() const;
  bool has_live() const { return !live_.empty(); }
  const agent::vessarin::BrainActivityStats& activity_stats() const { return activity_stats_; }
  std::uint64_t live_count() const { return live_.size(); }
  std::uint64_t drained_last() const { return drained_last_; }

  // The performance panel's graph row; `painted`/`culled` from the last frame drawn.
  brain::view3d::GraphViewStats stats() const;
  // The graph row and the activity row.
  void retained_state_rows(app::RetainedStateRows& rows) const override;
  void count_painted(std::uint64_t painted, std::uint64_t culled) {
    painted_ = painted;
    culled_ = culled;
  }

  // Graph jobs started, graphs taken (tests count them).
  std::uint64_t jobs_started() const { return jobs_started_; }
  std::uint64_t graphs_taken() const { return graphs_taken_; }
  const std::shared_ptr<const brain::view3d::BrainGraph>& graph() const { return graph_; }

  brain::view3d::OrbitCamera camera = initial_brain_camera();
  BrainRenderer renderer;
  // The drag in progress moved the camera (a click then picks nothing).
  bool dragged = false;

  // Frees the renderer's GL objects (the context current) and forgets the
  // view's cached scene, so a later frame builds it anew; the GL errors raised.
  std::uint64_t release_gl();

 private:
  struct GraphAnswer {
    std::uint64_t ticket = 0;
    stdfs::path workspace;
    BrainGraphStamps stamps;
    std::shared_ptr<const brain::view3d::BrainGraph> graph;
    bool built = false;  // false: the stamps had not moved, no graph was built
  };
  void start_job(const stdfs::path& workspace);
  std::uint64_t now_ms() const;

  MemoryViewServices services_;
  ChannelPtr<GraphAnswer> answers_ = make_channel<GraphAnswer>();
  std::optional<stdfs::path> workspace_;
  std::string workspace_key_;
  std::uint64_t caller_key_ = 0;
  std::shared_ptr<const brain::view3d::BrainGraph> graph_;
  // The stamps of the last answer taken; a job asked since the workspace
  // was shown.
  std::optional<BrainGraphStamps> known_stamps_;
  bool asked_ = false;
  double last_check_ = -1e300;
  int jobs_out_ = 0;
  std::uint64_t ticket_ = 0;
  std::uint64_t shown_ticket_ = 0;
  std::uint64_t jobs_started_ = 0;
  std::uint64_t graphs_taken_ = 0;

  brain::view3d::SelectionCache selection_cache_;
  brain::view3d::ModelCache model_cache_;
  brain::view3d::OverviewSelection selection_;
  std::optional<std::string> pinned_;
  bool centre_pending_ = false;
  float zoom_ = 1.0f;

  std::vector<agent::vessarin::LiveActivityItem> live_;
  std::uint64_t live_now_ms_ = 0;
  agent::vessarin::BrainActivityStats activity_stats_;
  std::uint64_t drained_last_ = 0;
  std::uint64_t painted_ = 0;
  std::uint64_t culled_ = 0;
};

}  // namespace vessarin::memory_views
