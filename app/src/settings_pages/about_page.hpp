// The About page: which build runs and its update row ("Version"), the
// product and its web site, the keyboard shortcuts, the screenshot button
// and the maintenance actions. Drawn from plain values; what the operator
// asked comes back as requests, carried out by the page's owner.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "ui/color.hpp"
#include "ui/context.hpp"

namespace vessarin::app::settings_pages {

// What the page shows.
struct AboutPageView {
  std::string_view product;
  std::string_view version;
  std::string_view commit;
  std::string_view build_date;
  // The per-user configuration folder ("" when it cannot be determined).
  std::string config_dir;
  // The update row: whether "Check for updates" can be clicked, whether
  // "Download & restart" shows (an update is available), the state's text
  // (none: no label) and its colour (none: the weak text colour).
  bool check_enabled = true;
  bool download_shown = false;
  std::string update_text;
  std::optional<ui::Color32> update_colour;
  // "https://host/..." of the vendor's web site.
  std::string_view website;
};

// What the operator asked this frame.
struct AboutPageRequests {
  bool copy_diagnostics = false;
  bool check_for_updates = false;
  bool download_and_restart = false;
  bool release_notes = false;
  // An address to open in the browser (the changelog or the web site).
  std::optional<std::string> open_link;
  bool screenshot = false;
  bool clear_recents = false;
};

struct ShortcutRow {
  std::string_view keys;
  std::string_view text;
};
extern const std::array<ShortcutRow, 9> kAboutShortcuts;

// The host name of a web address ("https://vessarin.dev/x" -> "vessarin.dev").
std::string_view website_host(std::string_view address);

AboutPageRequests draw_about_page(ui::Context& ctx, const AboutPageView& view);

}  // namespace vessarin::app::settings_pages
