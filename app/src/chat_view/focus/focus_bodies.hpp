// Two row bodies of the Focus view: a finished delegation as one line behind
// the specialist's avatar, which opens the specialist's report when clicked,
// and a notice (the end of a run as its outcome row, a note as plain text or
// as a box of finished background jobs, an error as a message row).
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "chat_parts/chat_images.hpp"
#include "chat_parts/conversation_slots.hpp"
#include "chat_view/transcript/row_slots.hpp"
#include "chat_view/transcript/timeline_rows.hpp"
#include "mission_views/campaigns/campaign_card.hpp"
#include "sessions/transcript.hpp"
#include "ui/context.hpp"

namespace vessarin::agent_panel::focus {

inline constexpr float kDelegateAvatar = 22;

struct FocusDelegateInputs {
  const sessions::TranscriptEntry* entry = nullptr;
  std::span<const agent::roster::Agent> roster;
  const transcript::AgentStatsMap* stats = nullptr;
  const transcript::PortraitMap* portraits = nullptr;
};
// The report a click on the avatar opens: the call's result, or its summary
// when the result is blank.
ConsultReport delegate_report_of(const sessions::TranscriptTool& tool);
// A click on the avatar writes `slots.consult_toggle`, replacing a request
// already there.
void draw_focus_delegate_body(ui::Context& ctx, const FocusDelegateInputs& in, ConversationSlots& slots);

struct FocusNoticeInputs {
  const sessions::TranscriptEntry* entry = nullptr;
  std::uint64_t row_key = 0;
  transcript::MarkdownContext markdown;
  std::span<const ImageAttachment> images;  // the entry's images, decoded by the host
  // What a dispatch or campaign card among the notices reads.
  std::span<const std::string> pending_campaigns;
  std::optional<std::string> current_campaign;
  std::span<const std::string> live_campaigns;
  campaigns::CampaignCardSettings campaign_settings;
  std::span<const agent::roster::Agent> roster;
  const transcript::PortraitMap* portraits = nullptr;
  ChatImageTextures* chat_images = nullptr;
};
// The outcome text of a summary entry: its text up to the first " · ",
// trimmed; "completed" (shown as "Prompt finished") when that is empty.
std::string focus_summary_outcome(std::string_view text);
// Draws the notice; returns an image the operator asked to see larger. A
// summary entry that carries a dispatch or campaign card is that card, as in
// the Timeline, never a run outcome: its actions go to `slots`.
std::optional<ImageAttachment> draw_focus_notice_body(ui::Context& ctx, const FocusNoticeInputs& in,
                                                      ConversationSlots& slots);

}  // namespace vessarin::agent_panel::focus
