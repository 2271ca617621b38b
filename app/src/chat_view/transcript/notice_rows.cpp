/*
 * Draws one notice entry of the transcript by sorting it into a card kind and passing it to the
 * painter for that kind. draw_notice_row runs the painter inside an id scope and a layout group of
 * its own, and the painters take their colours, titles and animation values from the drawing-free
 * functions near the end. Clicks are not carried out here; they are written to the
 * ConversationSlots or the NoticeRowResponse for the caller to read. The one piece of state this
 * code itself keeps between frames is the open flag of a progression card, held in the context's
 * memory.
 */
#include "chat_view/transcript/notice_rows.hpp"

#include <imgui.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>

#include "chat_text/text_helpers.hpp"
#include "chat_view/transcript/attachment_strips.hpp"
#include "chat_view/transcript/notice_cards.hpp"
#include "chat_view/transcript/run_outcome_row.hpp"
#include "tool_cards/card_frame.hpp"
#include "ui/icons.hpp"
#include "ui/ids.hpp"
#include "ui/layout.hpp"
#include "ui/painter.hpp"
#include "ui/visuals.hpp"
#include "util/text.hpp"
#include "view_model/file_changes.hpp"
#include "widgets/card_text.hpp"
#include "widgets/chips.hpp"
#include "widgets/row_widgets.hpp"

