// The pieces of the per-frame logic pass (App::logic) that stand on their
// own: the idle trace, the extension and agents-file stamps, the scroll speed,
// the frame facts the "[perf]" report reads, the binary-document test, and the
// hooks through which later subsystems join the pass in its fixed order.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "perf/perf_recorder.hpp"
#include "ui/context.hpp"

namespace vessarin::app {

namespace stdfs = std::filesystem;

// The idle trace's counters (VESSARIN_IDLE_TRACE present at start-up).
struct IdleTraceCounters {
  double next_print_at = 0;  // toolkit input-clock seconds; 0: not armed yet
  std::uint32_t logic_ticks = 0;
  std::uint32_t ui_frames = 0;
};

// Arms the trace on its first call; afterwards, at most once a second of the
// frame clock, prints one "[idle-trace]" line to standard error and starts the
// counters again. Returns the line printed.
std::optional<std::string> idle_trace_tick(IdleTraceCounters& counters, const ui::Context& ctx);

// The current frame's repaint causes as the toolkit prints them.
std::vector<std::string> repaint_cause_texts(const ui::Context& ctx);
// What the "[perf]" report reads of the toolkit for the current frame.
perf::FrameReportFacts frame_report_facts(const ui::Context& ctx);

// The setting `scroll_speed` as the wheel speed: at least 1 (NaN: 1).
float effective_scroll_speed(float setting);

// True for the 42 extensions of documents that are never opened as text
// (compared after ASCII lower-casing; "a.tar.gz" is "gz").
bool is_binary_document(const stdfs::path& path);

// The newest modification time (file-time ticks) of the workspace's
// extensions folder and of each entry's "extension.json"; absent without a
// workspace or when none could be read.
std::optional<std::uint64_t> extensions_stamp(const std::optional<stdfs::path>& workspace);
// The modification time of the workspace brain's "agents.json"; absent
// without a workspace or when it cannot be read.
std::optional<std::uint64_t> agents_stamp(const std::optional<stdfs::path>& workspace);

// Stores `now` in `stored` and tells whether it differed (in presence or
// value): a stamp that becomes absent (the workspace closed) is a change.
bool take_stamp_change(std::optional<std::uint64_t>& stored, std::optional<std::uint64_t> now);

// The steps of the logic pass that later subsystems carry out. Each slot is
// empty until its subsystem is built, and the pass skips an empty slot; the
// pass keeps their order and gates.
struct LogicHooks {
  // 5. Rescan the extension manifests of the global and project folders (extensions).
  std::function<void()> scan_extensions;
  // 6. Achievements: a workspace is open and 6 s have passed (achievements and commit progression).
  std::function<void()> evaluate_achievements;
  // 7-8. The clone dialog's clone and repository-listing results (clone dialog).
  std::function<void()> poll_clone_result;
  std::function<void()> poll_repo_listing;
  // 9-10. The backup export and import results (backups).
  std::function<void()> poll_backup_export;
  std::function<void()> poll_backup_import;
  // 11. Drain the update channel and apply a prepared update (updates).
  std::function<void()> drain_updates;
  // 12. Start the update check; called on the first pass only (updates).
  std::function<void()> start_update_check;
  // 13. Follow the phone companion server and the cloud relay (phone companion).
  std::function<void()> phone_upkeep;
  // 14. Mirror `show_commit_avatars` into the source-control state (source control).
  std::function<void(bool show_avatars)> mirror_commit_avatars;
  // 15. Drain the source-control channel within its budget, inside `scm.drain` (source control).
  std::function<void()> drain_scm;
  // 16. Take the source-control state's files-changed flag (read and clear) (source control).
  std::function<bool()> take_files_changed;
  // 16. Refresh the file tree and restart the file index (file tree, file index).
  std::function<void()> files_changed;
  // 17. A phone-requested sign-in (phone companion).
  std::function<void()> phone_sign_in;
  // 18. Install the file index's waiting results (file index).
  std::function<void()> apply_file_index_results;
  // 19. Drop the agents tab's cached roster after agents.json changed (agents view).
  std::function<void()> invalidate_agents_tab;
  // 20. Computer control has a current activity (window shell's overlay).
  std::function<bool()> computer_control_active;
  // 20. Count commits for skill experience: no overlay activity, a workspace, 3 s passed.
  std::function<void()> commit_watch;
  // 21. Republish the editor context snapshot for agents (editor intelligence).
  std::function<void()> publish_editor_snapshot;
};

// The timers and stamps of the logic pass, fields of the application state.
struct LogicPassState {
  bool first_pass_done = false;
  std::optional<IdleTraceCounters> idle_trace;  // present: VESSARIN_IDLE_TRACE was set
  std::optional<std::uint64_t> extensions_stamp;
  std::optional<std::uint64_t> agents_stamp;
  double last_achievements_at = 0;
  double last_commit_watch_at = 0;
};

inline constexpr double kAchievementsInterval = 6.0;
inline constexpr double kCommitWatchInterval = 3.0;

}  // namespace vessarin::app
