// The small records a chat is made of and hands around: its steering inbox,
// kickoffs, cross-project origins and reports, queued prompts, the mission
// it works on and the app-control actions it waits on.
#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/model/chat_message.hpp"
#include "agent/model/events.hpp"
#include "chat_parts/chat_images.hpp"
#include "sessions/session_save.hpp"
#include "sessions/transcript.hpp"
#include "settings/settings.hpp"

namespace vessarin::agent_panel {

// Steering texts for a running chat: the composer adds, the run's turn loop
// takes them at its next step. Shared with the run's thread.
struct SteerInbox {
  std::mutex mu;
  std::vector<std::string> texts;
};

// A prompt prepared by the system (a recovery prompt, a wake-up), waiting
// for the chat to be free.
struct PendingKickoff {
  std::string display;
  std::string prompt;
  // The agent mode the run starts with; none: the panel's mode when it
  // starts (a phone prompt keeps the mode it was sent under).
  std::optional<settings::PermissionMode> mode;
  bool operator==(const PendingKickoff&) const = default;
};

// Cross-project work handed to a chat by a chat of another project.
struct CrossProjectOrigin {
  std::filesystem::path origin_folder;
  std::string origin_session_key;
  std::filesystem::path target_project;
  bool operator==(const CrossProjectOrigin&) const = default;
};

// The outcome of cross-project work a run carried, for the chat that asked:
// its origin and the status word ("finished", "failed: {}", ...).
struct CrossProjectReport {
  CrossProjectOrigin origin;
  std::string status;
};

// One queued operator prompt. `sequence_id` comes from the panel's queue
// counter (AgentPanel::next_queue_sequence).
struct OperatorQueueEntry {
  std::string display;
  std::string prompt;
  std::vector<std::string> image_data_urls;
  std::vector<sessions::AttachedDocument> documents;
  std::optional<CrossProjectOrigin> cross_project_origin;
  std::uint64_t sequence_id = 0;
  // Chat session files: the parts of a queued prompt its saved form keeps
  // besides the above, and the restored images decoded for display.
  std::vector<sessions::FileContext> file_contexts;
  std::vector<ImageAttachment> images;
};
// A chat's queued prompts, oldest first. A vector, not a deque: a queue
// holds a handful of prompts, and a vector moves without allocating, so the
// chats that hold it move (never copy) when a chat list grows.
using OperatorQueue = std::vector<OperatorQueueEntry>;

// The mission a chat works on: what its tab and mission card show of it.
inline constexpr std::string_view kMissionInProgress = "In progress";
struct MissionFocus {
  std::string mission_id;
  std::string title;
  // The mission's state as the chat shows it ("In progress" while a campaign
  // runs it); empty when the chat does not say.
  std::string status;
  // The checklist the run last reported, and how many verification
  // commands the mission had when last read (the run end's snapshot and the
  // card's gate list read it).
  std::vector<agent::TodoEntry> todos;
  std::uint32_t verify_count = 0;
  bool operator==(const MissionFocus&) const = default;
};

// An app-control action an agent asked for, waiting for the window, with
// where the work it starts in another project reports back (an OpenProject
// with a prompt, from a chat with a run folder).
struct PendingAppAction {
  agent::AppAction action;
  std::optional<CrossProjectOrigin> origin;
};

}  // namespace vessarin::agent_panel
