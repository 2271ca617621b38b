/*
 * Draws the strip of Git changes: a summary card and, when it is open, a limited number of file
 * rows by section with a link to the rest. draw_composer_git_strip takes a snapshot from the
 * status view, draws the body from it and afterwards pushes the collected requests on the window's
 * command list. The body and its rows know nothing of the host; a click only appends to
 * GitStripRequests. The height drawn is kept in ComposerToolsState, where git_strip_room reads it
 * for the layout.
 */
#include "composer_tools/git_strip.hpp"

#include <imgui.h>

#include <algorithm>
#include <utility>

#include "composer_tools/composer_tools_host.hpp"
#include "composer_tools/composer_tools_state.hpp"
#include "scm_handoff/handoff_prompts.hpp"
#include "ui/icons.hpp"
#include "ui/layers.hpp"
#include "ui/widgets.hpp"
#include "widgets/card_text.hpp"
#include "widgets/chips.hpp"

namespace vessarin::agent_panel {

namespace {

// ImGui adds its item spacing after the Dummy, so that is taken off first: 6 points with a spacing
// of 4 give a Dummy of 2 and 6 in total. A request smaller than the spacing still takes the whole
// spacing.
void git_strip_space(float points) {
  ImGui::Dummy(ImVec2(1, std::max(0.0f, points - ImGui::GetStyle().ItemSpacing.y)));
}

void git_strip_note(const ui::Context& ctx, const char* text) {
  ImGui::PushStyleColor(ImGuiCol_Text, ctx.visuals().weak_text_color().packed());
  ImGui::TextUnformatted(text);
  ImGui::PopStyleColor();
}

// `text` cut to `width`, ending in "…" when cut (the longest prefix that
// fits, found by halving: a row is measured a few times, not per character).
std::string git_strip_cut(std::string_view text, float width) {
  const auto measure = [](std::string_view t) { return ImGui::CalcTextSize(t.data(), t.data() + t.size()).x; };
  if (measure(text) <= width) return std::string(text);
  const std::string_view ellipsis = "\xe2\x80\xa6";
  const float room = std::max(0.0f, width - measure(ellipsis));
  // Steps back from UTF-8 continuation bytes (10xxxxxx), so the cut does not split a character: in
  // the pair C3 A9 a cut at 1 moves to 0.
  const auto boundary = [&](std::size_t at) {
    while (at > 0 && at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) --at;
    return at;
  };
  std::size_t lo = 0;
  std::size_t hi = text.size();
  // The prefix of lo bytes fits and that of hi bytes does not. If 5 of 8 bytes fit, mid = 4 raises
  // lo, 6 lowers hi, 5 raises lo, and 5 against 6 ends the search. A result inside a character is
  // put right by `boundary` afterwards.
  while (hi - lo > 1) {
    const std::size_t mid = (lo + hi) / 2;
    if (measure(text.substr(0, mid)) <= room) {
      lo = mid;
    } else {
      hi = mid;
    }
  }
  return std::string(text.substr(0, boundary(lo))) + std::string(ellipsis);
}

// Where a status path is on disk: the snapshot's paths are relative to the
// repository's top, which may lie above the workspace.
std::filesystem::path git_strip_file(const git::GitStatusSnapshot& snapshot,
                                     const std::optional<std::filesystem::path>& workspace,
                                     const git::GitFileChange& entry) {
  const std::string& path = entry.git_path.empty() ? entry.path : entry.git_path;
  // With top at /repo and a path of app/a.cpp this gives /repo/app/a.cpp even when the workspace
  // is /repo/app. Without a top the workspace must be set; draw_composer_git_strip draws nothing
  // without one.
  if (!snapshot.top.empty()) return snapshot.top / path;
  return *workspace / path;
}

}  // namespace

// The result refers into the snapshot, which must outlive it.
const std::vector<git::GitFileChange>& git_section_list(const git::GitStatusSnapshot& snapshot, GitSectionKind kind) {
  switch (kind) {
    case GitSectionKind::Staged: return snapshot.staged;
    case GitSectionKind::WorkingTree: return snapshot.unstaged;
    case GitSectionKind::Untracked: return snapshot.untracked;
    case GitSectionKind::Conflicts: break;
  }
  return snapshot.conflicted;
}

// A file can be staged and then changed again, so each section reads its own status column: index
// for Staged, working_tree for WorkingTree, where '?' becomes 'U'.
char git_strip_letter(const git::GitFileChange& entry, GitSectionKind kind) {
  switch (kind) {
    case GitSectionKind::Conflicts: return '!';
    case GitSectionKind::Untracked: return 'U';
    case GitSectionKind::Staged: return entry.index;
    case GitSectionKind::WorkingTree: break;
  }
  return entry.working_tree == '?' ? 'U' : entry.working_tree;
}

ui::Color32 git_letter_colour(char letter) {
  switch (letter) {
    case '!':
    case 'D': return ui::Color32::rgb(208, 87, 87);
    case 'A':
    case 'U': return ui::Color32::rgb(63, 174, 90);
    case 'C':
    case 'R': return ui::Color32::rgb(74, 158, 214);
    case 'M': return ui::Color32::rgb(216, 162, 0);
    default: break;
  }
  return ui::Color32::rgb(160, 160, 160);
}

std::string git_row_tooltip(const git::GitFileChange& entry) {
  const std::string path = scm_handoff::escape_controls(entry.path);
  if (!entry.orig_path) return path;
  return path + " (from " + scm_handoff::escape_controls(*entry.orig_path) + ")";
}

namespace {

// Both counts must be known and one of them not zero: +3 and -0 show, +0 and -0 do not. The
// presence tests come first because the rest dereferences the optionals.
bool git_counts_shown(const git::GitFileChange& entry) {
  return entry.insertions && entry.deletions && (*entry.insertions != 0 || *entry.deletions != 0);
}

}  // namespace

// The row draws its count chips on the same test, so the room reserved goes with the controls
// drawn.
float git_controls_room(const git::GitFileChange& entry) {
  return git_counts_shown(entry) ? kGitControlsWithCounts : kGitControlsPlain;
}

// Hands out kGitStripRows in the order of kGitSections. If it were 5, lists of 3, 4 and 2 would
// give sections of 3 and 2 rows, no third section, and more = 9 - 5 = 4. A section keeps its full
// count for the header, here 4 for the second.
GitStripPlan git_strip_plan(const git::GitStatusSnapshot& snapshot) {
  GitStripPlan plan;
  std::size_t shown = 0;
  std::size_t total = 0;
  for (const GitSectionStyle& style : kGitSections) {
    const std::size_t count = git_section_list(snapshot, style.kind).size();
    total += count;
    if (count == 0 || shown >= kGitStripRows) continue;
    const std::size_t rows = std::min(count, kGitStripRows - shown);
    shown += rows;
    plan.sections.push_back(GitStripSection{style.kind, count, rows});
  }
  plan.more = total - shown;
  return plan;
}

tool_cards::ChangesSummaryData git_strip_summary(const git::GitStatusSnapshot* snapshot,
                                                 const std::optional<std::filesystem::path>& workspace) {
  tool_cards::ChangesSummaryData out;
  if (workspace) out.project_path = workspace->string();
  // No snapshot yet, or no repository: at most the project path is filled in.
  if (!snapshot || !snapshot->is_repo) return out;
  std::uint64_t added = 0;
  std::uint64_t removed = 0;
  // Tells unknown counts from a true +0 -0: line_counts stays unset unless some entry had both
  // numbers.
  bool counted = false;
  for (const auto* list : {&snapshot->conflicted, &snapshot->staged, &snapshot->unstaged, &snapshot->untracked}) {
    out.changed_files += list->size();
    for (const git::GitFileChange& entry : *list) {
      if (!entry.insertions || !entry.deletions) continue;
      counted = true;
      added += *entry.insertions;
      removed += *entry.deletions;
    }
  }
  out.branch = snapshot->branch.value_or("HEAD");
  if (counted) {
    const auto cap = [](std::uint64_t n) { return static_cast<std::uint32_t>(std::min<std::uint64_t>(n, UINT32_MAX)); };
    out.line_counts = std::make_pair(cap(added), cap(removed));
  }
  return out;
}

bool line_count_chip(ui::Context& ctx, std::string_view text, bool added) {
  const ui::Color32 colour = added ? kGitAddedColor : kGitRemovedColor;
  ui::Color32 fill = ui::scale_color(colour, 0.12f);
  fill.a = 31;
  ImGui::PushStyleColor(ImGuiCol_Text, colour.packed());
  ImGui::PushStyleColor(ImGuiCol_Button, fill.packed());
  ImGui::PushStyleColor(ImGuiCol_ButtonHovered, ui::scale_color(colour, 0.3f).packed());
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(5, 2));
  // The ## suffix is hidden but part of the id, which keeps the two chips of a row apart.
  const std::string label = std::string(text) + "##" + (added ? "added" : "removed");
  const float height = std::max(20.0f, ImGui::GetTextLineHeight() + 4);
  const bool clicked = ImGui::Button(label.c_str(), ImVec2(0, height));
  ImGui::PopStyleVar();
  ImGui::PopStyleColor(3);
  if (ImGui::IsItemHovered()) {
    ui::set_cursor(ui::Cursor::PointingHand);
    widgets::hover_tooltip(ctx, "git_strip_count_tip", "Open this file's diff");
  }
  return clicked;
}

