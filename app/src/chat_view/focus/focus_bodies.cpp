/*
 * Draws two kinds of focus body with ImGui: the row saying that a delegate finished its report,
 * and the body of a notice, chosen by the entry's role or the card it carries. Both put their
 * content through body_region, which sets clipping, wrapping and spacing. Nothing is opened from
 * here: a click on the avatar leaves the report in the slots and an image preview goes back as the
 * return value, for the caller to act on. The functions run each frame and draw nothing without an
 * entry.
 */
#include "chat_view/focus/focus_bodies.hpp"

#include <imgui.h>

#include <algorithm>

#include "chat_text/job_notes.hpp"
#include "chat_text/text_helpers.hpp"
#include "chat_view/transcript/message_row.hpp"
#include "chat_view/transcript/notice_rows.hpp"
#include "chat_view/transcript/run_outcome_row.hpp"
#include "tool_cards/card_frame.hpp"
#include "ui/fonts.hpp"
#include "ui/layout.hpp"
#include "ui/painter.hpp"
#include "ui/visuals.hpp"
#include "util/text.hpp"
#include "view_model/focus_rows.hpp"
#include "widgets/card_text.hpp"
#include "widgets/chips.hpp"
#include "widgets/row_widgets.hpp"

namespace vessarin::agent_panel::focus {

namespace {

using sessions::EntryRole;
using widgets::CardText;
using tool_cards::kCardGreen;
using tool_cards::kCardRed;
using widgets::TextFit;
using widgets::to_straight_alpha;

// The fallback tile for a delegate that could not be resolved: a dark initial on green.
constexpr ui::Color32 kUnknownAgent = kCardGreen;
constexpr ui::Color32 kUnknownInitial = ui::Color32::rgb(4, 18, 10);

// At least 1, so a squeezed panel never passes a zero or negative width on to the layout.
float fb_avail() { return std::max(ImGui::GetContentRegionAvail().x, 1.0f); }
CardText fb_small(ui::Color32 c, TextFit fit = TextFit::Extend) {
  return {widgets::small_text_size(), ui::FontFamily::proportional(), c, fit};
}

// Both bodies: the whole width, clipped to it, 8 points between items.
template <class Draw>
void body_region(Draw&& draw) {
  const float w = fb_avail();
  const ImVec2 at = ImGui::GetCursorScreenPos();
  // The huge vertical range limits the sides only; `true` intersects it with the current clip, so
  // the parent's top and bottom still hold.
  ImGui::PushClipRect(ImVec2(at.x, -1e9f), ImVec2(at.x + w, 1e9f), true);
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 8));
  ImGui::BeginGroup();
  ImGui::PushTextWrapPos(at.x + w);
  draw(w);
  ImGui::PopTextWrapPos();
  ImGui::EndGroup();
  ImGui::PopStyleVar();
  ImGui::PopClipRect();
}

// Three looks in falling order: the portrait, the class icon on the agent's own colour, then the
// initial of the name. Only the last needs `name`.
void paint_avatar(ui::Context& ctx, const ui::Rect& r, const std::optional<transcript::DelegateAgent>& agent,
                  std::string_view name) {
  const ui::Painter p = ui::Painter::window();
  const ui::CornerRadii round = ui::CornerRadii::same(5);
  const ImVec2 c((r.x0 + r.x1) / 2, (r.y0 + r.y1) / 2);
  if (agent && agent->agent && agent->portrait) {
    // The full 0 to 1 texture range and a white tint show the portrait unaltered.
    p.image(agent->portrait->id, r, ui::Rect{0, 0, 1, 1}, ui::Color32::rgb(255, 255, 255), round);
    return;
  }
  if (agent && agent->agent) {
    // A colour that does not parse becomes a mid grey, so the white icon still has a tile behind
    // it.
    const ui::Color32 fill = widgets::parse_hex_color(agent->agent->color).value_or(ui::Color32::rgb(160, 160, 160));
    p.rect_filled(r, round, to_straight_alpha(fill));
    p.paint_icon_glyph(c, ui::Align2::center_center(), transcript::agent_class_icon(agent->agent->agent_class),
                       ui::proportional_font(12.1f), 12.1f, ui::Color32::rgb(255, 255, 255));
    return;
  }
  p.rect_filled(r, round, kUnknownAgent);
  const std::string initial = view_model::focus_delegate_initial(name);
  ImFont* f = ui::proportional_font(11);
  // Measured with practically no width limit and no wrapping, then offset by half its size: a
  // glyph 7 wide around x = 20 starts at 16.5.
  const ImVec2 size = f->CalcTextSizeA(11, 1e9f, 0, initial.c_str());
  p.list()->AddText(f, 11, ImVec2(c.x - size.x / 2, c.y - size.y / 2), kUnknownInitial.packed(), initial.c_str());
  (void)ctx;
}

}  // namespace