namespace vessarin::agent_panel::transcript {

namespace {

using tool_cards::kCardAmber;
using tool_cards::kCardGreen;
using tool_cards::kCardRed;

constexpr ui::Color32 kNrNoticeGrey = ui::Color32::rgb(130, 134, 142);

// Vertical space of `gap` points after the last item, whatever the item
// spacing is.
void nr_notice_gap(float gap) { ImGui::SetCursorPosY(ImGui::GetCursorPosY() - ImGui::GetStyle().ItemSpacing.y + gap); }

// The floor of 1 keeps a collapsed or overfull region from passing a zero or negative width to a
// frame.
float nr_notice_width() { return std::max(ImGui::GetContentRegionAvail().x, 1.0f); }

void nr_notice_wrapped(std::string_view text, ui::Color32 colour, bool weak_size = false) {
  widgets::card_label(chat_text::replace_unsupported_glyphs(text),
                         {weak_size ? widgets::small_text_size() : ui::kProportionalSizes[0], ui::FontFamily::proportional(),
                          colour, widgets::TextFit::Wrap});
}

// A linear search by exact id; an empty list simply gives false.
bool nr_contains(std::span<const std::string> list, std::string_view id) {
  return std::find(list.begin(), list.end(), id) != list.end();
}

void nr_draw_campaign_card(ui::Context& ctx, const NoticeRowInputs& in, const chat_text::CampaignCardRecord& card,
                           ConversationSlots& slots) {
  const ui::Visuals& v = ctx.visuals();
  // The status computed here only picks the border colour. The card body gets the same id lists
  // through campaign_card_inputs.
  const CampaignStatus status = campaign_status(card, in.pending_campaigns, in.current_campaign, in.live_campaigns);
  nr_notice_gap(2);
  ui::Frame frame;
  frame.margins(ui::Margin{10, 10, 8, 8})
      .filled(v.faint_bg)
      .stroked(ui::Stroke{1, campaign_border_colour(status, tool_cards::accent_colour(v))})
      .rounded(6)
      .fixed_width(nr_notice_width());
  const campaigns::CampaignCardInputs inputs = campaigns::campaign_card_inputs(
      card, in.pending_campaigns, in.current_campaign, in.live_campaigns,
      campaigns::campaign_card_finish(card, in.campaign_settings), in.campaign_settings.isolation,
      in.campaign_settings.concurrency);
  frame.show([&] {
    // Text of nothing but whitespace is skipped, so it adds no empty line above the campaign
    // controls.
    if (!text::trim(card.text).empty()) nr_notice_wrapped(card.text, v.text_color());
    campaigns::draw_transcript_campaign_card(ctx, inputs, slots.campaign_action);
  });
}

void nr_draw_dispatch_frame(ui::Context& ctx, const chat_text::DispatchCard& card, ConversationSlots& slots) {
  const ui::Visuals& v = ctx.visuals();
  nr_notice_gap(2);
  ui::Frame frame;
  frame.margins(ui::Margin{10, 10, 8, 8})
      .filled(v.faint_bg)
      .stroked(ui::Stroke{1, ui::scale_color(to_color(card.colour), 0.5f)})
      .rounded(6)
      .fixed_width(nr_notice_width());
  // The card reports a click as a bare pair of numbers. It is caught in this local and translated
  // after the frame has been drawn, so the card needs no knowledge of ConversationSlots.
  std::optional<std::pair<std::uint8_t, std::uint64_t>> action;
  frame.show([&] {
    draw_dispatch_card(ctx, card, dispatch_status_colour(card, v.weak_text_color()), action, kNoticeCyan,
                       kCardGreen, kCardRed);
  });
  nr_notice_gap(8);
  // Only kinds 0 to 2 are turned into a DispatchCardAction; a higher number is dropped before the
  // cast. A click reported as (1, 42) becomes the action with value 1 and the id text "42".
  // Without a click the slot is left alone, which preserves what another row may have written in
  // the same frame.
  if (action && action->first <= 2) {
    slots.dispatch_action = std::pair{static_cast<DispatchCardAction>(action->first), std::to_string(action->second)};
  }
}

void nr_draw_hook_row(ui::Context& ctx, const chat_text::HookRecord& hook) {
  const ui::Visuals& v = ctx.visuals();
  const ui::Color32 colour = hook_status_colour(hook.outcome);
  ui::Frame frame;
  frame.margins(ui::Margin{8, 8, 5, 5})
      .filled(v.faint_bg)
      .stroked(ui::Stroke{1, hook_frame_stroke(hook.outcome)})
      .rounded(5)
      .fixed_width(nr_notice_width());
  frame.show([&] {
    ui::Row row(ctx, ImGui::GetID("hook_line"), ui::RowLayout::Wrapping, 6);
    row.item(15, [&] { widgets::paint_activity_glyph(ctx, 7, colour); });
    row.item([&] {
      widgets::card_label(chat_text::replace_unsupported_glyphs(hook.event + " hook"),
                             {ui::kProportionalSizes[0], ui::FontFamily::proportional(), colour,
                              widgets::TextFit::Extend});
    });
    row.item([&] { widgets::accent_chip(ctx, chat_text::hook_outcome_word(hook.outcome), colour); });
    if (!hook.detail.empty()) {
      row.item([&] {
        widgets::card_label(chat_text::replace_unsupported_glyphs(hook.detail),
                               {widgets::small_text_size(), ui::FontFamily::proportional(), v.weak_text_color(),
                                widgets::TextFit::Wrap});
      });
    }
    row.finish();
  });
  nr_notice_gap(6);
}

void nr_draw_note_with_images(ui::Context& ctx, const NoticeRowInputs& in, NoticeRowResponse& out) {
  const sessions::TranscriptEntry& entry = *in.entry;
  if (!text::trim(entry.text).empty()) {
    nr_notice_wrapped(entry.text, ctx.visuals().weak_text_color());
    nr_notice_gap(4);
  }
  // Without an image source the row still shows its text, drawn above, and just leaves out the
  // strip.
  if (in.images == nullptr) return;
  const std::vector<ImageAttachment> images = in.images->entry_images(entry.images);
  ImageStripSlots strip;
  draw_image_strip(ctx, ImGui::GetID("note_images"), images, false, strip);
  // Assigned only when the strip reported a click, so an idle strip does not overwrite the
  // response.
  if (strip.open_larger) out.image_preview = std::move(strip.open_larger);
}

// Draws the progression card and then makes its whole frame a toggle for the details. The caller
// must have checked records.progression, which is dereferenced without a test.
void nr_draw_progression_row(ui::Context& ctx, const NoticeRowInputs& in, const chat_text::NoticeRecords& records,
                          NoticeRowResponse& out) {
  const chat_text::ProgressionRecord& record = *records.progression;
  const ui::Visuals& v = ctx.visuals();
  const double now = ctx.time();
  const float p = progression_progress(now, records.progression_time);
  const float shown = progression_xp_shown(record.xp_before, record.xp_after, p);
  // Open state under the record's name, runs, level and mission.
  const std::string state_key = record.name + "\x1f" + std::to_string(record.runs) + "\x1f" +
                                std::to_string(record.level) + "\x1f" + (record.mission ? record.mission->id : "");
  // The \x1f between the fields keeps neighbouring numbers apart: 1 run at level 23 and 12 runs at
  // level 3 would both read "123" if simply joined.
  const ui::WidgetId open_id = ui::text_id(("progression_open:" + state_key).c_str());
  // A level-up starts open and other records start closed. That default counts only on first sight
  // of the key; afterwards the stored choice wins. The reference lets the toggle below write
  // straight into the context's memory.
  bool& open = ctx.memory().get_or_insert(open_id, record.leveled_up);
  // Frames are requested about every 16 ms only while an open card is still animating. A closed
  // card, or one whose progress has reached 1, asks for none.
  if (open && p < 1) ctx.request_repaint_after(std::chrono::milliseconds(16), "progression");

  ProgressionInputs card;
  card.record = &record;
  card.level_up = record.leveled_up;
  card.fill = record.leveled_up ? ui::scale_color(kNoticeGold, 0.1f) : v.faint_bg;
  card.accent = record.leveled_up ? kNoticeGold : v.weak_text_color();
  card.title_icon = record.leveled_up ? ui::code_point(ui::Icon::ArrowFatLinesUp) : ui::code_point(ui::Icon::Sparkle);
  card.title = progression_title(record);
  card.open = open;
  card.t = p;
  card.xp_shown = shown;
  bool open_mission = false;
  card.open_mission = &open_mission;
  if (in.portraits != nullptr && !records.progression_agent_id.empty()) {
    // The card borrows the texture from the portraits map, so the map must stay unchanged until
    // the card has been drawn. An agent without a portrait leaves the pointer null.
    if (auto it = in.portraits->find(records.progression_agent_id); it != in.portraits->end()) card.avatar = &it->second;
  }
  // The first agent in roster order that matches by id or by display name is taken. The id test is
  // skipped when the record has no agent id, so an empty id never matches an agent whose id is
  // also empty.
  for (const agent::roster::Agent& a : in.roster) {
    if ((!records.progression_agent_id.empty() && a.id == records.progression_agent_id) ||
        a.display_name == record.name) {
      card.roster = RosterLook{a.color, a.sigil.empty() ? std::nullopt : std::optional(a.sigil)};
      break;
    }
  }
  const ProgressionResponse drawn = draw_progression_card(ctx, card);
  // The click area is laid over the card afterwards because its rectangle is known only once the
  // card has been drawn.
  const RowResponse row = make_row_clickable(ctx, drawn.frame, "progression_row");
  if (row.hovered) {
    ImGui::SetTooltip("%s", open ? "Hide progression details" : "Show progression details");
    if (!in.chrome_fx_suppressed) {
      ui::Painter::window().rect_stroke(drawn.frame, ui::CornerRadii::same(6), v.hovered.bg_stroke);
    }
  }
  // The mission chip lies inside the clickable frame, so it is tested first; otherwise one click
  // could open the mission and also toggle the details.
  if (open_mission && record.mission) {
    out.open_mission = record.mission->id;
  } else if (row.clicked) {
    // The card has already been drawn with the old value, so the new state needs another frame to
    // show, hence the repaint request.
    open = !open;
    ctx.request_repaint("progression toggle");
  }
}

void nr_draw_run_summary(ui::Context& ctx, const NoticeRowInputs& in, ConversationSlots& slots, NoticeRowResponse& out) {
  const sessions::TranscriptEntry& entry = *in.entry;
  draw_run_outcome_row(ctx, entry.text, entry.context_breakdown ? &*entry.context_breakdown : nullptr,
                       entry.run_record ? &*entry.run_record : nullptr);
  // A row index past the end of the rows skips the files block; the outcome row and the
  // progression card are still drawn.
  if (in.row < in.rows.size()) {
    const std::vector<view_model::FileChangeRow> files = view_model::collect_run_file_changes(in.rows, in.entries, in.row);
    NoticeSlots notice_slots;
    draw_files_touched(ctx, files, notice_slots);
    // Copied only when set, since assigning an empty optional would erase a link clicked elsewhere
    // in the frame.
    if (notice_slots.file_link) slots.file_link = notice_slots.file_link;
    if (notice_slots.open_diff) out.open_diff = notice_slots.open_diff;
  }
  if (entry.notice && entry.notice->progression) nr_draw_progression_row(ctx, in, *entry.notice, out);
}

}  // namespace

// The order of the tests decides. Campaign and dispatch records win whatever the entry's role,
// while hooks and images count only on a Note. A note with both a hook record and images is
// therefore a Hook, and any other role without those two records is a RunSummary.
NoticeCard notice_card_kind(const sessions::TranscriptEntry& entry) {
  const chat_text::NoticeRecords* r = entry.notice.get();
  if (r != nullptr && r->campaign) return NoticeCard::Campaign;
  if (r != nullptr && r->dispatch) return NoticeCard::Dispatch;
  if (entry.role != sessions::EntryRole::Note) return NoticeCard::RunSummary;
  if (r != nullptr && r->hook) return NoticeCard::Hook;
  if (!entry.images.empty()) return NoticeCard::NoteWithImages;
  return NoticeCard::PlainNote;
}

// Pending beats finished, and finished beats current or live: a finished card whose id is still in
// the live list reads as Finished.
CampaignStatus campaign_status(const chat_text::CampaignCardRecord& card, std::span<const std::string> pending,
                               const std::optional<std::string>& current, std::span<const std::string> live) {
  if (nr_contains(pending, card.id)) return CampaignStatus::Listed;
  if (card.finished) return CampaignStatus::Finished;
  if ((current && *current == card.id) || nr_contains(live, card.id)) return CampaignStatus::Active;
  return CampaignStatus::Idle;
}

ui::Color32 campaign_border_colour(CampaignStatus status, ui::Color32 accent) {
  switch (status) {
    case CampaignStatus::Listed: return ui::scale_color(kCardAmber, 0.85f);
    case CampaignStatus::Finished: return ui::scale_color(kNoticeCyan, 0.75f);
    case CampaignStatus::Active: return ui::scale_color(kCardAmber, 0.7f);
    case CampaignStatus::Idle: break;
  }
  return ui::scale_color(accent, 0.55f);
}

// Queued is tested before running, and a card that is neither gets green. An awaited answer
// changes the colour only while the card is running.
ui::Color32 dispatch_status_colour(const chat_text::DispatchCard& card, ui::Color32 weak_text) {
  if (card.queued) return weak_text;
  if (card.running) return card.needs_answer ? kNoticeCyan : kCardAmber;
  return kNoticeGreen;
}

ui::Color32 hook_status_colour(chat_text::HookOutcome outcome) {
  switch (outcome) {
    case chat_text::HookOutcome::Ran: return kNoticeGreen;
    case chat_text::HookOutcome::Failed: return widgets::kAmber;
    case chat_text::HookOutcome::Blocked: return kCardRed;
    case chat_text::HookOutcome::Skipped: break;
  }
  return kNrNoticeGrey;
}

// Darkens the status colour to 55 percent and adds 0.5 so that the cast rounds to nearest. For
// Ran, red 63 gives 35.15 and so 35, and green 174 gives 96.2 and so 96.
ui::Color32 hook_frame_stroke(chat_text::HookOutcome outcome) {
  const ui::Color32 c = hook_status_colour(outcome);
  const auto part = [](std::uint8_t b) { return static_cast<std::uint8_t>(std::clamp(b * 0.55f + 0.5f, 0.0f, 255.0f)); };
  return ui::Color32::rgba(part(c.r), part(c.g), part(c.b), 140);
}

// Runs from 0 to 1 over 0.9 seconds: recorded at 10.0, a time of 10.45 gives 0.5. The negated
// comparison also catches NaN, so a missing or unusable record time counts as a finished
// animation. A clock before the record time gives 0.
float progression_progress(double now, double recorded_at) {
  if (!(recorded_at > 0) || !std::isfinite(now)) return 1;
  return static_cast<float>(std::clamp((now - recorded_at) / 0.9, 0.0, 1.0));
}

// A cubic ease-out, fast at first and slow at the end. From 0.2 to 0.6 at p = 0.5, q cubed is
// 0.125, so 0.875 of the way is covered and 0.55 is shown. The finite test comes before the clamp
// because clamp would pass NaN through.
float progression_xp_shown(float before, float after, float p) {
  const float q = 1 - std::clamp(p, 0.0f, 1.0f);
  const float shown = before + (after - before) * (1 - q * q * q);
  return std::isfinite(shown) ? std::clamp(shown, 0.0f, 1.0f) : 0.0f;
}

std::string progression_title(const chat_text::ProgressionRecord& record) {
  if (record.leveled_up) {
    return "LEVEL UP \u2014 " + record.name + " reached Lv " + std::to_string(record.level) + " \u00b7 " +
           std::to_string(record.runs) + " runs";
  }
  return record.name + " \u00b7 Lv " + std::to_string(record.level) + " \u00b7 " + std::to_string(record.runs) +
         " runs";
}

NoticeRowResponse draw_notice_row(ui::Context& ctx, const NoticeRowInputs& in, ConversationSlots& slots) {
  NoticeRowResponse out;
  // Returns before the scope and the group are opened, so nothing is left to close.
  if (in.entry == nullptr) return out;
  const sessions::TranscriptEntry& entry = *in.entry;
  // The painters use fixed id strings such as "hook_line" and "note_images"; this scope keeps them
  // distinct from row to row, so row_key must be unique and steady across frames.
  ui::IdScope scope(ui::pair_id("notice", in.row_key));
  ImGui::BeginGroup();
  // The dereferences of entry.notice and its records rely on notice_card_kind returning those
  // kinds only when the record is present. A change to its tests must keep that true. Each case
  // must also reach EndGroup, so a painter's early return is fine but a return from this switch is
  // not.
  switch (notice_card_kind(entry)) {
    case NoticeCard::Campaign: nr_draw_campaign_card(ctx, in, *entry.notice->campaign, slots); break;
    case NoticeCard::Dispatch: nr_draw_dispatch_frame(ctx, *entry.notice->dispatch, slots); break;
    case NoticeCard::RunSummary: nr_draw_run_summary(ctx, in, slots, out); break;
    case NoticeCard::Hook: nr_draw_hook_row(ctx, *entry.notice->hook); break;
    case NoticeCard::NoteWithImages: nr_draw_note_with_images(ctx, in, out); break;
    case NoticeCard::PlainNote: draw_plain_note(ctx, in.row_key, entry.text, in.workspace_jobs); break;
  }
  ImGui::EndGroup();
  return out;
}

}  // namespace vessarin::agent_panel::transcript
