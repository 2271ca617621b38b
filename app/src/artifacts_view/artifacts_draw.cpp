// The Artifacts view drawn: the search field, count line, filter tabs, kind
// switches, tag cloud, actions, the new-artifact form, the status line and
// the list. The list lays out only the rows in sight (each row has the same
// height), so a store of thousands of artifacts costs a filter pass a frame.
#include <imgui.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "artifacts_view/artifacts_view.hpp"
#include "perf/perf_recorder.hpp"
#include "ui/icons.hpp"
#include "ui/layout.hpp"
#include "ui/painter.hpp"
#include "ui/visuals.hpp"
#include "ui/widgets.hpp"
#include "util/time.hpp"
#include "widgets/card_text.hpp"
#include "widgets/chips.hpp"

namespace vessarin::artifacts_view {

namespace {

using recall::ArtifactKind;

// One kind's look tints its switch, its badge and its relevance bar, so the three can be told to
// belong together.
struct KindLook {
  char32_t glyph;
  ui::Color32 color;
};

// In the order of list::kArtifactKinds.
constexpr std::array<KindLook, list::kArtifactKindCount> kKindLooks = {{
    {ui::code_point(ui::Icon::BookOpen), ui::Color32::rgb(0x5a, 0xd1, 0xe6)},
    {ui::code_point(ui::Icon::ListChecks), ui::Color32::rgb(0x3f, 0xae, 0x5a)},
    {ui::code_point(ui::Icon::BookmarkSimple), ui::Color32::rgb(0x9d, 0x8c, 0xff)},
    {ui::code_point(ui::Icon::CheckSquare), ui::Color32::rgb(0xd8, 0xa2, 0x00)},
    {ui::code_point(ui::Icon::Code), ui::Color32::rgb(0x56, 0xb6, 0xc2)},
    {ui::code_point(ui::Icon::PuzzlePiece), ui::Color32::rgb(0xc6, 0x78, 0xdd)},
    {ui::code_point(ui::Icon::ClockCounterClockwise), ui::Color32::rgb(0xe8, 0x8a, 0x6f)},
}};
constexpr ui::Color32 kArtifactStatusRed = ui::Color32::rgb(0xff, 0x6b, 0x6b);
constexpr float kRelevanceBarWidth = 80;
// The five lines are badge and title, relevance and meta, tags and source, recall chunks, and the
// body link. A line added to draw_row needs this raised too, or rows run into each other, since
// the list spaces them by row_height().
constexpr int kRowLines = 5;

// Indexes by the enumerator's own value, while draw_kind_toggles indexes the same table by
// position in kArtifactKinds. Both orders must agree, or a switch and its badges show different
// colors.
const KindLook& kind_look(ArtifactKind kind) { return kKindLooks[static_cast<std::size_t>(kind)]; }

std::string kind_label(ArtifactKind kind) {
  return widgets::glyph_text(kind_look(kind).glyph) + " " + std::string(recall::to_text(kind));
}

// Width to reserve for a selectable before it is drawn, so the wrapping row can decide whether it
// still fits. The `true` leaves out anything after "##", which is part of the ID and not of the
// visible text. A 60 px text with a horizontal frame padding of 4 gives 68.
float selectable_width(const std::string& label) {
  return ImGui::CalcTextSize(label.c_str(), nullptr, true).x + ImGui::GetStyle().FramePadding.x * 2;
}

// A label that can be selected; true when clicked.
bool artifact_selectable(const std::string& label, bool selected) {
  // The explicit width keeps the click area to the visible text; a width of 0 would stretch it to
  // the end of the line, and several could not share a row.
  return ImGui::Selectable(label.c_str(), selected, ImGuiSelectableFlags_None,
                           ImVec2(ImGui::CalcTextSize(label.c_str(), nullptr, true).x, 0));
}

// Writes the listed and loaded counts, and, while a tag filters the list, a right-aligned chip
// with the button that clears it.
void draw_count_line(ui::Context& ctx, ArtifactsView& view, std::size_t listed) {
  // Lowers the text to the baseline of framed widgets, so it lines up with what may follow on the
  // line.
  ImGui::AlignTextToFramePadding();
  const std::string count = list::artifact_count_line(listed, view.loaded().artifacts.size());
  ImGui::TextUnformatted(count.c_str());
  if (!view.filter.tag) return;
  const std::string chip = "tag: " + *view.filter.tag;
  const float width = ImGui::CalcTextSize(chip.c_str()).x + 12 + ui::measure_button("clear tag") +
                      ImGui::GetStyle().ItemSpacing.x;
  // With the content edge at 300 and a group 140 wide, the chip starts at 160. In a side bar too
  // narrow for the group the difference falls left of the line's start, and the cursor's position
  // is used instead.
  ImGui::SameLine(std::max(ImGui::GetCursorPosX(), ImGui::GetWindowContentRegionMax().x - width));
  (void)widgets::accent_chip(ctx, chip, widgets::kCyan);
  ImGui::SameLine();
  if (ImGui::SmallButton("clear tag")) view.filter.tag.reset();
}

void draw_filter_tabs(ui::Context& ctx, ArtifactsView& view) {
  ui::Row row(ctx, ImGui::GetID("artifact_filter_tabs"), ui::RowLayout::Wrapping);
  const std::pair<list::DocumentFilter, const char*> tabs[] = {{list::DocumentFilter::All, "All docs"},
                                                               {list::DocumentFilter::Retrospectives, "Retrospectives"},
                                                               {list::DocumentFilter::DistilledPatterns,
                                                                "Distilled patterns"}};
  for (const auto& [tab, label] : tabs) {
    row.item(selectable_width(label), [&] { draw_artifact_filter_tab(ctx, view.filter.documents, tab, label); });
  }
}

// The kinds are switched independently of each other. The state shows in the text color, not in a
// selection highlight: the kind's own color when on, the weak text color when off.
void draw_kind_toggles(ui::Context& ctx, ArtifactsView& view) {
  ui::Row row(ctx, ImGui::GetID("artifact_kind_toggles"), ui::RowLayout::Wrapping);
  for (std::size_t i = 0; i < list::kArtifactKinds.size(); ++i) {
    const std::string label = kind_label(list::kArtifactKinds[i]) + "##kind";
    bool& on = view.filter.kinds[i];
    row.item(selectable_width(label), [&] {
      // Chosen before the click is handled, so a flipped switch takes its new color on the next
      // frame.
      const ui::Color32 color = on ? kKindLooks[i].color : ctx.visuals().weak_text_color();
      ImGui::PushStyleColor(ImGuiCol_Text, color.to_float());
      if (artifact_selectable(label, false)) on = !on;
      ImGui::PopStyleColor();
    });
  }
}

// The counts come from the load and not from the filtered list, so they stay the same while the
// user narrows the view.
void draw_tag_cloud(ui::Context& ctx, ArtifactsView& view) {
  const std::vector<list::TagCount>& tags = view.loaded().tags;
  if (tags.empty()) return;
  ui::Row row(ctx, ImGui::GetID("artifact_tag_cloud"), ui::RowLayout::Wrapping);
  row.item(ImGui::CalcTextSize("Tags:").x, [] { ImGui::TextUnformatted("Tags:"); });
  for (const list::TagCount& t : tags) {
    // Shows as "api (3)"; the "##cloud" part only keeps its ID apart from other widgets with the
    // same text.
    const std::string label = t.tag + " (" + std::to_string(t.count) + ")##cloud";
    const bool selected = view.filter.tag == t.tag;
    row.item(selectable_width(label), [&] {
      if (!artifact_selectable(label, selected)) return;
      // One tag at most filters the list: clicking the selected tag clears it, and clicking
      // another one replaces it.
      if (selected) {
        view.filter.tag.reset();
      } else {
        view.filter.tag = t.tag;
      }
    });
  }
}

// The button row. Cancel only hides the form and leaves its fields as typed, so opening it again
// shows the same text.
void draw_actions(ui::Context& ctx, ArtifactsView& view, const stdfs::path& workspace) {
  ui::Row row(ctx, ImGui::GetID("artifact_actions"), ui::RowLayout::Wrapping);
  // Picked once, so the width measured and the button drawn agree even in the frame whose click
  // flips form.open.
  const char* toggle = view.form.open ? "Cancel" : "New artifact";
  row.item(ui::measure_button(toggle), [&] {
    if (ImGui::Button(toggle)) view.form.open = !view.form.open;
  });
  row.item(ui::measure_button("Reload"), [&] {
    ImGui::BeginDisabled(view.loading());
    if (ImGui::Button("Reload")) view.reload();
    ImGui::EndDisabled();
  });
  row.item(ui::measure_button("Rebuild index"), [&] {
    // Begin and end stand outside the click's condition, because start_rebuild changes
    // rebuilding() between them and the pair must still match.
    ImGui::BeginDisabled(view.rebuilding());
    if (ImGui::Button("Rebuild index")) view.start_rebuild(workspace);
    ImGui::EndDisabled();
    // A disabled item does not count as hovered by default; the flag keeps the hint available
    // while a rebuild runs.
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) {
      widgets::tooltip_while(ctx, "artifact_rebuild", true, "Rebuild the semantic recall index from text");
    }
  });
}

// Edits view.form in place. The fields outlive a failed create, so the user can correct and retry;
// ArtifactsView::poll clears them once the artifact is made.
void draw_new_artifact_form(ui::Context& ctx, ArtifactsView& view, const stdfs::path& workspace) {
  NewArtifactForm& form = view.form;
  const ui::WidgetVisuals& stroke = ctx.visuals().noninteractive;
  ui::Frame frame;
  frame.margins(ui::Margin::same(8)).stroked(stroke.bg_stroke).rounded(stroke.rounding);
  frame.fixed_width(ImGui::GetContentRegionAvail().x);
  (void)frame.show([&] {
    // Measured again inside the frame, so the fields fit between its margins and not across its
    // full outer width.
    const float width = ImGui::GetContentRegionAvail().x;
    ImGui::TextUnformatted("Title");
    ui::TextFieldOptions title;
    title.width = width;
    (void)ui::text_field(ctx, "artifact_form_title", form.title, title);
    ImGui::TextUnformatted("Kind");
    {
      // The row lives in its own block so that it ends before the tags field is drawn. The kinds
      // act as radio choices, since a click overwrites form.kind.
      ui::Row kinds(ctx, ImGui::GetID("artifact_form_kinds"), ui::RowLayout::Wrapping);
      for (const ArtifactKind kind : list::kArtifactKinds) {
        const std::string label = std::string(recall::to_text(kind)) + "##form_kind";
        kinds.item(selectable_width(label), [&] {
          if (artifact_selectable(label, form.kind == kind)) form.kind = kind;
        });
      }
    }
    ui::TextFieldOptions tags;
    tags.width = width;
    tags.hint = "tags, comma separated";
    (void)ui::text_field(ctx, "artifact_form_tags", form.tags, tags);
    ui::TextFieldOptions body;
    body.width = width;
    body.multiline = true;
    body.height = 140;
    body.hint = "# Markdown body\n\nUse ## headings; code fences become their own chunks.";
    (void)ui::text_field(ctx, "artifact_form_body", form.body, body);
    // One create at a time; start_create checks the same state itself.
    ImGui::BeginDisabled(view.creating());
    if (ImGui::Button("Create")) view.start_create(workspace);
    ImGui::EndDisabled();
    if (form.error) {
      ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + width);
      // The message is passed as an argument because TextColored reads its text as a format, and a
      // percent sign in an error would be taken for a placeholder.
      ImGui::TextColored(kArtifactStatusRed.to_float(), "%s", form.error->c_str());
      ImGui::PopTextWrapPos();
    }
  });
}

