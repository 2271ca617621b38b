/*
 * Turns chats and campaign missions into plain card values, then paints such values with ImGui.
 * The two card builders only read their inputs and copy what they need into a LaneCard, so a card
 * holds no pointer into a chat, roster or mission. A chat's lane is worked out here from its run
 * state and transcript, while a mission's lane and status come from the caller. Drawing decides
 * nothing about lanes: it takes the finished card with a colour and returns whether it was
 * clicked, leaving the caller to carry out the card's action.
 */
#include "command_center/lane_cards.hpp"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "chat_text/formats.hpp"
#include "chat_text/text_helpers.hpp"
#include "review_queue/review_window.hpp"
#include "ui/icons.hpp"
#include "ui/layout.hpp"
#include "ui/painter.hpp"
#include "ui/text_layout.hpp"
#include "ui/visuals.hpp"
#include "util/text.hpp"
#include "view_model/file_changes.hpp"
#include "widgets/card_text.hpp"
#include "widgets/chips.hpp"
#include "widgets/row_widgets.hpp"

namespace vessarin::agent_panel::command_center {

namespace {

using sessions::EntryRole;

// Pixels. The initials circle is 28 across, so it sits inside the 42 square with 7 to spare on
// each side.
constexpr float kAvatarSide = 42;
constexpr float kAvatarCorner = 8;
constexpr float kInitialsRadius = 14;
constexpr float kInitialsSize = 13;
constexpr float kCardCorner = 7;

// Trims first, so that surrounding blanks don't use up the 96 characters. Text of blanks alone
// comes back empty, which build_channel_card relies on to put in its placeholder.
std::string lanec_subtitle(std::string_view text) {
  return chat_text::ellipsize_middle(text::trim(text), kSubtitleChars);
}

// Searches from the newest entry back. The pointer leads into the caller's transcript and must not
// outlive it; null when the operator has written nothing yet.
const sessions::TranscriptEntry* lanec_last_user(std::span<const sessions::TranscriptEntry> entries) {
  for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
    if (it->role == EntryRole::User) return &*it;
  }
  return nullptr;
}

// Linear search by exact id. The result points into the roster span, so callers copy the fields
// they keep. An id that is no longer on the roster gives null.
const agent::roster::Agent* lanec_roster_agent(std::span<const agent::roster::Agent> roster, std::string_view id) {
  for (const agent::roster::Agent& a : roster) {
    if (a.id == id) return &a;
  }
  return nullptr;
}

// No id and an id without figures both give none, and the card then draws no "Lv" chip instead of
// a made-up level.
std::optional<std::uint32_t> lanec_level(const AgentStatsById& stats, const std::optional<std::string>& id) {
  if (!id) return std::nullopt;
  const auto it = stats.find(*id);
  if (it == stats.end()) return std::nullopt;
  return it->second.level;
}

ui::TextFormat lanec_fmt(float size, ui::Color32 color) {
  return ui::TextFormat{size, ui::FontFamily::proportional(), color};
}

// Paints straight to the draw list, which moves no cursor, so the Dummy has to claim the space. It
// claims the full width, not the text's, so a short line still keeps the column as wide as asked.
void lanec_line(std::string_view s, const ui::TextFormat& fmt, float width) {
  const std::string cut = ui::cut_to_width(s, fmt, std::max(width, 1.0f));
  const ImVec2 p = ImGui::GetCursorScreenPos();
  const ui::Galley g = ui::layout_text(cut, fmt);
  ui::paint_galley(ImGui::GetWindowDrawList(), p, g);
  ImGui::Dummy(ImVec2(std::max(width, 1.0f), g.size.y));
}

}  // namespace

// Idle leaves the switch to reach the final return, which also answers a value outside the enum.
// With no default case, compilers that check enum switches can point out a lane added later.
// lane_color is built the same way.
std::string_view lane_heading(Lane lane) {
  switch (lane) {
    case Lane::NeedsInput: return "NEEDS INPUT";
    case Lane::Working: return "WORKING";
    case Lane::ReadyForReview: return "READY FOR REVIEW";
    case Lane::Idle: break;
  }
  return "IDLE";
}

ui::Color32 lane_color(Lane lane) {
  switch (lane) {
    case Lane::NeedsInput: return widgets::kAmber;
    case Lane::Working: return widgets::kGreen;
    case Lane::ReadyForReview: return widgets::kCyan;
    case Lane::Idle: break;
  }
  return widgets::kGrey;
}

