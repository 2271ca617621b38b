// The decisions of building the application state that need no window: the
// what's-new check, the workspace and chat session chosen from the command
// line (the dock state taken from the settings is main/docks/dock_state.hpp).
// Each is a plain function so the start-up order in App::create stays
// readable and each decision is tested on its own.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "brand/brand.hpp"
#include "settings/settings.hpp"
#include "ui/context.hpp"

namespace vessarin::app {

struct WhatsNew {
  bool show = false;   // raise the what's-new flag
  bool save = false;   // `last_seen_version` changed: save the settings
};

// The what's-new decision against `version`: a first start (empty
// `last_seen_version`) records the version and shows nothing; an older
// version shows what's new when the changelog has notes for the version
// (release_notes_for; keeping the old version until the operator has seen
// them), else records the version.
WhatsNew decide_whats_new(settings::StartupSettings& settings, std::string_view version, std::string_view changelog);

// What the command line, `last_workspace` and the current folder choose.
struct WorkspaceChoice {
  std::optional<std::filesystem::path> folder;
  // The chat session to restore (the value after "--session").
  std::optional<std::string> session;
  // The folder was named on the command line (not remembered or current).
  bool named = false;
};

// Whether `id` can name a chat session: 1 to 128 bytes of letters, digits,
// '-', '_' and '.', not starting with '.' (so it never names a path).
bool is_session_id(std::string_view id);

// `args`: the process's arguments (the program path may be the first). The
// first argument that names an existing folder, itself not a link, is the
// workspace ("--workspace DIR" gives DIR this way); the value after the
// first "--session" is the session (never a folder candidate; a value that
// cannot name a session, or none at the very end, gives none). Without a
// folder argument: `last_workspace` when it names an existing folder, else
// `current` (none when the current folder could not be read).
WorkspaceChoice choose_workspace(const std::vector<std::string>& args,
                                 const std::optional<std::filesystem::path>& last_workspace,
                                 const std::optional<std::filesystem::path>& current);

// The command line the window was started with (the arguments after the
// program path).
struct LaunchArgs {
  std::vector<std::string> args;
};

// Operator notices raised while the App is built and by the engine's
// services afterwards (any thread); the logic pass takes them to show.
struct NoticeInbox {
  std::mutex mu;
  std::vector<std::string> texts;
  void push(std::string text);
  std::vector<std::string> take();
};

}  // namespace vessarin::app
