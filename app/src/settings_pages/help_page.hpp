// The Help page: a short getting-started list, a button that puts a starter
// question in the chat's composer, and the support actions (report window,
// diagnostics, mail, the web site). The page only hands back what was asked;
// its owner carries the requests out after it, in a fixed order.
#pragma once

#include <functional>
#include <string_view>

#include "ui/context.hpp"

namespace vessarin::app::settings_pages {

inline constexpr std::string_view kHelpPrompt =
    "Help me get started with Vessarin. Ask what I am trying to do, then show me the relevant panel or settings.";

// What the Help page was asked this frame.
struct HelpPageRequests {
  bool ask_for_help = false;
  bool open_feedback = false;
  bool copy_diagnostics = false;
  bool mail_support = false;
};

// The support buttons' row: draws them and raises the requests they make
// (the web site button opens the site itself).
using SupportLinksRow = std::function<void(ui::Context&, HelpPageRequests&)>;

HelpPageRequests draw_help_page(ui::Context& ctx, const SupportLinksRow& support_links);

}  // namespace vessarin::app::settings_pages
