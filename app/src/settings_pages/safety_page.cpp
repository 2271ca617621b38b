#include "settings_pages/safety_page.hpp"

#include <imgui.h>

#include <algorithm>
#include <array>
#include <system_error>
#include <utility>

#include "shell/command_allowlist.hpp"
#include "ui/widgets.hpp"
#include "widgets/card_text.hpp"

namespace vessarin::app::settings_pages {

namespace stdfs = std::filesystem;

namespace {

using settings::SandboxMode;

constexpr char32_t kRemoveGlyph = 0xE4A6;
constexpr char32_t kGrantGlyph = 0xE258;
constexpr char32_t kRevokeGlyph = 0xE21E;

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

ui::Rect safety_item_rect() {
  const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
  return ui::Rect{a.x, a.y, b.x, b.y};
}

void note_safety(const SafetyPageParts& parts, std::string name) {
  if (parts.controls) parts.controls->emplace_back(std::move(name), safety_item_rect());
}

void save_safety(const SafetyPageParts& parts) {
  if (parts.save) parts.save();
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
  const bool clicked = safety_button(widgets::glyph_text(kRemoveGlyph));
  widgets::hover_tooltip(ctx, id, hover);
  note_safety(parts, id);
  ImGui::PopID();
  ImGui::SameLine();
  widgets::card_label(text, widgets::CardText{kRowText, ui::FontFamily::proportional(), ctx.visuals().text_color(),
                                              widgets::TextFit::Truncate});
  return clicked;
}

void mode_row(ui::Context& ctx, SafetyPageParts& parts) {
  settings::Settings& s = *parts.settings;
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
  if (s.sandbox_mode != before) save_safety(parts);
}

void grants_part(ui::Context& ctx, SafetyPageParts& parts) {
  settings::Settings& s = *parts.settings;
  bool changed = false;
  std::optional<std::size_t> remove;
  for (std::size_t i = 0; i < s.sandbox_grant_dirs.size(); ++i) {
    if (removable_row(ctx, parts, "grant row " + std::to_string(i), s.sandbox_grant_dirs[i], kGrantRowHover)) {
      remove = i;
    }
  }
  if (remove) {
    s.sandbox_grant_dirs.erase(s.sandbox_grant_dirs.begin() + static_cast<std::ptrdiff_t>(*remove));
    changed = true;
  }
  if (parts.picked_folder) {
    const std::string picked = std::move(*parts.picked_folder);
    parts.picked_folder.reset();
    const auto& dirs = s.sandbox_grant_dirs;
    if (!picked.empty() && std::find(dirs.begin(), dirs.end(), picked) == dirs.end()) {
      s.sandbox_grant_dirs.push_back(picked);
      changed = true;
    }
  }
  if (safety_button(glyph_button_label(kGrantGlyph, "Grant a folder\xE2\x80\xA6")) && parts.pick_folder) {
    parts.pick_folder();
  }
  widgets::hover_tooltip(ctx, "grant a folder", kGrantHover);
  note_safety(parts, "grant");
  ImGui::SameLine();
  if (safety_button(glyph_button_label(kRevokeGlyph, "Revoke all sandbox grants")) && parts.revoke && parts.state) {
    parts.state->revoke_status = parts.revoke();
  }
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
    save_safety(parts);
    if (parts.set_grant_dirs) parts.set_grant_dirs(grant_paths(s.sandbox_grant_dirs));
  }
}

void allowlist_rows(ui::Context& ctx, SafetyPageParts& parts) {
  if (!parts.workspace || !parts.state) return;
  AllowlistCache& cache = parts.state->allowlist;
  const std::vector<std::string>& entries = cached_allowlist(cache, parts.allowlist_file, *parts.workspace);
  std::optional<std::size_t> remove;
  // A long list draws only the rows in view (every row is one line high).
  ImGuiListClipper clipper;
  clipper.Begin(static_cast<int>(entries.size()));
  while (clipper.Step()) {
    for (int row = clipper.DisplayStart; row < clipper.DisplayEnd; ++row) {
      const auto i = static_cast<std::size_t>(row);
      if (removable_row(ctx, parts, "allow row " + std::to_string(i), entries[i], kAllowRowHover)) remove = i;
    }
  }
  if (!remove) return;
  std::vector<std::string> kept = entries;
  kept.erase(kept.begin() + static_cast<std::ptrdiff_t>(*remove));
  // A failed write is not reported: the next frame shows what the file holds.
  (void)shell::save_command_allowlist(parts.allowlist_file, *parts.workspace, kept);
  cache.valid = false;
}

void approvals_body(ui::Context& ctx, SafetyPageParts& parts) {
  settings::Settings& s = *parts.settings;
  if (safety_checkbox(ctx, parts, "approval", "Ask before risky shell commands", s.command_approval)) {
    save_safety(parts);
  }
  if (s.command_approval) allowlist_rows(ctx, parts);
  if (safety_checkbox(ctx, parts, "edit review", "Review each file edit before it applies", s.edit_review,
                        kEditReviewHover)) {
    if (s.edit_review) s.review_first_edit = false;
    save_safety(parts);
  }
  ImGui::BeginDisabled(s.edit_review);
  const bool first_changed =
      safety_checkbox(ctx, parts, "first edit", "Review the first file edit of a run", s.review_first_edit);
  ImGui::EndDisabled();
  if (first_changed) save_safety(parts);
  if (safety_checkbox(ctx, parts, "quality gate", "Quality gate for low-trust agents", s.quality_gate,
                        kQualityGateHover)) {
    save_safety(parts);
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
  const std::size_t held = sandbox::load_sandbox_grants(*record).size();
  const std::vector<std::string> kept = grants.revoke_all();
  if (!kept.empty()) return "revoke failed: could not write " + record->string();
  return "revoked " + std::to_string(held) + " grant(s)";
}

const std::vector<std::string>& cached_allowlist(AllowlistCache& cache, const stdfs::path& file,
                                                 const stdfs::path& workspace) {
  std::error_code ec;
  std::optional<stdfs::file_time_type> stamp;
  std::uintmax_t size = 0;
  if (const auto t = stdfs::last_write_time(file, ec); !ec) {
    stamp = t;
    size = stdfs::file_size(file, ec);
    if (ec) size = 0;
  }
  if (cache.valid && cache.file == file && cache.workspace == workspace && cache.stamp == stamp && cache.size == size) {
    return cache.entries;
  }
  cache.file = file;
  cache.workspace = workspace;
  cache.stamp = stamp;
  cache.size = size;
  cache.entries = stamp ? shell::load_command_allowlist(file, workspace) : std::vector<std::string>{};
  cache.valid = true;
  ++cache.reads;
  return cache.entries;
}

std::vector<stdfs::path> grant_paths(const std::vector<std::string>& entries) {
  std::vector<stdfs::path> out;
  out.reserve(entries.size());
  // A relative folder would be resolved against wherever the program was
  // started, so it is not granted (as at start-up); the row still shows it.
  for (const std::string& e : entries) {
    stdfs::path folder(e);
    if (folder.is_absolute()) out.push_back(std::move(folder));
  }
  return out;
}

void draw_safety_page(ui::Context& ctx, SafetyPageParts& parts) {
  section_frame(ctx, "Sandbox", [&] {
    mode_row(ctx, parts);
    if (parts.settings->sandbox_mode == SandboxMode::Os) grants_part(ctx, parts);
  });
  section_frame(ctx, "Approvals", [&] { approvals_body(ctx, parts); });
}

}  // namespace vessarin::app::settings_pages
