/*
 * Draws the header of the Source Control view: the branch button with its popup, fetch, refresh,
 * and the sync or publish button. Small helpers first work out labels and states from the snapshot
 * and the sync facts, and the drawing functions then act on those results. Fetch, refresh and sync
 * call SourceControl directly, while switching to or creating a branch is only noted in
 * HeaderRequests for the caller. BranchPicker carries the popup's state from one frame to the
 * next.
 */
#include "source_control/header.hpp"

#include <imgui.h>

#include <algorithm>
#include <chrono>

#include "source_control/sidebar.hpp"
#include "ui/fonts.hpp"
#include "ui/icons.hpp"
#include "ui/layers.hpp"
#include "ui/painter.hpp"
#include "ui/visuals.hpp"
#include "ui/widgets.hpp"
#include "util/text.hpp"

namespace vessarin::source_control {

namespace {

// Touches A to Z only, so the bytes of UTF-8 names pass through unchanged and the locale plays no
// part.
char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string ascii_lowered(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = ascii_lower(c);
  return out;
}

void small_weak(ui::Context& ctx, std::string_view text) {
  ImGui::PushFont(ui::proportional_font(12));
  ImGui::PushStyleColor(ImGuiCol_Text, ctx.visuals().weak_text_color().packed());
  // The end is passed explicitly, so the view need not be null-terminated.
  ImGui::TextUnformatted(text.data(), text.data() + text.size());
  ImGui::PopStyleColor();
  ImGui::PopFont();
}

// A 12-point arc turning with the frame clock.
void paint_spinner(ImVec2 centre, float size, ui::Color32 color) {
  ImDrawList* list = ImGui::GetWindowDrawList();
  // Six radians a second is a full turn in about 1.05 seconds.
  const float start = static_cast<float>(ImGui::GetTime()) * 6.0f;
  // The arc spans 4.2 radians, about 240 degrees. For size 12 the radius is 5, and half of the
  // 2-point stroke brings the outer edge to 6.
  list->PathArcTo(centre, size * 0.5f - 1.0f, start, start + 4.2f, 16);
  list->PathStroke(color.packed(), 0, 2.0f);
}

}  // namespace

std::string branch_button_label(const std::optional<std::string>& branch) {
  return ui::icon_text(ui::Icon::GitBranch) + " " + branch.value_or("detached") + " " +
         ui::icon_text(ui::Icon::CaretDown);
}

// Typing "  Feat " searches for "feat". The picker uses the same needle to tell a blank filter
// from one without matches.
std::string branch_needle(std::string_view filter) { return ascii_lowered(text::trim(filter)); }

// Gives indices into `branches` in their old order, not names. A match may sit anywhere in the
// name: "fix" finds "bugfix/one".
std::vector<std::size_t> filter_branches(const std::vector<std::string>& branches, std::string_view filter) {
  const std::string needle = branch_needle(filter);
  std::vector<std::size_t> out;
  // With an empty needle each branch matches, so the final size is known; otherwise the list grows
  // as needed.
  out.reserve(needle.empty() ? branches.size() : 0);
  for (std::size_t i = 0; i < branches.size(); ++i) {
    if (needle.empty() || ascii_lowered(branches[i]).find(needle) != std::string::npos) out.push_back(i);
  }
  return out;
}

std::optional<std::string> branch_to_create(std::string_view typed) {
  // Only the ends are trimmed; case and inner characters stay as typed. A blank name gives nothing
  // to create.
  const std::string_view name = text::trim(typed);
  if (name.empty()) return std::nullopt;
  return std::string(name);
}

SyncButton sync_button_of(const git::GitStatusSnapshot& snapshot, const SyncFacts& sync) {
  SyncButton out;
  // The order of the cases matters: a running sync hides everything else, then a missing upstream
  // means Publish, and only then do the counts apply.
  if (sync.syncing) {
    // The leading spaces leave room for the spinner, which draw_sync_button paints over the label.
    out.label = "    Syncing";
    out.amber = true;
    out.enabled = false;
    out.spinner = true;
    // An unknown start time never counts as a long wait; the hover then names the phase instead.
    out.hover = sync.elapsed_seconds && *sync.elapsed_seconds >= kSyncWaitingSeconds
                    ? "Still waiting \xe2\x80\x94 Vessarin will stop this sync after 90 seconds and explain how to "
                      "recover."
                    : sync_progress_label(sync.phase, sync.sync_behind, sync.sync_ahead);
    return out;
  }
  if (!snapshot.upstream) {
    // Hidden only for an unborn branch in a repository known to have no remote. While it is not
    // known whether there is one, the button shows.
    out.shown = !snapshot.unborn || snapshot.has_remote.value_or(true);
    out.label = "Publish";
    out.hover = "Publish branch to origin";
    return out;
  }
  // Behind comes first, in the order of pull and push: 2 behind and 1 ahead read as down 2, up 1.
  out.label = ui::icon_text(ui::Icon::ArrowDown) + std::to_string(snapshot.behind) + " " +
              ui::icon_text(ui::Icon::ArrowUp) + std::to_string(snapshot.ahead);
  out.hover = "Sync (pull, then push)";
  out.amber = snapshot.ahead != 0 || snapshot.behind != 0;
  return out;
}

SyncFacts sync_facts_of(const SourceControl& scm) {
  SyncFacts facts{scm.syncing(), scm.sync_phase(), scm.sync_behind(), scm.sync_ahead(), std::nullopt};
  if (scm.syncing() && scm.sync_started_at()) {
    // Measured with the state's own clock. The cast cuts off fractions, so 59.9 seconds count as
    // 59.
    facts.elapsed_seconds =
        std::chrono::duration_cast<std::chrono::seconds>(scm.now() - *scm.sync_started_at()).count();
  }
  return facts;
}

void draw_scm_header(ui::Context& ctx, const git::GitStatusSnapshot& snapshot, SourceControl& scm,
                     BranchPicker& picker, HeaderRequests& requests) {
  // 1. The branch button. The popup closes on the press of a click outside
  // it, which a press on this button is; what the popup was at the press
  // decides what the click does.
  const std::string label = branch_button_label(snapshot.branch);
  const bool clicked_branch = ImGui::Button(label.c_str());
  const bool branch_hovered = ImGui::IsItemHovered();
  const ImVec2 bmin = ImGui::GetItemRectMin();
  const ImVec2 bmax = ImGui::GetItemRectMax();
  // Taken anew each frame, so the open popup follows the button when the layout moves.
  picker.anchor = ui::Rect{bmin.x, bmin.y, bmax.x, bmax.y};
  // With the popup open, the press stores true here before the popup closes, and the click then
  // sets open to !true. Reading picker.open at the click would find it already false and open the
  // popup again.
  if (branch_hovered && ImGui::IsMouseClicked(ImGuiMouseButton_Left)) picker.open_at_press = picker.open;
  if (branch_hovered) ui::tooltip("Switch branch");
  if (clicked_branch) {
    // Each click on the button starts the picker afresh, so no old filter or half-typed name
    // returns.
    picker.filter.clear();
    picker.create_mode = false;
    picker.new_name.clear();
    if (scm.root()) scm.load_branches();
    picker.open = !picker.open_at_press;
  }

  // 2. Fetch; 3. the status refresh.
  ImGui::SameLine();
  if (ui::icon_button(ctx, "scm_fetch", ui::code_point(ui::Icon::ArrowsClockwise), 16, "Fetch").clicked && scm.root())
    scm.fetch();
  ImGui::SameLine();
  if (ui::icon_button(ctx, "scm_refresh", ui::code_point(ui::Icon::ClockCounterClockwise), 16,
                      "Refresh working tree status")
          .clicked) {
    scm.invalidate();
  }

  // 4. Sync or Publish.
  const SyncButton sync = sync_button_of(snapshot, sync_facts_of(scm));
  if (sync.shown) draw_sync_button(ctx, snapshot, scm, sync);

  // 5. The popup, below the button.
  if (picker.open && ctx.consume_key(ui::Key::Escape)) picker.open = false;
  // The popup sits 4 points below the button. The picker inside only fills `requests`, which the
  // caller has to carry out.
  ui::popup(ctx, "scm_branch_picker", picker.open, ImVec2(picker.anchor.x0, picker.anchor.y1 + 4.0f), [&] {
    draw_branch_picker(ctx, scm.branches(), scm.branches_loading(), snapshot.branch, picker, requests);
  });
}

void draw_sync_button(ui::Context& ctx, const git::GitStatusSnapshot& snapshot, SourceControl& scm,
                      const SyncButton& sync) {
  ImGui::SameLine();
  // The pushes are counted so that the pops below match them; without amber both stay 0 and the
  // pops do nothing.
  int colours = 0;
  int vars = 0;
  if (sync.amber) {
    ImGui::PushStyleColor(ImGuiCol_Text, kHeaderAmber.packed());
    const ui::Color32 fill = ui::scale_color(kHeaderAmber, 0.16f);
    ImGui::PushStyleColor(ImGuiCol_Button, fill.packed());
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, ui::scale_color(kHeaderAmber, 0.24f).packed());
    ImGui::PushStyleColor(ImGuiCol_ButtonActive, ui::scale_color(kHeaderAmber, 0.30f).packed());
    ImGui::PushStyleColor(ImGuiCol_Border, ui::scale_color(kHeaderAmber, 0.70f).packed());
    ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 1.0f);
    colours = 5;
    vars = 1;
  }
  ImGui::BeginDisabled(!sync.enabled);
  const bool clicked_sync = ImGui::Button((sync.label + "##scm_sync").c_str());
  ImGui::EndDisabled();
  ImGui::PopStyleVar(vars);
  ImGui::PopStyleColor(colours);
  // ImGui reports a disabled item as not hovered unless asked, and the button is disabled during a
  // sync, just when its hover text tells the progress.
  if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) ui::tooltip(sync.hover);
  if (sync.spinner) {
    const ImVec2 min = ImGui::GetItemRectMin();
    const ImVec2 max = ImGui::GetItemRectMax();
    // The centre lies 15.5 points from the button's left edge, over the blank start of the label.
    paint_spinner(ImVec2(min.x + 9.0f + 6.5f, (min.y + max.y) * 0.5f), 12.0f, kHeaderAmber);
    // Asks for about 12 frames a second, so the arc keeps turning without any input.
    ctx.request_repaint_after(std::chrono::milliseconds(80), "scm sync spinner");
  }
  // The flag tells a sync (true) from a first publish (false).
  if (clicked_sync && sync.enabled) scm.start_sync(snapshot.upstream.has_value());
}

