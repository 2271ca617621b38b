// The CI watch strip above the composer box: the workspace's running
// background jobs that watch a GitHub Actions run ("gh run watch"), shown
// as one pulsing amber pill; a click opens the details of the watched runs.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "chat_parts/panel_services.hpp"
#include "chat_parts/project_session.hpp"
#include "jobs/job_table.hpp"
#include "ui/color.hpp"
#include "ui/context.hpp"

namespace vessarin::agent_panel {
struct ComposerToolsState;

struct CiWatchedRun {
  std::string run_id;  // "?" when the command names none
  std::uint64_t elapsed_secs = 0;
  std::string command;
  std::uint64_t job = 0;  // the background job that watches it
  bool operator==(const CiWatchedRun&) const = default;
};

// The word after "watch" in a "gh run watch" command, "?" when there is none.
std::string ci_watch_run_id(std::string_view command);

// The running jobs among `workspace_jobs` (already cut to the workspace)
// whose command watches a run, in job order.
std::vector<CiWatchedRun> ci_watched_runs(std::span<const jobs::BackgroundJobInfo> workspace_jobs);

// "watching run {} · {}" for one run, "watching {} runs · {}" (count, the
// longest elapsed time) for several; empty for none.
std::string ci_watch_text(const std::vector<CiWatchedRun>& runs);

// The fill factor of the pill's amber at UI time `t` seconds (0.3 .. 0.75).
float ci_watch_pulse(double t);

// The watched runs of the workspace this frame, from the window's one job
// snapshot of the frame (none without a workspace or a job table).
std::vector<CiWatchedRun> ci_watched_runs_of(const PanelServices& panel, ui::Context& ctx,
                                             const std::optional<std::filesystem::path>& workspace);

// The room the strip takes in the region: its height while it shows (as
// the last frame drew it), else 0.
float ci_watch_strip_room(const ComposerToolsState& state);

// The body of the pill's popup, 248 points wide: the title, the count in
// progress in the pill's amber, a line per run ("run {} · {} · job {}"), the
// auto-fix switch and the note that merging stays manual.
void draw_ci_monitor_popup(ui::Context& ctx, const std::vector<CiWatchedRun>& runs, bool& ci_auto_fix);

// "run {} · {} · job {}": run id, time watched, job number.
std::string ci_monitor_run_line(const CiWatchedRun& run);

// The CI monitoring indicator at the pill's right end: a CI glyph and, when
// auto-fix is on, "auto-fix on" in `colour`; hover text "CI monitoring".
// Its width, and the indicator at the cursor (true when clicked).
float ci_monitoring_option_width(bool auto_fix);
bool draw_ci_monitoring_option(ui::Context& ctx, bool auto_fix, ui::Color32 colour);

// Draws the pill and its details popup for `runs` (nothing when empty) and
// notes whether it showed.
void draw_ci_watch_strip(PanelServices& panel, ComposerToolsState& state, ui::Context& ctx, const std::vector<CiWatchedRun>& runs);

}  // namespace vessarin::agent_panel
