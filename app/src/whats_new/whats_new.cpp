/*
 * Shows the release notes of the running version in a modal and records that version as seen when
 * it is closed. release_notes_for cuts the version's section out of the changelog, and
 * draw_whats_new renders it as Markdown in a scroll area. The caller owns `show`, which is cleared
 * here on closing. The height of the notes is carried from one frame to the next in the context's
 * memory, because it is known only after they have been laid out.
 */
#include "whats_new/whats_new.hpp"

#include <imgui.h>

#include <algorithm>
#include <cmath>

#include "brand/brand.hpp"
#include "markdown/show_markdown.hpp"
#include "ui/fonts.hpp"
#include "ui/layers.hpp"
#include "ui/layout.hpp"
#include "ui/painter.hpp"
#include "ui/visuals.hpp"
#include "ui/widgets.hpp"
#include "util/text.hpp"

namespace vessarin::app {

namespace {

constexpr float kHeadingSize = 18;
// The modal's margin on each side (ui::Modal's default).
constexpr float kModalMargin = 12;

// Compares characters directly, so UTF-8 bytes that are negative as `char` are no problem, as they
// would be for std::isspace without a cast.
bool is_notes_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

void notes_space(float h) { ImGui::Dummy(ImVec2(0, h)); }

}  // namespace

// The closing bracket is part of the search, so "1.2" doesn't match the heading "## [1.2.0]". The
// rest of the heading line is skipped. Gives nothing if the heading is absent, has no line feed
// after it or has only whitespace below it.
std::optional<std::string> release_notes_for(std::string_view changelog, std::string_view version) {
  const std::string heading = "## [" + std::string(version) + "]";
  const std::size_t at = changelog.find(heading);
  if (at == std::string_view::npos) return std::nullopt;
  const std::size_t line_end = changelog.find('\n', at);
  if (line_end == std::string_view::npos) return std::nullopt;
  // The next section starts at a line feed followed by "## ". The search
  // starts at the heading's own line feed, so a next heading right under it
  // (no blank line between) still ends this section.
  const std::size_t next = changelog.find("\n## ", line_end);
  const std::size_t begin = line_end + 1;
  // If the next heading follows directly, `next` equals `line_end` and lies one before `begin`:
  // with 12 and 13, the end becomes 13 and the length 0 instead of wrapping around. Subheadings
  // with "###" don't end the section; without a next heading it runs to the end of the text.
  const std::size_t end = next == std::string_view::npos ? changelog.size() : std::max(next, begin);
  std::string_view notes = changelog.substr(begin, end - begin);
  while (!notes.empty() && is_notes_space(notes.front())) notes.remove_prefix(1);
  while (!notes.empty() && is_notes_space(notes.back())) notes.remove_suffix(1);
  if (notes.empty()) return std::nullopt;
  return std::string(notes);
}

std::optional<std::string> release_notes_for_running_version() {
  return release_notes_for(embedded_changelog(), kAppVersion);
}

// A blank last version, or one equal to the running version after trimming, has no earlier version
// to name and gets the neutral line.
std::string whats_new_subtitle(std::string_view last_seen, std::string_view running) {
  const std::string_view seen = text::trim(last_seen);
  if (seen.empty() || seen == running) return "Release notes for this build.";
  return "You were on " + std::string(last_seen) + ".";
}

WhatsNewLayout draw_whats_new(ui::Context& ctx, bool& show, const WhatsNewInputs& in) {
  WhatsNewLayout out;
  if (!show) return out;
  // Starts from a copy of the current settings, so storing them changes nothing but the version.
  const auto record_seen = [&] {
    show = false;
    settings::StartupSettings seen = in.settings;
    seen.last_seen_version = std::string(in.version);
    // A failed save is the settings file's to report; the dialog closes.
    in.store(std::move(seen));
    ctx.request_repaint("what's new closed");
  };
  const std::optional<std::string> notes = release_notes_for(in.changelog, in.version);
  // A version without notes is recorded as seen at once and no modal is drawn.
  if (!notes) {
    record_seen();
    return out;
  }
  // The notes area is as tall as the notes, at most kWhatsNewNotesMaxHeight:
  // the height measured last frame.
  const ui::WidgetId height_key = ui::with_word(ui::text_id("whats_new"), "notes_height");
  const float notes_height = ctx.memory().get_or_insert(height_key, kWhatsNewNotesMaxHeight);
  // The clicks are only noted while drawing and acted on after the modal is complete.
  bool dismiss = false;
  bool open_link = false;
  const ui::ModalResponse modal =
      ui::Modal("whats_new").size(kWhatsNewWidth + 2 * kModalMargin, 0).show(ctx, [&] {
        const ui::Visuals& v = ctx.visuals();
        const ImVec2 origin = ImGui::GetCursorScreenPos();
        ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(8, 0));
        ImGui::Dummy(ImVec2(kWhatsNewWidth, 0));
        ImGui::PushFont(ui::proportional_font(kHeadingSize));
        ImGui::TextUnformatted(("What's new in " + std::string(in.version)).c_str());
        ImGui::PopFont();
        notes_space(2);
        ImGui::PushStyleColor(ImGuiCol_Text, v.weak_text_color().packed());
        ImGui::TextUnformatted(whats_new_subtitle(in.settings.last_seen_version, in.version).c_str());
        ImGui::PopStyleColor();
        notes_space(8);
        // The zero spacing is lifted for the notes, so the Markdown is laid out with the usual
        // spacing, and set again for the rows below.
        ImGui::PopStyleVar();
        ui::ScrollAreaOptions scroll;
        scroll.width = kWhatsNewWidth;
        scroll.height = notes_height;
        const ui::ScrollResponse area = ui::scroll_area(ctx, "whats_new_notes", scroll, [&] {
          markdown::show_markdown(ctx, in.cache, *notes, ui::text_id("whats_new_notes"), nullptr);
        });
        out.notes = area.rect;
        out.notes_content_height = area.content_height;
        ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(8, 0));
        // Continues from the visible bottom edge of the scroll area, so the gap below is measured
        // from there.
        ImGui::SetCursorScreenPos(ImVec2(origin.x, area.rect.y1));
        notes_space(6);
        const ui::ButtonResponse link = ui::hyperlink(ctx, "Read the full changelog online", in.changelog_url);
        out.link = link.rect;
        open_link = link.clicked;
        notes_space(8);
        ui::horizontal_rule(ctx, kWhatsNewWidth);
        notes_space(6);
        ImGui::PopStyleVar();
        const ui::RightEdgeScope edge(origin.x + kWhatsNewWidth);
        ui::Row row(ctx, ui::text_id("whats_new_bottom_row"), ui::RowLayout::RightToLeft);
        out.got_it = row.item(ui::measure_button("Got it"), [&] { dismiss = ImGui::Button("Got it"); });
        row.finish();
      });
  out.shown = true;
  out.dialog = modal.rect;
  // The new height takes effect in the next frame, hence the repaint. Differences up to half a
  // point are ignored, so tiny changes in measurement don't keep asking for frames.
  const float wanted = std::clamp(out.notes_content_height, kWhatsNewNotesMinHeight, kWhatsNewNotesMaxHeight);
  if (std::fabs(wanted - notes_height) > 0.5f) {
    ctx.memory().insert(height_key, wanted);
    ctx.request_repaint("what's new notes measured");
  }
  if (open_link) in.cache.open_external(in.changelog_url);
  // A close request from the modal counts the same as "Got it"; following the link leaves the
  // dialog open.
  if (dismiss || modal.close_requested) record_seen();
  return out;
}

}  // namespace vessarin::app