bool last_run_changed_files(std::span<const sessions::TranscriptEntry> entries) {
  // The size of the span stands for "no summary found", as no entry can have that index.
  std::size_t summary = entries.size();
  for (std::size_t i = entries.size(); i-- > 0;) {
    if (entries[i].role == EntryRole::Summary) {
      summary = i;
      break;
    }
  }
  if (summary == entries.size() || summary == 0) return false;
  std::vector<view_model::FileChangeRow> rows;
  // Walks back from the summary, so entries after it, such as those of a run still going, don't
  // count. For User, edit call, Summary, User, the summary is at index 2, the edit at 1 gives a
  // row and the answer is yes. The walk stops at the first prompt it meets, which keeps edits of
  // earlier turns out.
  for (std::size_t i = summary; i-- > 0;) {
    if (entries[i].role == EntryRole::User) break;
    if (entries[i].tool) view_model::edit_tool_diff_rows(*entries[i].tool, rows);
  }
  return !rows.empty();
}

// The order of the tests is the priority. A chat that is running and has an open question lands in
// NeedsInput. The transcript scan comes last, so it is skipped whenever a cheaper test has already
// settled the lane.
Lane channel_lane(const ChatChannel& chat) {
  if (chat.run.pending_question) return Lane::NeedsInput;
  if (chat.run.running) return Lane::Working;
  if (chat.mission_focus && text::equals_ignore_ascii_case(chat.mission_focus->status, "review")) {
    return Lane::ReadyForReview;
  }
  if (last_run_changed_files(chat.transcript.entries)) return Lane::ReadyForReview;
  return Lane::Idle;
}

std::optional<std::string> elapsed_since(double started, double now) {
  // Written as a negated comparison so that NaN is turned away as well as zero and negative
  // starts.
  if (!(started > 0)) return std::nullopt;
  const double ms = (now - started) * 1000.0;
  std::uint64_t v = 0;
  // A clock behind the start, or a NaN difference, counts as zero time. Otherwise, a start of 100
  // and a now of 102.5 give 2500 ms.
  if (!(ms > 0)) {
    v = 0;
  } else if (ms >= static_cast<double>(std::numeric_limits<std::uint64_t>::max())) {
    // The largest 64-bit value rounds up to 2^64 as a double, so this branch takes in each value
    // that wouldn't fit; converting one of those to an integer is undefined behaviour.
    v = std::numeric_limits<std::uint64_t>::max();
  } else {
    v = static_cast<std::uint64_t>(ms);
  }
  return chat_text::format_duration_ms(v);
}

LaneCard build_channel_card(const AgentStatsById& roster, std::string_view label, const ChatChannel& chat,
                            CardAction action, double now) {
  LaneCard card;
  card.lane = channel_lane(chat);
  if (chat.agent) {
    // An agent without a display name falls back to the label for the title only. Its id is still
    // kept, so the portrait and level can be found.
    card.title = chat.agent->display_name.empty() ? std::string(label) : chat.agent->display_name;
    card.agent_id = chat.agent->id;
    card.level = lanec_level(roster, card.agent_id);
  } else {
    card.title = std::string(label);
  }
  const sessions::TranscriptEntry* last_user = lanec_last_user(chat.transcript.entries);
  // Only a view into the chat's own text; lanec_subtitle makes the copy that the card keeps. The
  // first match wins: open question, prompt of the current run, front of the operator queue, then
  // the last prompt sent.
  std::optional<std::string_view> about;
  if (chat.run.pending_question) {
    about = chat.run.pending_question->question;
  } else if (chat.run.running && last_user != nullptr) {
    about = last_user->text;  // the running prompt is the turn's last prompt
  } else if (!chat.prompts.operator_queue.empty()) {
    const OperatorQueueEntry& front = chat.prompts.operator_queue.front();
    about = front.display.empty() ? front.prompt : front.display;
  } else if (last_user != nullptr) {
    about = last_user->text;
  }
  card.subtitle = about ? lanec_subtitle(*about) : std::string("No active prompt yet");
  // Reached when a text was found but held nothing except blanks.
  if (card.subtitle.empty()) card.subtitle = "No active prompt yet";
  if (chat.mission_focus) {
    card.status = chat.mission_focus->title.empty() ? std::string(label) : chat.mission_focus->title;
    card.mission_id = chat.mission_focus->mission_id;
  } else {
    card.status = std::string(label);
  }
  // Depends on the run and not on the lane, so a running chat that waits for an answer still shows
  // its time.
  if (chat.run.running) card.elapsed = elapsed_since(chat.report.run_started_at, now);
  card.model = channel_model_label(chat);
  card.action = std::move(action);
  return card;
}

