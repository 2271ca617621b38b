// The agent panel's side of the codec, without the panel: the figures the
// codec shows (the brain's level from the memory and skill stores, the
// foreground agent's level, experience and mastery) and the background check
// that says when the project's memory wants a clean-up. Neither parses a
// brain file on the UI thread: each frame reads file stamps only, and the
// work runs one job at a time on the blocking pool, handing its answer back
// for a later frame; the codec shows the last answer meanwhile.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "brain/base/layout.hpp"
#include "brain/base/maintenance_services.hpp"
#include "brain/progress/brain_graph.hpp"
#include "codec/codec_view.hpp"
#include "perf/job_gate.hpp"
#include "ui/context.hpp"
#include "util/channel.hpp"
#include "util/time.hpp"

namespace vessarin::codec {

namespace stdfs = std::filesystem;

// Runs a job off the UI thread (the blocking pool by default). May throw when
// no worker can be started; the caller then goes on without that answer.
using PostJob = std::function<void(std::function<void()>)>;
PostJob blocking_pool_post();

// ---- figures ----

// The foreground agent's figures, from the panel's roster cache.
struct AgentFigures {
  std::uint32_t level = 0;  // 0 without a foreground agent
  float xp_progress = 0;    // towards the next level, 0..1
  float mastery = 0;        // 0..1
  bool operator==(const AgentFigures&) const = default;
};

// The stamps of the two brain files the figures come from (none: the file
// cannot be read).
struct BrainFileStamps {
  std::optional<brain::FileStamp> memories;
  std::optional<brain::FileStamp> skills;
  bool operator==(const BrainFileStamps&) const = default;
};
BrainFileStamps brain_file_stamps(const stdfs::path& workspace);

struct CodecStats {
  std::optional<std::string> key;  // the foreground agent's id
  std::optional<stdfs::path> workspace;
  BrainFileStamps stamps;          // of the brain figures shown
  std::uint64_t memory_count = 0;
  std::uint64_t skill_count = 0;
  std::uint32_t brain_level = 1;   // 1..999
  float brain_progress = 0;        // 0..1
  std::uint32_t agent_level = 0;
  float xp_progress = 0;
  float mastery = 0;
};

// The brain figures of a workspace (memory and skill counts, level and
// progress); an unreadable file counts as empty.
using BrainLoader = std::function<brain::progress::BrainLevel(const stdfs::path& workspace)>;
BrainLoader default_brain_loader();

// Keeps `CodecStats` current. `refresh` runs on the UI thread every frame;
// the brain figures are recomputed by one job at a time when the stamps of
// memories.json or skills.json (or the workspace) change, and the agent's
// figures are taken at once.
class CodecStatsCache {
 public:
  CodecStatsCache();
  CodecStatsCache(BrainLoader loader, PostJob post, std::function<void()> wake);
  ~CodecStatsCache();
  CodecStatsCache(const CodecStatsCache&) = delete;
  CodecStatsCache& operator=(const CodecStatsCache&) = delete;

  // The pass runs it inside its scope "agent.codec_stats". Without a workspace no
  // file is touched and every figure is zero (the brain level 0 as well).
  const CodecStats& refresh(const std::optional<stdfs::path>& workspace, const std::optional<std::string>& agent_id,
                            const AgentFigures& agent);
  const CodecStats& stats() const { return stats_; }
  // Figures jobs started so far (tests and the benchmark count them).
  std::uint64_t jobs_started() const { return jobs_started_; }
  bool job_in_flight() const { return in_flight_; }

 private:
  struct Answer {
    std::uint64_t ticket = 0;
    stdfs::path workspace;
    BrainFileStamps stamps;
    brain::progress::BrainLevel level;
  };
  void take_answers();
  void start_job(const stdfs::path& workspace, const BrainFileStamps& stamps);

  BrainLoader loader_;
  PostJob post_;
  std::function<void()> wake_;
  CodecStats stats_;
  // What the last job was asked for, answered or not.
  std::optional<stdfs::path> asked_workspace_;
  BrainFileStamps asked_stamps_;
  bool in_flight_ = false;
  std::uint64_t ticket_ = 0;
  std::uint64_t jobs_started_ = 0;
  ChannelPtr<Answer> answers_ = make_channel<Answer>();
};

// ---- the memory clean-up check ----

// Whether the review lists ask for a clean-up: one list above 2 entries, or
// the three together above 4.
bool cleanup_rule(std::size_t duplicates, std::size_t stale, std::size_t promotions);
// The three review lists of the maintenance review: duplicate clusters,
// stale (archive) candidates and proven memories ready for promotion.
bool cleanup_recommended_by(const brain::ReviewCandidates& review);

struct CleanupAnswer {
  std::uint64_t generation = 0;
  bool recommended = false;
};

// One check: waits at `gate` (polling every 12 ms on `clock`) until a slot is
// free and the quiet time passed, then builds the review and sends
// (generation, recommended) unless `stop` was set meanwhile. A job stopped
// while waiting sends nothing and takes no slot; a slot taken is always
// given back.
void memory_cleanup_check_job(const stdfs::path& workspace, std::uint64_t generation,
                              const std::shared_ptr<std::atomic<bool>>& stop, Channel<CleanupAnswer>& answers,
                              perf::JobGate& gate, brain::BrainMaintenance& maintenance, const Clock& clock);

// The memory's corpus stamp for a workspace (recall's structural hash; it may
// read the whole store when its stamp file is out of date).
using CorpusHasher = std::function<std::uint64_t(const stdfs::path& workspace)>;
CorpusHasher default_corpus_hasher();

// The panel's check state. `step` runs on the UI thread every frame with a
// workspace open: it takes the answers waiting (an older generation's is
// ignored), reads memories.json's stamp, and when it changed lets a pool job
// take the corpus hash; a hash that differs from the stored one starts a new
// generation's check (the previous one is told to stop).
class MemoryCleanupCheck {
 public:
  struct Services {
    std::shared_ptr<brain::BrainMaintenance> maintenance;  // none: no check is ever started
    std::shared_ptr<perf::JobGate> gate;
    CorpusHasher hasher;
    PostJob post;
    std::function<void()> wake;
    const Clock* clock = nullptr;  // null: the system clock
  };
  explicit MemoryCleanupCheck(Services services);
  ~MemoryCleanupCheck();
  MemoryCleanupCheck(const MemoryCleanupCheck&) = delete;
  MemoryCleanupCheck& operator=(const MemoryCleanupCheck&) = delete;

