// The release notes of the running build and the What's new dialog that
// shows them. The notes are the section of the embedded changelog headed
// "## [<version>]"; start-up raises the dialog with them after an upgrade,
// and any close records the running version as seen, so the dialog does not
// come back by itself for that version.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "markdown/render_cache.hpp"
#include "settings/sections.hpp"
#include "ui/context.hpp"

namespace vessarin::app {

// The notes of `version` in `changelog`: the text after the first line that
// holds "## [<version>]" (found as plain text anywhere, so the heading must
// appear only at its section's start) up to the next line starting "## "
// (level-three headings stay inside), white space (CR line ends included)
// trimmed from both ends. None when the heading is missing or the section
// holds only white space.
std::optional<std::string> release_notes_for(std::string_view changelog, std::string_view version);
// The running build's notes in the embedded changelog.
std::optional<std::string> release_notes_for_running_version();

inline constexpr float kWhatsNewWidth = 560;
inline constexpr float kWhatsNewNotesMaxHeight = 360;
inline constexpr float kWhatsNewNotesMinHeight = 64;

// Where a close hands back the startup section with the version it recorded
// as seen: the window stores it and saves once at the frame's save point.
using WhatsNewStore = std::function<void(settings::StartupSettings)>;

// What the dialog reads and hands back besides its flag.
struct WhatsNewInputs {
  std::string_view changelog;
  std::string_view version;
  const settings::StartupSettings& settings;  // the last version seen
  const WhatsNewStore& store;
  // Prepares the notes once and opens the changelog link with its opener.
  markdown::MarkdownRenderCache& cache;
  std::string_view changelog_url;
};

// Where a frame of the dialog drew its parts (screen points).
struct WhatsNewLayout {
  bool shown = false;
  ui::Rect dialog;
  ui::Rect notes;  // the scroll area of the notes
  ui::Rect link;
  ui::Rect got_it;
  float notes_content_height = 0;
};

// The line under the heading: "You were on {}." with the version seen last,
// or "Release notes for this build." when none was recorded or it is the
// running one.
std::string whats_new_subtitle(std::string_view last_seen, std::string_view running);

// One frame while `show` is set. Without notes for the version nothing is
// shown: the flag is lowered and the version recorded at once. Otherwise the
// modal dialog; "Got it", Escape or a click on the backdrop lowers the flag,
// records the running version as `last_seen_version` in the section it hands
// to `store` once (a save that fails leaves the dialog closed all the same).
WhatsNewLayout draw_whats_new(ui::Context& ctx, bool& show, const WhatsNewInputs& in);

}  // namespace vessarin::app
