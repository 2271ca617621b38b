// The consult report window: the report a consulted specialist wrote, shown
// over the window in a green phosphor frame with the specialist's avatar,
// while the shown chat's `ChatChannel::view.consult_report` is set (a click on
// the consult card opens it, the conversation host's outcome step). The host
// part finds the consultant in the roster and sizes the window from the
// screen; the view draws the 36-point header (avatar, "{} · report", the
// collapse toggle, the close button) and the report as Markdown below it.
// Collapsed is `consult_expanded` negated, so the chat keeps it when it moves.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "agent/roster/roster.hpp"
#include "markdown/show_markdown.hpp"
#include "ui/color.hpp"
#include "ui/context.hpp"
#include "ui/texture.hpp"

namespace vessarin::agent_panel {

struct ChatChannel;
struct RosterCache;

inline constexpr ui::Color32 kConsultHeaderFill = ui::Color32::rgb(2, 9, 4);
inline constexpr ui::Color32 kConsultAccent = ui::Color32::rgb(0, 255, 65);
inline constexpr float kConsultHeaderHeight = 36;
inline constexpr float kConsultTitleLeft = 43;
inline constexpr const char* kConsultWindowId = "consult_report_window";

// The first roster agent (roster order) whose display name, class name or id
// equals `name`, ASCII case ignored.
const agent::roster::Agent* find_consultant(std::span<const agent::roster::Agent> roster, std::string_view name);

// The window's size limits on a screen of `screen_w` × `screen_h` points.
struct ConsultWindowLimits {
  ImVec2 min{0, 0};
  ImVec2 max{0, 0};
  bool resizable = true;
};
ConsultWindowLimits consult_window_limits(float screen_w, float screen_h, bool collapsed);

// The width the header's title is cut to for a header from `left` to `right`.
float consult_title_width(float left, float right);

// What the host hands the view each frame, and the slots it may change.
struct ConsultReportInputs {
  ui::Color32 header_fill = kConsultHeaderFill;
  ui::Color32 accent = kConsultAccent;
  const agent::roster::Agent* agent = nullptr;
  const ui::TextureHandle* avatar = nullptr;
  std::string_view consultant_name;
  std::string_view report_markdown;
  markdown::MarkdownRenderCache* cache = nullptr;
};
struct ConsultReportSlots {
  bool collapsed = false;
  bool window_open = true;
  bool close_on_escape = true;
};

// Where the last header put its parts (tests read it).
struct ConsultHeaderLayout {
  ui::Rect header;
  ui::Rect title;
  std::string title_text;
  bool avatar_drawn = false;
};

// The content: header, then (expanded) 8 points and the scroll area
// "consult_report_md" with the body.
ConsultHeaderLayout draw_consult_report(ui::Context& ctx, const ConsultReportInputs& in, ConsultReportSlots& slots);
// The body: the Markdown view "consult_report_md_body", or "No report body."
// for a blank report.
void draw_consult_report_body(ui::Context& ctx, markdown::MarkdownRenderCache& cache, std::string_view report);

// What the window reads beside the shown chat: the roster the consultant is
// found in, the avatars drawn, and the panel's Markdown cache.
struct ConsultWindowParts {
  std::span<const agent::roster::Agent> roster;
  const RosterCache& avatars;
  markdown::MarkdownRenderCache& cache;
};

// The window for `chat`'s open report (the shown chat's); closes it on its
// close button or Escape and keeps the collapse on the chat.
void draw_consult_report_window(ui::Context& ctx, ChatChannel& chat, const ConsultWindowParts& parts);

}  // namespace vessarin::agent_panel
