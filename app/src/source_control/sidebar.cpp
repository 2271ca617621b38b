/*
 * Draws the source-control side bar: either one notice for a state without a usable repository, or
 * the header, commit box, banner, review rows, changes and commit graph. The latest status
 * snapshot decides which, and having none yet counts as still reading. Repository data and running
 * jobs live in SourceControl, the branch picker and the git re-check in SidebarUi, and the graph
 * height and hover card in the window's memory. The graph rows and the header gather their clicks,
 * which are applied after they are drawn. A git re-check is posted as a job, and
 * finish_git_recheck has to be called afterwards to collect its result.
 */
#include "source_control/sidebar.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>
#include <chrono>
#include <exception>
#include <utility>

#include "perf/perf_recorder.hpp"
#include "scm/repo_ops.hpp"
#include "source_control/changes.hpp"
#include "source_control/graph.hpp"
#include "source_control/diff_view.hpp"
#include "source_control/handoff.hpp"
#include "ui/fonts.hpp"
#include "ui/icons.hpp"
#include "ui/ids.hpp"
#include "ui/layers.hpp"
#include "ui/visuals.hpp"
#include "ui/widgets.hpp"
#include "util/text.hpp"
#include "widgets/card_text.hpp"

namespace vessarin::source_control {

namespace {

void text_in(ui::Color32 color, std::string_view text) {
  ImGui::PushStyleColor(ImGuiCol_Text, color.packed());
  // The text goes in as an argument, so a percent sign in an error message is not read as a
  // format. The explicit length allows views without a closing null byte.
  ImGui::TextWrapped("%.*s", static_cast<int>(text.size()), text.data());
  ImGui::PopStyleColor();
}

// A job's error as the banner shows it: a remote's 100 KB answer would push
// the rest of the view out of the side bar and cost its layout every frame,
// so the banner keeps its beginning.
std::string banner_text(const std::string& text) {
  if (text.size() <= kBannerTextLimit) return text;
  // The text is longer than the limit here, so the byte at the cut exists. If it is a UTF-8
  // continuation byte, the loop steps back to the character's first byte and the whole character
  // is dropped, never half of it. The ellipsis then adds three bytes.
  std::size_t cut = kBannerTextLimit;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return text.substr(0, cut) + "\xe2\x80\xa6";
}

// A button with its hover text.
bool button_with_hover(const char* label, std::string_view hover) {
  const bool clicked = ImGui::Button(label);
  if (ImGui::IsItemHovered()) ui::tooltip(hover);
  return clicked;
}

void small_button_with_hover(const char* label, std::string_view hover, const std::function<void()>& on_click) {
  if (ImGui::SmallButton(label)) on_click();
  if (ImGui::IsItemHovered()) ui::tooltip(hover);
}

void draw_git_missing_actions(ui::Context& ctx, SourceControl& scm, SidebarUi& view,
                              const SidebarServices& services) {
  if (ImGui::Button("Get Git") && services.open_link) services.open_link(services.git_download_url);
  ImGui::SameLine();
  // Disabled while a check is running, so a second one cannot be started on top of it.
  ImGui::BeginDisabled(view.rechecking);
  const bool check = ImGui::Button("Check again");
  ImGui::EndDisabled();
  // A disabled item normally reports no hover; the flag keeps the explanation available during the
  // check.
  if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) {
    ui::tooltip("Re-check for git. If you just installed it and this still fails, restart Vessarin \xe2\x80\x94 a new "
                "PATH doesn't reach an already-running program.");
  }
  if (!check || view.rechecking) return;
  // Without a probe or a way to run it in the background, the status is simply read again and the
  // button never enters its waiting state.
  if (!services.redetect_git || !services.post) {
    scm.invalidate();
    return;
  }
  // Both are set before the job is posted. Clearing the flag afterwards could wipe out the result
  // of a quick job and leave the button disabled.
  view.rechecking = true;
  view.redetected->store(false);
  try {
    // The job may outlive this frame, so it takes copies of what it uses instead of references to
    // `view` or `services`. The flag is set before the repaint is requested, so the frame that
    // follows finds it set.
    services.post([redetect = services.redetect_git, done = view.redetected, ctx] {
      redetect();
      done->store(true);
      ctx.request_repaint("scm git recheck");
    });
  } catch (const std::exception&) {
    view.rechecking = false;  // no thread for the probe: the button comes back
  }
}

void draw_sync_error_actions(SourceControl& scm, const git::GitStatusSnapshot& snapshot) {
  if (button_with_hover("Dismiss##scm_error", "Hide this error")) scm.dismiss_error();
  ImGui::SameLine();
  // Whether there is an upstream is taken from the current snapshot, not remembered from the sync
  // that failed.
  if (button_with_hover("Retry sync", "Try pulling and pushing again")) scm.start_sync(snapshot.upstream.has_value());
}

void draw_sync_notice_row(SourceControl& scm, const std::string& notice) {
  ImGui::PushStyleColor(ImGuiCol_Text, kSuccessAccent.packed());
  const std::string line = ui::icon_text(ui::Icon::CheckCircle) + "  " + notice;
  // Leaves 70 points at the right for the Dismiss button: with 300 available the text wraps after
  // 230.
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + std::max(1.0f, ImGui::GetContentRegionAvail().x - 70.0f));
  ImGui::TextUnformatted(line.c_str());
  ImGui::PopTextWrapPos();
  ImGui::PopStyleColor();
  ImGui::SameLine();
  small_button_with_hover("Dismiss##scm_notice_row", "Hide this notice", [&] { scm.dismiss_notice(); });
}

