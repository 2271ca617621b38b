/*
 * Draws the sandbox and approval settings and keeps the grant record and allow-list file work off
 * the UI thread. Controls edit the caller's section in place, and a change goes to `store` in the
 * same frame. File work goes through post_safety_job, which counts it in SafetyJobs; a job works
 * on captured copies and shared pointers and leaves its answer under the mutex. The next
 * draw_safety_page takes the answers first, then draws from SafetyPageState, which the jobs never
 * touch. Allow-list requests are numbered, so an answer overtaken by a newer request is dropped.
 */
#include "settings_pages/safety_page.hpp"

#include <imgui.h>

#include <algorithm>
#include <array>
#include <system_error>
#include <utility>

#include "shell/command_allowlist.hpp"
#include "ui/icons.hpp"
#include "ui/widgets.hpp"
#include "util/blocking_pool.hpp"
#include "widgets/card_text.hpp"

namespace vessarin::app::settings_pages {

namespace stdfs = std::filesystem;

namespace {

using settings::SandboxMode;

constexpr std::string_view kModeHover =
    "Advisory (default for fresh installs): network-shaped shell commands are refused \xE2\x80\x94 a string check, "
    "not isolation. Off is an explicit opt-out for trusted workspaces. OS-enforced (bubblewrap): every shell command "
    "runs inside a sandbox \xE2\x80\x94 the system read-only, your home folder hidden, only this workspace and the "
    "granted folders writable, network denied, fail-closed; the contained shell is bash, and WebFetch/WebSearch are "
    "refused. For per-user toolchains (~/.cargo, ~/.rustup, node) use \"Grant a folder\xE2\x80\xA6\" below so "
    "contained builds can see them.";
constexpr std::string_view kGrantRowHover =
    "Stop granting this folder to the sandbox (its record is cleared by \"Revoke all\")";
constexpr std::string_view kGrantHover =
    "Make an extra folder visible inside the sandbox \xE2\x80\x94 e.g. ~/.cargo and ~/.rustup so contained `cargo "
    "test` works. The folder is mounted into the sandbox.";
constexpr std::string_view kRevokeHover =
    "Clear the record of every folder the sandbox was ever granted (workspaces + extra folders). Sandboxed runs "
    "re-grant what they need next time.";
constexpr std::string_view kAllowRowHover = "Remove \xE2\x80\x94 this command will prompt again";
constexpr std::string_view kEditReviewHover =
    "Off (default): the agent applies file edits per the permission mode. On: every Write/Edit/MultiEdit pauses "
    "with a preview for your Apply / Reject \xE2\x80\x94 a rejected edit never touches disk. If you don't answer "
    "within the ask-timeout, the edit is REJECTED. Pairs with Rewind (checkpoints) for edits you accepted but want "
    "back.";
constexpr std::string_view kQualityGateHover =
    "Off (default): every agent works the same. On: an unproven (Supervised) agent is held to a tighter loop "
    "\xE2\x80\x94 it's nudged to lay out a plan (MissionTodos) before it edits, and its verified MissionComplete "
    "goes to Review for your sign-off instead of straight to Done. Trusted/Autonomous agents (those that have "
    "earned reliability) are never affected. Helps a lower-frontier model stay reviewable on the first pass.";

// How often the rows look at the allow-list file's stamp while the page
// shows: an "Always allow" answered in the chat appears within about this.
constexpr std::chrono::milliseconds kAllowlistCheckEvery{1000};

void finish_safety_job(SafetyJobs& jobs) {
  std::lock_guard lock(jobs.mu);
  --jobs.running;
  jobs.idle.notify_all();
}

// Runs `job` on the blocking pool, counted for wait_for_safety_jobs. False
// when no worker could be had (nothing ran).
bool post_safety_job(const std::shared_ptr<SafetyJobs>& jobs, std::function<void()> job) {
  {
    std::lock_guard lock(jobs->mu);
    // Counted before the post: the job may finish before post returns, and a wait that starts
    // right after this call must already see it.
    ++jobs->running;
  }
  try {
    // The captured shared pointer keeps the mutex, the counter and the answer slots alive while
    // the job runs, even if the page's state is gone.
    BlockingPool::global().post([jobs, job = std::move(job)] {
      // Counted out however the job ends.
      const std::unique_ptr<SafetyJobs, void (*)(SafetyJobs*)> done(jobs.get(),
                                                                    [](SafetyJobs* j) { finish_safety_job(*j); });
      // The guard above frees nothing: its deleter only lowers the count, after the job has
      // returned or thrown. An answer stored by the job is therefore in place before a wait can
      // end.
      job();
    });
  } catch (...) {
    // No job will count itself out in this case, so the count taken above is given back here;
    // otherwise wait_for_safety_jobs would never return.
    finish_safety_job(*jobs);
    return false;
  }
  return true;
}

void start_revoke(ui::Context& ctx, SafetyPageParts& parts);

ui::Rect safety_item_rect() {
  const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
  return ui::Rect{a.x, a.y, b.x, b.y};
}

void note_safety(const SafetyPageParts& parts, std::string name) {
  if (parts.controls) parts.controls->emplace_back(std::move(name), safety_item_rect());
}

// Hands the changed section back to the window.
void store_safety(const SafetyPageParts& parts) {
  if (parts.store) parts.store(*parts.settings);
}

std::string glyph_button_label(char32_t glyph, std::string_view text) {
  return widgets::glyph_text(glyph) + " " + std::string(text);
}

bool safety_button(const std::string& label) {
  const bool clicked = ImGui::Button(label.c_str());
  if (ImGui::IsItemHovered()) ui::set_cursor(ui::Cursor::PointingHand);
  return clicked;
}

// A check box carrying its own text, its hover text when given.
bool safety_checkbox(ui::Context& ctx, const SafetyPageParts& parts, std::string_view name, std::string_view label,
                       bool& value, std::string_view hover = {}) {
  const bool changed = ui::checkbox(ctx, label, value);
  if (!hover.empty()) widgets::hover_tooltip(ctx, label, hover);
  note_safety(parts, std::string(name));
  return changed;
}

// One removable row: the remove button, then the text on one line (a very
// long folder or command is cut, not wrapped over the page).
bool removable_row(ui::Context& ctx, const SafetyPageParts& parts, const std::string& id, std::string_view text,
                   std::string_view hover) {
  ImGui::PushID(id.c_str());
  const bool clicked = safety_button(ui::icon_text(ui::Icon::Trash));
  widgets::hover_tooltip(ctx, id, hover);
  note_safety(parts, id);
  ImGui::PopID();
  ImGui::SameLine();
  widgets::card_label(text, widgets::CardText{kRowText, ui::FontFamily::proportional(), ctx.visuals().text_color(),
                                              widgets::TextFit::Truncate});
  return clicked;
}

void mode_row(ui::Context& ctx, SafetyPageParts& parts) {
  settings::SafetySettings& s = *parts.settings;
  const SandboxMode before = s.sandbox_mode;
  page_text("Mode", kRowText, widgets::strong_text_color(ctx.visuals()), true);
  ImGui::SameLine();
  const std::string face(sandbox_mode_label(s.sandbox_mode));
  ImGui::SetNextItemWidth(std::clamp(ImGui::GetContentRegionAvail().x, 120.0f, 320.0f));
  if (ImGui::BeginCombo("##settings-sandbox-mode", face.c_str())) {
    constexpr std::array<SandboxMode, 3> kOrder = {SandboxMode::Off, SandboxMode::Advisory, SandboxMode::Os};
    for (const SandboxMode mode : kOrder) {
      const std::string label(sandbox_mode_label(mode));
      if (ImGui::Selectable(label.c_str(), mode == s.sandbox_mode)) s.sandbox_mode = mode;
    }
    ImGui::EndCombo();
  }
  widgets::hover_tooltip(ctx, "settings-sandbox-mode", kModeHover);
  note_safety(parts, "mode");
  if (s.sandbox_mode != before) store_safety(parts);
}

void grants_part(ui::Context& ctx, SafetyPageParts& parts) {
  settings::SafetySettings& s = *parts.settings;
  bool changed = false;
  std::optional<std::size_t> remove;
  for (std::size_t i = 0; i < s.sandbox_grant_dirs.size(); ++i) {
    if (removable_row(ctx, parts, "grant row " + std::to_string(i), s.sandbox_grant_dirs[i], kGrantRowHover)) {
      // Only noted here and erased after the loop, because erasing now would shift the rows still
      // to be drawn.
      remove = i;
    }
  }
  if (remove) {
    s.sandbox_grant_dirs.erase(s.sandbox_grant_dirs.begin() + static_cast<std::ptrdiff_t>(*remove));
    changed = true;
  }
  if (parts.picked_folder) {
    const std::string picked = std::move(*parts.picked_folder);
    // Cleared before the checks, so the answer is used once even when it is empty or already
    // listed. Listed means the same string, character for character.
    parts.picked_folder.reset();
    const auto& dirs = s.sandbox_grant_dirs;
    if (!picked.empty() && std::find(dirs.begin(), dirs.end(), picked) == dirs.end()) {
      s.sandbox_grant_dirs.push_back(picked);
      changed = true;
    }
  }
  if (safety_button(glyph_button_label(ui::code_point(ui::Icon::FolderPlus), "Grant a folder\xE2\x80\xA6")) &&
      parts.grants) {
    parts.grants->pick_folder();
  }
  widgets::hover_tooltip(ctx, "grant a folder", kGrantHover);
  note_safety(parts, "grant");
  ImGui::SameLine();
  ImGui::BeginDisabled(parts.state && parts.state->revoking);
  const bool revoke_clicked =
      safety_button(glyph_button_label(ui::code_point(ui::Icon::Eraser), "Revoke all sandbox grants"));
  ImGui::EndDisabled();
  // start_revoke uses both pointers unchecked, so they are tested here.
  if (revoke_clicked && parts.grants && parts.state) start_revoke(ctx, parts);
  widgets::hover_tooltip(ctx, "revoke all", kRevokeHover);
  note_safety(parts, "revoke");
  if (parts.state && parts.state->revoke_status) {
    ImGui::SameLine();
    page_text(*parts.state->revoke_status, kRowText, ctx.visuals().text_color());
  }
  if (parts.state && parts.state->grant_status) {
    page_text(*parts.state->grant_status, kRowText, ui::Color32::rgb(232, 136, 80));
  }
  if (changed) {
    store_safety(parts);
    // The stored section keeps the entries as listed, while the sandbox gets the absolute ones.
    // Both happen once per frame, even when a removal and a pick fall together.
    if (parts.grants) parts.grants->set_grant_dirs(grant_paths(s.sandbox_grant_dirs));
  }
}

// The revoke's job: the record read, emptied and written off the frame; the
// status shows from the frame that takes the answer.
void start_revoke(ui::Context& ctx, SafetyPageParts& parts) {
  SafetyPageState& state = *parts.state;
  state.revoking = true;
  // `ctx` is captured by value and the state is left out, so the job depends on neither the
  // caller's context reference nor the page. An earlier status stays visible until the new one is
  // taken.
  const bool posted = post_safety_job(state.jobs, [jobs = state.jobs, grants = parts.grants, ctx] {
    std::string status = grants->revoke();
    {
      std::lock_guard lock(jobs->mu);
      jobs->revoke_status = std::move(status);
    }
    ctx.request_repaint("sandbox grants revoked");
  });
  if (!posted) {
    // No answer will arrive, so the button is released here. This is the UI thread, so the status
    // needs no lock.
    state.revoking = false;
    state.revoke_status = "revoke failed: no worker thread could be had";
  }
}

// Asks a job for the allow-list: a stamp check (and a read when it changed),
// or with `kept` the Remove's write first. A newer ask drops an older answer.
void start_allowlist_job(ui::Context& ctx, SafetyPageParts& parts, std::optional<std::vector<std::string>> kept) {
  SafetyPageState& state = *parts.state;
  AllowlistCache& cache = state.allowlist;
  SafetyJobs& jobs = *state.jobs;
  const std::uint64_t seq = ++jobs.allowlist_seq;
  std::optional<AllowlistCache> known;
  if (cache.valid && !kept) {
    // The job gets a copy of the keys and the stamp, without the entries, which read_allowlist
    // does not look at. After a Remove nothing is passed as known, so the file is read back even
    // if its time and size look unchanged.
    known.emplace();
    known->file = cache.file;
    known->workspace = cache.workspace;
    known->stamp = cache.stamp;
    known->size = cache.size;
    known->valid = true;
  }
  // Set at the start, not at the answer, so the interval runs from one request to the next. This
  // holds when the post fails too: rows already valid are checked again a second later.
  cache.checked = std::chrono::steady_clock::now();
  if (kept) cache.removing = true;
  jobs.allowlist_running = true;
  const bool posted =
      post_safety_job(state.jobs, [jobs = state.jobs, file = parts.allowlist_file, workspace = *parts.workspace,
                                   known = std::move(known), kept = std::move(kept), seq, ctx] {
        // A failed write is not reported: the rows show what the file holds.
        if (kept) (void)shell::save_command_allowlist(file, workspace, *kept);
        SafetyJobs::AllowlistAnswer answer = read_allowlist(file, workspace, known ? &*known : nullptr);
        answer.seq = seq;
        const bool changed = answer.read;
        {
          // Two jobs may overlap (a check and a Remove): the newer answer stays.
          std::lock_guard lock(jobs->mu);
          // With a check numbered 4 and a Remove numbered 5: if 5 finishes first, 4 finds the
          // higher number and is thrown away; if 4 finishes first, 5 replaces it.
          if (!jobs->allowlist || jobs->allowlist->seq < seq) jobs->allowlist = std::move(answer);
        }
        // An unchanged file has nothing new to draw: the next check waits
        // for a frame drawn for another reason.
        if (changed) ctx.request_repaint("allow-list read");
      });
  if (!posted) {
    // Both flags would wait for an answer that cannot come. Lowering them makes the rows usable
    // again, with the old entries.
    jobs.allowlist_running = false;
    cache.removing = false;
  }
}

// Takes the jobs' answers into the page's state (UI thread).
void take_safety_answers(SafetyPageState& state) {
  SafetyJobs& jobs = *state.jobs;
  std::optional<SafetyJobs::AllowlistAnswer> answer;
  {
    std::lock_guard lock(jobs.mu);
    if (jobs.revoke_status) {
      state.revoke_status = std::exchange(jobs.revoke_status, std::nullopt);
      state.revoking = false;
    }
    answer = std::exchange(jobs.allowlist, std::nullopt);
  }
  // An outdated answer leaves allowlist_running as it is, because the newer job is the one to
  // lower it. With request 5 pending, answer 4 ends here.
  if (!answer || answer->seq != jobs.allowlist_seq) return;
  jobs.allowlist_running = false;
  AllowlistCache& cache = state.allowlist;
  cache.removing = false;
  if (!answer->read) return;
  // The answer brings the file and workspace it was read for, so if the project changed meanwhile,
  // allowlist_rows sees the mismatch and asks again.
  cache.file = std::move(answer->file);
  cache.workspace = std::move(answer->workspace);
  cache.stamp = answer->stamp;
  cache.size = answer->size;
  cache.entries = std::move(answer->entries);
  cache.valid = true;
  ++cache.reads;
}

void allowlist_rows(ui::Context& ctx, SafetyPageParts& parts) {
  if (!parts.workspace || !parts.state) return;
  AllowlistCache& cache = parts.state->allowlist;
  SafetyJobs& jobs = *parts.state->jobs;
  // Another project's (or another file's) rows are not this one's.
  if (cache.valid && (cache.file != parts.allowlist_file || cache.workspace != *parts.workspace)) {
    cache.valid = false;
    cache.entries.clear();
    cache.stamp.reset();
  }
  const bool due = std::chrono::steady_clock::now() - cache.checked >= kAllowlistCheckEvery;
  // One check at a time. An invalid cache asks at once, a valid one when a second has passed since
  // the last request.
  if (!jobs.allowlist_running && (!cache.valid || due)) start_allowlist_job(ctx, parts, std::nullopt);
  if (!cache.valid) {
    page_text("Loading\xE2\x80\xA6", kRowText, ctx.visuals().weak_text_color());
    return;
  }
  const std::vector<std::string>& entries = cache.entries;
  std::optional<std::size_t> remove;
  // A long list draws only the rows in view (every row is one line high).
  ImGui::BeginDisabled(cache.removing);
  // The clipper takes one row's height for all of them, so removable_row has to keep its text
  // truncated to one line.
  ImGuiListClipper clipper;
  clipper.Begin(static_cast<int>(entries.size()));
  while (clipper.Step()) {
    for (int row = clipper.DisplayStart; row < clipper.DisplayEnd; ++row) {
      const auto i = static_cast<std::size_t>(row);
      if (removable_row(ctx, parts, "allow row " + std::to_string(i), entries[i], kAllowRowHover)) remove = i;
    }
  }
  ImGui::EndDisabled();
  if (!remove || cache.removing) return;
  // The edit is made on a copy; the cache keeps the old list, drawn disabled, until the job has
  // written the file and read it back. Removing row 1 of {a, b, c} sends {a, c}.
  std::vector<std::string> kept = entries;
  kept.erase(kept.begin() + static_cast<std::ptrdiff_t>(*remove));
  start_allowlist_job(ctx, parts, std::move(kept));
}

void approvals_body(ui::Context& ctx, SafetyPageParts& parts) {
  settings::SafetySettings& s = *parts.settings;
  if (safety_checkbox(ctx, parts, "approval", "Ask before risky shell commands", s.command_approval)) {
    store_safety(parts);
  }
  // Tested after the check box, so the rows appear or vanish in the frame of the click, and no
  // check of the file is asked for while they are hidden.
  if (s.command_approval) allowlist_rows(ctx, parts);
  if (safety_checkbox(ctx, parts, "edit review", "Review each file edit before it applies", s.edit_review,
                        kEditReviewHover)) {
    // Reviewing every edit includes the first one, so the narrower switch is cleared here and
    // disabled below. Turning the full review off does not bring its old value back.
    if (s.edit_review) s.review_first_edit = false;
    store_safety(parts);
  }
  ImGui::BeginDisabled(s.edit_review);
  const bool first_changed =
      safety_checkbox(ctx, parts, "first edit", "Review the first file edit of a run", s.review_first_edit);
  ImGui::EndDisabled();
  if (first_changed) store_safety(parts);
  if (safety_checkbox(ctx, parts, "quality gate", "Quality gate for low-trust agents", s.quality_gate,
                        kQualityGateHover)) {
    store_safety(parts);
  }
}

}  // namespace

std::string_view sandbox_mode_label(settings::SandboxMode mode) {
  switch (mode) {
    case SandboxMode::Off:
      return kSandboxModeOff;
    case SandboxMode::Os:
      return kSandboxModeOs;
    case SandboxMode::Advisory:
      break;
  }
  return kSandboxModeAdvisory;
}

std::string revoke_sandbox_grants(sandbox::SandboxGrants& grants, const std::optional<stdfs::path>& record) {
  if (!record) return "revoked 0 grant(s)";
  // Counted from the record file first, since the next call is meant to empty it. Entries handed
  // back by that call are taken as a failed write.
  const std::size_t held = sandbox::load_sandbox_grants(*record).size();
  const std::vector<std::string> kept = grants.revoke_all();
  if (!kept.empty()) return "revoke failed: could not write " + record->string();
  return "revoked " + std::to_string(held) + " grant(s)";
}

SafetyJobs::AllowlistAnswer read_allowlist(const stdfs::path& file, const stdfs::path& workspace,
                                           const AllowlistCache* known) {
  SafetyJobs::AllowlistAnswer out;
  out.file = file;
  out.workspace = workspace;
  std::error_code ec;
  // The stamp is taken before the entries are read. If the file changes in between, the entries
  // may be newer than the stamp; the next check then finds a different stamp and reads again.
  if (const auto t = stdfs::last_write_time(file, ec); !ec) {
    out.stamp = t;
    out.size = stdfs::file_size(file, ec);
    if (ec) out.size = 0;
  }
  // Two empty stamps compare equal, so a file that is still missing counts as unchanged. The first
  // request has no `known` and goes on, which gives a missing file an empty, valid list instead of
  // a lasting loading line.
  if (known && known->valid && known->file == file && known->workspace == workspace && known->stamp == out.stamp &&
      known->size == out.size) {
    return out;
  }
  out.entries = out.stamp ? shell::load_command_allowlist(file, workspace) : std::vector<std::string>{};
  out.read = true;
  return out;
}

void wait_for_safety_jobs(SafetyPageState& state) {
  std::unique_lock lock(state.jobs->mu);
  // Blocks the calling thread. `running` is tested under the mutex at each wake-up, and with no
  // jobs this returns at once. Answers may still be waiting in `jobs` afterwards.
  state.jobs->idle.wait(lock, [&] { return state.jobs->running == 0; });
}

std::vector<stdfs::path> grant_paths(const std::vector<std::string>& entries) {
  std::vector<stdfs::path> out;
  out.reserve(entries.size());
  // A relative folder would be resolved against wherever the program was
  // started, so it is not granted (as at start-up); the row still shows it.
  for (const std::string& e : entries) {
    stdfs::path folder(e);
    // /opt/tools passes; tools and ~/tools are dropped, as a path does not expand ~.
    if (folder.is_absolute()) out.push_back(std::move(folder));
  }
  return out;
}

void draw_safety_page(ui::Context& ctx, SafetyPageParts& parts) {
  if (parts.state) take_safety_answers(*parts.state);
  section_frame(ctx, "Sandbox", [&] {
    mode_row(ctx, parts);
    // Read after mode_row may have changed it, so the grants appear in the frame the OS-enforced
    // mode is picked.
    if (parts.settings->sandbox_mode == SandboxMode::Os) grants_part(ctx, parts);
  });
  section_frame(ctx, "Approvals", [&] { approvals_body(ctx, parts); });
}

}  // namespace vessarin::app::settings_pages
