/*
 * Turns a transcript's campaign record plus the live shipping, conductor and mission state into
 * one flat input struct, then draws the card from that struct alone. The state, title, button
 * lists and finish label are worked out by plain functions without ImGui drawing, and the draw
 * function lays them out. Nothing is carried out here: a click or a changed setting is written as
 * a request into the caller's slot, and without one the slot keeps what it held. The finish label
 * has to be looked up first, because it is an argument of the input builder.
 */
#include "chat_view/campaigns/campaign_card.hpp"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "chat_text/text_helpers.hpp"
#include "ui/fonts.hpp"
#include "ui/icons.hpp"
#include "util/text.hpp"
#include "widgets/card_text.hpp"
#include "widgets/chips.hpp"

namespace vessarin::agent_panel::campaigns {

namespace {

constexpr ui::Color32 kCcGreen = ui::Color32::rgb(57, 217, 138);
constexpr ui::Color32 kCcAmber = ui::Color32::rgb(216, 162, 0);
constexpr ui::Color32 kCcCyan = ui::Color32::rgb(90, 209, 230);
constexpr ui::Color32 kCcOrange = ui::Color32::rgb(255, 180, 84);

constexpr std::string_view kCcOpenPanelHover = "Open the campaign panel and zoom the blueprint to this campaign";

bool cc_contains(std::span<const std::string> list, std::string_view id) {
  return std::find(list.begin(), list.end(), id) != list.end();
}

// Vertical space of `gap` points after the last item, whatever the item
// spacing is.
void cc_gap(float gap) { ImGui::SetCursorPosY(ImGui::GetCursorPosY() - ImGui::GetStyle().ItemSpacing.y + gap); }

void cc_text(std::string_view text, ui::Color32 colour, float size, widgets::TextFit fit = widgets::TextFit::Wrap) {
  widgets::card_label(chat_text::replace_unsupported_glyphs(text), {size, ui::FontFamily::proportional(), colour, fit});
}

CampaignCardButton cc_open_panel_button() {
  return {ui::icon_label(ui::Icon::Kanban, "Open panel"), true, std::string(kCcOpenPanelHover),
          CampaignCardAction::Focus};
}

// A row of buttons, wrapping when the card is narrow; a click records its
// request.
void cc_button_row(ui::Context& ctx, const CampaignCardInputs& in, std::span<const CampaignCardButton> buttons,
                   std::string_view row_id, std::optional<CampaignRequest>& slot) {
  // At least one point, so the comparison below still works when the card has no room left.
  const float width = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
  // A size the icon glyphs are merged into (the pane's chat font may lack them).
  ImGui::PushFont(ui::proportional_font(13));
  float x = 0;
  for (std::size_t i = 0; i < buttons.size(); ++i) {
    const CampaignCardButton& b = buttons[i];
    const float bw = ImGui::CalcTextSize(b.label.c_str()).x + ImGui::GetStyle().FramePadding.x * 2;
    // `x` is the width used on the current line. With 200 points of room and buttons 90, 80 and 60
    // wide, the second fits (90 + 6 + 80 = 176), while the third would reach 242 and starts a new
    // line with `x` = 60. The first button is placed without a check, even if it is wider than the
    // card.
    if (i > 0 && x + 6 + bw <= width) {
      ImGui::SameLine(0, 6);
      x += 6 + bw;
    } else {
      x = bw;
    }
    // The index keeps ImGui ids apart within a row, even for equal labels.
    ImGui::PushID(static_cast<int>(i));
    ImGui::BeginDisabled(!b.enabled);
    const bool clicked = ImGui::Button(b.label.c_str());
    ImGui::EndDisabled();
    // Hover is asked for disabled buttons too, since their tooltip is what explains why they
    // cannot be pressed.
    widgets::tooltip_while(ctx, std::string(row_id) + std::to_string(i),
                           ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled), b.hover);
    ImGui::PopID();
    if (clicked && b.enabled) slot = CampaignRequest{b.action, in.id, false, 0};
  }
  ImGui::PopFont();
}

}  // namespace

