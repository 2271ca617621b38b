/*
 * Draws the Focus view of a chat: rows derived from the transcript and hung on a rail with
 * coloured nodes, prompts as boxes off the rail, and a status tail below. Each frame refreshes the
 * cached rows, walks them from top to bottom, skips those far out of view by their last known
 * height and draws the others by kind. Row rectangles and an image to enlarge come back in the
 * response, while the group, notice and delegate bodies write to the conversation slots. The
 * chat-level function gathers the inputs from host and chat and passes a returned image on to the
 * host.
 */
#include "chat_view/focus/focus_view.hpp"

#include <imgui.h>

#include <algorithm>

#include "chat_text/job_notes.hpp"
#include "chat_text/live_status.hpp"
#include "chat_text/text_helpers.hpp"
#include "chat_view/focus/focus_bodies.hpp"
#include "chat_view/focus/focus_group.hpp"
#include "chat_view/transcript/attachment_strips.hpp"
#include "chat_view/transcript/reveal.hpp"
#include "chat_view/transcript/timeline_rail.hpp"
#include "theme/theme_visuals.hpp"
#include "tool_cards/card_frame.hpp"
#include "ui/fonts.hpp"
#include "ui/ids.hpp"
#include "ui/layout.hpp"
#include "ui/painter.hpp"
#include "util/text.hpp"
#include "widgets/card_text.hpp"
#include "widgets/chips.hpp"