void draw_branch_picker(ui::Context& ctx, const std::vector<std::string>& branches, bool loading,
                        const std::optional<std::string>& current, BranchPicker& picker,
                        HeaderRequests& requests) {
  const ui::Visuals& v = ctx.visuals();
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(6, 6));
  ImGui::BeginGroup();
  // An item without height that gives the group its full width even when the contents are
  // narrower.
  ImGui::Dummy(ImVec2(kPickerWidth, 0));

  // 1. Title and count.
  ImGui::PushStyleColor(ImGuiCol_Text, v.selection_stroke.color.packed());
  ImGui::TextUnformatted(ui::icon_text(ui::Icon::GitBranch).c_str());
  ImGui::PopStyleColor();
  ImGui::SameLine();
  ImGui::TextUnformatted("Switch branch");
  const std::string count = std::to_string(branches.size()) + " branches";
  // Measured in the same 12-point font that small_weak draws with; otherwise the count would miss
  // the right edge.
  ImGui::PushFont(ui::proportional_font(12));
  const float count_width = ImGui::CalcTextSize(count.c_str()).x;
  ImGui::PopFont();
  ImGui::SameLine(std::max(0.0f, kPickerWidth - count_width));
  small_weak(ctx, count);

  // 2. The filter.
  ImGui::TextUnformatted(ui::icon_text(ui::Icon::MagnifyingGlass).c_str());
  ImGui::SameLine();
  ui::TextFieldOptions filter_options;
  filter_options.hint = "Filter branches...";
  filter_options.width = 324;
  (void)ui::text_field(ctx, "scm_branch_search", picker.filter, filter_options);
  ImGui::Separator();

  // 4-5. The rows.
  if (loading) {
    small_weak(ctx, "Loading branches...");
  } else {
    const std::vector<std::size_t> matches = filter_branches(branches, picker.filter);
    if (matches.empty()) {
      // Judged by the trimmed needle, so a filter of spaces alone counts as no search.
      small_weak(ctx, branch_needle(picker.filter).empty() ? "No branches found" : "No branches match this search");
    } else {
      // The 6 is the vertical item spacing pushed at the top of this function. The two must change
      // together, or the clipper misplaces the rows.
      const float step = kPickerRowHeight + 6.0f;
      const float height = std::min(kPickerListHeight, step * static_cast<float>(matches.size()));
      ImGui::BeginChild("scm_branch_rows", ImVec2(kPickerWidth, height), false);
      ImGuiListClipper clipper;
      clipper.Begin(static_cast<int>(matches.size()), step);
      ImGui::PushFont(ui::monospace_font(13));
      while (clipper.Step()) {
        for (int row = clipper.DisplayStart; row < clipper.DisplayEnd; ++row) {
          // Two lookups: the visible row gives a match, and the match gives the branch.
          const std::string& name = branches[matches[static_cast<std::size_t>(row)]];
          const bool is_current = current && *current == name;
          // The branch's index in the full list goes into the hidden suffix, which keeps the row
          // ids distinct.
          const std::string text = (is_current ? ui::icon_text(ui::Icon::Check) + " " + name : name) + "##scm_branch" +
                                   std::to_string(matches[static_cast<std::size_t>(row)]);
          // A click on the current branch is ignored, so no switch to it is requested.
          if (ImGui::Selectable(text.c_str(), is_current, 0, ImVec2(kPickerWidth, kPickerRowHeight)) &&
              !is_current) {
            requests.switch_to = name;
          }
        }
      }
      ImGui::PopFont();
      ImGui::EndChild();
    }
  }
  ImGui::Separator();

  // 7. Create.
  if (!picker.create_mode) {
    // The name field appears with the next frame, as this frame has already taken the button's
    // side of the test.
    if (ImGui::Button((ui::icon_text(ui::Icon::Plus) + " Create new branch").c_str())) picker.create_mode = true;
  } else {
    ui::TextFieldOptions name_options;
    name_options.hint = "new-branch-name";
    name_options.width = kPickerWidth;
    (void)ui::text_field(ctx, "scm_new_branch", picker.new_name, name_options);
    if (ImGui::Button("Create branch")) {
      // A blank name leaves the request unset and the field open for another try.
      if (auto name = branch_to_create(picker.new_name)) requests.create = std::move(name);
    }
    ImGui::SameLine();
    if (ImGui::Button("Cancel")) {
      picker.create_mode = false;
      picker.new_name.clear();
    }
  }
  ImGui::EndGroup();
  ImGui::PopStyleVar();
}

}  // namespace vessarin::source_control