LaneCard campaign_mission_card(const ProjectSession& project, std::span<const agent::roster::Agent> roster,
                               const AgentStatsById& stats, const brain::rpg::Quest& mission, Lane lane,
                               std::string status, double now) {
  const ChatChannel* working = nullptr;
  // The shown chat is asked first, then the others in order, and the first claim wins. With two
  // chats on the same mission, the card takes agent, time and model from the shown one.
  auto claims = [&](const ChatChannel& c) { return c.mission_focus && c.mission_focus->mission_id == mission.id; };
  if (claims(project.visible)) {
    working = &project.visible;
  } else {
    for (const ChatChannel& c : project.channels) {
      if (claims(c)) {
        working = &c;
        break;
      }
    }
  }
  LaneCard card;
  card.lane = lane;
  card.status = std::move(status);
  card.mission_id = mission.id;
  std::optional<std::pair<std::string, std::string>> agent;  // id, display name
  // A claiming chat without an agent still falls through to the mission's assigned agent. If that
  // id isn't on the roster either, the card has no agent_id and is drawn with the initials "CW" of
  // "Campaign worker".
  if (working != nullptr && working->agent) {
    agent.emplace(working->agent->id, working->agent->display_name);
  } else if (mission.assigned_agent) {
    if (const agent::roster::Agent* a = lanec_roster_agent(roster, *mission.assigned_agent)) {
      agent.emplace(a->id, a->display_name);
    }
  }
  if (agent) {
    card.title = agent->second.empty() ? std::string("Campaign worker") : agent->second;
    card.agent_id = agent->first;
    card.level = lanec_level(stats, card.agent_id);
  } else {
    card.title = "Campaign worker";
  }
  // A next action of blanks counts as absent, so the card shows the mission's name instead of an
  // empty line.
  const bool has_next = mission.next_action && !text::is_blank(*mission.next_action);
  card.subtitle = lanec_subtitle(has_next ? *mission.next_action : mission.name);
  if (working != nullptr && working->run.running) card.elapsed = elapsed_since(working->report.run_started_at, now);
  if (working != nullptr) card.model = channel_model_label(*working);
  // The route fills in only when the chat gave no model or no chat claims the mission.
  if (!card.model && mission.model_route && !mission.model_route->empty()) card.model = *mission.model_route;
  card.action = ShowMission{mission.id};
  return card;
}

std::string avatar_initials(std::string_view title) {
  std::string out;
  std::size_t words = 0;
  bool in_word = false;
  std::string_view s = title;
  while (!s.empty() && words < 2) {
    const text::DecodedChar c = text::decode_char(s);
    // Steps at least one byte even if the decoder reports a length of zero; otherwise the loop
    // would never end.
    const std::size_t len = std::max<std::size_t>(c.length, 1);
    const bool space = c.valid ? text::is_white_space(c.cp) : false;
    // Counts a word at its first non-blank character. An invalid byte counts as non-blank: it can
    // open a word and use up one of the two, yet adds no letter. Only ASCII is upper-cased, so
    // "élan vital" gives "éV".
    if (!space && !in_word) {
      ++words;
      if (c.valid && c.cp < 0x80) {
        out += static_cast<char>(std::toupper(static_cast<unsigned char>(c.cp)));
      } else if (c.valid) {
        text::append_utf8(out, c.cp);
      }
    }
    in_word = !space;
    s.remove_prefix(len);
  }
  if (out.empty()) return "A";
  return out;
}