namespace vessarin::agent_panel::focus {

namespace {

using sessions::EntryRole;
using tool_cards::kCardAmber;
using tool_cards::kCardGreen;
using tool_cards::kCardRed;
using widgets::to_straight_alpha;
using view_model::FocusRow;
using view_model::FocusRowKind;

// Rows out of view by more than this keep their height undrawn.
constexpr float kOverscan = 200;
constexpr float kRowGuess = 40;

float fv_avail() { return std::max(ImGui::GetContentRegionAvail().x, 1.0f); }
void fv_space(float h) { ImGui::Dummy(ImVec2(0, h)); }

// Without an image store, or for an entry without images, the list is empty and the callers' code
// runs on unchanged.
std::vector<ImageAttachment> images_of(const FocusViewInputs& in, const sessions::TranscriptEntry& e) {
  if (!in.images || e.images.empty()) return {};
  return in.images->entry_images(e.images);
}

// The operator's prompt, off the rail: a framed box of its text and images.
ui::Rect draw_prompt(ui::Context& ctx, const FocusViewInputs& in, const sessions::TranscriptEntry& e, std::size_t index,
                     FocusViewResponse& out) {
  const ui::Visuals& v = ctx.visuals();
  fv_space(6);
  ui::Frame f;
  f.margins(ui::Margin{11, 11, 9, 9})
      .filled(to_straight_alpha(v.faint_bg))
      .stroked(ui::Stroke{1, to_straight_alpha(v.noninteractive.bg_stroke.color)})
      .rounded(8)
      .fixed_width(fv_avail());
  const ui::FrameResponse r = f.show([&] {
    if (!text::is_blank(e.text)) {
      widgets::card_label(chat_text::replace_unsupported_glyphs(e.text),
                             widgets::CardText{ui::kProportionalSizes[0], ui::FontFamily::proportional(),
                                                  v.text_color(), widgets::TextFit::Wrap});
    }
    const std::vector<ImageAttachment> images = images_of(in, e);
    if (!images.empty()) {
      fv_space(6);
      transcript::ImageStripSlots strip;
      transcript::draw_image_strip(ctx, ui::pair_id("focus_prompt_images", index), images, false, strip);
      // Handed over only when set, so a prompt drawn later does not wipe out an image requested by
      // an earlier row.
      if (strip.open_larger) out.image_preview = std::move(strip.open_larger);
    }
  });
  fv_space(10);
  // This is the box alone, without the space above and below it, because the caller starts the
  // rail at the box's edge.
  return r.rect;
}

}  // namespace

ui::Color32 focus_default_node_color(const ui::Visuals& v) { return theme::lerp_color(v.panel_fill, kCardGreen, 0.58f); }

// Picks the node colour by row kind. A row whose entry index lies past the end gets the normal
// colour instead of being looked up.
ui::Color32 focus_node_color(std::span<const sessions::TranscriptEntry> entries, const FocusRow& row, bool busy,
                             bool has_tail, bool ends_at_node, const ui::Visuals& v) {
  const ui::Color32 normal = focus_default_node_color(v);
  switch (row.kind) {
    // Amber marks the reply at the very end of the rail during a run. With a tail below, the rail
    // goes on and the reply keeps its normal colour.
    case FocusRowKind::Reply: return (busy && !has_tail && ends_at_node) ? kCardAmber : normal;
    case FocusRowKind::Group: return row.group.failed ? kCardRed : normal;
    case FocusRowKind::Notice: {
      if (row.entry >= entries.size()) return normal;
      const sessions::TranscriptEntry& e = entries[row.entry];
      if (e.role == EntryRole::Error) return kCardRed;
      // One failed job is enough: the exits "0", "0" and "1" give red. The exit is compared as
      // text, so anything other than exactly "0" counts as failed, an empty one included.
      for (const chat_text::BackgroundJobNote& job : chat_text::parse_background_job_notes(e.text)) {
        if (job.exit != "0") return kCardRed;
      }
      return normal;
    }
    case FocusRowKind::Delegate: {
      if (row.entry >= entries.size()) return normal;
      const sessions::TranscriptEntry& e = entries[row.entry];
      return e.tool && e.tool->status == sessions::ToolStatus::Failed ? kCardRed : normal;
    }
    case FocusRowKind::Prompt: break;
  }
  return normal;
}

// During a run the live status line comes first; without one, or with no run going, the background
// task is used. An empty result means that there is no tail, which also decides where the rail
// ends.
std::optional<std::string> focus_tail_text(std::span<const sessions::TranscriptEntry> entries, bool busy,
                                           const std::optional<std::string>& background_task) {
  if (busy) {
    if (std::optional<std::string> live = chat_text::live_status_line(entries)) return live;
  }
  return background_task;
}

FocusViewResponse draw_focus_view(ui::Context& ctx, const FocusViewInputs& in, view_model::FocusViewState& state,
                                  ConversationSlots& slots) {
  FocusViewResponse out;
  // This comes first because the heights and rectangles below are sized to match the refreshed
  // rows.
  out.rows_rebuilt = view_model::refresh_focus_rows(state.rows, in.entries);
  const std::vector<FocusRow>& rows = state.rows.rows;
  // Heights already measured are kept, and added rows start at 0, which stands for not yet
  // measured.
  state.heights.resize(rows.size(), 0.0f);
  // Rows skipped below keep this empty rectangle, so the list always has one place per row.
  out.row_rects.assign(rows.size(), ui::Rect{});
  const ui::Visuals& v = ctx.visuals();
  // Needed before the loop, since the last row's rail and node colour depend on whether a tail
  // follows.
  const std::optional<std::string> tail = focus_tail_text(in.entries, in.busy, in.background_task);
  const bool has_tail = tail.has_value();

  // With no vertical item spacing a row's height is exactly what it lays out, so the single empty
  // item that replaces a skipped row takes up the same room.
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 0));
  const ImDrawList* dl = ImGui::GetWindowDrawList();
  // With a clip from 100 to 700 the kept span is -100 to 900: a row 40 high at -160 ends at -120
  // and is skipped.
  const float clip_top = dl->GetClipRectMin().y - kOverscan;
  const float clip_bottom = dl->GetClipRectMax().y + kOverscan;
  for (std::size_t k = 0; k < rows.size(); ++k) {
    const FocusRow& row = rows[k];
    const ImVec2 top = ImGui::GetCursorScreenPos();
    // A row never measured stands in with a guess until it comes into view,
    // so a long chat's first frame lays out only what can be seen.
    const float known = state.heights[k] > 0 ? state.heights[k] : kRowGuess;
    if (top.y + known < clip_top || top.y > clip_bottom) {
      // Holds the row's place so that the rows below and the scroll range do not shift. The stored
      // height is left as it is, so a guess is never recorded as a measurement.
      ImGui::Dummy(ImVec2(1, known));
      continue;
    }
    // Rows are told apart by their entry, so an answer keeps its reveal and
    // a group its widgets when rows before them come and go.
    const ui::IdScope row_scope(ui::pair_id("focus_row", row.entry));
    if (row.kind == FocusRowKind::Prompt) {
      const ui::Rect frame = draw_prompt(ctx, in, in.entries[row.entry], row.entry, out);
      out.row_rects[k] = frame;
      const bool last = k + 1 == rows.size();
      // The rail starts below a prompt only if something on the rail follows: the tail after the
      // last row, otherwise a next row that is not itself a prompt.
      const bool rail_below = last ? has_tail : rows[k + 1].kind != FocusRowKind::Prompt;
      if (rail_below) {
        // Starts 1 point inside the box and runs 12 below it, which bridges the 10 points of space
        // under the prompt.
        transcript::paint_rail_segment(ui::Painter::window(), v, frame.x0 + 11, frame.y1 - 1, frame.y1 + 12);
      }
    } else {
      const view_model::FocusRailEnds ends = view_model::focus_rail_ends(rows, k, has_tail);
      // The body is laid out first because the node and the rail line beside it are placed from
      // the rectangle this returns.
      const ui::Rect r = transcript::rail_row(ctx, [&](ui::Context& c) {
        switch (row.kind) {
          case FocusRowKind::Reply: {
            transcript::FocusAnswerInputs a;
            a.entries = in.entries;
            a.index = row.entry;
            a.width = fv_avail();
            a.reduced_effects = in.reduced_effects;
            a.is_fresh = in.streaming_entry == row.entry;
            a.markdown = in.markdown;
            const std::vector<ImageAttachment> images = images_of(in, in.entries[row.entry]);
            a.images = images;
            transcript::RowSlots row_slots;
            transcript::draw_focus_answer(c, a, row_slots);
            if (row_slots.image_preview) out.image_preview = std::move(row_slots.image_preview);
            break;
          }
          case FocusRowKind::Group:
            draw_focus_group(c, in.entries, row.group, in.reduced_effects, in.markdown, state, slots);
            break;
          case FocusRowKind::Notice: {
            // `n.images` is a span, so the decoded images need a named owner that lives until the
            // notice has been drawn.
            const std::vector<ImageAttachment> images = images_of(in, in.entries[row.entry]);
            FocusNoticeInputs n;
            n.entry = &in.entries[row.entry];
            n.row_key = row.entry;
            n.markdown = in.markdown;
            n.images = images;
            n.pending_campaigns = in.pending_campaigns;
            n.current_campaign = in.current_campaign;
            n.live_campaigns = in.live_campaigns;
            n.campaign_settings = in.campaign_settings;
            n.roster = in.roster;
            n.portraits = in.portraits;
            n.chat_images = in.images;
            if (auto img = draw_focus_notice_body(c, n, slots)) out.image_preview = std::move(img);
            break;
          }
          case FocusRowKind::Delegate: {
            FocusDelegateInputs d;
            d.entry = &in.entries[row.entry];
            d.roster = in.roster;
            d.stats = in.stats;
            d.portraits = in.portraits;
            draw_focus_delegate_body(c, d, slots);
            break;
          }
          case FocusRowKind::Prompt: break;
        }
      });
      out.row_rects[k] = r;
      const float x = transcript::rail_x(r);
      const float y = transcript::rail_node_y(r);
      const ui::Color32 c = focus_node_color(in.entries, row, in.busy, has_tail, ends.ends_at_node, v);
      // Away from its ends the line runs 8 points past the row on both sides. Across the gap of 12
      // that follows a row, neighbouring pieces therefore overlap and the rail shows no break. At
      // an end it stops at the node.
      transcript::paint_rail_node(ui::Painter::window(), v, x, y, ends.starts_at_node ? y : r.y0 - 8,
                                  ends.ends_at_node ? y : r.y1 + 8, c);
      fv_space(12);
    }
    // Measured after the trailing space, so a skipped row later takes up its gap as well. The
    // minimum of 1 keeps a measured row from looking like an unmeasured one.
    state.heights[k] = std::max(ImGui::GetCursorScreenPos().y - top.y, 1.0f);
  }
  if (tail) transcript::draw_agent_tail(ctx, *tail, rows.empty(), in.reduced_effects);
  ImGui::PopStyleVar();
  return out;
}

