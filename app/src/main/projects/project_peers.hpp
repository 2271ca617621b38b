// What the project side of the window asks of the rest of it, as two small
// interfaces the window implements: the chats each open project has (the
// agent side), and the parts that follow the open folder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "main/projects/project_switcher.hpp"

namespace vessarin::board {
class BoardTab;
}  // namespace vessarin::board

namespace vessarin::app {

namespace stdfs = std::filesystem;

// The agent side as the project side sees it: the chats are kept per project,
// and a project open, close or removal moves, saves or drops them.
class ProjectChats {
 public:
  virtual ~ProjectChats() = default;
  // The shown chats leave with `left` (saved first) and `folder`'s come in.
  virtual void follow_project(const stdfs::path& left, const stdfs::path& folder) = 0;
  // A project opened: the saved-chat restore may run again for it.
  virtual void allow_restore() = 0;
  // The shown project closes: its chats are saved and replaced by a fresh one.
  virtual void close_project_chats(const stdfs::path& folder) = 0;
  // Whether any chat of any open project runs; whether a chat of the shown
  // project runs; whether the shown chat itself runs.
  virtual bool any_run_active() const = 0;
  virtual bool shown_project_running() const = 0;
  virtual bool shown_chat_running() const = 0;
  // None when no chats of `folder` are held; else whether one runs.
  virtual std::optional<bool> project_busy(const stdfs::path& folder) const = 0;
  virtual std::optional<agent_panel::ProjectRunStatus> run_status(const stdfs::path& folder) const = 0;
  // The other projects whose chats are held, last shown first.
  virtual std::vector<SwitcherEntry> open_projects(const std::optional<stdfs::path>& active) const = 0;
  // Whether a background (parked) chat of `folder` runs; dropping saves them first.
  virtual bool parked_run_active(const stdfs::path& folder) const = 0;
  virtual void drop_parked_chats(const stdfs::path& folder) = 0;
  // The session id of the shown chat; the saved chat `session_id` of
  // `project` shown (the project is the shown one by then).
  virtual std::optional<std::string> shown_session_id() const = 0;
  virtual void open_saved_chat(const stdfs::path& project, const std::string& session_id) = 0;
  // The mission board model of `root`'s chats; null when none are held.
  virtual board::BoardTab* board_of(const stdfs::path& root) = 0;
  // A campaign the restart recovery found for the shown project, to resume.
  virtual void resume_campaign(const std::string& campaign) = 0;
  // A one-line notice for the operator in the shown chat.
  virtual void post_notice(const std::string& text) = 0;
};

// The parts of the window that follow the open folder (source control, the
// extensions' data, the MCP client, the phones).
class ProjectFollowers {
 public:
  virtual ~ProjectFollowers() = default;
  virtual void workspace_opened(const stdfs::path& folder) = 0;
  virtual void workspace_closed() = 0;
};

}  // namespace vessarin::app
