// The About page: which build runs and its update row ("Version"), the
// product and its web site, the keyboard shortcuts, the screenshot button
// and the maintenance actions. Drawn from plain values; what the operator
// asked comes back as requests, carried out by the page's owner.
#pragma once

#include <array>
#include <cstddef>
#include <filesystem>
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
  // The saved-chats purge: whether a project is open, whether a run of it is
  // active (the purge waits: its chat would be reset under the run), the
  // confirmation pending, and the last purge's message.
  bool project_open = false;
  bool project_run_active = false;
  bool purge_pending = false;
  std::optional<std::string> purge_message;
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
  bool purge_asked = false;      // "Purge saved chat transcripts"
  bool purge_confirmed = false;  // "Confirm purge transcripts"
  bool purge_cancelled = false;
};

// Deletes a project's saved chat transcripts from its sessions folder:
// regular files only, "index.json" deleted uncounted, other ".json" and
// ".evicted.jsonl" files deleted and counted, everything else kept. A missing
// folder purges nothing; one that is there but cannot be listed is a failure
// ("{folder}: {reason}"), never an empty purge. `error`: why it stopped
// (files deleted before stay deleted).
struct PurgeOutcome {
  std::size_t count = 0;
  std::optional<std::string> error;
};
PurgeOutcome purge_saved_chats(const std::filesystem::path& sessions_dir);
// "Purged {} transcript file(s)." or "Purge failed: {}".
std::string purge_message(const PurgeOutcome& outcome);

struct ShortcutRow {
  std::string_view keys;
  std::string_view text;
};
extern const std::array<ShortcutRow, 9> kAboutShortcuts;

// The host name of a web address ("https://vessarin.dev/x" -> "vessarin.dev").
std::string_view website_host(std::string_view address);

AboutPageRequests draw_about_page(ui::Context& ctx, const AboutPageView& view);

}  // namespace vessarin::app::settings_pages