// Gathers one frame's inputs. They hold pointers to the host's caches, statistics and portraits
// and to the campaign labels, so build them anew for each draw and do not keep them.
FocusViewInputs chat_focus_inputs(ChatViewHost& host, const ChatChannel& chat, bool reduced_effects) {
  PanelServices& services = host.services();
  FocusViewInputs in;
  in.entries = chat.transcript.entries;
  in.busy = chat.run.running;
  in.background_task = chat.view.conversation.background_task;
  in.reduced_effects = reduced_effects;
  in.streaming_entry = chat.view.last_stream_entry;
  in.markdown.cache = &host.markdown_cache();
  in.markdown.path_index = host.file_names();
  in.markdown.index_generation = host.file_names_generation();
  in.images = services.chat_images.get();
  in.roster = services.roster;
  in.stats = &host.agent_stats();
  in.portraits = &host.agent_avatars();
  in.live_campaigns = host.live_campaigns();
  in.current_campaign = services.conductor.conductor_campaign;
  const campaigns::CampaignCardCache& cards = host.campaign_cards();
  in.pending_campaigns = cards.shipping_ids;
  in.campaign_settings = campaigns::CampaignCardSettings{services.settings_mirror.worktree_isolation,
                                                         services.settings_mirror.mission_concurrency,
                                                         &cards.finish_labels};
  return in;
}

FocusViewResponse draw_chat_focus_view(ui::Context& ctx, ChatViewHost& host, ChatChannel& chat, bool reduced_effects,
                                       ConversationSlots& slots) {
  // The view state belongs to the chat, so each chat keeps its own open groups, open actions and
  // row heights. The inputs are a temporary that lives until the draw call returns.
  FocusViewResponse out = draw_focus_view(ctx, chat_focus_inputs(host, chat, reduced_effects), chat.view.conversation.focus, slots);
  if (out.image_preview) host.show_image(*out.image_preview);
  return out;
}

}  // namespace vessarin::agent_panel::focus