// A finished card only looks its label up. A miss returns an empty label, which the review buttons
// take as "not known yet" and show as a disabled "Reading…". An unfinished card has its label
// computed from the current isolation setting instead.
brain::missions::FinishLabel campaign_card_finish(const chat_text::CampaignCardRecord& card,
                                                  const CampaignCardSettings& settings) {
  if (card.finished) {
    if (settings.finish_labels != nullptr) {
      if (auto it = settings.finish_labels->find(card.id); it != settings.finish_labels->end()) return it->second;
    }
    return {};
  }
  return brain::missions::campaign_finish_label(card.id, settings.isolation, settings.isolation);
}

// The order of the tests is the precedence: a finished campaign that is being shipped is Shipping,
// not Review, and a finished one that still has a live mission is Review, not Running.
CampaignCardState campaign_card_state(bool shipping, bool review_card, bool running) {
  if (shipping) return CampaignCardState::Shipping;
  if (review_card) return CampaignCardState::Review;
  if (running) return CampaignCardState::Running;
  return CampaignCardState::Ready;
}

CampaignCardInputs campaign_card_inputs(const chat_text::CampaignCardRecord& card,
                                        std::span<const std::string> shipping_ids,
                                        const std::optional<std::string>& conductor_campaign,
                                        std::span<const std::string> live_ids,
                                        const brain::missions::FinishLabel& finish, bool isolation,
                                        std::uint64_t concurrency) {
  CampaignCardInputs in;
  in.id = card.id;
  // A blank title, also one of spaces only, falls back to the id so the card still has a name.
  in.title = text::trim(card.title).empty() ? card.id : card.title;
  in.goal = card.goal;
  in.mission_count = card.mission_count;
  in.shipping = cc_contains(shipping_ids, card.id);
  in.ready_for_review = card.finished;
  // Either source is enough: the conductor working on this campaign, or its id among the live
  // ones.
  in.in_progress = (conductor_campaign && *conductor_campaign == card.id) || cc_contains(live_ids, card.id);
  in.state = campaign_card_state(in.shipping, in.ready_for_review, in.in_progress);
  // A finished card with a count of 0 is not marked, so it keeps its review buttons and gets no
  // warning.
  in.no_missions = card.mission_count == 0 && !card.finished;
  in.finish = finish;
  in.isolation = isolation;
  in.concurrency = concurrency;
  return in;
}

// Tests the flags in the same order as campaign_card_state, so the heading and the chip agree.
// Change the precedence in both together.
std::string_view campaign_card_title(const CampaignCardInputs& in) {
  if (in.shipping) return "Shipping campaign";
  if (in.ready_for_review) return "Ready for review";
  if (in.in_progress) return "Campaign in progress";
  return "Campaign";
}

std::string_view campaign_state_word(CampaignCardState state) {
  switch (state) {
    case CampaignCardState::Running: return "running";
    case CampaignCardState::Review: return "review";
    case CampaignCardState::Shipping: return "shipping";
    case CampaignCardState::Ready: break;
  }
  return "ready";
}

// Running and Shipping share amber; the chip's word tells them apart.
ui::Color32 campaign_state_colour(CampaignCardState state) {
  switch (state) {
    case CampaignCardState::Running:
    case CampaignCardState::Shipping: return kCcAmber;
    case CampaignCardState::Review: return kCcCyan;
    case CampaignCardState::Ready: break;
  }
  return kCcGreen;
}

std::string campaign_mission_count_text(std::uint64_t n) {
  return std::to_string(n) + (n == 1 ? " mission" : " missions");
}

