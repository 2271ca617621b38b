/*
 * Two background workers follow the same pattern: the frame thread compares file stamps, posts a
 * job when they differ and picks up its answer from a channel on a later frame. The figures cache
 * runs one job and keeps the last figures for the project shown. The clean-up check chains two
 * jobs, a corpus hash and then, if that hash is new, a review that waits at a gate. Tickets and
 * generations let late answers be recognised and ignored. The remaining functions compute and
 * paint the scan-line overlay and format the ring's tooltip.
 */
#include "codec/panel_side.hpp"

#include <imgui.h>

#include <cmath>
#include <utility>

#include "brain/rpg/skill_stats.hpp"
#include "memory/store.hpp"
#include "perf/perf_recorder.hpp"
#include "recall/corpus_hash.hpp"
#include "ui/painter.hpp"
#include "util/blocking_pool.hpp"

namespace vessarin::codec {

PostJob blocking_pool_post() {
  return [](std::function<void()> job) { BlockingPool::global().post(std::move(job)); };
}

// ---- figures ----

BrainFileStamps brain_file_stamps(const stdfs::path& workspace) {
  return BrainFileStamps{brain::file_stamp(memory::memory_store_path(workspace)),
                         brain::file_stamp(brain::rpg::skill_stats_path(workspace))};
}

BrainLoader default_brain_loader() {
  return [](const stdfs::path& workspace) { return brain::progress::brain_level(workspace, system_clock()); };
}

CodecStatsCache::CodecStatsCache() : CodecStatsCache(default_brain_loader(), blocking_pool_post(), {}) {}

// `loader` and `post` are called without a check, so both must hold a function; `wake` may be
// empty.
CodecStatsCache::CodecStatsCache(BrainLoader loader, PostJob post, std::function<void()> wake)
    : loader_(std::move(loader)), post_(std::move(post)), wake_(std::move(wake)) {}

// A job still running answers into a closed channel, which drops it.
CodecStatsCache::~CodecStatsCache() { answers_->mark_closed(); }

void CodecStatsCache::take_answers() {
  while (std::optional<Answer> a = answers_->try_recv()) {
    if (a->ticket != ticket_) continue;
    // Cleared before the workspace test, so that an answer for a project no longer shown still
    // frees the slot for the next job.
    in_flight_ = false;
    // An answer for a project no longer shown is dropped; the next frame asks anew.
    if (!stats_.workspace || *stats_.workspace != a->workspace) continue;
    // These stamps were read before the loader ran. If a file changes while the job works, the
    // next comparison in `refresh` differs and the figures are loaded again.
    stats_.stamps = a->stamps;
    stats_.memory_count = a->level.memories;
    stats_.skill_count = a->level.skills;
    stats_.brain_level = a->level.level;
    stats_.brain_progress = a->level.progress;
  }
}

void CodecStatsCache::start_job(const stdfs::path& workspace, const BrainFileStamps& stamps) {
  asked_workspace_ = workspace;
  asked_stamps_ = stamps;
  const std::uint64_t ticket = ++ticket_;
  // The job holds copies and a shared channel, never `this`, because the cache may be destroyed
  // while the job still runs. `wake` is called on the job's thread, and only if the answer was
  // accepted.
  auto job = [loader = loader_, answers = answers_, wake = wake_, workspace, stamps, ticket] {
    Answer a{ticket, workspace, stamps, loader(workspace)};
    if (answers->send(std::move(a)) && wake) wake();
  };
  try {
    post_(std::move(job));
    in_flight_ = true;
    ++jobs_started_;
  } catch (...) {
    // No worker could start: the figures stay as they are and the next
    // frame whose stamps differ tries again.
    asked_workspace_.reset();
  }
}

const CodecStats& CodecStatsCache::refresh(const std::optional<stdfs::path>& workspace,
                                           const std::optional<std::string>& agent_id, const AgentFigures& agent) {
  take_answers();
  if (!workspace) {
    stats_ = CodecStats{};
    // A default `CodecStats` starts at brain level 1, so the zero has to be set by hand.
    stats_.brain_level = 0;
    asked_workspace_.reset();
    return stats_;
  }
  if (!stats_.workspace || *stats_.workspace != *workspace) {
    // Another project: its figures start from zero until its job answers.
    stats_ = CodecStats{};
    stats_.workspace = *workspace;
    stats_.stamps = BrainFileStamps{};
  }
  stats_.key = agent_id;
  stats_.agent_level = agent.level;
  stats_.xp_progress = agent.xp_progress;
  stats_.mastery = agent.mastery;
  // The agent's figures are already set above, so they stay current while a brain job runs. A
  // switch of project during a job also waits here, showing zeros until that job's answer is
  // taken.
  if (in_flight_) return stats_;
  const BrainFileStamps now = brain_file_stamps(*workspace);
  // The comparison is with what was asked, not with what was answered. Missing files give empty
  // stamps that compare equal, so they don't start a job every frame.
  const bool asked = asked_workspace_ && *asked_workspace_ == *workspace && asked_stamps_ == now;
  if (!asked) start_job(*workspace, now);
  return stats_;
}

// ---- the memory clean-up check ----

bool cleanup_rule(std::size_t duplicates, std::size_t stale, std::size_t promotions) {
  // Lists of 2, 2 and 0 make 4 and ask for nothing; 2, 2 and 1 make 5 and do, as does a single
  // list of 3.
  return duplicates > 2 || stale > 2 || promotions > 2 || duplicates + stale + promotions > 4;
}

bool cleanup_recommended_by(const brain::ReviewCandidates& review) {
  return cleanup_rule(review.duplicate_clusters.size(), review.archive_candidates.size(),
                      review.proven_memories.size());
}

void memory_cleanup_check_job(const stdfs::path& workspace, std::uint64_t generation,
                              const std::shared_ptr<std::atomic<bool>>& stop, Channel<CleanupAnswer>& answers,
                              perf::JobGate& gate, brain::BrainMaintenance& maintenance, const Clock& clock) {
  constexpr std::int64_t kGatePollMs = 12;
  for (;;) {
    if (stop->load()) return;
    if (gate.try_enter(perf::elapsed_ms_since_start())) break;
    clock.sleep_ms(kGatePollMs);
  }
  // Takes charge of the slot just entered, so each return below gives it back.
  perf::JobGateSlot slot(gate);
  if (stop->load()) return;
  const bool recommended = cleanup_recommended_by(maintenance.build_review_candidates(workspace));
  // A stop set after this test lets the answer through; `take_answers` then drops it by its
  // generation.
  if (stop->load()) return;
  (void)answers.send(CleanupAnswer{generation, recommended});
}

CorpusHasher default_corpus_hasher() {
  return [](const stdfs::path& workspace) { return recall::memory_corpus_hash(workspace); };
}

MemoryCleanupCheck::MemoryCleanupCheck(Services services) : services_(std::move(services)) {
  if (!services_.gate) services_.gate = std::make_shared<perf::JobGate>();
  if (!services_.hasher) services_.hasher = default_corpus_hasher();
  if (!services_.post) services_.post = blocking_pool_post();
  // The channels do the waking here, so the jobs themselves never call `wake`.
  if (services_.wake) {
    hashes_->set_waker(services_.wake);
    answers_->set_waker(services_.wake);
  }
}

MemoryCleanupCheck::~MemoryCleanupCheck() {
  if (cancel_) cancel_->store(true);
  hashes_->mark_closed();
  answers_->mark_closed();
}

// The channels aren't drained and a running hash job isn't stopped. Raising both counters makes
// their answers stale, which is why the in-flight flag can be cleared at once.
void MemoryCleanupCheck::reset() {
  if (cancel_) cancel_->store(true);
  cancel_.reset();
  // Answers of the old project arrive under old tickets and generations.
  ++hash_ticket_;
  ++generation_;
  hash_in_flight_ = false;
  hash_asked_ = false;
  recommended_ = false;
  workspace_.reset();
  stamp_seen_ = false;
  seen_stamp_.reset();
  asked_stamp_.reset();
  stamp_taken_ = false;
  stored_hash_ = 0;
  stored_file_.reset();
}

void MemoryCleanupCheck::take_answers() {
  while (std::optional<CleanupAnswer> a = answers_->try_recv()) {
    if (a->generation == generation_) recommended_ = a->recommended;
  }
}

void MemoryCleanupCheck::trigger(const stdfs::path& workspace, std::uint64_t hash) {
  stored_hash_ = hash;
  stamp_taken_ = true;
  ++generation_;
  if (cancel_) cancel_->store(true);
  // Each check gets its own flag. Setting the old one back to false would revive the check that
  // was just told to stop.
  cancel_ = std::make_shared<std::atomic<bool>>(false);
  if (!services_.maintenance) return;
  // The job keeps this plain pointer, so a clock passed in must outlive every posted check.
  const Clock* clock = services_.clock ? services_.clock : &system_clock();
  auto job = [workspace, generation = generation_, stop = cancel_, answers = answers_, gate = services_.gate,
              maintenance = services_.maintenance, clock] {
    memory_cleanup_check_job(workspace, generation, stop, *answers, *gate, *maintenance, *clock);
  };
  try {
    services_.post(std::move(job));
  } catch (...) {
    // The check could not start: this generation stays without an answer
    // and the codec keeps its last recommendation.
  }
}

void MemoryCleanupCheck::start_hash(const stdfs::path& workspace, const std::optional<brain::FileStamp>& stamp) {
  const std::uint64_t ticket = ++hash_ticket_;
  asked_stamp_ = stamp;
  auto job = [hasher = services_.hasher, hashes = hashes_, workspace, stamp, ticket] {
    (void)hashes->send(HashAnswer{ticket, stamp, hasher(workspace)});
  };
  try {
    services_.post(std::move(job));
    hash_in_flight_ = true;
    hash_asked_ = true;
    ++hash_jobs_;
  } catch (...) {
    // Asked again at the next frame.
    asked_stamp_.reset();
    hash_asked_ = false;
  }
}

bool MemoryCleanupCheck::step(const stdfs::path& workspace) {
  perf::PerfScope scope("memory.cleanup");
  // `reset` also clears `workspace_`, so it has to run before the new path is stored.
  if (workspace_ && *workspace_ != workspace) reset();
  workspace_ = workspace;
  take_answers();
  while (std::optional<HashAnswer> h = hashes_->try_recv()) {
    if (h->ticket != hash_ticket_) continue;
    hash_in_flight_ = false;
    // A store that changed again meanwhile is hashed once more first.
    if (h->stamp != seen_stamp_) continue;
    if (stamp_taken_) {
      // A rewritten file with the same corpus hash has a new stamp but starts no review.
      if (h->hash != stored_hash_) {
        stored_file_ = h->stamp;
        trigger(workspace, h->hash);
      }
    } else if (h->stamp || stored_file_) {
      stored_file_ = h->stamp;
      trigger(workspace, h->hash);
    }
  }
  const std::optional<brain::FileStamp> stamp = brain::file_stamp(memory::memory_store_path(workspace));
  if (!stamp_seen_ || stamp != seen_stamp_) {
    stamp_seen_ = true;
    seen_stamp_ = stamp;
  }
  // No store and none before: nothing to check.
  const bool nothing = !seen_stamp_ && !stored_file_ && !stamp_taken_;
  // `hash_asked_` is needed because an empty stamp is a valid value: after a failed post for a
  // deleted store, the asked and seen stamps are both empty, and only the flag brings the retry.
  if (!hash_in_flight_ && !nothing && (!hash_asked_ || asked_stamp_ != seen_stamp_)) {
    start_hash(workspace, seen_stamp_);
  }
  return recommended_;
}

std::vector<ScanLine> codec_scan_lines(const ui::Rect& frame) {
  std::vector<ScanLine> lines;
  // Written as negations so that a NaN size is rejected too.
  if (!(frame.width() > 0) || !(frame.height() > 0)) return lines;
  for (float y = frame.y0; y <= frame.y1; y += 3) lines.push_back(ScanLine{y, 1, 38});
  if (frame.height() > 40) {
    for (int i = 0; i < 8; ++i) {
      // Alpha runs from 22 at the edge down to 8 at the eighth line, 21 points in.
      const auto alpha = static_cast<std::uint8_t>(22 - 2 * i);
      lines.push_back(ScanLine{frame.y0 + 3.0f * static_cast<float>(i), 3, alpha});
      lines.push_back(ScanLine{frame.y1 - 3.0f * static_cast<float>(i), 3, alpha});
    }
  }
  return lines;
}

void draw_codec_scan_lines(const ui::Rect& frame) {
  const std::vector<ScanLine> lines = codec_scan_lines(frame);
  if (lines.empty()) return;
  const ui::Painter painter = ui::Painter::window();
  ImDrawList* list = painter.list();
  // `true` intersects with the clip already in force, so the overlay can't spill out of the
  // enclosing window. The early return above comes before the push, which keeps push and pop
  // paired.
  list->PushClipRect(ImVec2(frame.x0, frame.y0), ImVec2(frame.x1, frame.y1), true);
  for (const ScanLine& l : lines) {
    painter.line(ImVec2(frame.x0, l.y), ImVec2(frame.x1, l.y),
                 ui::Stroke{l.width, ui::Color32::rgba(0, 0, 0, l.alpha)});
  }
  list->PopClipRect();
}

std::string brain_ring_tooltip(const CodecStats& stats, std::size_t recalled) {
  // Rounded to the nearest whole number, so a progress of 0.996 reads as 100% before the level has
  // changed.
  const long percent = std::lround(static_cast<double>(stats.brain_progress) * 100.0);
  return "Brain Lv " + std::to_string(stats.brain_level) + " \u00b7 " + std::to_string(percent) +
         "% to next \u00b7 " + std::to_string(stats.memory_count) + " memories \u00b7 " +
         std::to_string(stats.skill_count) + " skills\n" + std::to_string(recalled) +
         " in mind this run \u2014 click to view";
}

}  // namespace vessarin::codec