void draw_banner(ui::Context& ctx, SourceControl& scm, const git::GitStatusSnapshot& snapshot) {
  // banner_of returns the error and notice kinds only when the matching value is present, which is
  // why the cases below dereference it without a test.
  switch (banner_of(scm, snapshot)) {
    case BannerKind::None:
      return;
    case BannerKind::Syncing:
      draw_notice_card(ctx, kInfoAccent, ui::code_point(ui::Icon::ArrowsClockwise), "Syncing with remote",
                       sync_banner_body(scm.sync_phase(), scm.sync_behind(), scm.sync_ahead(),
                                        sync_facts_of(scm).elapsed_seconds));
      return;
    case BannerKind::Error:
      draw_notice_card(ctx, kErrorAccent, ui::code_point(ui::Icon::Warning), "Source Control needs attention",
                       banner_text(*scm.error_banner()));
      draw_sync_error_actions(scm, snapshot);
      return;
    case BannerKind::NoticeCard:
      draw_notice_card(ctx, kSuccessAccent, ui::code_point(ui::Icon::CheckCircle), "Sync complete", *scm.notice());
      if (button_with_hover("Dismiss##scm_notice", "Hide this notice")) scm.dismiss_notice();
      return;
    case BannerKind::NoticeRow:
      draw_sync_notice_row(scm, *scm.notice());
      return;
  }
}

// The states before or instead of a repository; false when it is one.
bool draw_state(ui::Context& ctx, SourceControl& scm, SidebarUi& view, const SidebarServices& services) {
  // Null until the first status arrives, which sidebar_state_of turns into Reading. Every state
  // handled after that one therefore has a snapshot.
  const git::GitStatusSnapshot* snapshot = scm.status() ? &scm.status()->git() : nullptr;
  const SidebarState state = sidebar_state_of(snapshot);
  if (state == SidebarState::Repository) return false;
  if (state == SidebarState::Reading) {
    draw_notice_card(ctx, kInfoAccent, ui::code_point(ui::Icon::ArrowsClockwise), "Reading git status...",
                     "Checking the working tree in the background.");
    return true;
  }
  ImGui::Dummy(ImVec2(1, 8));
  switch (state) {
    case SidebarState::NotRepository:
      draw_notice_card(ctx, kInfoAccent, ui::code_point(ui::Icon::Info), "Not a git repository",
                       "This workspace is not under version control yet.",
                       "Initialize Git outside Vessarin, then refresh this panel.");
      break;
    case SidebarState::GitMissing:
      draw_notice_card(ctx, kErrorAccent, ui::code_point(ui::Icon::Warning), "Git is not installed",
                       services.git_install_hint,
                       "Vessarin runs the git command line for all version control; it has no built-in fallback.");
      draw_git_missing_actions(ctx, scm, view, services);
      break;
    // Repository and Reading have already returned, so what remains here is Unavailable.
    default: {
      draw_notice_card(ctx, kErrorAccent, ui::code_point(ui::Icon::Warning), "Git status unavailable",
                       snapshot->error.value_or(""), "Open a Git repository or fix the git error, then refresh.");
      const ui::ButtonResponse retry =
          ui::icon_button(ctx, "scm_retry_status", ui::code_point(ui::Icon::ArrowsClockwise), 16, "Retry git status");
      if (retry.clicked) scm.invalidate();
      break;
    }
  }
  return true;
}

