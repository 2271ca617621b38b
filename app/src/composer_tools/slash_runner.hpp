// What the slash commands do in the visible chat (slash_commands.hpp parses
// them): a fresh rail, the operator's compaction, the tidy conversation, a
// campaign start, a dispatch, and cancelling the last queued dispatch.
//
// /compact never waits on the window's thread: a blocking-pool job compacts
// a copy of the chat's provider messages (the summary may take a network
// round trip), and the drain adopts the result only while the chat still
// holds the messages the copy was taken of and no run started meanwhile.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "agent/model/chat_message.hpp"
#include "composer_tools/slash_commands.hpp"
#include "chat_parts/panel_services.hpp"
#include "chat_parts/project_session.hpp"
#include "ui/context.hpp"

namespace vessarin {
class Clock;
}
namespace vessarin::brain {
class MaintenanceModel;
}

namespace vessarin::agent_panel {

class ComposerToolsHost;

inline constexpr std::string_view kNoRunnableCampaign = "No runnable campaign found. Plan one with CampaignPlan first.";
inline constexpr std::string_view kDispatchUsage =
    "Usage: /dispatch [specialist:] <task>  \u2014 e.g. /dispatch Engineer: add a dark-mode toggle to the header";
inline constexpr std::string_view kNothingToCancel = "Nothing queued to cancel (a dispatch already running keeps going).";
inline constexpr std::string_view kCancelledDispatch = "Cancelled the last queued dispatch.";
inline constexpr std::string_view kNothingToCompact = "Nothing to compact yet \u2014 the conversation is still small.";
inline constexpr std::string_view kCompactionBusy = "Compaction already in progress.";
inline constexpr std::string_view kCompactionSkipped = "Compaction skipped \u2014 the conversation changed while it ran.";
inline constexpr std::string_view kTidyTitle = "Tidy this project's chat";
inline constexpr std::size_t kDispatchTitleFromTask = 60;

// Runs `command` on the host's visible chat; `workspace` is the open
// project (none: /run-campaign does nothing, /dispatch says so). The caller
// has emptied the composer.
void run_slash_command(ComposerToolsHost& host, const SlashCommand& command,
                       const std::optional<std::filesystem::path>& workspace);

// The phone's waiting prompts that are slash commands, from the front of its
// queue while the shown chat is idle: carried out like the composer's
// instead of becoming a run. True when one ran.
bool run_phone_slash_commands(ComposerToolsHost& host, const std::optional<std::filesystem::path>& workspace);

// The tidy conversation for `chat`: queued behind a running run, else its
// pending kickoff.
void queue_tidy_prompt(PanelServices& svc, ChatChannel& chat);

// Removes the first transcript entry carrying the dispatch card `number`:
// the shown chat first, then the other chats in order. False when none does.
bool remove_dispatch_card(::vessarin::agent_panel::PanelSessions chats, std::uint64_t dispatch_no);

// The compaction steps on a conversation: the older turns archived in
// `folder`'s history (not below 11 messages, nor when it cannot be written),
// long old tool results shortened, the middle summarised by `model` (none:
// no summary) or else elided message by message, and the note pointing at
// the archive when the estimate shrank.
struct CompactNowResult {
  agent::Conversation messages;
  std::uint64_t before_tokens = 0;
  std::uint64_t after_tokens = 0;
  std::optional<std::string> archive;
};
CompactNowResult compact_conversation_now(agent::Conversation messages, const std::filesystem::path& folder,
                                          brain::MaintenanceModel* model, const Clock& clock);

// The note /compact leaves for a shrink from `before` to `after` tokens.
std::string compaction_note_text(std::uint64_t before, std::uint64_t after);

// /compact on `chat`: starts the job (its folder the chat's run folder, else
// "."), or notes that one is already running. True when a job started.
bool compact_context_now(ComposerToolsHost& host, ChatChannel& chat);

// The drain's step: the finished compactions adopted or skipped, each with
// its note; true when one was taken.
bool drain_compactions(PanelServices& svc, ::vessarin::agent_panel::PanelSessions chats);

}  // namespace vessarin::agent_panel
