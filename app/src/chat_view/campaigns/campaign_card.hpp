// The campaign card's body inside its transcript frame: the state title
// and chip, the campaign's title, goal and size, where its changes live,
// and the controls to start it, choose the approach, set the concurrency
// and finish it (launch a test, ship, open the panel, open a draft PR).
// The card keeps no state: everything is recomputed from its inputs each
// frame, and a click only records one `CampaignRequest` in the
// conversation's slot (the last click of a frame wins), which the
// conversation host applies after the pane.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "brain/missions/campaign_scheduling.hpp"
#include "chat_parts/conversation_slots.hpp"
#include "chat_text/notice_records.hpp"
#include "ui/color.hpp"
#include "ui/context.hpp"

namespace vessarin::agent_panel::campaigns {

enum class CampaignCardState : std::uint8_t { Ready, Running, Review, Shipping };

struct CampaignCardInputs {
  std::string id;
  std::string title;
  std::string goal;
  std::uint64_t mission_count = 0;
  CampaignCardState state = CampaignCardState::Ready;
  bool shipping = false;
  bool ready_for_review = false;
  bool in_progress = false;
  bool no_missions = false;
  brain::missions::FinishLabel finish;
  bool isolation = false;
  std::uint64_t concurrency = 1;
};

// What every card of a frame shares: the approach and concurrency
// settings and the finish labels of the ready-for-review cards by campaign
// id (looked up once per campaign by the host; the approach is fixed by
// then).
using FinishLabelMap = std::map<std::string, brain::missions::FinishLabel, std::less<>>;
struct CampaignCardSettings {
  bool isolation = false;
  std::uint64_t concurrency = 1;
  const FinishLabelMap* finish_labels = nullptr;
};

// What the conversation host keeps for the cards between frames: the
// finish labels looked up so far (of the project in `workspace`) and this
// frame's shipping ids.
struct CampaignCardCache {
  std::optional<std::string> workspace;
  FinishLabelMap finish_labels;
  std::vector<std::string> shipping_ids;
};

// The finish labels a card shows: a review card's from the map (none:
// empty), any other's the placement the campaign takes when it starts with
// the approach setting.
brain::missions::FinishLabel campaign_card_finish(const chat_text::CampaignCardRecord& card,
                                                  const CampaignCardSettings& settings);

// Shipping, else review (the ready-for-review card), else running (the
// conductor's campaign or one with a live mission), else ready.
CampaignCardState campaign_card_state(bool shipping, bool review_card, bool running);

// The inputs of a card entry this frame.
CampaignCardInputs campaign_card_inputs(const chat_text::CampaignCardRecord& card,
                                        std::span<const std::string> shipping_ids,
                                        const std::optional<std::string>& conductor_campaign,
                                        std::span<const std::string> live_ids,
                                        const brain::missions::FinishLabel& finish, bool isolation,
                                        std::uint64_t concurrency);

// "Shipping campaign", "Ready for review", "Campaign in progress" or "Campaign".
std::string_view campaign_card_title(const CampaignCardInputs& in);
// "ready", "running", "review" or "shipping", and the chip's colour.
std::string_view campaign_state_word(CampaignCardState state);
ui::Color32 campaign_state_colour(CampaignCardState state);
// "{n} mission{s}".
std::string campaign_mission_count_text(std::uint64_t n);

// One button of a card row: its label, whether it acts, its hover text and
// the request it records.
struct CampaignCardButton {
  std::string label;
  bool enabled = true;
  std::string hover;
  CampaignCardAction action = CampaignCardAction::Focus;
};
// The review row: Launch test, the finish button, Open panel, Draft PR.
std::vector<CampaignCardButton> campaign_review_buttons(const CampaignCardInputs& in);
// The start row: the start button in its three forms and Open panel.
std::vector<CampaignCardButton> campaign_start_buttons(const CampaignCardInputs& in);

// The concurrency slider's value written as a 32-bit integer: saturating
// at the integer's bounds, not-a-number stored as 0.
std::int32_t slider_value_as_i32(double value);

inline constexpr std::string_view kCampaignNoMissionsWarning =
    "This campaign has no missions, so it cannot start. Open Campaigns to delete it, then create the plan again.";
inline constexpr std::string_view kCampaignShippingLine = "Fmt + check running. The card updates when ship finishes.";
inline constexpr std::string_view kCampaignWorkingNote =
    "An agent is already working this campaign \u2014 Start is disabled.";

// The card's rows at the cursor; a click records its request in `slot`.
void draw_transcript_campaign_card(ui::Context& ctx, const CampaignCardInputs& in,
                                   std::optional<CampaignRequest>& slot);

}  // namespace vessarin::agent_panel::campaigns
