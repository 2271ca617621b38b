/*
 * Finds leftover worktrees in the background, lists them in an amber box and force-removes the one
 * whose button is clicked. Scans and removals run as posted jobs that never touch the state
 * directly: each sends a message over the channel, and the matching apply method takes it in.
 * Every reply carries the root it was made for, and a scan also its generation, so answers for
 * another repository or an older scan are dropped. A successful removal leads back to a new scan,
 * which is what takes the row off the list.
 */
#include "source_control/worktrees.hpp"

#include <imgui.h>

#include <algorithm>

#include <string>
#include <utility>
#include <vector>

#include "source_control/header.hpp"
#include "source_control/jobs.hpp"
#include "ui/icons.hpp"
#include "ui/layers.hpp"
#include "ui/visuals.hpp"
#include "ui/widgets.hpp"

namespace vessarin::source_control {

// Requests made during a scan fold into one: they only set the pending flag, and the running
// scan's reply starts a single further scan.
void SourceControl::spawn_orphan_worktree_scan() {
  if (!root_ || !services_.orphan_worktrees || !services_.backend) return;
  if (orphan_scan_running_) {
    orphan_rescan_pending_ = true;
    return;
  }
  orphan_scan_running_ = true;
  ++orphan_scan_generation_;
  // The shared cell lets the job see the current generation from its own thread. A job started as
  // 4 that finds 5 in the cell sends nothing.
  orphan_scan_cell_->store(orphan_scan_generation_);
  try {
    post_job([channel = channel_, ctx = ctx_, root = *root_, cell = orphan_scan_cell_,
                    generation = orphan_scan_generation_, store = services_.orphan_worktrees] {
      std::vector<scm::OrphanWorktree> found = store->scan(root);
      // The cell can still change right after this check, so the reply also carries its generation
      // and is compared again when applied.
      if (cell->load() == generation) channel->send(scm::msg::OrphanWorktrees{root, generation, std::move(found)});
      wake_for_scm(ctx);
    });
  } catch (...) {
    // No thread to run it: no scan is in flight, and a later ask may try again.
    orphan_scan_running_ = false;
  }
}

// An outdated reply returns before any flag or the list is touched.
void SourceControl::apply_orphan_worktrees(scm::msg::OrphanWorktrees& scanned) {
  if (!root_matches(scanned.root) || scanned.generation != orphan_scan_generation_) return;
  orphan_scan_running_ = false;
  orphan_worktrees_ = std::move(scanned.worktrees);
  // The running flag has to be cleared before this point; otherwise the new scan would see one in
  // flight and merely set the pending flag again.
  if (orphan_rescan_pending_) {
    orphan_rescan_pending_ = false;
    spawn_orphan_worktree_scan();
  }
}

// Only one removal runs at a time. An index past the end of the current list is ignored.
void SourceControl::remove_orphan_worktree(std::size_t index) {
  if (!root_ || orphan_removal_running_ || index >= orphan_worktrees_.size() || !services_.orphan_worktrees ||
      !services_.backend) {
    return;
  }
  orphan_removal_running_ = true;
  try {
    // The job gets its own copy of the entry, since a scan reply may replace the list while the
    // removal runs.
    post_job([channel = channel_, ctx = ctx_, root = *root_, orphan = orphan_worktrees_[index],
                    store = services_.orphan_worktrees] {
      const Status removed = store->remove(root, orphan);
      std::optional<std::string> error;
      if (!removed) error = removed.error().message;
      // Sent on success and failure alike, because the reply is what clears the running flag.
      channel->send(scm::msg::OrphanRemoved{root, orphan.path, std::move(error)});
      wake_for_scm(ctx);
    });
  } catch (...) {
    orphan_removal_running_ = false;
  }
}

void SourceControl::apply_orphan_removed(const scm::msg::OrphanRemoved& removed) {
  if (!root_matches(removed.root)) return;
  orphan_removal_running_ = false;
  // On failure the row stays listed, and the banner takes the place of any notice.
  if (removed.error) {
    error_banner_ = "Couldn't remove orphan worktree " + removed.path.string() + ": " + *removed.error;
    notice_.reset();
    return;
  }
  spawn_orphan_worktree_scan();
  invalidate();
}

bool draw_force_remove_worktree(ui::Context& ctx, std::size_t index, bool removal_running) {
  (void)ctx;
  // ImGui hides what follows "##" but keeps it in the id, so rows 0 and 1 show the same text and
  // remain separate buttons.
  const std::string label = ui::icon_text(ui::Icon::Trash) + " Remove##scm_orphan_" + std::to_string(index);
  ImGui::BeginDisabled(removal_running);
  ImGui::PushStyleColor(ImGuiCol_Text, kOrphanRemoveRed.packed());
  const bool clicked = ImGui::SmallButton(label.c_str());
  ImGui::PopStyleColor();
  ImGui::EndDisabled();
  // Without this flag ImGui reports a disabled item as not hovered, and the tip would vanish
  // during a removal.
  if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) {
    ui::set_cursor(ui::Cursor::PointingHand);
    ui::tooltip("Force-remove this leftover campaign worktree and its branch");
  }
  return clicked;
}