bool draw_lane_card(ui::Context& ctx, const AgentAvatarsById& portraits, const LaneCard& card, ui::Color32 lane_colour,
                    std::string_view id) {
  const ui::Visuals& v = ctx.visuals();
  const float full = std::max(ImGui::GetContentRegionAvail().x, 60.0f);
  // Scopes the fixed "lane_card" button id below, so cards drawn in the same window need different
  // ids to keep their clicks apart.
  ImGui::PushID(std::string(id).c_str());
  const ui::FrameResponse fr =
      ui::Frame{}
          .margins(ui::Margin::symmetric(8, 7))
          .filled(widgets::to_straight_alpha(ui::scale_color(lane_colour, v.dark ? 0.07f : 0.04f)))
          .stroked(ui::Stroke{1, widgets::to_straight_alpha(ui::scale_color(lane_colour, 0.60f))})
          .rounded(kCardCorner)
          .fixed_width(full)
          .show([&] {
            const ImVec2 top = ImGui::GetCursorScreenPos();
            const float inner = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
            const ui::Painter painter = ui::Painter::window();
            const ui::Rect square{top.x, top.y, top.x + kAvatarSide, top.y + kAvatarSide};
            painter.rect_filled(square, ui::CornerRadii::same(kAvatarCorner), v.extreme_bg);
            const ui::Texture* portrait = nullptr;
            if (card.agent_id) {
              const auto it = portraits.find(*card.agent_id);
              // A texture entry without a handle is treated like a missing one, and the card falls
              // back to initials.
              if (it != portraits.end() && it->second.handle().id != nullptr) portrait = &it->second;
            }
            if (portrait != nullptr) {
              painter.image(portrait->handle().id,
                            ui::Rect{square.x0 + 2, square.y0 + 2, square.x1 - 2, square.y1 - 2});
            } else {
              const ImVec2 c((square.x0 + square.x1) * 0.5f, (square.y0 + square.y1) * 0.5f);
              painter.circle_filled(c, kInitialsRadius, v.inactive.bg_fill);
              const ui::TextFormat f = lanec_fmt(kInitialsSize, v.text_color());
              const std::string initials = avatar_initials(card.title);
              const ImVec2 s = ui::measure_text(initials, f);
              ui::paint_galley(ImGui::GetWindowDrawList(), ImVec2(c.x - s.x * 0.5f, c.y - s.y * 0.5f),
                               ui::layout_text(initials, f));
            }
            // The text column starts 8 right of the avatar: with an inner width of 300 it gets 300
            // - 42 - 8 = 250. The floor of 1 keeps widths positive on a very narrow card.
            const float x = top.x + kAvatarSide + 8;
            const float w = std::max(inner - kAvatarSide - 8, 1.0f);
            ImGui::SetCursorScreenPos(ImVec2(x, top.y));
            // The group makes the chips and both lines one item, whose rectangle gives the text's
            // lower edge afterwards.
            ImGui::BeginGroup();
            {
              ui::Row row(ctx, ui::text_id("lane_card_head"), ui::RowLayout::Wrapping, 6);
              row.item([&] {
                widgets::card_label(card.title, widgets::CardText{14, ui::FontFamily::proportional(), lane_colour});
              });
              if (card.level) row.item([&] { widgets::accent_chip(ctx, "Lv " + std::to_string(*card.level), lane_colour); });
              if (card.elapsed) row.item([&] { widgets::accent_chip(ctx, *card.elapsed, lane_colour); });
              if (card.model) {
                row.item([&] {
                  widgets::accent_chip(ctx, chat_text::ellipsize_middle(*card.model, kCardModelChars), lane_colour);
                });
              }
              row.finish();
            }
            lanec_line(card.subtitle, lanec_fmt(13, v.text_color()), w);
            lanec_line(card.status, lanec_fmt(widgets::small_text_size(), v.weak_text_color()), w);
            ImGui::EndGroup();
            // Whichever is taller, text or avatar, sets the height. The Dummy from the top corner
            // then reserves that whole area, since the painted avatar takes up no layout space by
            // itself.
            const float bottom = std::max(ImGui::GetItemRectMax().y, square.y1);
            ImGui::SetCursorScreenPos(ImVec2(top.x, top.y));
            ImGui::Dummy(ImVec2(inner, bottom - top.y));
          });
  // The button is laid over the card after the frame has closed, because only then is the card's
  // rectangle known. It also leaves the layout cursor below the card for whatever is drawn next.
  ImGui::SetCursorScreenPos(ImVec2(fr.rect.x0, fr.rect.y0));
  const bool clicked = ImGui::InvisibleButton("lane_card", ImVec2(std::max(fr.rect.width(), 1.0f),
                                                                   std::max(fr.rect.height(), 1.0f)));
  if (ImGui::IsItemHovered()) {
    ui::set_cursor(ui::Cursor::PointingHand);
    // Drawn after the content, so it tints the whole card; the low factor keeps the text readable.
    ui::Painter::window().rect_filled(fr.rect, ui::CornerRadii::same(kCardCorner),
                                      widgets::to_straight_alpha(ui::scale_color(v.hovered.bg_fill, 0.12f)));
  }
  ImGui::PopID();
  return clicked;
}

bool draw_compact_traffic_card(ui::Context& ctx, std::string_view id, std::string_view text, ui::Color32 accent,
                               std::uint64_t count, ui::Color32 second, std::string_view hover) {
  review_queue::TitleChip chip;
  chip.label = std::string(text);
  chip.color = accent;
  chip.glyph = ui::code_point(ui::Icon::Broadcast);
  chip.min_width = 190;
  chip.hover = std::string(hover);
  // With no asks the badge fields keep their defaults; three asks give "3 ask".
  if (count > 0) {
    chip.badge = std::to_string(count) + " ask";
    chip.badge_color = second;
  }
  return review_queue::draw_title_chip(ctx, id, chip);
}

}  // namespace vessarin::agent_panel::command_center
