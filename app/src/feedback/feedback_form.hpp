// The body of the "Report & feedback" window: the texts of the report, the
// diagnostics choice, the screenshot section with its thumbnail, the status
// box and the Send and Cancel buttons; and the row of feedback and support
// buttons the settings' Help page places under its text. Everything the form
// edits lives in FeedbackState; what needs the window comes back as requests.
#pragma once

#include <optional>
#include <string_view>

#include "feedback/feedback_state.hpp"
#include "system_open/system_open.hpp"
#include "ui/context.hpp"

namespace vessarin::app {

struct FeedbackFormRequests {
  bool send = false;
  bool close = false;    // "Cancel"
  bool capture = false;  // "Capture": take a picture for this report
  // Where the thumbnail and the Send button were drawn (the probe reports them).
  std::optional<ui::Rect> thumbnail;
  ui::Rect send_button;
};

// Whether the report can go: summary and details not blank, nothing sending.
bool feedback_can_send(const FeedbackState& state);
// The hint line above the buttons.
std::string feedback_hint_line(const FeedbackState& state, std::string_view support_address);

// Draws the form below the window's title strip; `max_height` bounds its
// scrolling part.
void draw_feedback_form(ui::Context& ctx, FeedbackState& state, float max_height, std::string_view support_address,
                        FeedbackFormRequests& requests);
// A section's heading: the icon in the accent, the title strong over a small,
// weak subtitle.
void draw_form_section_header(ui::Context& ctx, char32_t icon, std::string_view title, std::string_view subtitle);
// A field's label, with "Required" in the accent after it when required.
void draw_form_field_label(ui::Context& ctx, std::string_view label, bool required);

// The Help page's four buttons. The first three are handed back; the website
// opens at once through `opener`.
struct SupportLinkRequests {
  bool open_feedback = false;
  bool copy_diagnostics = false;
  bool email_support = false;
};
SupportLinkRequests draw_support_links(ui::Context& ctx, std::string_view support_address, std::string_view website,
                                       const SystemOpener& opener);

}  // namespace vessarin::app
