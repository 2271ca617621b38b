/*
 * Draws the settings window's About page and deletes saved chat transcripts from disk. Drawing
 * changes nothing by itself: draw_about_page() reads a view prepared by the caller, passes one
 * request object through its sections and returns what was clicked in this frame. The purge takes
 * several frames, since the caller has to keep the pending state between the first click and the
 * confirmation. The deletion is a separate function that reports a count and perhaps an error, and
 * purge_message() turns that outcome into the sentence the page can show.
 */
#include "settings_pages/about_page.hpp"

#include <imgui.h>

#include <system_error>

#include "ui/icons.hpp"
#include "util/text.hpp"

#include "settings_pages/page_frame.hpp"
#include "ui/layout.hpp"
#include "ui/visuals.hpp"
#include "ui/widgets.hpp"
#include "widgets/card_text.hpp"
#include "util/folder_listing.hpp"

namespace vessarin::app::settings_pages {

// Display text alone: changing a row here does not change what a key does. The array's size is
// part of its type, so adding a row means changing the 9 here and in the declaration.
const std::array<ShortcutRow, 9> kAboutShortcuts = {{
    {"Ctrl + P", "Go to file (fuzzy finder)"},
    {"Ctrl + Shift + P", "Command palette"},
    {"Ctrl + Enter", "Send your message to the agent"},
    {"Alt + A", "Show / hide the agent chat panel"},
    {"Ctrl + ` / Alt + T", "Show / hide the terminal console"},
    {"Esc", "Close a dialog, dismiss a menu, or stop"},
    {"Up / Down + Enter", "Navigate lists and the command palette"},
    {"PageUp / PageDown", "Scroll the terminal (Ctrl+Home / End jump to ends)"},
    {"Ctrl + Shift + S", "Save a PNG screenshot of the window"},
}};

namespace {

constexpr ui::Color32 kConfirmRed = ui::Color32::rgb(255, 154, 154);

bool about_button(ui::Context& ctx, const std::string& label, std::string_view hover = {}) {
  const bool clicked = ImGui::Button(label.c_str());
  // Asks about the last item, so it has to follow the button directly. A disabled button does not
  // count as hovered and keeps the normal cursor.
  if (ImGui::IsItemHovered()) ui::set_cursor(ui::Cursor::PointingHand);
  if (!hover.empty()) widgets::hover_tooltip(ctx, label, hover);
  return clicked;
}

void about_text(std::string_view text, float size, ui::Color32 colour, bool strong = false,
                ui::FontFamily family = ui::FontFamily::proportional()) {
  widgets::card_label(text, widgets::CardText{size, std::move(family), colour, widgets::TextFit::Wrap, strong});
}

// Trailing slashes of the site are dropped because the path brings its own: a site ending in "//"
// joined with "/changelog/" still has one slash between them.
std::string web_address(std::string_view site, std::string_view path) {
  std::string out(site);
  while (!out.empty() && out.back() == '/') out.pop_back();
  return out + std::string(path);
}

bool ends_with(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

// Shows one of three states: a disabled button with the reason, the first button, or the confirm
// and cancel pair. The first test wins, so a run that starts while a confirmation is pending takes
// the confirm button away.
void purge_control(ui::Context& ctx, const AboutPageView& view, AboutPageRequests& out) {
  const ui::Visuals& v = ctx.visuals();
  if (!view.project_open || view.project_run_active) {
    ImGui::BeginDisabled();
    (void)ImGui::Button("Purge saved chat transcripts");
    ImGui::EndDisabled();
    ImGui::SameLine();
    // Without an open project this asks for a workspace, even if a run is reported as active.
    about_text(view.project_open ? "Stop the running agents first." : "Open a workspace first.", kSmallText,
               v.weak_text_color());
    return;
  }
  if (!view.purge_pending) {
    if (about_button(ctx, "Purge saved chat transcripts",
                     "Requires confirmation; substrate memory and missions are untouched")) {
      // Reports the click and no more; the confirm pair appears once the caller passes
      // `purge_pending` as true.
      out.purge_asked = true;
    }
    return;
  }
  ImGui::PushStyleColor(ImGuiCol_Text, kConfirmRed.to_float());
  const bool confirm = ImGui::Button("Confirm purge transcripts");
  // Popped before "Cancel", so the red text marks the confirm button alone.
  ImGui::PopStyleColor();
  if (confirm) out.purge_confirmed = true;
  ImGui::SameLine();
  if (ImGui::Button("Cancel")) out.purge_cancelled = true;
}

void version_section(ui::Context& ctx, const AboutPageView& view, AboutPageRequests& out) {
  const ui::Visuals& v = ctx.visuals();
  about_text(std::string(view.product) + " " + std::string(view.version), kRowText, widgets::strong_text_color(v),
             true);
  about_text(std::string(view.commit) + "  \xC2\xB7  " + std::string(view.build_date), kSmallText,
             v.weak_text_color(), false, ui::FontFamily::monospace());
  about_text("Config: " + view.config_dir, kSmallText, v.weak_text_color());
  if (about_button(ctx, ui::icon_label(ui::Icon::Copy, "Copy diagnostics"),
                   "Copy version, build, OS, and config path \xE2\x80\x94 paste this into a bug report")) {
    out.copy_diagnostics = true;
  }
  // The update row.
  ImGui::BeginDisabled(!view.check_enabled);
  const bool check = about_button(ctx, ui::icon_label(ui::Icon::ArrowsClockwise, "Check for updates"));
  ImGui::EndDisabled();
  // The flag is tested again, so a request cannot leave here while checks are disabled, whatever
  // the button reports.
  if (check && view.check_enabled) out.check_for_updates = true;
  if (!view.update_text.empty()) {
    ImGui::SameLine();
    about_text(view.update_text, kSmallText, view.update_colour.value_or(v.weak_text_color()));
  }
  // The button is drawn as part of the condition: when `download_shown` is false, the && skips it
  // and it takes no space.
  if (view.download_shown && about_button(ctx, "Download & restart")) out.download_and_restart = true;
  page_gap(4);
  if (about_button(ctx, ui::icon_label(ui::Icon::Sparkle, "What's new"), "Read the release notes for this build")) {
    out.release_notes = true;
  }
  ImGui::SameLine();
  if (ui::hyperlink(ctx, ui::icon_label(ui::Icon::Globe, "Online changelog")).clicked) {
    // The page hands the address back and opens nothing itself.
    out.open_link = web_address(view.website, "/changelog/");
  }
}

void shortcuts_section(ui::Context& ctx) {
  const ui::Visuals& v = ctx.visuals();
  for (const ShortcutRow& row : kAboutShortcuts) {
    widgets::card_label(row.keys, widgets::CardText{kRowText, ui::FontFamily::monospace(),
                                                    widgets::strong_text_color(v), widgets::TextFit::Extend, true});
    ImGui::SameLine(0, 6);
    about_text("\xE2\x80\x94 " + std::string(row.text), kRowText, v.weak_text_color());
  }
}

}  // namespace

std::string_view website_host(std::string_view address) {
  if (const auto scheme = address.find("://"); scheme != std::string_view::npos) address.remove_prefix(scheme + 3);
  if (const auto slash = address.find_first_of("/?#"); slash != std::string_view::npos) {
    address = address.substr(0, slash);
  }
  return address;
}

// Works through the folder in listing order and stops at the first transcript it cannot delete.
// Files deleted before that stay deleted and counted, so an outcome can hold both a count and an
// error.
PurgeOutcome purge_saved_chats(const std::filesystem::path& sessions_dir) {
  namespace stdfs = std::filesystem;
  PurgeOutcome out;
  const fs::FolderListing listing = fs::list_folder(sessions_dir);
  // Only a folder that is not there holds nothing; one that could not be
  // read may hold every transcript, and calling that purged would reset the
  // chat over files still on disk. (A failure at the first child is one at
  // the opening.)
  if (listing.entries.empty() && listing.error == std::errc::no_such_file_or_directory) return out;
  if (listing.entries.empty() && listing.error) {
    out.error = sessions_dir.string() + ": " + listing.error.message();
    return out;
  }
  std::error_code ec;
  // Entries can be present even when the listing failed partway. Those are still handled, and the
  // listing's own error is reported after the loop.
  for (const fs::FolderEntry& entry : listing.entries) {
    const stdfs::path& path = entry.path;
    const stdfs::file_status status = entry.status;
    // Without a status it is unknown whether this is a regular file, so the purge stops rather
    // than skip what may be a transcript.
    if (entry.status_error) {
      out.error = entry.status_error.message();
      return out;
    }
    const std::string name = path.filename().string();
    // Folders and other non-regular entries stay. Five is the length of ".json", the shorter of
    // the two endings, so a shorter name cannot match.
    if (!stdfs::is_regular_file(status) || !text::is_valid_utf8(name) || name.size() < 5) continue;
    // Handled before the suffix test, which it would also pass. The index is not a transcript: it
    // is not added to the count, and failing to delete it does not stop the purge.
    if (name == "index.json") {
      (void)stdfs::remove(path, ec);
      ec.clear();
      continue;
    }
    // "a.json" and "a.evicted.jsonl" go, while a plain "a.jsonl" stays because neither ending
    // matches it.
    if (!ends_with(name, ".json") && !ends_with(name, ".evicted.jsonl")) continue;
    // This overload reports through `ec` instead of throwing. A file that no longer exists gives
    // false without an error, which is why both results are looked at.
    const bool removed = stdfs::remove(path, ec);
    if (ec) {
      out.error = path.string() + ": " + ec.message();
      return out;
    }
    // Gone already (another deletion got there first): not counted.
    if (removed) ++out.count;
  }
  // Reached when the files that were listed are done but the listing broke off: others may remain,
  // so the outcome counts as failed.
  if (listing.error) out.error = listing.error.message();
  return out;
}

std::string purge_message(const PurgeOutcome& outcome) {
  // An error hides the count: after three deletions and one failure, the message names the failure
  // alone.
  if (outcome.error) return "Purge failed: " + *outcome.error;
  return "Purged " + std::to_string(outcome.count) + " transcript file(s).";
}

AboutPageRequests draw_about_page(ui::Context& ctx, const AboutPageView& view) {
  AboutPageRequests out;
  const ui::Visuals& v = ctx.visuals();
  // The section bodies capture `out` by reference and write their clicks into it, so they have to
  // run before it is returned.
  section_frame(ctx, "Version", [&] { version_section(ctx, view, out); });
  section_frame(ctx, view.product, [&] {
    about_text("An AI agent harness \xE2\x80\x94 local-first, bring your own model.", kSmallText, v.text_color());
    page_gap(8);
    // The link is left out when there is no website. Its label is the bare host, while a click
    // hands back the full address.
    if (!view.website.empty() &&
        ui::hyperlink(ctx, ui::icon_label(ui::Icon::Globe, website_host(view.website))).clicked) {
      out.open_link = std::string(view.website);
    }
  });
  section_frame(ctx, "Keyboard shortcuts", [&] { shortcuts_section(ctx); });
  section_frame(ctx, "Screenshot", [&] {
    if (about_button(ctx, ui::icon_label(ui::Icon::Camera, "Save a screenshot (PNG)"),
                     "Capture the whole window to a PNG (also Ctrl+Shift+S anytime). Settings closes first so the shot "
                     "is clean; it saves under <config>/screenshots.")) {
      out.screenshot = true;
    }
    about_text("Saves to <config>/screenshots \xC2\xB7 shortcut Ctrl+Shift+S", kSmallText, v.weak_text_color());
  });
  section_frame(ctx, "Maintenance", [&] {
    if (about_button(ctx, "Clear recent workspaces")) out.clear_recents = true;
    about_text("Or remove one project at a time: right-click it in the project switcher, Projects home, or the "
               "welcome list. Cap is 5.",
               kSmallText, v.weak_text_color());
    about_text("Saved chat transcripts are local recovery files only. Purging them does not touch memory, skills, "
               "missions, or artifacts.",
               kSmallText, v.weak_text_color());
    purge_control(ctx, view, out);
    // Drawn below whichever purge state is showing, for as long as the caller keeps passing the
    // message.
    if (view.purge_message) about_text(*view.purge_message, kSmallText, v.weak_text_color());
  });
  return out;
}

}  // namespace vessarin::app::settings_pages
