// Specialist dispatches and isolated chats: opening a dispatch (its card
// and waiting request), the launcher that turns requests into background
// chats, keeping the cards current and sending them to the phones,
// finishing a dispatch (commit, merge back, the card's synthesis), the
// merge back of a finished isolated chat, and making an isolated chat's
// worktree ("Run isolated").
//
// Every git step is a job on the board's per-workspace lanes
// (chat_parts/dispatch_board.hpp); the drain applies the answers, so a chat
// waiting for its job stays listed and untouched until then.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/model/events.hpp"
#include "chat_parts/chat_channel.hpp"
#include "chat_parts/panel_services.hpp"
#include "chat_parts/project_session.hpp"
#include "chat_text/notice_records.hpp"
#include "ui/context.hpp"

namespace vessarin::agent_panel {

class DispatchHost;

inline constexpr std::string_view kDispatchStarting = "starting\u2026";
inline constexpr std::string_view kDispatchDone = "Done.";
inline constexpr std::string_view kIsolateStartedError =
    "This chat has already started; create a new chat to change its checkout.";
inline constexpr std::string_view kIsolateNotice =
    "This chat will run in an isolated worktree. Finished edits are committed and merged back into the primary "
    "checkout.";
inline constexpr std::string_view kIsolatedMergedNote = "Isolated chat merged its finished work into the primary checkout.";

// A new card: the title and specialist ("Specialist" when blank), its
// colour from the name, queued.
chat_text::DispatchCard new_dispatch_card(std::uint64_t dispatch_no, std::string_view specialist,
                                          std::string_view title);
// The phone's form of a card; the accent as "#rrggbb".
agent::ev::DispatchCard dispatch_card_event(const chat_text::DispatchCard& card);

// The first card with the number: each chat of `chats` in their order (the
// shown chat first). Null when none carries it.
const chat_text::DispatchCard* find_dispatch_card(PanelSessions chats, std::uint64_t dispatch_no);
// Changes the first card with the number; false when there is none.
bool update_dispatch_card(PanelSessions chats, std::uint64_t dispatch_no,
                          const std::function<void(chat_text::DispatchCard&)>& change);
// Sends the first card with the number to the paired phones (nothing
// without a link or a card).
void publish_dispatch_card(const PanelServices& svc, PanelSessions chats, std::uint64_t dispatch_no);

// Opens a dispatch: the next number, the card pushed to `card_chat`'s
// transcript, the request queued for `workspace`, the card published.
// The title is cut to 60 characters here. Returns the number.
std::uint64_t open_dispatch(PanelServices& svc, ChatChannel& card_chat, const std::filesystem::path& workspace,
                            std::string_view specialist, std::string_view title, std::string_view task);

// Card buttons on the waiting requests: cancel removes every request with
// the number and the first card entry; run next puts the first request with
// the number in front.
void cancel_dispatch(PanelServices& svc, PanelSessions chats, std::uint64_t dispatch_no);
void run_dispatch_next(PanelServices& svc, std::uint64_t dispatch_no);

// The pass's launcher: starts as many waiting requests as the free
// parallel slots allow (their worktrees are made off the frame; the chats
// start when the drain takes the answer). True when it started anything.
bool launch_dispatches(DispatchHost& host, ui::Context& ctx);

// The drain's steps: the git answers, the cards' needs-you, the finished
// dispatches, and the merge back of finished isolated chats.
void drain_dispatch_steps(DispatchHost& host, ui::Context& ctx);

// The composer's isolate request for the shown chat.
void request_isolated_worktree(PanelServices& svc, ChatChannel& chat, const std::filesystem::path& workspace);
// Whether the chat's isolation worktree is being made.
bool isolation_pending(const PanelServices& svc, const ChatChannel& chat);

// What a finished dispatch reports: the closing summary of its last
// assistant text ("Done." without), and its edits' counts.
struct DispatchOutcome {
  std::string summary;
  std::uint64_t files = 0;
  std::uint32_t insertions = 0;
  std::uint32_t deletions = 0;
};
DispatchOutcome dispatch_outcome(const ChatChannel& chat);
// "dispatch #{}: {}" with the summary's first line cut to 60 characters
// ("work" without one).
std::string dispatch_commit_message(std::uint64_t dispatch_no, std::string_view summary);
// "isolated chat: {}" from the chat's last assistant text the same way.
std::string isolated_commit_message(const ChatChannel& chat);

}  // namespace vessarin::agent_panel