// The hover card's memory between frames.
struct HoverMemory {
  // An index into the history list, not a hash, so it is checked against the list's length before
  // use in case a reload made the list shorter.
  std::size_t commit = 0;
  // The screen height of the row's middle, kept so the card stays put while the pointer is on its
  // way from the row to the card.
  float y = 0;
  // Frames the card still lasts once the pointer is on neither the row nor the card.
  int grace = 0;
};

void draw_hover_card(ui::Context& ctx, SourceControl& scm, const SidebarServices& services,
                     const std::vector<git::HistoryRow>& history, const std::optional<GraphHover>& hovered,
                     float panel_right) {
  const ui::WidgetId key = ui::text_id("scm_hover");
  HoverMemory* stored = ctx.memory().get<HoverMemory>(key);
  std::optional<HoverMemory> shown;
  // A row under the pointer takes over from the remembered one, so moving along the graph moves
  // the card at once. With no row hovered, the remembered one is drawn again.
  if (hovered) {
    shown = HoverMemory{hovered->commit, hovered->middle_y, stored ? stored->grace : 0};
  } else if (stored) {
    shown = *stored;
  }
  if (!shown || shown->commit >= history.size()) {
    ctx.memory().remove(key);
    return;
  }
  const ui::Visuals& v = ctx.visuals();
  const git::LogCommit& commit = history[shown->commit].commit;
  const auto stats = scm.commit_stats().find(commit.hash);
  // Stays empty while the commit's counts are missing or loading, so unfinished numbers are not
  // passed to the card.
  std::optional<git::CommitStats> counted;
  if (stats != scm.commit_stats().end() && !stats->second.loading) counted = stats->second.stats;

  const float margin_left = 9.0f;
  const float x = panel_right + 2.0f;
  // The pivot of 0 and 0.5 places the card by the middle of its left edge, which centres it on the
  // row whatever its height turns out to be.
  ImGui::SetNextWindowPos(ImVec2(x + margin_left, shown->y), ImGuiCond_Always, ImVec2(0, 0.5f));
  const ui::Color32 fill = v.window_fill;
  const ui::Color32 border = ui::scale_color(v.text_color(), 0.45f);
  ImGui::PushStyleColor(ImGuiCol_WindowBg, fill.packed());
  ImGui::PushStyleColor(ImGuiCol_Border, border.packed());
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 1.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, v.window_rounding);
  ImGui::Begin("scm_commit_hover_card", nullptr,
               ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings |
                   ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoNav);
  ImGui::PopStyleVar(2);
  ImGui::PopStyleColor(2);
  ImGui::BringWindowToDisplayFront(ImGui::GetCurrentWindow());
  const CommitCardAction action = draw_commit_card(commit, scm.avatars(), counted, scm.remote_web_url(), v);
  // Refers to the current window, so it has to be read before End. The flags let child windows
  // count and keep the answer true while an item is held down.
  const bool over_card = ImGui::IsWindowHovered(ImGuiHoveredFlags_RootAndChildWindows |
                                                ImGuiHoveredFlags_AllowWhenBlockedByActiveItem);
  const ImVec2 pos = ImGui::GetWindowPos();
  const ImVec2 size = ImGui::GetWindowSize();
  // The arrow joining the card to its row, over the card's border.
  ImDrawList* list = ImGui::GetForegroundDrawList();
  const float ay = hover_arrow_y(shown->y, pos.y, pos.y + size.y);
  // The tip sits 2 points right of the panel. The base at x + 11 lies 2 inside the card, whose
  // left edge is at x + 9, so the arrow and the card overlap.
  const ImVec2 tip(x, ay), top(x + 11.0f, ay - 8.0f), bottom(x + 11.0f, ay + 8.0f);
  list->AddTriangleFilled(tip, top, bottom, fill.packed());
  list->AddLine(tip, top, border.packed(), 1.0f);
  list->AddLine(tip, bottom, border.packed(), 1.0f);
  // Drawn last and in the fill colour, to cover the card's border where the arrow joins it.
  list->AddLine(top, bottom, fill.packed(), 3.0f);
  ImGui::End();
  if (action.open_address && services.open_link) services.open_link(*action.open_address);

  // With a limit of 3, the frames after the pointer leaves count 2, 1, 0, and at 0 the card is
  // forgotten. Reaching the card or a row in that time starts the count afresh.
  shown->grace = hovered || over_card ? kHoverGraceFrames : shown->grace - 1;
  if (shown->grace > 0) {
    // The count goes down only when a frame is drawn, so another one is requested here; without it
    // a card with no new input would stay on screen.
    ctx.memory().insert(key, *shown);
    perf::PerfRecorder::global().record_count("scm_hover");
    ctx.request_repaint("scm_hover");
  } else {
    ctx.memory().remove(key);
  }
  // The counts for this frame were read above, so an answer to this request shows on a later frame
  // at the earliest.
  scm.request_commit_stats(commit.hash);
}