// The fixed height the list is laid out by. With a 13 px font, vertical frame padding 3 and item
// spacing 4, a line takes 23 and a row 5 * 23 + 4 = 119.
float row_height() {
  return kRowLines * ImGui::GetFrameHeightWithSpacing() + ImGui::GetStyle().ItemSpacing.y;
}

// Draws one artifact at the cursor. Opening a body or a mission is only noted in `action` for the
// caller, while a click on a tag changes the view's filter directly.
void draw_row(ui::Context& ctx, ArtifactsView& view, const recall::Artifact& a, const stdfs::path& workspace,
              const std::optional<stdfs::path>& active_file, std::int64_t now_ms, ArtifactsViewAction& action) {
  // May be empty; the row then gets no highlight and a click on its body link does nothing.
  const std::optional<stdfs::path> body_path = recall::artifact_path(workspace, a.slug);
  const ImVec2 top = ImGui::GetCursorScreenPos();
  if (body_path && active_file && *body_path == *active_file) {
    const float width = ImGui::GetContentRegionAvail().x;
    // Painted before the row's content, since ImGui draws in submission order and the fill would
    // otherwise cover the text. The 4 px taken off the bottom leave a gap to the next row.
    ui::Painter::window().rect_filled(ui::Rect{top.x - 4, top.y, top.x + width, top.y + row_height() - 4},
                                      ui::CornerRadii::same(4), ctx.visuals().selection_bg);
  }
  // Stays null when the load brought no entry for the slug; the chunk and size labels below are
  // handed that null.
  const list::ArtifactBodyEntry* body = nullptr;
  if (const auto found = view.loaded().bodies.find(a.slug); found != view.loaded().bodies.end()) {
    body = &found->second;
  }
  // The kind and title.
  const ArtifactKind shown = list::shown_kind(a);
  ImGui::AlignTextToFramePadding();
  const ui::FrameResponse badge = widgets::accent_chip(ctx, kind_label(shown), kind_look(shown).color);
  widgets::tooltip_while(ctx, "artifact_kind", badge.hovered, list::artifact_kind_hover(a));
  ImGui::SameLine();
  ImGui::PushStyleColor(ImGuiCol_Text, widgets::strong_text_color(ctx.visuals()).to_float());
  ImGui::TextUnformatted(a.title.c_str());
  ImGui::PopStyleColor();
  // Relevance, version and use.
  ImGui::Dummy(ImVec2(0, 2));
  {
    // Moves the right edge in for this block, so the bar ends 80 px after the cursor instead of
    // running across the row.
    ui::RightEdgeScope edge(ImGui::GetCursorScreenPos().x + kRelevanceBarWidth);
    (void)widgets::thin_progress_bar(ctx, list::artifact_relevance(a, now_ms), 4, kind_look(shown).color);
  }
  ImGui::SameLine();
  // Lifts the text to sit beside the thin bar, which is much lower than a line of text.
  ImGui::SetCursorPosY(ImGui::GetCursorPosY() - 6);
  ImGui::TextUnformatted(list::artifact_meta_label(a).c_str());
  widgets::hover_tooltip(ctx, "artifact_meta", list::artifact_meta_hover(a));
  // Tags and source.
  for (std::size_t t = 0; t < a.tags.size(); ++t) {
    // The index is the ID, so a tag listed twice on one artifact still gives two separate buttons.
    ImGui::PushID(static_cast<int>(t));
    if (ImGui::SmallButton(a.tags[t].c_str())) view.filter.tag = a.tags[t];
    widgets::hover_tooltip(ctx, "artifact_tag_chip", "Filter artifacts by this tag");
    ImGui::PopID();
    // Also runs after the last tag, which puts the source on the same line; without tags the
    // source starts the line.
    ImGui::SameLine();
  }
  const std::string source = list::artifact_source_chip(a);
  // Null both for an artifact without a source and for one whose source is of another type, and
  // the chip is then plain dimmed text.
  const auto* retro = a.source ? std::get_if<recall::MissionRetrospectiveSource>(&*a.source) : nullptr;
  if (retro != nullptr && view.missions_view_shown) {
    if (ImGui::SmallButton(source.c_str())) action.focus_mission = retro->mission_id;
  } else {
    ImGui::TextDisabled("%s", source.c_str());
  }
  // Belongs to whichever of the two was drawn, the button or the text.
  widgets::hover_tooltip(ctx, "artifact_source", list::artifact_provenance_lines(a));
  // Recall chunks.
  const std::string chunks = ui::icon_text(ui::Icon::CloudRain) + " " + list::artifact_chunk_line(body);
  ImGui::TextUnformatted(chunks.c_str());
  widgets::hover_tooltip(ctx, "artifact_chunks", list::artifact_chunk_hover(body));
  // The body.
  if (ui::hyperlink(ctx, "Open / edit body", "Open the markdown body in the editor").clicked && body_path) {
    action.open = *body_path;
  }
  ImGui::SameLine();
  ImGui::TextDisabled("%s", list::artifact_size_label(body, a.slug).c_str());
}

