#include "main/app_start_steps.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <span>
#include <system_error>
#include <utility>

#include "whats_new/whats_new.hpp"
#include "util/encoding.hpp"
#include "util/text.hpp"

namespace vessarin::app {

namespace stdfs = std::filesystem;

WhatsNew decide_whats_new(settings::StartupSettings& settings, std::string_view version, std::string_view changelog) {
  if (settings.last_seen_version == version) return {};
  if (!settings.last_seen_version.empty() && release_notes_for(changelog, version)) return {true, false};
  settings.last_seen_version = std::string(version);
  return {false, true};
}

namespace {

float within(float v, float fallback, float lo, float hi) {
  if (!std::isfinite(v)) return fallback;
  return v < lo ? lo : (v > hi ? hi : v);
}

DockPlace place(bool attached, float anchor, float fallback, const settings::Position& pos, bool enabled) {
  DockPlace p;
  p.attached = attached;
  p.anchor_y = within(anchor, fallback, 0.05f, 0.95f);
  if (pos && std::isfinite(pos->first) && std::isfinite(pos->second)) p.floating_pos = *pos;
  p.enabled = enabled;
  return p;
}

bool is_real_folder(const stdfs::path& p) {
  std::error_code ec;
  const auto st = stdfs::symlink_status(p, ec);
  return !ec && stdfs::is_directory(st);
}

}  // namespace

DockState dock_state_from(const settings::Settings& s) {
  DockState d;
  d.terminal = place(s.terminal_attached, s.terminal_dock_anchor_y, 0.9f, s.terminal_fab_pos, s.console_dockable_enabled);
  d.performance = place(s.performance_attached, s.performance_dock_anchor_y, 0.72f, s.performance_fab_pos,
                        s.performance_dockable_enabled);
  d.debug = place(s.debug_attached, s.debug_dock_anchor_y, 0.55f, s.debug_fab_pos, s.debug_dockable_enabled);
  d.learning = place(s.learning_attached, s.learning_dock_anchor_y, 0.4f, s.learning_fab_pos,
                     s.learning_dockable_enabled);
  d.terminal_font_size = within(s.terminal_font_size, 13.0f, 9.0f, 28.0f);
  d.terminal_width = within(s.terminal_dock_width, 420.0f, 280.0f, 900.0f);
  const float h = s.terminal_dock_height;
  d.terminal_height = std::isfinite(h) && h > 0 ? within(h, 0.0f, 140.0f, 1200.0f) : 0.0f;
  d.compact_tabs = s.dockable_tabs_compact;
  return d;
}

bool is_session_id(std::string_view id) {
  if (id.empty() || id.size() > 128 || id.front() == '.') return false;
  for (char c : id) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                    c == '_' || c == '.';
    if (!ok) return false;
  }
  return true;
}

WorkspaceChoice choose_workspace(const std::vector<std::string>& args,
                                 const std::optional<stdfs::path>& last_workspace,
                                 const std::optional<stdfs::path>& current) {
  WorkspaceChoice choice;
  bool session_seen = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--session") {
      if (session_seen) continue;
      session_seen = true;
      // The value is a session id, never a folder, even when a folder of
      // that name exists; one that could name a path is not taken at all.
      if (i + 1 < args.size()) {
        if (is_session_id(args[i + 1])) choice.session = args[i + 1];
        ++i;
      }
      continue;
    }
    if (!choice.folder && !args[i].empty() && is_real_folder(args[i])) choice.folder = stdfs::path(args[i]);
  }
  if (choice.folder) {
    choice.named = true;
    return choice;
  }
  if (last_workspace && is_real_folder(*last_workspace)) {
    choice.folder = *last_workspace;
  } else if (current) {
    choice.folder = *current;
  }
  return choice;
}

}  // namespace vessarin::app
