/*
 * Works out what the computer-control overlay shows and where it sits, from plain values and the
 * transcript, without touching the toolkit's drawing. Sizes feed the two placement functions: one
 * finds the first place on a monitor, the other keeps the corner when the overlay grows or
 * shrinks. Transcript entries are filtered, reduced to one line and cut before they become action
 * rows. Steering is the one function here that changes the chat.
 */
#include "control_overlay/overlay_model.hpp"

#include <algorithm>
#include <cmath>

#include "chat_parts/run_services.hpp"
#include "chat_text/chat_history.hpp"
#include "codec/codec_link.hpp"
#include "desktop/control_session.hpp"
#include "util/text.hpp"

namespace vessarin::agent_panel {

namespace {

constexpr float kUnknownMonitorWidth = 1920, kUnknownMonitorHeight = 1080;

std::string overlay_first_line(std::string_view text) {
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::string_view line = text::trim(text.substr(0, end));
    if (!line.empty()) return std::string(line);
    // The last line has no newline, and stepping past npos would wrap to zero and remove nothing,
    // so the loop has to end here.
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return {};
}

std::string overlay_cut(std::string line) {
  if (text::char_count(line) <= kOverlayLineChars) return line;
  // Counts characters, not bytes: a line of 141 becomes its first 137 and three dots, 140 in all.
  return std::string(text::take_chars(line, kOverlayLineChars - 3)) + "...";
}

}  // namespace

OverlaySize overlay_size(bool expanded) {
  return expanded ? OverlaySize{300, 216, 260, 160} : OverlaySize{292, 40, 220, 36};
}

ui::ScreenXY overlay_position(const std::optional<ui::Rect>& monitor, const OverlaySize& size) {
  const ui::Rect m = monitor.value_or(ui::Rect{0, 0, kUnknownMonitorWidth, kUnknownMonitorHeight});
  // On a 1920 x 1080 monitor the collapsed overlay lands at 1612, 976. On one 300 wide the sum
  // gives -8, so the left margin of 16 wins and the overlay runs past the right edge.
  const float x = std::max(16.0f, m.width() - size.width - 16);
  const float y = std::max(16.0f, m.height() - size.height - 64);
  return ui::ScreenXY{static_cast<int>(std::lround(m.x0 + x)), static_cast<int>(std::lround(m.y0 + y))};
}

ui::ScreenXY keep_bottom_right(const ui::Rect& window, const OverlaySize& size) {
  // Expanding the overlay whose corner is at 1904, 1016 moves its origin from 1612, 976 to 1604,
  // 800.
  return ui::ScreenXY{static_cast<int>(std::lround(window.x1 - size.width)),
                      static_cast<int>(std::lround(window.y1 - size.height))};
}

std::string overlay_target_label(const desktop::ControlSession& control) {
  std::optional<std::string> title = control.target_title();
  if (!title || text::trim(*title).empty()) return "desktop";
  return *title;
}

std::string overlay_name_label(const std::optional<std::string>& display_name) {
  std::string label = codec::codec_agent_label(display_name);
  if (label.empty() || label == "\u2014") return "Agent";
  return label;
}

float overlay_pulse(bool reduced_effects, double t) {
  if (reduced_effects) return 0.4f;
  // The sine swings the result between 0.12 and 0.40, starting at 0.26; the steady value above
  // equals the peak.
  return static_cast<float>(0.12 + 0.28 * (0.5 + 0.5 * std::sin(2.2 * t)));
}

bool overlay_label_fits(float region_right, float text_x, float width) {
  // Four points stay free at the right. A region ending at 200 with text at 100 has room for 96,
  // and with room of 8 or less even an empty label is refused.
  const float room = region_right - 4 - text_x;
  return room > 8 && room >= width;
}

bool overlay_skips(const sessions::TranscriptEntry& entry) {
  return entry.role == sessions::EntryRole::Reasoning || entry.role == sessions::EntryRole::Summary;
}

std::vector<widgets::DesktopAction> overlay_action_lines(const std::vector<sessions::TranscriptEntry>& entries) {
  using sessions::EntryRole;
  std::vector<widgets::DesktopAction> lines;
  // Walks from the newest entry back and stops once enough lines are kept; skipped entries don't
  // use up a place. The reversal at the end restores reading order.
  for (auto it = entries.rbegin(); it != entries.rend() && lines.size() < kOverlayLines; ++it) {
    const sessions::TranscriptEntry& e = *it;
    if (overlay_skips(e)) continue;
    widgets::DesktopAction line;
    switch (e.role) {
      case EntryRole::User:
        if (chat_text::is_automatic_prompt(e.text)) continue;
        line.actor = widgets::DesktopActor::Operator;
        line.text = overlay_first_line(e.text);
        break;
      case EntryRole::Assistant:
        line.actor = widgets::DesktopActor::Agent;
        line.text = overlay_first_line(e.text);
        break;
      case EntryRole::Tool:
        line.actor = widgets::DesktopActor::System;
        // A tool entry without its call record, like any entry with blank text, still takes a row,
        // with empty text.
        line.text = e.tool ? overlay_first_line(e.tool->summary) : std::string();
        break;
      default:
        line.actor = widgets::DesktopActor::Other;
        line.text = overlay_first_line(e.text);
        break;
    }
    line.text = overlay_cut(std::move(line.text));
    lines.push_back(std::move(line));
  }
  std::reverse(lines.begin(), lines.end());
  return lines;
}

bool submit_overlay_steer(ChatChannel& chat, std::string& field) {
  // The field is emptied before the checks, so text submitted while no run is going is not kept.
  const std::string text(text::trim(std::exchange(field, std::string())));
  if (!chat.run.running || text.empty()) return false;
  chat.steering->push(text);
  chat.transcript.entries.push_back(new_transcript_entry(sessions::EntryRole::Note, "Steered: " + text));
  return true;
}

}  // namespace vessarin::agent_panel