void draw_git_section_header(ui::Context& ctx, char32_t icon, std::string_view name, ui::Color32 colour,
                             std::size_t count) {
  const std::string title = widgets::glyph_text(icon) + "  " + std::string(name);
  ImGui::AlignTextToFramePadding();
  ImGui::PushStyleColor(ImGuiCol_Text, colour.packed());
  ImGui::TextUnformatted(title.c_str());
  ImGui::PopStyleColor();
  ImGui::SameLine();
  (void)widgets::accent_chip(ctx, std::to_string(count), colour);
}

// Lays a row out by hand at a fixed height: a highlight, an invisible button, the letter chip and
// the cut path, then real buttons at the right. At most one command comes out of a row per frame,
// decided at its end.
void draw_git_file_rows(ui::Context& ctx, const std::vector<git::GitFileChange>& files, std::size_t rows,
                        GitSectionKind kind, const git::GitStatusSnapshot& snapshot,
                        const std::optional<std::filesystem::path>& workspace, GitStripRequests& out) {
  const ui::Visuals& v = ctx.visuals();
  const float spacing = ImGui::GetStyle().ItemSpacing.x;
  for (std::size_t i = 0; i < rows && i < files.size(); ++i) {
    const git::GitFileChange& entry = files[i];
    // The rows share their widget names; the index here and the section's id in
    // draw_git_strip_body keep them distinct.
    ImGui::PushID(static_cast<int>(i));
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const float width = std::max(1.0f, ImGui::GetContentRegionAvail().x);
    const ImVec2 end(at.x + width, at.y + kGitRowHeight);
    const float room = git_controls_room(entry);
    // Tested by rectangle because the highlight must be painted before any item of the row exists
    // and has to cover the controls too. The window test keeps it off while another window lies on
    // top.
    const bool hovered = ImGui::IsMouseHoveringRect(at, end) && ImGui::IsWindowHovered(ImGuiHoveredFlags_ChildWindows);
    ImDrawList* list = ImGui::GetWindowDrawList();
    if (hovered) {
      list->AddRectFilled(ImVec2(at.x - 2, at.y - 1), ImVec2(end.x + 2, end.y + 1),
                          ui::scale_color(v.hovered.weak_bg_fill, 0.6f).packed(), 4.0f);
    }
    // The row senses clicks left of its controls.
    const bool row_clicked =
        ImGui::InvisibleButton("git_row", ImVec2(std::max(1.0f, width - room), kGitRowHeight));
    if (ImGui::IsItemHovered()) {
      ui::set_cursor(ui::Cursor::PointingHand);
      widgets::hover_tooltip(ctx, "git_row_tip", git_row_tooltip(entry));
    }
    const char letter = git_strip_letter(entry, kind);
    // A zero letter would make an empty C string, so a space takes its place.
    const std::string letter_text(1, letter == 0 ? ' ' : letter);
    const float middle = at.y + kGitRowHeight * 0.5f;
    const ImVec2 letter_size = ImGui::CalcTextSize(letter_text.c_str());
    const ui::Color32 letter_colour = git_letter_colour(letter);
    // For a letter 7 points wide the chip spans 4 to 21 from the row's left and the path starts at
    // 29.
    const ImVec2 chip_min(at.x + 4, middle - letter_size.y * 0.5f - 2);
    const ImVec2 chip_max(chip_min.x + letter_size.x + 10, middle + letter_size.y * 0.5f + 2);
    list->AddRectFilled(chip_min, chip_max, ui::scale_color(letter_colour, 0.18f).packed(), 3.0f);
    list->AddText(ImVec2(chip_min.x + 5, chip_min.y + 2), letter_colour.packed(), letter_text.c_str());
    const float text_left = chip_max.x + 8;
    const float text_right = std::max(text_left, end.x - room);
    // Escaped before it is cut, so the text measured is the text shown.
    const std::string shown = git_strip_cut(scm_handoff::escape_controls(entry.path), text_right - text_left);
    list->AddText(ImVec2(text_left, middle - ImGui::GetTextLineHeight() * 0.5f), v.text_color().packed(),
                  shown.c_str());

    // The controls, right-aligned in their room.
    bool diff = false;
    const char* button = kind == GitSectionKind::Untracked ? "Preview" : "Diff";
    ImGui::SetCursorScreenPos(ImVec2(end.x - room + spacing * 0.5f, at.y + (kGitRowHeight - ImGui::GetFrameHeight()) * 0.5f));
    if (ImGui::SmallButton(button)) diff = true;
    if (ImGui::IsItemHovered()) widgets::hover_tooltip(ctx, "git_diff_tip", "Open " + scm_handoff::escape_controls(entry.path));
    if (git_counts_shown(entry)) {
      ImGui::SameLine(0, 3);
      // The |= still calls line_count_chip after a click on the button, so both chips are drawn in
      // that frame too.
      diff |= line_count_chip(ctx, "+" + std::to_string(*entry.insertions), true);
      ImGui::SameLine(0, 3);
      diff |= line_count_chip(ctx, "-" + std::to_string(*entry.deletions), false);
    }
    // Puts the cursor back at the row's left and bottom, wherever the controls left it; the next
    // row starts one item spacing below.
    ImGui::SetCursorScreenPos(ImVec2(at.x, end.y));
    ImGui::Dummy(ImVec2(width, 0));
    ImGui::PopID();

    const bool staged = kind == GitSectionKind::Staged;
    // A deleted file has nothing to open and a conflict is shown as its diff, so a click on these
    // rows does the same as the button.
    const bool opens_diff = letter == 'D' || kind == GitSectionKind::Conflicts;
    if (diff || (row_clicked && opens_diff)) {
      out.commands.emplace_back(app::cmd::ShowFileDiff{git_strip_file(snapshot, workspace, entry).string(), staged});
    } else if (row_clicked && workspace) {
      out.commands.emplace_back(app::cmd::OpenFile{git_strip_file(snapshot, workspace, entry), {}, {}, {}});
    }
  }
}