// Lays a fixed strip over a scrolling list of commits. The history is requested the first time the
// panel finds none, and the in-flight test keeps later frames from starting more workers
// meanwhile. The hover card and the clicks are handled after the rows, once both child windows are
// closed.
void draw_graph_panel(ui::Context& ctx, SourceControl& scm, const SidebarServices& services, float height) {
  const ui::Visuals& v = ctx.visuals();
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  // The outer child does not scroll, so the strip stays in place while the inner child moves the
  // rows.
  ImGui::BeginChild("scm_graph_contents", ImVec2(0, height), false,
                    ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
  ImGui::PopStyleVar();
  const ImVec2 origin = ImGui::GetWindowPos();
  const ImVec2 extent = ImGui::GetWindowSize();
  const float left = origin.x;
  const float right = origin.x + extent.x;
  ImDrawList* list = ImGui::GetWindowDrawList();
  list->AddRectFilled(ImVec2(left, origin.y + 1), ImVec2(right, origin.y + extent.y - 1), v.panel_fill.packed());
  const ui::Painter painter(list);
  paint_extended_hline(painter, left, right, origin.y, v.noninteractive.bg_stroke);
  paint_extended_hline(painter, left, right, origin.y + kGraphStripHeight - 0.5f, v.noninteractive.bg_stroke);

  // The strip: "GRAPH" on the left, the refresh on the right.
  ImGui::SetCursorScreenPos(ImVec2(left + 6, origin.y + (kGraphStripHeight - ImGui::GetTextLineHeight()) * 0.5f));
  ImGui::PushStyleColor(ImGuiCol_Text, v.weak_text_color().packed());
  ImGui::TextUnformatted("GRAPH");
  ImGui::PopStyleColor();
  ImGui::SetCursorScreenPos(ImVec2(right - 6 - 20, origin.y + 1));
  if (ui::icon_button(ctx, "scm_graph_refresh", ui::code_point(ui::Icon::ArrowsClockwise), 16, "Refresh graph")
          .clicked) {
    scm.spawn_git_history_worker();
  }
  ImGui::SetCursorScreenPos(ImVec2(left, origin.y + kGraphStripHeight));

  // Loaded on demand.
  if (!scm.history() && !scm.history_in_flight() && scm.root()) scm.spawn_git_history_worker();
  // The early returns here and below close the child themselves, since each BeginChild needs its
  // EndChild.
  if (!scm.history()) {
    ImGui::SetCursorScreenPos(ImVec2(left + 8, origin.y + kGraphStripHeight + 4));
    ImGui::TextUnformatted("Loading\xe2\x80\xa6");
    ImGui::EndChild();
    return;
  }
  if (scm.history()->empty()) {
    ImGui::SetCursorScreenPos(ImVec2(left + 8, origin.y + kGraphStripHeight + 4));
    ImGui::TextUnformatted("No commits.");
    ImGui::EndChild();
    return;
  }
  // A copy for this frame. The rows view and the hover card refer to it, and first_parent_of still
  // reads it after calls that change `scm`.
  const std::vector<git::HistoryRow> history = *scm.history();
  const std::vector<GraphRow> rows = build_graph_rows(history, scm.expanded_commit(), scm.commit_files());
  GraphRowsView view;
  view.rows = &rows;
  view.history = &history;
  view.graph_width = scm.graph_width();
  view.expanded = scm.expanded_commit();
  // This is the card remembered from the previous frame, because this frame's card is settled only
  // after the rows have been drawn.
  if (const HoverMemory* stored = ctx.memory().get<HoverMemory>(ui::text_id("scm_hover"))) {
    view.card_commit = stored->commit;
  }
  // A selection without a revision is not a commit's diff, so no row in the graph is marked for
  // it.
  if (const auto& selected = scm.selected_change(); selected && selected->revision) {
    view.selected = OpenCommitDiff{selected->path, *selected->revision};
  }
  view.panel_fill = v.panel_fill;
  view.visuals = v;
  GraphHandBack back;
  // The clipper is told that a row is exactly kGraphRowHeight high. Vertical spacing between the
  // rows would make its positions drift from the drawn ones.
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 0));
  ImGui::BeginChild("scm_graph_rows", ImVec2(0, std::max(1.0f, extent.y - kGraphStripHeight - 1)), false);
  ImGuiListClipper clipper;
  clipper.Begin(static_cast<int>(rows.size()), kGraphRowHeight);
  // Only the range in view is drawn, so the cost per frame follows the panel's height and not the
  // length of the history.
  while (clipper.Step()) {
    draw_graph_rows(view, static_cast<std::size_t>(clipper.DisplayStart), static_cast<std::size_t>(clipper.DisplayEnd),
                    back);
  }
  ImGui::EndChild();
  ImGui::PopStyleVar();
  ImGui::EndChild();

  draw_hover_card(ctx, scm, services, history, back.hovered, right);
  // Applied after drawing, because expanding a commit changes the row list that was just being
  // walked.
  if (back.clicked_commit) scm.toggle_commit(*back.clicked_commit);
  if (back.open_diff) {
    // The parent is empty for a commit without parents or one that is not in the loaded history.
    scm.open_commit_file(back.open_diff->path, back.open_diff->hash, first_parent_of(history, back.open_diff->hash));
  }
}

