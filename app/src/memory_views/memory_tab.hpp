// The memory views' state: the project's memory records as last loaded, the
// side bar's filter with the list derived from it (the word search first) and
// its selection, the health refresh and its line, the detail window's request
// and shown id, the graph's focus request with its two flags, and the
// remember form. All file work runs as jobs off the UI thread
// (`MemoryViewServices::post`); the frame takes their answers in `poll` and
// never waits for one.
//
// How the list stays fresh: `ensure_loaded` asks, at most once a second and
// never while a check is out, whether the store's file signature moved since
// the last load; only then is the store read again. A detail request always
// reloads first, so a memory a run has just written can be opened.
//
// What this part of the window holds (app/ARCHITECTURE.md points here):
// The views' other parts (`vessarin::memory_views`): the dashboard's and progress view's state
// (`activity_state.hpp`: `ActivityDashboard`'s cache stamped by the telemetry log, `ProgressState`; `MemoryViews`
// holds them with the brain map and waits for its jobs when it goes); their drawing (`memory_draw.hpp`: the side
// bar, the memory centre, the detail window "memory_detail_modal", the remember form, the progress view and the
// hosted modals); the brain map (`brain_view.hpp`: `BrainView`, the graph rebuilt by a job when a brain file's
// stamp moves, at most two out, the orbit camera, picking within 8 points, "Show in graph", the live activity
// drained from the engine's feed on the frames it draws; `brain_draw.hpp`: `draw_brain_map`; `brain_renderer.hpp`:
// `BrainRenderer`, instanced points and lines into an offscreen framebuffer, freed on the UI thread); the side bar's
// team row (`team_share.hpp`: `TeamShareRow` over `TeamSharing`, the outbox's ready count and "Share").
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "brain/base/cleanup_summary.hpp"
#include "brain/progress/brain_graph.hpp"
#include "brain/progress/progression.hpp"
#include "brain/telemetry/usage_summary.hpp"
#include "memory/ops.hpp"
#include "memory/record.hpp"
#include "memory/store.hpp"
#include "util/channel.hpp"
#include "util/notice_sink.hpp"
#include "util/result.hpp"

namespace vessarin {
class Clock;
}
namespace vessarin::agent::roster {
struct RosterServices;
}
namespace vessarin::agent::vessarin {
class BrainActivityFeed;
}

namespace vessarin::memory_views {

namespace stdfs = std::filesystem;

class TeamSharing;

// What the views read and write through; every call runs inside a job.
class MemoryViewBackend {
 public:
  virtual ~MemoryViewBackend() = default;
  virtual Result<std::vector<memory::MemoryRecord>> load_memories(const stdfs::path& workspace) = 0;
  virtual Result<memory::MemoryRecord> remember(const stdfs::path& workspace, memory::MemoryKind kind,
                                                const std::string& text, const std::vector<std::string>& tags) = 0;
  virtual brain::telemetry::UsageSummary load_usage(const stdfs::path& workspace) = 0;
  virtual brain::progress::ProgressionStats load_progress(const stdfs::path& workspace) = 0;
  // The brain graph of the brain map.
  virtual std::shared_ptr<const brain::progress::BrainGraph> load_brain_graph(const stdfs::path& workspace) = 0;
  // The brain's six health counts, recomputed (it writes: derived edges
  // refreshed, dead ones dropped).
  virtual brain::MemoryCleanupCounts refresh_health(const stdfs::path& workspace) = 0;
};

struct MemoryViewServices {
  // None: nothing is read.
  std::shared_ptr<MemoryViewBackend> backend;
  // The clock the word search judges a memory's validity by (null: the system clock).
  const Clock* clock = nullptr;
  // The brain activity feed the map drains on the UI thread (none: no live activity).
  agent::vessarin::BrainActivityFeed* activity = nullptr;
  // The team outbox the side bar's team row counts and shares (none: no row).
  std::shared_ptr<TeamSharing> team;
  // Runs a job off the UI thread.
  std::function<void(std::function<void()>)> post;
  // Asks for a frame (any thread): a job's answer is waiting.
  std::function<void()> wake;
};

// The program's services: the memory store, remember_memory with `env` (its
// lock and consolidation pass), the telemetry summary, the progression
// statistics and the brain graph over a quest store of their own (the graph
// with `roster`, the per-user roster services when null), the brain's health
// refresh and the word search with `env`'s clock, the engine's activity feed;
// jobs on the blocking pool.
MemoryViewServices default_memory_view_services(memory::MemoryOpsEnv env, NoticeSink notices,
                                                std::function<void()> wake,
                                                std::shared_ptr<const agent::roster::RosterServices> roster = nullptr,
                                                agent::vessarin::BrainActivityFeed* activity = nullptr);

// The eight kinds in the remember form's order.
inline constexpr memory::MemoryKind kRememberKinds[] = {
    memory::MemoryKind::Fact,         memory::MemoryKind::Lesson,   memory::MemoryKind::Handoff,
    memory::MemoryKind::Warning,      memory::MemoryKind::Skill,    memory::MemoryKind::OpenQuestion,
    memory::MemoryKind::Deferred,     memory::MemoryKind::Event};
// "LESSON", "FACT", "HANDOFF", "WARNING", "SKILL", "OPEN-Q", "DEFERRED", "EVENT".
std::string_view memory_kind_label(memory::MemoryKind kind);
// The title of the detail window: "Memory / " and the kind's label.
std::string memory_detail_title(memory::MemoryKind kind);
// The tags of the form's field: split at commas, trimmed, empty ones dropped.
std::vector<std::string> split_tags(std::string_view text);
// The side bar's list. Without a keyword in the filter: the records newest
// first (by createdAt, then the later in the file) that the lower-cased
// filter matches in their text, summary, kind or tags (all of them for an
// empty filter). With one: the word search's matches best first (at most
// kMemorySearchLimit), then the other substring matches newest first, each
// record once; so a half-typed word or a kind label still filters.
inline constexpr std::size_t kMemorySearchLimit = 500;
std::vector<const memory::MemoryRecord*> visible_memories(const std::vector<memory::MemoryRecord>& records,
                                                          std::string_view filter, const Clock& clock);

// The blocks a long text is drawn in (memory_draw.hpp's draw_long_text).
struct TextBlocks {
  std::string key;
  std::size_t size = 0;
  float wrap = 0;
  std::vector<std::pair<std::size_t, std::size_t>> spans;  // offset, length
  std::vector<float> heights;
};

struct RememberForm {
  std::string text;
  std::string tags;
  memory::MemoryKind kind = memory::MemoryKind::Fact;
  bool saving = false;
  std::optional<std::string> error;
};

class MemoryTab {
 public:
  explicit MemoryTab(MemoryViewServices services);