void draw_git_more_link(ui::Context& ctx, std::size_t more, GitStripRequests& out) {
  git_strip_space(4);
  const std::string text = ui::icon_text(ui::Icon::ArrowRight) + " " + std::to_string(more) + " more in Source Control";
  ImGui::PushStyleColor(ImGuiCol_Text, ctx.visuals().hyperlink.packed());
  ImGui::TextUnformatted(text.c_str());
  ImGui::PopStyleColor();
  if (ImGui::IsItemHovered()) {
    ui::set_cursor(ui::Cursor::PointingHand);
    widgets::hover_tooltip(ctx, "git_more_tip", "Open the full Git review panel");
  }
  if (ImGui::IsItemClicked(ImGuiMouseButton_Left)) out.commands.emplace_back(app::cmd::ShowSourceControl{});
}

void draw_git_strip_body(ui::Context& ctx, const GitStripInput& in, GitStripRequests& out) {
  const float width = std::max(1.0f, in.width);
  ImGui::PushID(kGitStripId);
  (void)tool_cards::draw_git_changes_card(ctx, 28, width, in.expanded, in.accent,
                                          git_strip_summary(in.snapshot, in.workspace));
  if (in.expanded) {
    git_strip_space(5);
    if (!in.snapshot) {
      git_strip_note(ctx, "Loading Git status...");
    } else if (!in.snapshot->is_repo) {
      git_strip_note(ctx, "Not a Git repository.");
    } else {
      const GitStripPlan plan = git_strip_plan(*in.snapshot);
      if (plan.sections.empty()) {
        git_strip_note(ctx, "No Git changes.");
      } else {
        for (const GitStripSection& section : plan.sections) {
          // Always found, since the plan takes its kinds from kGitSections itself.
          const auto style = std::find_if(kGitSections.begin(), kGitSections.end(),
                                          [&](const GitSectionStyle& s) { return s.kind == section.kind; });
          ImGui::PushID(static_cast<int>(section.kind));
          git_strip_space(6);
          draw_git_section_header(ctx, style->icon, style->name, style->colour, section.count);
          draw_git_file_rows(ctx, git_section_list(*in.snapshot, section.kind), section.rows, section.kind,
                             *in.snapshot, in.workspace, out);
          ImGui::PopID();
        }
        if (plan.more > 0) draw_git_more_link(ctx, plan.more, out);
      }
    }
  }
  ImGui::PopID();
}