// The name comes from the summary in either case. A blank result falls back to the summary, so a
// report opened from the avatar has that to show.
ConsultReport delegate_report_of(const sessions::TranscriptTool& tool) {
  ConsultReport r;
  r.agent_name = chat_text::delegate_target_name(tool.summary);
  r.text = text::is_blank(tool.result) ? tool.summary : tool.result;
  return r;
}

void draw_focus_delegate_body(ui::Context& ctx, const FocusDelegateInputs& in, ConversationSlots& slots) {
  if (!in.entry || !in.entry->tool) return;
  const sessions::TranscriptTool& tool = *in.entry->tool;
  const ui::Visuals& v = ctx.visuals();
  std::optional<transcript::DelegateAgent> agent;
  // Without both stats and portraits no lookup is made, and the avatar shows the initial of the
  // reported name.
  if (in.stats && in.portraits) agent = transcript::resolve_delegate_agent(tool.summary, in.roster, *in.stats, *in.portraits);
  const ConsultReport report = delegate_report_of(tool);
  body_region([&](float w) {
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ImGui::PushID("focus_delegate");
    // The button reserves the square and takes the clicks but draws nothing; the avatar is painted
    // over the same rectangle from `at`. The hover state must be read before another item is
    // submitted, because ImGui answers for the last one.
    const bool clicked = ImGui::InvisibleButton("avatar", ImVec2(kDelegateAvatar, kDelegateAvatar));
    const bool hovered = ImGui::IsItemHovered();
    ImGui::PopID();
    paint_avatar(ctx, ui::Rect{at.x, at.y, at.x + kDelegateAvatar, at.y + kDelegateAvatar}, agent, report.agent_name);
    if (hovered) {
      ui::set_cursor(ui::Cursor::PointingHand);
      widgets::tooltip_while(ctx, "focus_delegate_avatar", true, report.agent_name + " report");
    }
    // Handed over as a whole report, so whoever reads the slot needs no access to the tool entry.
    if (clicked) slots.consult_toggle = report;
    ImGui::SameLine(0, 8);
    const float text_x = ImGui::GetCursorScreenPos().x;
    ImGui::SetCursorScreenPos(ImVec2(text_x, at.y + (kDelegateAvatar - widgets::small_text_size()) / 2 - 1));
    widgets::card_label(chat_text::replace_unsupported_glyphs(report.agent_name) + " finished a report",
                           fb_small(v.weak_text_color(), TextFit::Wrap));
    (void)w;
  });
}

// Keeps what stands before the first spaced middle dot: "failed · 12s" gives "failed". Without a
// dot, find() returns npos and substr takes the whole text.
std::string focus_summary_outcome(std::string_view text) {
  const std::size_t cut = text.find(" \u00B7 ");
  const std::string_view t = text::trim(text.substr(0, cut));
  // An empty outcome is a clean finish: the outcome row reads "completed" as
  // "Prompt finished" (its own title would read as an unknown word, "Prompt ended").
  return t.empty() ? std::string("completed") : std::string(t);
}