// The hand-off row, the linked ids and the findings list.
void draw_review_rows(ui::Context& ctx, SourceControl& scm, const git::GitStatusSnapshot& snapshot,
                      const SidebarServices& services) {
  const bool changes = has_changes(snapshot);
  const std::size_t notes = handoff_note_count(scm);
  // The row appears for findings or notes even when the working tree has no changes.
  if (changes || !scm.review_findings().empty() || notes != 0) {
    // The fallback source lives to the end of this block, long enough for the row that borrows it.
    // The cast gives both arms of the choice the same base type.
    scm_handoff::FileLinkedContext files;
    scm_handoff::LinkedContextSource& context =
        services.linked_context ? *services.linked_context : static_cast<scm_handoff::LinkedContextSource&>(files);
    draw_handoff_row(ctx, changes, scm, snapshot, notes, context);
  }
  if (changes && !scm.linked_mission_ids().empty()) {
    bool first = true;
    for (const std::string& id : scm.linked_mission_ids()) {
      if (!first) {
        ImGui::SameLine();
        // SameLine comes first so that the room left on the line can be measured. An id 80 wide
        // needs 104; with 90 left it starts a new line.
        if (ImGui::GetContentRegionAvail().x < ImGui::CalcTextSize(id.c_str()).x + 24.0f) ImGui::NewLine();
      }
      first = false;
      draw_linked_id_chip(ctx, id);
    }
  }
  if (scm.review_findings().empty()) return;
  ImGui::Dummy(ImVec2(0, 6.0f));
  ImGui::Separator();
  draw_findings_header(ctx, scm);
  draw_finding_rows(ctx, scm, snapshot);
}