void draw_list(ui::Context& ctx, ArtifactsView& view, const std::vector<const recall::Artifact*>& listed,
               const stdfs::path& workspace, const std::optional<stdfs::path>& active_file,
               ArtifactsViewAction& action) {
  ui::scroll_area(ctx, "artifacts_list", {}, [&] {
    // An empty store and a filter that hides everything get different hints, as only the first is
    // helped by creating an artifact.
    if (listed.empty()) {
      ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + ImGui::GetContentRegionAvail().x);
      ImGui::TextDisabled("%s", view.loaded().artifacts.empty()
                                    ? "No artifacts yet. Create one with \"New artifact\"."
                                    : "No artifacts match the filter.");
      ImGui::PopTextWrapPos();
      return;
    }
    // Read once, so the relevance of every row in this frame is measured against the same moment.
    const std::int64_t now_ms = system_clock().now_ms();
    const float height = row_height();
    ImGuiListClipper clipper;
    // Giving the height spares the clipper from measuring a first row. At 119 px a row, a 600 px
    // area draws about six rows, however long the list is.
    clipper.Begin(static_cast<int>(listed.size()), height);
    while (clipper.Step()) {
      for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
        const float y = ImGui::GetCursorPosY();
        // Rows repeat labels such as "Open / edit body"; the index keeps their IDs apart.
        ImGui::PushID(i);
        draw_row(ctx, view, *listed[static_cast<std::size_t>(i)], workspace, active_file, now_ms, action);
        ImGui::PopID();
        // Steps on from the row's top and not from where draw_row left the cursor, so uneven
        // content does not shift the rows after it.
        ImGui::SetCursorPosY(y + height);
        // ImGui counts a moved cursor toward the scrollable content once an item is submitted
        // there.
        ImGui::Dummy(ImVec2(0, 0));
      }
    }
    clipper.End();
  });
}

}  // namespace