// The card test must come before the switch on the role. The result is the image whose preview was
// asked for in this frame, if any.
std::optional<ImageAttachment> draw_focus_notice_body(ui::Context& ctx, const FocusNoticeInputs& in,
                                                      ConversationSlots& slots) {
  if (!in.entry) return std::nullopt;
  const sessions::TranscriptEntry& e = *in.entry;
  // A card rides on an empty summary entry; read as a summary it would be a
  // bare "Prompt finished" beside the run's own outcome row.
  if (e.notice && (e.notice->dispatch || e.notice->campaign)) {
    // Declared outside because body_region ignores what its callback returns; the lambda fills it
    // by reference.
    std::optional<ImageAttachment> card_preview;
    body_region([&](float) {
      transcript::NoticeRowInputs n;
      n.row_key = in.row_key;
      n.entry = &e;
      n.images = in.chat_images;
      n.pending_campaigns = in.pending_campaigns;
      n.current_campaign = in.current_campaign;
      n.live_campaigns = in.live_campaigns;
      n.campaign_settings = in.campaign_settings;
      n.roster = in.roster;
      n.portraits = in.portraits;
      transcript::NoticeRowResponse r = transcript::draw_notice_row(ctx, n, slots);
      card_preview = std::move(r.image_preview);
    });
    return card_preview;
  }
  std::optional<ImageAttachment> preview;
  const ui::Visuals& v = ctx.visuals();
  // Shared by errors and by notes with images, and the only path below that can set `preview`.
  auto message_row = [&] {
    transcript::MessageRowInputs m;
    m.row_key = in.row_key;
    m.entry = &e;
    m.markdown = in.markdown;
    m.images = in.images;
    preview = transcript::draw_message_row(ctx, m);
  };
  body_region([&](float w) {
    switch (e.role) {
      case EntryRole::Summary: transcript::draw_run_outcome_row(ctx, focus_summary_outcome(e.text), nullptr, nullptr); break;
      case EntryRole::Error: message_row(); break;
      case EntryRole::Note: {
        // Images win over the text: a note that has them is drawn as a message even if it would
        // parse as job notes.
        if (!e.images.empty()) {
          message_row();
          break;
        }
        // An empty list means the text is no job note, and it is then drawn as plain text.
        const std::vector<chat_text::BackgroundJobNote> jobs = chat_text::parse_background_job_notes(e.text);
        if (!jobs.empty()) {
          ui::Frame box;
          box.margins(ui::Margin{10, 10, 8, 8})
              .filled(to_straight_alpha(ui::scale_color(v.extreme_bg, 0.72f)))
              .stroked(ui::Stroke{1, to_straight_alpha(ui::scale_color(v.noninteractive.bg_stroke.color, 0.7f))})
              .rounded(8)
              .fixed_width(std::max(w - 4, 1.0f));
          box.show([&] {
            // Drops the 8-point spacing of body_region, so the 6-point dummy is the whole gap
            // above each job.
            ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 0));
            widgets::card_label("Background task", fb_small(v.weak_text_color()));
            const ui::Color32 acc = tool_cards::accent_colour(v);
            for (const chat_text::BackgroundJobNote& job : jobs) {
              ImGui::Dummy(ImVec2(0, 6));
              widgets::draw_code_line(ctx, "$ " + chat_text::replace_unsupported_glyphs(job.command), acc, true);
              // The exit code is compared as text: exactly "0" is green and anything else, an
              // empty code included, is red.
              widgets::card_label("exit " + job.exit + " \u00B7 " + job.seconds + "s",
                                     fb_small(job.exit == "0" ? kCardGreen : kCardRed));
            }
            ImGui::PopStyleVar();
          });
        } else if (!text::is_blank(e.text)) {
          // A restart note gets the normal text colour, other notes the weak one. A blank note
          // draws nothing.
          const bool restart = e.text.starts_with("Vessarin restarted");
          widgets::card_label(chat_text::replace_unsupported_glyphs(e.text),
                                 fb_small(restart ? v.text_color() : v.weak_text_color(), TextFit::Wrap));
        }
        break;
      }
      // These roles have no notice body. Without a default case, a role added later also draws
      // nothing until it is given a case here.
      case EntryRole::User:
      case EntryRole::Assistant:
      case EntryRole::Reasoning:
      case EntryRole::Tool: break;
    }
  });
  return preview;
}

}  // namespace vessarin::agent_panel::focus