void draw_repository(ui::Context& ctx, SourceControl& scm, SidebarUi& view, const SidebarServices& services) {
  // Hold the snapshot: a job's answer applied meanwhile cannot free it under the frame.
  const scm::SharedStatus held = scm.status();
  const git::GitStatusSnapshot& snapshot = held->git();
  scm.reset_change_row_counters();
  // The header only records what was asked for. The picker is closed and the job started once the
  // header has been drawn.
  HeaderRequests requests;
  draw_scm_header(ctx, snapshot, scm, view.picker, requests);
  if (requests.switch_to) {
    view.picker.open = false;
    // The picker closes even without a root, in which case the request is dropped.
    if (scm.root()) scm.switch_branch(std::move(*requests.switch_to));
  }
  if (requests.create) {
    view.picker.create_mode = false;
    view.picker.new_name.clear();
    view.picker.open = false;
    if (scm.root()) scm.create_branch(std::move(*requests.create));
  }
  ImGui::Separator();
  draw_commit_box(ctx, scm, snapshot);
  draw_banner(ctx, scm, snapshot);
  draw_review_rows(ctx, scm, snapshot, services);
  ImGui::Separator();

  // The changes above, the graph panel below, the resize line between.
  const ui::Visuals& v = ctx.visuals();
  // Measured here because the header, the banner and the review rows above vary in height. What
  // they leave over is shared by the changes, the resize band and the graph.
  const float available = std::max(0.0f, ImGui::GetContentRegionAvail().y);
  const GraphPanelHeights heights = graph_panel_heights(available);
  const ui::WidgetId height_key = ui::text_id("scm_graph_panel_v4");
  float& height = ctx.memory().get_or_insert(height_key, heights.initial);
  // Clamped on each frame and written back, so shrinking the window also shrinks the stored
  // height, and enlarging it again does not restore the old one.
  height = std::clamp(height, heights.min, heights.max);
  constexpr float kBand = 6.0f;
  // No spacing between the three parts, so they add up to the room available: 600 with a graph of
  // 300 gives 294 for the changes and 6 for the band.
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 0));
  ImGui::BeginChild("scm_changes", ImVec2(0, std::max(1.0f, available - height - kBand)), false);
  // The changes are drawn with the normal spacing. Zero is pushed again before EndChild, so the
  // style stack has the same depth there as at BeginChild and no gap follows the child.
  ImGui::PopStyleVar();
  draw_changes_area(ctx, scm, snapshot);
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 0));
  ImGui::EndChild();
  const ImVec2 band_at = ImGui::GetCursorScreenPos();
  const float width = std::max(1.0f, ImGui::GetContentRegionAvail().x);
  ImGui::InvisibleButton("scm_graph_panel_v4__resize", ImVec2(width, kBand));
  // Stays true while the button is held even if the pointer leaves the 6-point band, so a fast
  // drag is not lost.
  const bool dragged = ImGui::IsItemActive();
  const bool hovered = ImGui::IsItemHovered();
  // Dragging up makes the graph taller: a move of -10 turns 300 into 310. The changes above were
  // already drawn with the old height and take the new one on the next frame.
  if (dragged) height = std::clamp(height - ImGui::GetIO().MouseDelta.y, heights.min, heights.max);
  if (dragged || hovered) ui::set_cursor(ui::Cursor::ResizeVertical);
  ImDrawList* list = ImGui::GetWindowDrawList();
  list->AddRectFilled(band_at, ImVec2(band_at.x + width, band_at.y + kBand), v.panel_fill.packed());
  const ui::Stroke line = dragged ? v.active.bg_stroke : hovered ? v.hovered.bg_stroke : v.inactive.bg_stroke;
  paint_extended_hline(ui::Painter(list), band_at.x, band_at.x + width, band_at.y + kBand - 0.5f, line);
  const float panel_height = height;
  draw_graph_panel(ctx, scm, services, panel_height);
  ImGui::PopStyleVar();
}

}  // namespace

