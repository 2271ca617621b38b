/*
 * Connects the update flow to the window through a command, a top banner and the About page, and
 * also runs the About page's purge of saved chats. User actions only start jobs or push commands;
 * logic, run once a frame, collects job results, carries an installation to its hand-over and
 * opens the release notes. The purge follows the same pattern with its own slot: draw_about posts
 * it and a later draw takes the outcome. The flow and purge state is changed by the window's
 * thread, while jobs write only to their channel or slot.
 */
#include "update/updates_feature.hpp"

#include <utility>

#include "app_start/program_version.hpp"
#include "app_start/vendor_service.hpp"
#include "sessions/session_store.hpp"
#include "settings/settings.hpp"
#include "settings_pages/about_page.hpp"
#include "update/update_banner.hpp"
#include "util/blocking_check.hpp"
#include "util/version.hpp"
#include "window_api/app_command.hpp"

namespace vessarin::app::updates {

UpdatesFeature::UpdatesFeature(ui::Context ctx, CommandList& commands, const WindowFacts& window,
                               const settings::Settings& settings, settings::SettingsFile& settings_file,
                               UpdatesParts parts)
    : ctx_(std::move(ctx)),
      commands_(commands),
      window_(window),
      settings_(settings),
      settings_file_(settings_file),
      parts_(std::move(parts)) {}

void UpdatesFeature::install(FeatureSetup& setup) {
  // This handler and the entries below capture this, so the feature must stay at its address for
  // as long as they can be called.
  setup.handlers.on<cmd::CheckForUpdates>([this](const cmd::CheckForUpdates&) {
    // Opens the page that shows the check's progress and result, since the banner stays hidden
    // while checking.
    commands_.push(cmd::OpenSettingsPage{SettingsCategory::About});
    check_now();
  });
  setup.places.add_top_banner(TopBannerEntry{
      "update_banner", [this] { return banner_shown(flow_); },
      [this](ui::Context& ctx) { draw_update_banner_host(ctx, flow_, BannerActions{[this] { download_now(); }}); },
      kUpdateAccent, kUpdateRowHeight});
  setup.places.add(SettingsPageEntry{SettingsCategory::About, [this](ui::Context& ctx) { draw_about(ctx); }});
}

UpdateRowLook update_row_look(const UpdateState& state) {
  UpdateRowLook look;
  const UpdateStatus s = state.status;
  // Off in Checking, Downloading and Installing, where a job or the hand-over is under way and a
  // new check would replace its state. Available gives both buttons and the accent colour;
  // Downloading gives neither and the default colour.
  look.check_enabled = s == UpdateStatus::Idle || s == UpdateStatus::UpToDate || s == UpdateStatus::Available ||
                       s == UpdateStatus::Failed;
  look.download_shown = s == UpdateStatus::Available;
  look.text = status_text(state);
  if (s == UpdateStatus::Available) look.colour = kUpdateAccent;
  if (s == UpdateStatus::Failed) look.colour = kUpdateFailedRed;
  return look;
}

void UpdatesFeature::take_purge_outcome() {
  if (!purge_job_) return;
  std::optional<settings_pages::PurgeOutcome> outcome;
  {
    std::lock_guard lock(purge_job_->mu);
    // The swap empties the slot under the lock; no value means the job is still running and this
    // is tried again at the next draw.
    outcome.swap(purge_job_->outcome);
  }
  if (!outcome) return;
  // Copied before the reset, which may free the job.
  const std::filesystem::path purged = purge_job_->project;
  purge_job_.reset();
  const std::optional<std::filesystem::path>& project = window_.workspace();
  if (!project || *project != purged) return;  // another project is open now
  // The session is reset only after a purge without an error; the message below is set in both
  // cases.
  if (!outcome->error && parts_.reset_session) parts_.reset_session();
  purge_message_ = settings_pages::purge_message(*outcome);
}

void UpdatesFeature::draw_about(ui::Context& ctx) {
  // Comes first, so a finished purge shows its message in this same draw.
  take_purge_outcome();
  settings_pages::AboutPageView view;
  view.product = kProductName;
  view.version = app_start::kProgramVersion;
  view.commit = app_start::build_commit();
  view.build_date = app_start::build_date();
  if (const auto& dir = settings_file_.config_dir()) view.config_dir = dir->string();
  UpdateRowLook look = update_row_look(flow_.state);
  view.check_enabled = look.check_enabled;
  view.download_shown = look.download_shown;
  view.update_text = std::move(look.text);
  view.update_colour = look.colour;
  view.website = app_start::vendor_website();
  const std::optional<std::filesystem::path>& project = window_.workspace();
  view.project_open = project.has_value();
  // Without the hook, the project counts as having no active run.
  view.project_run_active = project && parts_.project_run_active && parts_.project_run_active();
  view.purge_pending = purge_pending_;
  view.purge_message = purge_message_;
  // The page only reports what was asked; the requests are carried out below, after drawing, and
  // show in the view of the next frame.
  const settings_pages::AboutPageRequests asked = settings_pages::draw_about_page(ctx, view);
  if (asked.copy_diagnostics) commands_.push(cmd::CopyDiagnostics{});
  if (asked.check_for_updates) check_now();
  // From Available only: the state is Downloading in this frame, so a later
  // click finds no button.
  if (asked.download_and_restart) download_now();
  if (asked.release_notes) flow_.release_notes_requested = true;
  if (asked.open_link && parts_.open_link) parts_.open_link(*asked.open_link);
  if (asked.screenshot) {
    // Closed first, so the capture does not show the settings window.
    commands_.push(cmd::CloseSettingsWindow{});
    commands_.push(cmd::TakeScreenshot{});
  }
  if (asked.purge_asked) {
    // The first of two steps: the purge itself starts only on the later confirmation. The old
    // message goes, so it is not taken for this purge's result.
    purge_pending_ = true;
    purge_message_.reset();
  }
  if (asked.purge_cancelled) purge_pending_ = false;
  // Drawn only with a project open and none of its runs active.
  if (asked.purge_confirmed && project && !purge_job_) {
    purge_pending_ = false;
    auto job = std::make_shared<PurgeJob>();
    job->project = *project;
    bool started = false;
    if (parts_.post) {
      // The folder is worked out now, from the project open at the click, so switching projects
      // meanwhile cannot redirect the purge.
      started = parts_.post([job, dir = sessions::sessions_dir(*project), ctx = ctx_] {
        settings_pages::PurgeOutcome outcome = settings_pages::purge_saved_chats(dir);
        {
          std::lock_guard lock(job->mu);
          job->outcome = std::move(outcome);
        }
        ctx.request_repaint("purge finished");
      });
    }
    if (started) {
      // Kept only when the job was accepted. A refused one would never answer, and its slot would
      // block every later purge.
      purge_job_ = std::move(job);
    } else {
      purge_message_ = "Purge failed: it could not be started.";
    }
  }
  if (asked.clear_recents) {
    // A full copy is sent with only the recents emptied, so the other project settings keep their
    // values.
    settings::ProjectsSettings projects = settings_;
    projects.recents.clear();
    commands_.push(cmd::SetSettings<settings::ProjectsSettings>{std::move(projects)});
  }
}

void UpdatesFeature::check_now() { start_manual_check(flow_, parts_.env, parts_.post, ctx_); }

void UpdatesFeature::download_now() { start_download(flow_, parts_.env, parts_.post, ctx_); }

void UpdatesFeature::logic(ui::Context& ctx) {
  // Drained first, so a download that has just finished starts its hand-over in this frame.
  drain_update_results(flow_);
  if (flow_.state.status == UpdateStatus::Installing && !flow_.handed_over) {
    ApplyHooks hooks;
    // The updater ends this process: the last save is written before the
    // hand-over, in the frame.
    hooks.save_settings = [this] {
      const AllowBlocking hand_over(BlockingReason::HandOver);
      settings_file_.request_save();
      settings_file_.flush();
    };
    hooks.any_run_active = [this] { return window_.any_run_active(); };
    // ctx is captured by reference: these hooks are used only within the call below and must not
    // be stored.
    hooks.close_window = [this, &ctx] {
      ctx.send_viewport_command(ui::ViewportCommand::close_window());
      // Started after the close command: if the window has not gone when the time is up, the
      // waiting updater still sees the process end.
      watchdog_.start(parts_.watchdog_seconds);
    };
    hooks.pid = parts_.pid;
    apply_downloaded_update(flow_, parts_.env, hooks, parts_.post, ctx);
  }
  start_update_check_once(flow_, parts_.env, parts_.post, ctx);
  if (flow_.release_notes_requested) {
    // Set by the banner and by the About page; cleared before the push, so one click opens the
    // dialog once.
    flow_.release_notes_requested = false;
    commands_.push(cmd::OpenDialog{std::string(kWhatsNewDialog)});
  }
}

}  // namespace vessarin::app::updates