// Shows one tab as selected when it equals `current`, and writes `current` on a click, so the tabs
// sharing that variable exclude each other.
void draw_artifact_filter_tab(ui::Context& ctx, list::DocumentFilter& current, list::DocumentFilter tab,
                              const char* label) {
  if (artifact_selectable(label, current == tab)) current = tab;
  widgets::hover_tooltip(ctx, label, list::document_filter_hover(tab));
}

// Takes finished answers, asks for a load if the store changed, then draws from top to bottom.
// What the user wants opened is returned, not carried out; without a workspace nothing is loaded
// and the action is empty.
ArtifactsViewAction draw_artifacts_view(ui::Context& ctx, ArtifactsView& view,
                                        const std::optional<stdfs::path>& workspace,
                                        const std::optional<stdfs::path>& active_file) {
  perf::PerfScope scope("artifacts.ui");
  ArtifactsViewAction action;
  if (!workspace) {
    ImGui::TextUnformatted("No folder open.");
    return action;
  }
  {
    perf::PerfScope loading("artifacts.ensure_loaded");
    // Must come before ensure_loaded. That call may raise the load serial, after which an answer
    // already waiting would be dropped as outdated; and after a project switch it clears whatever
    // poll has just applied for the old project.
    view.poll();
    view.ensure_loaded(*workspace);
  }
  ImGui::PushID("artifacts_view");
  // The field writes view.search before listed() reads it, so a typed letter narrows the list in
  // the same frame, while clicks on the filters below take effect in the next.
  ui::TextFieldOptions search;
  search.hint = "Search title, tags, source, or body...";
  search.width = std::max(ImGui::GetContentRegionAvail().x, 80.0f);
  (void)ui::text_field(ctx, "artifacts_search", view.search, search);
  // A copy: a click in this frame may change the filter, and the rows drawn
  // below stay the ones counted here.
  const std::vector<const recall::Artifact*> listed = view.listed();
  draw_count_line(ctx, view, listed.size());
  draw_filter_tabs(ctx, view);
  draw_kind_toggles(ctx, view);
  draw_tag_cloud(ctx, view);
  draw_actions(ctx, view, *workspace);
  // Checked after the buttons are drawn, so a click on "New artifact" shows the form in the same
  // frame.
  if (view.form.open) draw_new_artifact_form(ctx, view, *workspace);
  if (view.status) {
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + ImGui::GetContentRegionAvail().x);
    ImGui::TextColored(kArtifactStatusRed.to_float(), "%s", view.status->c_str());
    ImGui::PopTextWrapPos();
  }
  ImGui::Separator();
  draw_list(ctx, view, listed, *workspace, active_file, action);
  ImGui::PopID();
  return action;
}

}  // namespace vessarin::artifacts_view