// The row keeps the same four buttons in every state and only enables, disables or relabels them,
// so a button's index, which is part of its ImGui id and tooltip key, stays put while the campaign
// ships or its label is being read.
std::vector<CampaignCardButton> campaign_review_buttons(const CampaignCardInputs& in) {
  std::vector<CampaignCardButton> out;
  out.push_back({ui::icon_label(ui::Icon::Play, "Launch test"), !in.shipping,
                 "Send a prompt to the agent to launch the app with the campaign changes so you can test before "
                 "promoting",
                 CampaignCardAction::LaunchTest});
  const bool merges = in.finish.merges;
  CampaignCardButton finish;
  // Finish labels not looked up yet: where the changes live is unknown, so
  // the button waits for the lookup.
  const bool reading = !in.shipping && in.finish.long_label.empty();
  // Shipping comes first, so a campaign being shipped says so even when its finish label is still
  // empty.
  if (in.shipping) {
    finish.label = ui::icon_label(ui::Icon::Play, "Shipping\u2026");
    finish.hover = "Final Grade gate is running. Wait for chat + this card to update.";
  } else if (reading) {
    finish.label = "Reading\u2026";
    finish.hover = "Looking up where the campaign's changes live.";
  } else {
    finish.label =
        ui::icon_text(merges ? ui::Icon::GitMerge : ui::Icon::GitCommit) + " " +
        in.finish.long_label;
    finish.hover = merges ? "Run the final Grade gate, merge the integration branch, clean it up, and close the campaign"
                          : "Run the final Grade gate, commit/finalize the campaign on local main, and close it";
  }
  finish.enabled = !in.shipping && !reading;
  finish.action = CampaignCardAction::Ship;
  out.push_back(std::move(finish));
  out.push_back(cc_open_panel_button());
  out.push_back({ui::icon_label(ui::Icon::GitBranch, "Draft PR"), merges,
                 merges ? "Push the campaign integration branch and open a draft pull request"
                        : "No integration branch \u2014 serial campaigns edit local main, so there is nothing to open a "
                          "PR from",
                 CampaignCardAction::DraftPullRequest});
  return out;
}

// One of three first buttons, then the panel button. The two disabled ones also carry the Start
// action, which is harmless because the row records clicks of enabled buttons only. Being in
// progress is tested before having no missions, so a live campaign with a count of 0 reads
// "Working…".
std::vector<CampaignCardButton> campaign_start_buttons(const CampaignCardInputs& in) {
  std::vector<CampaignCardButton> out;
  if (in.in_progress) {
    out.push_back({ui::icon_label(ui::Icon::Circle, "Working\u2026"), false,
                   "This campaign is already being worked (Conductor or a live mission) \u2014 no need to Start",
                   CampaignCardAction::Start});
  } else if (in.no_missions) {
    out.push_back({"No missions to start", false, "This campaign has no missions. Delete it and create the plan again.",
                   CampaignCardAction::Start});
  } else {
    out.push_back({ui::icon_label(ui::Icon::Play, "Start campaign"), true,
                   "Start the Conductor on this campaign from chat", CampaignCardAction::Start});
  }
  out.push_back(cc_open_panel_button());
  return out;
}

// Casting a NaN or an out-of-range double to an integer is undefined in C++, so those cases are
// answered before the cast. In range the fraction is cut off: 3.9 gives 3, 1e12 gives 2147483647,
// NaN gives 0.
std::int32_t slider_value_as_i32(double value) {
  if (std::isnan(value)) return 0;
  if (value >= static_cast<double>(std::numeric_limits<std::int32_t>::max())) {
    return std::numeric_limits<std::int32_t>::max();
  }
  if (value <= static_cast<double>(std::numeric_limits<std::int32_t>::min())) {
    return std::numeric_limits<std::int32_t>::min();
  }
  return static_cast<std::int32_t>(value);
}

