// The logic pass: once per frame on the UI thread, before the UI pass. Every
// step polls a channel or a shared flag without blocking, or waits for its
// interval on the frame clock, so an idle frame costs a few atomic swaps,
// file-metadata reads and map lookups. The order is fixed; a step whose
// subsystem is not built yet is an empty hook slot (LogicHooks) and skipped.
#include <cstdio>
#include <string>

#include "agent/roster/roster.hpp"
#include "main/app.hpp"
#include "perf/perf_recorder.hpp"
#include "sessions/transcript.hpp"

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
  agent_panel_->visible.transcript.push_back(std::move(entry));
  ctx_.request_repaint("toast");
}

void App::logic(ui::Context& ctx) {
  // 1. The whole pass is timed.
  perf::PerfScope scope("app.logic");
  const double now = ctx.time();
  const bool first_pass = !logic_.first_pass_done;
  logic_.first_pass_done = true;

  // Notices: what App::create kept is posted on the first pass; what the
  // engine's services reported since (any thread) arrives on the channel.
  if (first_pass) {
    for (const std::string& text : notices_->take()) push_toast(text);
  }
  while (auto text = operator_notices_->try_recv()) push_toast(*text);

  // 2. Scroll speed.
  ctx.set_wheel_line_scroll_speed(effective_scroll_speed(settings_.scroll_speed));

  // 3. Idle trace.
  if (logic_.idle_trace) {
    if (logic_.idle_trace->logic_ticks < UINT32_MAX) ++logic_.idle_trace->logic_ticks;
    (void)idle_trace_tick(*logic_.idle_trace, ctx);
  }

  // 4. Theme reload after the themes folder changed; a load error is shown
  // as the theme status and posted into the transcript.
  (void)theme::reload_themes_if_changed(themes_, settings_, ctx,
                                        NoticeSink([this](const std::string& text) { push_toast(text); }));

  // 5. Extension reload: the global folder's watcher flag, or a changed
  // stamp of the project's folder (a workspace switch or close changes it).
  {
    const std::optional<std::uint64_t> stamp = extensions_stamp(active_project_.workspace);
    const bool flagged = extensions_changed_->exchange(false);
    const bool changed = take_stamp_change(logic_.extensions_stamp, stamp);
    if ((flagged || changed) && hooks_.scan_extensions) hooks_.scan_extensions();
  }

  // 6. Achievements, every 6 s while a workspace is open.
  if (active_project_.workspace && now - logic_.last_achievements_at >= kAchievementsInterval) {
    logic_.last_achievements_at = now;
    if (hooks_.evaluate_achievements) hooks_.evaluate_achievements();
  }

  // 7-8. Clone dialog results.
  if (hooks_.poll_clone_result) hooks_.poll_clone_result();
  if (hooks_.poll_repo_listing) hooks_.poll_repo_listing();
  // 9-10. Backup export and import results.
  if (hooks_.poll_backup_export) hooks_.poll_backup_export();
  if (hooks_.poll_backup_import) hooks_.poll_backup_import();
  // 11. Update state and apply.
  if (hooks_.drain_updates) hooks_.drain_updates();
  // 12. The update check starts once per process, on the first pass.
  if (first_pass && hooks_.start_update_check) hooks_.start_update_check();
  // 13. Phone companion and cloud relay.
  if (hooks_.phone_upkeep) hooks_.phone_upkeep();
  // 14. Commit avatars setting into the source-control state.
  if (hooks_.mirror_commit_avatars) hooks_.mirror_commit_avatars(settings_.show_commit_avatars);
  // 15. Source-control drain, timed on its own.
  if (hooks_.drain_scm) {
    perf::PerfScope drain("scm.drain");
    hooks_.drain_scm();
  }
  // 16. Files changed: refresh the file tree and restart the file index.
  if (hooks_.take_files_changed && hooks_.take_files_changed() && hooks_.files_changed) hooks_.files_changed();
  // 17. Phone-requested sign-in.
  if (hooks_.phone_sign_in) hooks_.phone_sign_in();
  // 18. File index results.
  if (hooks_.apply_file_index_results) hooks_.apply_file_index_results();

  // 19. Agents file: a changed agents.json refreshes the panel's roster.
  {
    if (take_stamp_change(logic_.agents_stamp, agents_stamp(active_project_.workspace))) {
      if (active_project_.workspace) {
        if (hooks_.invalidate_agents_tab) hooks_.invalidate_agents_tab();
        // The avatars are made again unless the cached ones already cover
        // every agent of the re-read roster.
        const stdfs::path& root = *active_project_.workspace;
        const bool load_avatars = !agent_panel_->avatars_cover(root, agent::roster::load_agents(root));
        agent_panel_->refresh_roster(ctx, root, load_avatars);
      }
    }
  }

  // 20. Commit watch, every 3 s while a workspace is open and computer
  // control is idle.
  const bool control_active = hooks_.computer_control_active && hooks_.computer_control_active();
  if (!control_active && active_project_.workspace && now - logic_.last_commit_watch_at >= kCommitWatchInterval) {
    logic_.last_commit_watch_at = now;
    if (hooks_.commit_watch) hooks_.commit_watch();
  }

  // 21. Editor context snapshot for agents.
  if (hooks_.publish_editor_snapshot) hooks_.publish_editor_snapshot();

  // The window's own upkeep: app-control requests of agent runs, and a
  // settings save asked for while results were handled.
  for (const app_control::PostedAppRequest& posted : app_requests_->take_all()) handle_app_request(posted.request, posted.origin);
  settings_file_->save_if_pending(settings_);
}

}  // namespace vessarin::app
