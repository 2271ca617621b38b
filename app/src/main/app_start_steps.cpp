/*
 * Decides two things at start-up: whether to show release notes, and which folder and chat session
 * to open. The first may change the caller's settings in memory and reports when they need saving.
 * The second walks the arguments once, testing session values by their characters and folders on
 * disk.
 */
#include "main/app_start_steps.hpp"

#include <charconv>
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
  // Returns before the version is recorded, so the next start reaches the same decision until
  // something else updates it.
  if (!settings.last_seen_version.empty() && release_notes_for(changelog, version)) return {true, false};
  settings.last_seen_version = std::string(version);
  return {false, true};
}

namespace {

bool is_real_folder(const stdfs::path& p) {
  std::error_code ec;
  // Does not follow links, so a link to a folder fails the directory test.
  const auto st = stdfs::symlink_status(p, ec);
  return !ec && stdfs::is_directory(st);
}

}  // namespace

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
        // Skips the value even when rejected: "--session ../x /work" gives no session, and only
        // "/work" is tested as a folder.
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
  // Checked again because a remembered folder may be gone; `current` is taken unchecked.
  if (last_workspace && is_real_folder(*last_workspace)) {
    choice.folder = *last_workspace;
  } else if (current) {
    choice.folder = *current;
  }
  return choice;
}

}  // namespace vessarin::app