  // Within the profiling scope "memory.cleanup"; the current recommendation.
  bool step(const stdfs::path& workspace);
  bool recommended() const { return recommended_; }
  std::uint64_t generation() const { return generation_; }
  std::uint64_t hash_jobs_started() const { return hash_jobs_; }
  // Forgets the project (another one opens): the next step starts over.
  void reset();

 private:
  struct HashAnswer {
    std::uint64_t ticket = 0;
    std::optional<brain::FileStamp> stamp;
    std::uint64_t hash = 0;
  };
  void take_answers();
  void start_hash(const stdfs::path& workspace, const std::optional<brain::FileStamp>& stamp);
  void trigger(const stdfs::path& workspace, std::uint64_t hash);

  Services services_;
  bool recommended_ = false;
  std::optional<stdfs::path> workspace_;
  // memories.json's stamp seen last, and whether any was seen.
  bool stamp_seen_ = false;
  std::optional<brain::FileStamp> seen_stamp_;
  // The hash job in flight (one at a time) and what it was asked for.
  bool hash_in_flight_ = false;
  bool hash_asked_ = false;
  std::uint64_t hash_ticket_ = 0;
  std::optional<brain::FileStamp> asked_stamp_;
  std::uint64_t hash_jobs_ = 0;
  // The corpus stamp of the last trigger.
  bool stamp_taken_ = false;
  std::uint64_t stored_hash_ = 0;
  std::optional<brain::FileStamp> stored_file_;
  std::uint64_t generation_ = 0;
  std::shared_ptr<std::atomic<bool>> cancel_;
  std::shared_ptr<Channel<HashAnswer>> hashes_ = std::make_shared<Channel<HashAnswer>>();
  std::shared_ptr<Channel<CleanupAnswer>> answers_ = std::make_shared<Channel<CleanupAnswer>>();
};

// ---- what the panel keeps ----

// The codec's side of the agent panel: the two background parts (made on
// first use with the window's services), the clean-up recommendation, the
// anchors the bubbles hang from and the bubble switches, all redone every
// frame but the switches.
struct CodecPanelSide {
  std::unique_ptr<CodecStatsCache> stats;
  std::unique_ptr<MemoryCleanupCheck> cleanup;
  bool cleanup_recommended = false;
  // The codec's parts as last drawn (the bubbles and the tests read them).
  CodecLayout layout;
  std::optional<ui::Rect> operator_anchor;
  std::optional<ui::Rect> agent_anchor;
  std::optional<ui::Rect> delegate_anchor;
  bool prompt_bubble_open = false;
  bool delegate_bubble_open = false;
  std::size_t prompt_index = 0;
  // The sub-agents of the frame (the codec's tiles, the delegate bubble's
  // rows), built before the codec draws.
  std::vector<DelegateTile> delegates;
  // The "In mind" popup under the brain ring, and a press on the ring that
  // just closed it (its release must not open it again).
  bool in_mind_open = false;
  bool in_mind_closed_by_ring = false;
  // How the background parts work, read when each part is made (set them
  // before the first frame): the window sets the maintenance review (none:
  // no clean-up check is ever started); tests may replace the loader, the
  // hasher and the pool (none: the real ones).
  std::shared_ptr<brain::BrainMaintenance> maintenance;
  BrainLoader brain_loader;
  CorpusHasher corpus_hasher;
  PostJob post;
};

// The scan-line overlay over the codec's frame: a 1-point line in black at
// alpha 38 every 3 points from top to bottom; on a frame taller than 40
// points also eight 3-point lines down from the top and eight up from the
// bottom fading (alpha 22 − 2 i). None on an empty frame.
struct ScanLine {
  float y = 0;
  float width = 1;
  std::uint8_t alpha = 38;
  bool operator==(const ScanLine&) const = default;
};
std::vector<ScanLine> codec_scan_lines(const ui::Rect& frame);
// Draws them into the current window, clipped to the frame.
void draw_codec_scan_lines(const ui::Rect& frame);

// The brain ring's tooltip: "Brain Lv {} · {}% to next · {} memories · {}
// skills\n{} in mind this run — click to view".
std::string brain_ring_tooltip(const CodecStats& stats, std::size_t recalled);

}  // namespace vessarin::codec
