/*
 * Draws three sections of mostly fixed text and returns what was pressed in this frame. The help
 * button only sets a flag for the caller to act on, and the support links are drawn by a callback
 * that gets the same requests object and can add to it.
 */
#include "settings_pages/help_page.hpp"

#include <imgui.h>

#include <array>
#include <string>

#include "settings_pages/page_frame.hpp"
#include "ui/icons.hpp"
#include "ui/visuals.hpp"
#include "ui/widgets.hpp"
#include "widgets/card_text.hpp"

namespace vessarin::app::settings_pages {

namespace {

// Holds views, not copies, so the texts must outlive the entry; string literals do.
struct StartEntry {
  std::string_view title;
  std::string_view text;
};

// The count is part of the type. A fifth entry without raising it does not compile, while removing
// one without lowering it leaves an empty entry that is still drawn.
constexpr std::array<StartEntry, 4> kGettingStarted = {{
    {"Connect a model",
     "Use the model chip beside the chat composer to add an API key, sign in to a supported subscription, or connect "
     "a local model. Vessarin does not include a model."},
    {"Open a project",
     "From the welcome screen or command palette, open an existing folder or clone a repository. Vessarin stores "
     "project state in that project's .vessarin folder."},
    {"Start safely",
     "Begin in Plan or Accept edits mode. Review permission mode and sandbox options in Settings > Safety before "
     "letting an agent run shell commands."},
    {"Use the assistant",
     "Once a model is connected, ask the agent how to use any Vessarin feature. It can look up the app reference and "
     "open the relevant panel for you."},
}};

void getting_started(ui::Context& ctx) {
  const ui::Visuals& v = ctx.visuals();
  bool first = true;
  for (const StartEntry& entry : kGettingStarted) {
    // The separator goes before each entry except the first, so four entries get three lines and
    // none trails at the end.
    if (!first) {
      page_gap(4);
      widgets::card_separator(v, 0);
      page_gap(2);
    }
    first = false;
    page_text(entry.title, kRowText, widgets::strong_text_color(v), true);
    page_text(entry.text, kSmallText, v.weak_text_color());
  }
}

}  // namespace

HelpPageRequests draw_help_page(ui::Context& ctx, const SupportLinksRow& support_links) {
  HelpPageRequests requests;
  const ui::Visuals& v = ctx.visuals();
  section_frame(ctx, "Getting started", [&] { getting_started(ctx); });
  section_frame(ctx, "Ask Vessarin", [&] {
    page_text("The in-app agent knows Vessarin's panels, settings, and workflows. It can look up the full reference "
              "and open the relevant screen.",
              kSmallText, v.weak_text_color());
    const std::string label = ui::icon_label(ui::Icon::Question, "Ask how to use Vessarin");
    if (ImGui::Button(label.c_str())) requests.ask_for_help = true;
    // Refers to the button just drawn, so no other item may come between the two.
    if (ImGui::IsItemHovered()) ui::set_cursor(ui::Cursor::PointingHand);
    widgets::hover_tooltip(ctx, "ask how to use", "Opens the chat with a starter help question");
  });
  section_frame(ctx, "Support", [&] {
    page_text("Send a bug report, product suggestion, or general feedback directly to Vessarin support. Review the "
              "report before sending and do not include secrets or private project details.",
              kSmallText, v.weak_text_color());
    // An empty callback would throw when called; without one the section shows only its text.
    if (support_links) support_links(ctx, requests);
  });
  return requests;
}

}  // namespace vessarin::app::settings_pages