// The height comes from the last drawing: 0 until the strip was first drawn, and 0 again once a
// frame runs without a status view or a workspace.
float git_strip_room(const ComposerToolsState& state) { return state.git_strip_height; }

void draw_composer_git_strip(ComposerToolsHost& host, ui::Context& ctx, const std::optional<std::filesystem::path>& workspace,
                             float width, ui::Color32 accent) {
  float drawn = 0;
  GitStatusView* source = host.git_status_view();
  if (source && workspace) {
    // Held for the frame: a status applied meanwhile cannot free it under the rows.
    const scm::SharedStatus held = source->git_status();
    bool& expanded = ctx.memory().get_or_insert(ui::text_id(kGitStripId), false);
    const float top = ImGui::GetCursorScreenPos().y;
    GitStripRequests requests;
    draw_git_strip_body(ctx, GitStripInput{expanded, held ? &held->git() : nullptr, workspace, width, accent},
                        requests);
    drawn = ImGui::GetCursorScreenPos().y - top;
    for (app::AppCommand& command : requests.commands) host.commands().push(std::move(command));
  }
  float& last = host.tools_state().git_strip_height;
  // Asking only on a change lets the repaints stop once the height settles.
  if (last != drawn) {
    // The region was measured for the last frame's strip: one more frame
    // gives it the right height.
    last = drawn;
    ctx.request_repaint("git changes strip");
  }
}

}  // namespace vessarin::agent_panel
