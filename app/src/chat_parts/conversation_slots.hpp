// The outcome slots of the conversation pane: every request a row, card or
// link of the transcript makes lands here while the pane draws, and the
// conversation host applies them right after the pane, in a fixed order. The
// host makes them empty at the start of every frame; widgets only write them
// and never change the panel themselves, so list membership never changes
// while a list is drawn.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "chat_parts/conversation_view.hpp"

namespace vessarin::agent_panel {

// A recap row's click: select it, or select it and jump to its prompt.
enum class RecapAction : std::uint8_t { Select = 0, Jump = 1 };
enum class FoldAction : std::uint8_t { Fold = 0, Unfold = 1 };
// A queued specialist dispatch's card buttons.
enum class DispatchCardAction : std::uint8_t { Cancel = 0, RunNext = 1, Open = 2 };
// A campaign card's buttons.
enum class CampaignCardAction : std::uint8_t {
  Start = 0,
  Focus = 1,
  SetParallel = 2,
  SetConcurrency = 3,
  LaunchTest = 4,
  Ship = 5,
  DraftPullRequest = 6,
};

struct CampaignRequest {
  CampaignCardAction action = CampaignCardAction::Focus;
  std::string campaign_id;
  bool flag = false;        // SetParallel
  std::uint32_t count = 0;  // SetConcurrency
  bool operator==(const CampaignRequest&) const = default;
};

// A delegate's report to open or close in the consult window.
struct ConsultReport {
  std::string agent_name;
  std::string text;
  bool operator==(const ConsultReport&) const = default;
};

struct ConversationSlots {
  std::optional<std::pair<RecapAction, std::size_t>> recap_pick;
  std::optional<FoldAction> fold_toggle;
  // The pane brought the entry of this key (scroll target) into view.
  std::optional<std::string> scroll_reached;
  // The pane brought the entry of `scroll_to_entry` into view.
  bool entry_reached = false;
  // The pane drew the highlighted entry (the flash starts fading).
  bool highlight_shown = false;
  // By dispatch id (the id a dispatch chat keeps in `ChatChannel::dispatch_id`).
  std::optional<std::pair<DispatchCardAction, std::string>> dispatch_action;
  // A provider sign-in request: 1 Grok, 3 ChatGPT (Codex), 5 GitHub Copilot.
  std::optional<std::uint8_t> sign_in_action;
  std::optional<CampaignRequest> campaign_action;
  std::optional<ConsultReport> consult_toggle;
  // A clicked file link (a path, relative to the project or absolute).
  std::optional<std::string> file_link;
  bool lead_banner_close = false;
  // "Jump to the latest message" was clicked.
  bool jump_clicked = false;
  PanePassThrough pass_through;
};

}  // namespace vessarin::agent_panel