SidebarState sidebar_state_of(const git::GitStatusSnapshot* snapshot) {
  if (snapshot == nullptr) return SidebarState::Reading;
  // The order matters: a repository counts as one even if the snapshot also has an error, and a
  // missing error means plainly no repository. Missing git is recognised by how the error text
  // begins, so whatever writes that text has to keep the prefix.
  if (snapshot->is_repo) return SidebarState::Repository;
  if (!snapshot->error) return SidebarState::NotRepository;
  if (snapshot->error->starts_with(kGitMissingPrefix)) return SidebarState::GitMissing;
  return SidebarState::Unavailable;
}

bool has_changes(const git::GitStatusSnapshot& snapshot) {
  return !snapshot.staged.empty() || !snapshot.unstaged.empty() || !snapshot.untracked.empty() ||
         !snapshot.conflicted.empty();
}

// One banner at a time, by rank: a running sync hides an older error, and an error hides a notice.
// A notice is a full card beside changes and a single row when the working tree has none.
BannerKind banner_of(const SourceControl& scm, const git::GitStatusSnapshot& snapshot) {
  if (scm.syncing()) return BannerKind::Syncing;
  if (scm.error_banner()) return BannerKind::Error;
  if (scm.notice()) return has_changes(snapshot) ? BannerKind::NoticeCard : BannerKind::NoticeRow;
  return BannerKind::None;
}

std::string sync_progress_label(std::uint8_t phase, std::uint32_t behind, std::uint32_t ahead) {
  // A count of zero drops the number and leaves "Pulling...". A phase that is neither pulling nor
  // pushing is reported as publishing.
  if (phase == scm::kSyncPulling) return behind != 0 ? "Pulling " + scm::commit_count_phrase(behind) + "..." : "Pulling...";
  if (phase == scm::kSyncPushing) return ahead != 0 ? "Pushing " + scm::commit_count_phrase(ahead) + "..." : "Pushing...";
  return "Publishing this branch...";
}

std::string sync_banner_body(std::uint8_t phase, std::uint32_t behind, std::uint32_t ahead,
                             std::optional<std::int64_t> elapsed_seconds) {
  std::string label = sync_progress_label(phase, behind, ahead);
  // The waiting line starts at exactly kSyncWaitingSeconds; before that, or without a known time,
  // the label stands alone.
  if (!elapsed_seconds || *elapsed_seconds < kSyncWaitingSeconds) return label;
  return label + "\nStill waiting after " + std::to_string(*elapsed_seconds) +
         " seconds. Vessarin will stop this remote operation after 90 seconds and show what to check.";
}

GraphPanelHeights graph_panel_heights(float available) {
  GraphPanelHeights out;
  // 72 points are held back for the changes and the band, unless that would push the maximum below
  // kGraphPanelMin. For 600 the maximum is 528 and the first height 300, provided kGraphPanelMin
  // is no more than 300.
  out.max = std::max(available - 72.0f, kGraphPanelMin);
  out.initial = std::min(out.max, std::max(available * 0.5f, kGraphPanelMin));
  return out;
}

float hover_arrow_y(float row_y, float card_top, float card_bottom) {
  const float low = card_top + 8.0f;
  const float high = card_bottom - 8.0f;
  // The arrow reaches 8 to each side, so it is kept that far from the card's ends: on a card from
  // 100 to 300 a row at 95 gives 108. A card from 100 to 112 has no such range, which std::clamp
  // does not allow, and takes 106.
  if (high < low) return (card_top + card_bottom) * 0.5f;
  return std::clamp(row_y, low, high);
}