  // Reloads the list for `workspace` when it is stale: another workspace, or
  // a store whose signature moved (asked at most every second of `now`).
  // Without a workspace the list empties.
  void ensure_loaded(const std::optional<stdfs::path>& workspace, double now);
  // The answers of finished jobs, then the detail request: taken, and with a
  // workspace a reload started whose answer opens the window.
  void poll(const std::optional<stdfs::path>& workspace);
  // A detail request: the last one placed before `poll` wins.
  void request_detail(std::string id) { detail_request_ = std::move(id); }
  const std::optional<std::string>& pending_detail() const { return detail_request_; }
  // Save of the remember form: checked here, stored by a job.
  void start_remember(const std::optional<stdfs::path>& workspace);

  const std::vector<memory::MemoryRecord>& records() const { return records_; }
  // The side bar's list for `filter` (visible_memories), derived again only
  // when the filter or the loaded records changed: it points into them. A
  // filter with words is ranked by a job over a shared copy of the records
  // (made once per load); the list it replaces shows until the answer.
  const std::vector<const memory::MemoryRecord*>& visible();
  // A filter job has not answered yet.
  bool filtering() const { return filter_out_; }
  // The list as last derived, without deriving it again.
  std::size_t visible_size() const { return visible_.size(); }
  // Times the list was derived (tests count them).
  std::uint64_t visible_derived() const { return visible_derived_; }

  // "Refresh health": the health counts recomputed by a job for `workspace`;
  // nothing while one is out or without a workspace. Its answer becomes the
  // health line; another project clears the line and drops the answer.
  void start_health_refresh(const std::optional<stdfs::path>& workspace);
  bool health_running() const { return health_out_; }
  const std::optional<std::string>& health_line() const { return health_line_; }
  const memory::MemoryRecord* find(std::string_view id) const;
  const std::optional<std::string>& load_error() const { return load_error_; }
  bool loading() const { return loads_out_ > 0; }
  // Store reads done since the tab was made (tests count them).
  std::uint64_t loads_done() const { return loads_done_; }
  std::uint64_t checks_done() const { return checks_done_; }

  std::string filter;
  std::optional<std::string> selected_id;
  // The memory the detail window shows; open while set.
  std::optional<std::string> detail_id;
  // The graph's focus: the memory to centre on, and the open and centre asks.
  std::optional<std::string> graph_focus_request;
  bool graph_open_request = false;
  bool graph_centre_request = false;
  bool remember_memory_open = false;
  RememberForm form;
  // The detail window's body height, measured for the record it shows.
  std::string detail_fit_id;
  float detail_fit_height = 0;
  // The text blocks of the record the detail window and the centre show.
  TextBlocks detail_blocks;
  TextBlocks centre_blocks;

 private:
  struct LoadReply;
  struct RememberReply;
  struct HealthReply;
  struct FilterReply;
  void start_load(const stdfs::path& workspace, bool check_stamp, std::optional<std::string> detail);
  void apply(LoadReply reply);
  void set_records(std::vector<memory::MemoryRecord> records,
                   std::shared_ptr<const std::vector<memory::MemoryRecord>> shared = nullptr);

  MemoryViewServices services_;
  std::shared_ptr<Channel<LoadReply>> loads_;
  std::shared_ptr<Channel<RememberReply>> remembers_;
  std::shared_ptr<Channel<HealthReply>> healths_;
  std::optional<stdfs::path> loaded_for_;
  std::optional<std::optional<memory::FileSignature>> stamp_;  // none: never loaded
  std::vector<memory::MemoryRecord> records_;
  std::optional<std::string> load_error_;
  std::optional<std::string> detail_request_;
  std::uint64_t serial_ = 0;
  std::uint64_t detail_serial_ = 0;
  int loads_out_ = 0;
  bool check_out_ = false;
  double last_check_ = -1e300;
  std::uint64_t loads_done_ = 0;
  std::uint64_t checks_done_ = 0;
  // The derived list, and the filter and records generation it was made for.
  std::vector<const memory::MemoryRecord*> visible_;
  std::optional<std::string> visible_filter_;
  std::uint64_t records_generation_ = 0;
  std::uint64_t visible_generation_ = 0;
  std::uint64_t visible_derived_ = 0;
  // The filter job: the records as it reads them, and its answers.
  std::shared_ptr<const std::vector<memory::MemoryRecord>> filter_records_;
  std::uint64_t filter_records_generation_ = 0;
  std::shared_ptr<Channel<FilterReply>> filters_;
  bool filter_out_ = false;
  // The health job out (its serial and project) and the line of its answer.
  bool health_out_ = false;
  std::uint64_t health_serial_ = 0;
  std::optional<stdfs::path> health_for_;
  std::optional<std::string> health_line_;
};

}  // namespace vessarin::memory_views