bool draw_orphan_worktree_row(ui::Context& ctx, const scm::OrphanWorktree& orphan, std::size_t index,
                              bool removal_running) {
  // A name git wrote with a line break stays on its line.
  std::string label = scm::orphan_worktree_label(orphan);
  for (char& c : label) {
    if (c == '\n' || c == '\r' || c == '\t') c = ' ';
  }
  const std::string button = ui::icon_text(ui::Icon::Trash) + " Remove";
  // Measured without the "##" suffix, which CalcTextSize would count as visible text.
  const float button_width = ImGui::CalcTextSize(button.c_str()).x + ImGui::GetStyle().FramePadding.x * 2;
  const float row_left = ImGui::GetCursorPosX();
  const float row_width = std::max(1.0f, ImGui::GetContentRegionAvail().x - 8.0f);
  // With a row of 300, a button of 80 and a spacing of 8, the label gets 212; a longer one is
  // clipped there.
  const float label_width = std::max(1.0f, row_width - button_width - ImGui::GetStyle().ItemSpacing.x);
  const ImVec2 at = ImGui::GetCursorScreenPos();
  ImGui::PushClipRect(at, ImVec2(at.x + label_width, at.y + ImGui::GetFrameHeight()), true);
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted(label.c_str());
  ImGui::PopClipRect();
  if (ImGui::IsItemHovered()) ui::tooltip(orphan.path.string() + "\n" + orphan.branch);
  ImGui::SameLine(row_left + std::max(0.0f, row_width - button_width));
  return draw_force_remove_worktree(ctx, index, removal_running);
}

void draw_orphan_worktrees(ui::Context& ctx, ui::Color32 title_colour, SourceControl& scm) {
  if (scm.orphan_worktrees().empty()) return;
  // A copy: a click may start a removal whose answer replaces the list.
  const std::vector<scm::OrphanWorktree> orphans = scm.orphan_worktrees();
  const ui::Visuals& v = ctx.visuals();
  ImGui::Dummy(ImVec2(1, 4));
  ImDrawList* list = ImGui::GetWindowDrawList();
  // The box can be painted only once the rows' height is known, yet must lie behind them. Rows go
  // to channel 1, the box later to channel 0, and the merge puts channel 0 underneath.
  list->ChannelsSplit(2);
  list->ChannelsSetCurrent(1);
  const ImVec2 top = ImGui::GetCursorScreenPos();
  const float width = std::max(1.0f, ImGui::GetContentRegionAvail().x);
  ImGui::BeginGroup();
  // ImGui adds its item spacing after the dummy, so the gap comes to 6 in total: with a spacing of
  // 4, 2 + 4.
  ImGui::Dummy(ImVec2(width, 6 - ImGui::GetStyle().ItemSpacing.y));
  ImGui::Indent(8);
  ImGui::PushItemWidth(width - 16);
  ImGui::PushStyleColor(ImGuiCol_Text, title_colour.packed());
  ImGui::TextUnformatted((ui::icon_text(ui::Icon::Warning) + " Orphan campaign worktrees").c_str());
  ImGui::PopStyleColor();
  ImGui::PushStyleColor(ImGuiCol_Text, v.weak_text_color().packed());
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + width - 16);
  ImGui::TextUnformatted("Leftover integration trees from Done/Aborted campaigns. Remove frees disk.");
  ImGui::PopTextWrapPos();
  ImGui::PopStyleColor();
  std::optional<std::size_t> remove;
  for (std::size_t i = 0; i < orphans.size(); ++i) {
    ImGui::PushID(static_cast<int>(i));
    ImGui::SetNextItemWidth(width - 16);
    if (draw_orphan_worktree_row(ctx, orphans[i], i, scm.orphan_removal_running())) remove = i;
    ImGui::PopID();
  }
  ImGui::PopItemWidth();
  ImGui::Unindent(8);
  ImGui::Dummy(ImVec2(width, 6 - ImGui::GetStyle().ItemSpacing.y));
  ImGui::EndGroup();
  // EndGroup makes the whole group the last item, so this is the bottom of all rows.
  const ImVec2 bottom(top.x + width, ImGui::GetItemRectMax().y);
  list->ChannelsSetCurrent(0);
  list->AddRectFilled(top, bottom, ui::scale_color(v.faint_bg, 0.6f).packed(), 4.0f);
  list->AddRect(top, bottom, ui::scale_color(kOrphanAmber, 0.55f).packed(), 4.0f, 0, 1.0f);
  list->ChannelsMerge();
  ImGui::Dummy(ImVec2(1, 4));
  if (remove) scm.remove_orphan_worktree(*remove);
}

}  // namespace vessarin::source_control