std::optional<std::string> first_parent_of(const std::vector<git::HistoryRow>& history, std::string_view hash) {
  // Every string starts with the empty one, so an empty hash would otherwise match the first
  // commit.
  if (hash.empty()) return std::nullopt;
  for (const git::HistoryRow& row : history) {
    // A shortened hash is accepted as well, and the first row in list order that begins with it
    // wins. For a merge, only the first of its parents is returned.
    if (row.commit.hash == hash || std::string_view(row.commit.hash).starts_with(hash)) {
      if (row.commit.parents.empty()) return std::nullopt;
      return row.commit.parents.front();
    }
  }
  return std::nullopt;
}

void draw_notice_card(ui::Context& ctx, ui::Color32 accent, char32_t icon, std::string_view title,
                      std::string_view body, std::optional<std::string_view> hint) {
  const ui::Visuals& v = ctx.visuals();
  ImDrawList* list = ImGui::GetWindowDrawList();
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const float width = std::max(1.0f, ImGui::GetContentRegionAvail().x);
  // Splits the window list's own channels, which do not nest, so a caller that is layering the
  // same list needs a separate splitter, as the review card list has. The text is drawn first and
  // the background goes beneath it once the height is known.
  list->ChannelsSplit(2);
  list->ChannelsSetCurrent(1);
  ImGui::BeginGroup();
  ImGui::Dummy(ImVec2(width, 8.0f - ImGui::GetStyle().ItemSpacing.y));
  ImGui::Indent(10.0f);
  // Counted from the indented cursor, so taking 20 off the width leaves 10 at both sides.
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + std::max(1.0f, width - 20.0f));
  const std::string heading = widgets::glyph_text(icon) + " " + std::string(title);
  ImGui::PushStyleColor(ImGuiCol_Text, accent.packed());
  ImGui::TextWrapped("%s", heading.c_str());
  ImGui::PopStyleColor();
  text_in(v.weak_text_color(), body);
  if (hint) text_in(v.weak_text_color(), *hint);
  ImGui::PopTextWrapPos();
  ImGui::Unindent(10.0f);
  ImGui::Dummy(ImVec2(width, 8.0f - ImGui::GetStyle().ItemSpacing.y));
  ImGui::EndGroup();
  const ImVec2 end(at.x + width, ImGui::GetItemRectMax().y);
  list->ChannelsSetCurrent(0);
  list->AddRectFilled(at, end, ui::scale_color(v.faint_bg, 0.18f).packed(), 8.0f);
  list->AddRect(at, end, ui::scale_color(accent, 0.5f).packed(), 8.0f, 0, 1.0f);
  list->ChannelsMerge();
}

void paint_extended_hline(const ui::Painter& painter, float x0, float x1, float y, const ui::Stroke& stroke) {
  if (stroke.width <= 0) return;
  ImDrawList* list = painter.list();
  const ImVec2 clip_min = list->GetClipRectMin();
  const ImVec2 clip_max = list->GetClipRectMax();
  const float pad = stroke.width + 1.0f;
  // The line reaches 8 past both ends, outside the current clip. The last argument replaces the
  // clip instead of intersecting with it, since an intersection could not grow. The vertical
  // padding keeps a line lying on the clip's edge at its full thickness.
  list->PushClipRect(ImVec2(clip_min.x - 8.0f, clip_min.y - pad), ImVec2(clip_max.x + 8.0f, clip_max.y + pad), false);
  painter.line(ImVec2(x0 - 8.0f, y), ImVec2(x1 + 8.0f, y), stroke);
  list->PopClipRect();
}

void finish_git_recheck(SidebarUi& view, SourceControl& scm) {
  // Does nothing until the posted job has set its flag, so it can be called on each frame. It then
  // frees the button, rearms the flag for the next check and has the status read anew.
  if (!view.rechecking || !view.redetected->load()) return;
  view.rechecking = false;
  view.redetected->store(false);
  scm.invalidate();
}

void draw_source_control_sidebar(ui::Context& ctx, SourceControl& scm, SidebarUi& view,
                                 const SidebarServices& services) {
  perf::PerfScope scope("scm.sidebar");
  // True means a notice was drawn in place of the repository view. Past this line a status with a
  // repository exists, which draw_repository relies on when it dereferences it.
  if (draw_state(ctx, scm, view, services)) return;
  draw_repository(ctx, scm, view, services);
}

}  // namespace vessarin::source_control
