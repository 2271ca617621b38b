// The logic pass: once per frame on the UI thread, before the UI pass. Every
// step polls a channel or a shared flag without blocking, or waits for its
// interval on the frame clock, so an idle frame costs a few atomic swaps,
// file-metadata reads and map lookups. The order is fixed. The steps of
// subsystems that are not part of the build are absent; app/ARCHITECTURE.md
// names where each joins.
#include <chrono>
#include <cstdio>
#include <string>
#include <utility>

#include "agent/roster/roster.hpp"
#include "desktop/control_session.hpp"
#include "editor/intel_source.hpp"
#include "main/agent_side/agent_side.hpp"
#include "main/app.hpp"
#include "main/projects/project_host.hpp"
#include "cloud_account/cloud_account.hpp"
#include "workspace/local_state.hpp"
#include "util/blocking_pool.hpp"
#include "util/time.hpp"
#include "perf/perf_recorder.hpp"
#include "sessions/transcript.hpp"
#include "agent_panel/agent_panel.hpp"

namespace vessarin::app {

void App::count_ui_pass() {
  if (logic_.idle_trace && logic_.idle_trace->ui_frames < UINT32_MAX) ++logic_.idle_trace->ui_frames;
}

void App::push_toast(const std::string& text) {
  // One line: a notice that carries line breaks is joined with blanks.
  std::string line = text;
  for (char& c : line) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  sessions::TranscriptEntry entry;
  entry.role = sessions::EntryRole::Note;
  entry.text = std::move(line);
  // The transcript is not drawn until the agent panel's chat view exists;
  // meanwhile the operator reads each notice as one line on standard error.
  std::fprintf(stderr, "[vessarin] %s\n", entry.text.c_str());
  agent_side_->panel().visible().transcript.entries.push_back(std::move(entry));
  ctx_.request_repaint("toast");
}

void App::logic(ui::Context& ctx) {
  // The whole pass is timed.
  perf::PerfScope scope("app.logic");
  const bool first_pass = !logic_.first_pass_done;
  logic_.first_pass_done = true;

  // Notices: what App::create kept is posted on the first pass; what the
  // engine's services reported since (any thread) arrives on the channel.
  if (first_pass) {
    for (const std::string& text : notices_->take()) push_toast(text);
  }
  while (auto text = operator_notices_->try_recv()) push_toast(*text);
  // View report's artifact reads that answered.
  take_report_lookups();
  // The open's board tidies: a campaign found for the shown project is
  // handed to its chats.
  projects_->take_board_tidies();

  // Scroll speed.
  ctx.set_wheel_line_scroll_speed(effective_scroll_speed(settings_.scroll_speed));

  // Idle trace.
  if (logic_.idle_trace) {
    if (logic_.idle_trace->logic_ticks < UINT32_MAX) ++logic_.idle_trace->logic_ticks;
    (void)idle_trace_tick(*logic_.idle_trace, ctx);
  }

  // Theme reload after the themes folder changed; a load error is shown
  // as the theme status and posted into the transcript.
  (void)theme::reload_themes_if_changed(themes_, settings_, ctx,
                                        NoticeSink([this](const std::string& text) { push_toast(text); }));

  // File index results: only the bound folder's newest job applies.
  (void)projects_->active_project().file_index.apply_results();

  // Agents file: a changed agents.json refreshes the panel's roster (the
  // Agents view reads the files again on its own). Its time is read by a
  // job once a second.
  {
    // The roster read a change asked lands here too (the panel's pass also
    // takes it).
    (void)agent_side_->panel().take_roster();
    if (logic_.agents_stamp.step(ctx.time(), projects_->workspace(), agents_stamp, ctx)) {
      if (projects_->workspace()) {
        // The avatars are made again unless the cached ones already cover
        // every agent of the re-read roster (the job that reads it decides).
        agent_side_->panel().refresh_roster(ctx, *projects_->workspace(), agent_panel::RosterAvatars::IfUncovered);
      }
    }
  }

  // The agents' editor snapshot: rebuilt from the active project's editor
  // and swapped in whole, so their tools read it at most one frame old.
  {
    perf::PerfScope snapshot_scope("app.editor_snapshot");
    const std::unique_ptr<editor::Editor>& editor = projects_->active_project().editor;
    if (editor) {
      const editor::EditorIntelSource source(*editor);
      editor_.refresh->refresh(projects_->workspace(), &source);
    } else {
      editor_.refresh->refresh(projects_->workspace(), nullptr);
    }
    if (const auto due = editor_.refresh->next_due_in_ms()) {
      ctx.request_repaint_after(std::chrono::milliseconds(*due), "editor_symbols");
    }
  }

  // The features' steps, in the list's order (main/features.cpp): their
  // jobs' answers taken in (the extensions' rescan first, the phone's, the
  // cloud's and source control's drains, the memory views' loads and the
  // dashboard's stamp check among them).
  for (const std::unique_ptr<Feature>& feature : features_.list()) feature->logic(ctx);

  // The window's own upkeep: app-control requests of agent runs (what they
  // push is carried out at the frame's first drain point), and the window's
  // one settings save: what the last frame's commands and pages changed and
  // what this pass's results changed, written once.
  agent_side_->take_app_requests();
  // A restored settings file read again replaces the value in memory; until
  // then nothing is saved over it.
  (void)settings_file_->take_reload(settings_);
  settings_file_->save_if_pending(settings_);
  // A save the writer job could not make: the value in memory stays, and the
  // next change tries again.
  for (const std::string& error : settings_file_->take_save_errors()) {
    push_toast("Your settings could not be saved: " + error);
  }
}

}  // namespace vessarin::app