void draw_transcript_campaign_card(ui::Context& ctx, const CampaignCardInputs& in,
                                   std::optional<CampaignRequest>& slot) {
  const ui::Visuals& v = ctx.visuals();
  // Scopes the widget ids by campaign, since several cards in one window use the same labels and
  // row indexes.
  ImGui::PushID(in.id.c_str());
  // 1. The header: the state title on the left, the chip on the right.
  {
    const std::string heading = ui::icon_label(ui::Icon::Broadcast, campaign_card_title(in));
    cc_text(heading, widgets::strong_text_color(v), 13, widgets::TextFit::Extend);
    const std::string_view word = campaign_state_word(in.state);
    // The word's width plus 12 points of chip padding. With a right edge at 300 and a word 40
    // wide, the chip starts at 248; the maximum below keeps it from starting left of the line when
    // the card is narrower than the chip.
    const float chip_w = ImGui::CalcTextSize(word.data(), word.data() + word.size()).x + 12;
    const float right = ImGui::GetContentRegionMax().x;
    ImGui::SameLine(std::max(ImGui::GetCursorPosX(), right - chip_w));
    (void)widgets::accent_chip(ctx, word, campaign_state_colour(in.state));
  }
  // 2.-4. Title, goal, size.
  cc_text(in.title, v.text_color(), 14);
  if (!text::trim(in.goal).empty()) cc_text(in.goal, v.weak_text_color(), 12);
  cc_text(campaign_mission_count_text(in.mission_count), v.weak_text_color(), 12, widgets::TextFit::Extend);
  // 5. Where the changes live, and the approach.
  if (!in.finish.location.empty() || !in.finish.mode.empty()) {
    cc_text(in.finish.location, v.weak_text_color(), 12, widgets::TextFit::Extend);
    ImGui::SameLine(0, 6);
    // With a location but no mode, the chip's word comes from the isolation setting.
    const std::string mode = in.finish.mode.empty() ? std::string(in.isolation ? "isolated" : "serial") : in.finish.mode;
    (void)widgets::accent_chip(ctx, mode, in.finish.merges ? kCcCyan : v.text_color());
  }
  if (in.ready_for_review) {
    // 6. The review card.
    cc_gap(8);
    if (in.shipping) {
      cc_text(kCampaignShippingLine, kCcAmber, 12);
      cc_gap(4);
    }
    const std::vector<CampaignCardButton> buttons = campaign_review_buttons(in);
    cc_button_row(ctx, in, buttons, "campaign_review_", slot);
  } else {
    // 7. Any other card.
    cc_gap(6);
    if (in.no_missions) {
      cc_text(kCampaignNoMissionsWarning, kCcOrange, 12);
      cc_gap(6);
    } else if (!in.in_progress) {
      cc_text("Approach", v.weak_text_color(), 12, widgets::TextFit::Extend);
      // The checkbox edits a copy, as the inputs are read-only. The new value leaves only through
      // the request, and the card shows it once it is drawn with inputs that hold it.
      bool isolation = in.isolation;
      const std::string box = ui::icon_text(ui::Icon::GitBranch) + " Parallel agents (worktree isolation)";
      ImGui::PushFont(ui::proportional_font(13));
      const bool toggled = ImGui::Checkbox(box.c_str(), &isolation);
      ImGui::PopFont();
      if (toggled) slot = CampaignRequest{CampaignCardAction::SetParallel, in.id, isolation, 0};
      widgets::tooltip_while(ctx, "campaign_isolation", ImGui::IsItemHovered(),
                             "When on, ready missions can run in parallel in isolated git worktrees. When off, agents "
                             "edit your local main checkout one-at-a-time (no merge).");
      if (in.isolation) {
        cc_text("Concurrency", v.weak_text_color(), 12, widgets::TextFit::Extend);
        ImGui::SameLine(0, 8);
        // Limited to the slider's range before narrowing to int, so a huge stored count cannot
        // wrap: 0 shows as 1, 20 as 8.
        int value = static_cast<int>(std::clamp<std::uint64_t>(std::max<std::uint64_t>(in.concurrency, 1), 1, 8));
        ImGui::SetNextItemWidth(std::min(220.0f, std::max(ImGui::GetContentRegionAvail().x, 60.0f)));
        // True in each frame the value changes, so one drag can produce several requests, each
        // with the value of that moment.
        if (ImGui::SliderInt("##campaign_concurrency", &value, 1, 8)) {
          const std::int32_t stored = slider_value_as_i32(static_cast<double>(value));
          // Ctrl+click lets the operator type a number outside the slider's range; a negative one
          // becomes 0 here instead of wrapping to a huge unsigned value.
          slot = CampaignRequest{CampaignCardAction::SetConcurrency, in.id, false,
                                 static_cast<std::uint32_t>(std::max<std::int32_t>(stored, 0))};
        }
        widgets::tooltip_while(ctx, "campaign_concurrency", ImGui::IsItemHovered(),
                               "Max parallel isolated missions when isolation is on.");
      }
      cc_gap(8);
    } else {
      cc_text(kCampaignWorkingNote, v.weak_text_color(), 12);
      cc_gap(6);
    }
    const std::vector<CampaignCardButton> buttons = campaign_start_buttons(in);
    // Drawn after the checkbox and slider with the same slot, which holds one request: a later one
    // replaces an earlier one.
    cc_button_row(ctx, in, buttons, "campaign_start_", slot);
  }
  ImGui::PopID();
}

}  // namespace vessarin::agent_panel::campaigns
