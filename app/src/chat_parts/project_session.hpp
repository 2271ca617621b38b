// The chats of one open project, and how the panel names a project's run
// state and the view the conversation pane shows.
#pragma once

#include <cstdint>
#include <filesystem>
#include <type_traits>
#include <vector>

#include "chat_parts/chat_channel.hpp"
#include "board/board_tab.hpp"
#include "chat_parts/draft_store.hpp"
#include "files/prompt_drafts.hpp"

namespace vessarin::agent_panel {

// The chats of one open project: the one shown while the project is, and
// the rest. The panel holds one per open project; showing another project
// only changes which session is shown, so a switch moves no chat.
struct ProjectSession {
  // The project's folder; empty for the session of no project (a fresh
  // panel's, a closed project's), which the next project opened takes over.
  std::filesystem::path folder;
  ChatChannel visible;
  std::vector<ChatChannel> channels;
  // The value of the panel's show counter when the session was last shown:
  // the project switcher lists the other open projects latest first.
  std::uint64_t shown_stamp = 0;
  // The project's mission board model; it follows the project's brain
  // files on its own (BoardTab::refresh_if_changed).
  board::BoardTab board;
  // The project's prompt drafts (read once on the pool, from the first
  // drain with the project's folder), the id the next new draft takes, and
  // the read and the writes of their file.
  std::vector<files::PromptDraft> prompt_drafts;
  std::uint64_t next_draft_id = 1;
  DraftStore drafts_store;

  // Runs `fn(chat)` on the shown chat, then on each of the others.
  template <typename F>
  void for_each(F&& fn) {
    fn(visible);
    for (ChatChannel& c : channels) fn(c);
  }
  template <typename F>
  void for_each(F&& fn) const {
    fn(visible);
    for (const ChatChannel& c : channels) fn(c);
  }
  // Whether any chat of the project runs.
  bool running() const;
};
// Sessions move whole (a growing session list, a project closed): never a
// copy of their chats.
static_assert(std::is_nothrow_move_constructible_v<ProjectSession>);

// Every open project's chats and which project is shown: what code that must
// reach every chat (a result looking for the chat that asked, stopping every
// run, a finished save or fold finding its chat) takes instead of the panel.
// A view over the panel's sessions, valid while they are not added or
// removed.
struct PanelSessions {
  std::vector<ProjectSession>& sessions;
  std::size_t shown_index = 0;

  ProjectSession& shown() const { return sessions[shown_index]; }
  bool is_shown(const ProjectSession& session) const { return &session == &sessions[shown_index]; }
  // Runs `fn(chat)` on the shown project's chats (its shown chat first),
  // then on each parked project's the same way, in the order they opened.
  template <typename F>
  void for_each_chat(F&& fn) const {
    sessions[shown_index].for_each(fn);
    for (std::size_t i = 0; i < sessions.size(); ++i) {
      if (i != shown_index) sessions[i].for_each(fn);
    }
  }
};

// The parked sessions, in the order they were opened.
std::vector<ProjectSession*> parked_sessions(PanelSessions chats);

// The view the conversation pane shows: the Timeline (a row per entry), the
// Focus view, or the Recap list. Focus and Timeline are the operator's
// persisted choice (`chat_focus_mode`); Recap is shown over that choice and
// leaving it returns there.
enum class TranscriptView : std::uint8_t { Timeline, Focus, Recap };

// The state of one project's agent work, in rising urgency.
enum class ProjectRunStatus : std::uint8_t { Idle, Working, NeedsInput };
// "idle", "working", "needs input".
const char* run_status_text(ProjectRunStatus status);

}  // namespace vessarin::agent_panel
