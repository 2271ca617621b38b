/*
 * Draws the expanded traffic view from top to bottom: slot meters and counts, a card per chat,
 * queues with merges and campaign admissions, a settings summary and the deferral notes. Slot
 * figures come from the snapshot in the inputs, while merges, missions in flight and notes are
 * read from the panel's services at drawing time. Small helpers pick the labels and colours, and
 * admission itself is decided by the missions code from a context gathered here. The returned
 * record tells the caller which cards and notes were drawn and whether the notes were cleared.
 * Clearing the notes is the one change made to the services.
 */
#include "command_center/traffic_details.hpp"

#include <imgui.h>

#include <algorithm>
#include <string>

#include "ui/layers.hpp"
#include "ui/layout.hpp"
#include "ui/painter.hpp"
#include "ui/text_layout.hpp"
#include "ui/visuals.hpp"
#include "util/text.hpp"
#include "widgets/card_text.hpp"
#include "widgets/chips.hpp"
#include "widgets/row_widgets.hpp"

namespace vessarin::agent_panel::command_center {

namespace {

namespace bm = brain::missions;

// Shown when admission yields no entries, and also when a campaign is set but no candidate list
// was handed in.
constexpr std::string_view kNoCandidates =
    "No campaign missions are core-ready right now; remaining work is waiting on dependencies, review, or a "
    "blocked mission.";

ui::TextFormat trafd_fmt(float size, ui::Color32 color) {
  return ui::TextFormat{size, ui::FontFamily::proportional(), color};
}

void trafd_heading(ui::Context& ctx, std::string_view text) {
  widgets::card_label(text, widgets::CardText{14, ui::FontFamily::proportional(),
                                              widgets::strong_text_color(ctx.visuals()), widgets::TextFit::Extend,
                                              true});
}

// Wraps at the room left and reserves that full width with the height of the wrapped text. The
// Dummy is what moves the layout on, as painting a galley leaves the cursor where it was.
void trafd_wrapped(std::string_view text, const ui::TextFormat& fmt) {
  const float width = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
  ui::LayoutOptions opts;
  opts.wrap_width = width;
  const ui::Galley g = ui::layout_text(text, fmt, opts);
  ui::paint_galley(ImGui::GetWindowDrawList(), ImGui::GetCursorScreenPos(), g);
  ImGui::Dummy(ImVec2(width, g.size.y));
}

// One line cut to the room left on the row.
void trafd_line(std::string_view text, const ui::TextFormat& fmt) {
  // Reserves only the width of the cut text, up to the room left, unlike trafd_wrapped. The floor
  // of 1 keeps the cut width positive when the row is full.
  const float width = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
  const std::string cut = ui::cut_to_width(text, fmt, width);
  const ui::Galley g = ui::layout_text(cut, fmt);
  ui::paint_galley(ImGui::GetWindowDrawList(), ImGui::GetCursorScreenPos(), g);
  ImGui::Dummy(ImVec2(std::min(g.size.x, width), g.size.y));
}

// ImGui adds its own item spacing around the Dummy, so the visible gap is larger than h.
void trafd_gap(float h) { ImGui::Dummy(ImVec2(1, h)); }

// A group-style card: the theme's widget stroke and corner radius, no fill.
ui::Frame trafd_group(const ui::Visuals& v) {
  return ui::Frame{}
      .margins(ui::Margin::symmetric(8, 6))
      .stroked(v.noninteractive.bg_stroke)
      .rounded(v.noninteractive.rounding)
      .fixed_width(std::max(ImGui::GetContentRegionAvail().x, 40.0f));
}


}  // namespace

// Ready, dependency and blocked have colours of their own; each other kind shares amber through
// the default case, including kinds added later.
ui::Color32 admission_color(const bm::AdmissionState& state) {
  switch (state.kind) {
    case bm::AdmissionKind::Ready: return widgets::kGreen;
    case bm::AdmissionKind::WaitingDependency: return widgets::kLavender;
    case bm::AdmissionKind::Blocked: return widgets::kRed;
    default: break;
  }
  return widgets::kAmber;
}

// A run is tested before an open question, so a chat with both reads "running" here, while
// channel_lane puts the same chat in NeedsInput.
WorkerState worker_state(const ChatChannel& chat) {
  if (chat.run.running) return {"running", widgets::kAmber};
  if (!chat.run.pending_question) return {"idle", widgets::kGreen};
  return {"waiting on ask", widgets::kLavender};
}

// Gathers what the admission rules need to know besides the candidates: missions waiting to merge
// back, missions in flight and retries. The conductor is only read and the context is built anew
// on each call, so the answer follows its present state. Pending merges keep the order of the ship
// requests.
std::vector<bm::AdmissionEntry> traffic_admissions(const ConductorState& conductor,
                                                   const std::vector<brain::rpg::Quest>& candidates,
                                                   std::size_t limit) {
  bm::AdmissionContext context;
  for (const WorktreeShipRequest& r : conductor.ship_requests) context.pending_merges.push_back(r.mission_id);
  context.in_flight = conductor.missions_in_flight;
  context.retrying = conductor.mission_retries;
  return bm::admit_campaign_missions(candidates, context, limit);
}

TrafficDrawn draw_traffic_details(ui::Context& ctx, PanelServices& services, const TrafficInputs& in) {
  const ui::Visuals& v = ctx.visuals();
  const agent::run_start::TrafficSnapshot& snap = in.snapshot;
  const ui::Color32 weak = v.weak_text_color();
  const float small = widgets::small_text_size();
  // Filled in as the sections are drawn, so its counts match the cards submitted in this call.
  TrafficDrawn drawn;

  // 1. Active slots.
  trafd_heading(ctx, "Active slots");
  {
    const float spacing = ImGui::GetStyle().ItemSpacing.x;
    // Two equal columns with one item spacing between them: 400 available and a spacing of 8 give
    // (400 - 8) / 2 = 196 each. Clamped at 0 so that a narrow panel never passes a negative width.
    const float w = std::max((ImGui::GetContentRegionAvail().x - spacing) / 2, 0.0f);
    // Each meter is wrapped in a group so that SameLine places the second beside the whole first
    // card and not beside its last inner item.
    ImGui::BeginGroup();
    widgets::meter_card(ctx, w, "Main-tree writer", snap.writers, snap.writer_limit,
                        "Only one mutating run may touch the open checkout at a time.");
    ImGui::EndGroup();
    ImGui::SameLine();
    ImGui::BeginGroup();
    widgets::meter_card(ctx, w, "Isolated workers", snap.worktrees, snap.worktree_limit,
                        "Campaign missions running in separate git worktrees.");
    ImGui::EndGroup();
  }
  trafd_gap(4);
  {
    ui::Row row(ctx, ui::text_id("traffic_counts"), ui::RowLayout::Wrapping, 6);
    row.item([&] { widgets::accent_chip(ctx, std::to_string(snap.sessions) + " sessions", widgets::kCyan); });
    row.item([&] { widgets::accent_chip(ctx, std::to_string(snap.running) + " running", in.amber); });
    row.item([&] { widgets::accent_chip(ctx, std::to_string(snap.pending_asks) + " asks", widgets::kLavender); });
    row.item([&] { widgets::accent_chip(ctx, std::to_string(snap.background_wakeups) + " wakeups", widgets::kCyan); });
    row.finish();
  }

  // 2. Workers: the shown chat, then the project's other chats.
  ImGui::Separator();
  trafd_heading(ctx, "Workers");
  // Draws one chat's card. The n is the ImGui id that keeps equal row names in different cards
  // apart: 0 for the shown chat, then i + 1 for the others, matching the number in their "worker"
  // label.
  auto worker_card = [&](const ChatChannel& chat, const std::string& label, std::size_t n) {
    ImGui::PushID(static_cast<int>(n));
    const WorkerState state = worker_state(chat);
    trafd_group(v).show([&] {
      ui::Row row(ctx, ui::text_id("worker_head"), ui::RowLayout::LeftToRight, 6);
      row.item([&] { widgets::accent_chip(ctx, label, state.color); });
      row.item([&] { widgets::accent_chip(ctx, state.label, state.color); });
      // The title comes last and gets what the two chips leave over, so a long one is cut instead
      // of widening the card.
      row.item(std::max(row.remaining_width(), 1.0f), [&] {
        if (chat.mission_focus && !chat.mission_focus->title.empty()) {
          trafd_line(chat.mission_focus->title, trafd_fmt(13, v.text_color()));
        } else {
          trafd_line("no claimed mission", trafd_fmt(13, weak));
        }
      });
      row.finish();
      // A chat's run folder is the open checkout unless it works isolated.
      const std::optional<std::filesystem::path>& tree = chat.isolation_worktree;
      // Both conditions matter: a chat marked isolated but without a worktree path is listed under
      // the main tree, and the path is only read once it is known to be there. A worktree without
      // a branch shows an empty value.
      if (!chat.isolated || !tree) {
        widgets::key_value_row(ctx, "checkout", "main tree");
      } else {
        widgets::key_value_row(ctx, "worktree", tree->string());
        widgets::key_value_row(ctx, "branch", chat.isolation_branch.value_or(""));
      }
    });
    trafd_gap(5);
    // Counted for the shown chat too, so a project with two other chats reports 3.
    ++drawn.worker_cards;
    ImGui::PopID();
  };
  worker_card(in.project.visible, "focused", 0);
  for (std::size_t i = 0; i < in.project.channels.size(); ++i) {
    worker_card(in.project.channels[i], "worker " + std::to_string(i + 1), i + 1);
  }

  // 3. Queues, merges and dependencies.
  ImGui::Separator();
  trafd_heading(ctx, "Queues, merges, and dependencies");
  const ConductorState& conductor = services.conductor;
  // Without a workspace this whole section shrinks to one sentence, and neither merges nor
  // admissions are drawn.
  if (!in.workspace) {
    trafd_wrapped("No workspace is open, so campaign readiness cannot be inspected.", trafd_fmt(13, weak));
  } else {
    // Counts the prompts of the shown chat only; queues of the other chats don't enter this
    // figure.
    const std::size_t queued = in.project.visible.prompts.operator_queue.size();
    // Appears only if there is nothing at all to list. An open campaign suppresses it, since the
    // campaign part below has its own text for having no entries. Missions in flight suppress it
    // too, though they get no card in this section.
    if (queued == 0 && conductor.ship_requests.empty() && conductor.missions_in_flight.empty() && !in.campaign) {
      trafd_wrapped("No queued prompts, isolated workers, or pending merges.", trafd_fmt(13, weak));
    }
    if (queued > 0) widgets::accent_chip(ctx, std::to_string(queued) + " operator prompts queued", in.amber);
    if (!conductor.ship_requests.empty()) {
      trafd_gap(4);
      trafd_heading(ctx, "Pending merge-back (FIFO)");
      // The chip numbers follow the list's order, so "#1" is the front of the queue.
      for (std::size_t i = 0; i < conductor.ship_requests.size(); ++i) {
        const WorktreeShipRequest& r = conductor.ship_requests[i];
        // Merge cards start at id 1000 and admission cards at 5000, which keeps them clear of the
        // worker ids from 0 up. The ranges stay apart with fewer than 1000 other chats and no more
        // than 4000 merges.
        ImGui::PushID(static_cast<int>(1000 + i));
        trafd_group(v).show([&] {
          ui::Row row(ctx, ui::text_id("merge_head"), ui::RowLayout::LeftToRight, 6);
          row.item([&] { widgets::accent_chip(ctx, "#" + std::to_string(i + 1), in.amber); });
          row.item(std::max(row.remaining_width(), 1.0f),
                   [&] { trafd_line(r.mission_title, trafd_fmt(13, v.text_color())); });
          row.finish();
          widgets::key_value_row(ctx, "mission", r.mission_id);
          widgets::key_value_row(ctx, "branch", r.branch);
          widgets::key_value_row(ctx, "worktree", r.worktree.string());
          widgets::key_value_row(ctx, "integration", r.repository.string());
        });
        ImGui::PopID();
      }
    }
    if (in.campaign) {
      trafd_gap(6);
      widgets::key_value_row(ctx, "campaign", *in.campaign);
      // Uses the snapshot's worktree limit, the same number as in the "Isolated workers" meter and
      // the concurrency chip. This runs on each draw, so the entries are never kept between
      // frames.
      const std::vector<bm::AdmissionEntry> entries =
          in.candidates ? traffic_admissions(conductor, *in.candidates, snap.worktree_limit)
                        : std::vector<bm::AdmissionEntry>{};
      if (entries.empty()) trafd_wrapped(kNoCandidates, trafd_fmt(13, weak));
      for (std::size_t i = 0; i < entries.size(); ++i) {
        const bm::AdmissionEntry& e = entries[i];
        // One colour serves both the label chip and the dimmed border, so the state can be told
        // from the card's outline.
        const ui::Color32 color = admission_color(e.state);
        ImGui::PushID(static_cast<int>(5000 + i));
        ui::Frame{}
            .margins(ui::Margin::symmetric(8, 6))
            .stroked(ui::Stroke{1, widgets::to_straight_alpha(ui::scale_color(color, 0.65f))})
            .rounded(v.noninteractive.rounding)
            .fixed_width(std::max(ImGui::GetContentRegionAvail().x, 40.0f))
            .show([&] {
              ui::Row row(ctx, ui::text_id("admission_head"), ui::RowLayout::LeftToRight, 6);
              row.item([&] { widgets::accent_chip(ctx, bm::admission_label(e.state), color); });
              row.item(std::max(row.remaining_width(), 1.0f),
                       [&] { trafd_line(e.mission.name, trafd_fmt(13, v.text_color())); });
              row.finish();
              trafd_wrapped(bm::admission_description(e.state), trafd_fmt(small, weak));
              widgets::key_value_row(ctx, "mission", e.mission.id);
            });
        trafd_gap(5);
        ++drawn.admission_cards;
        ImGui::PopID();
      }
    }
  }

  // 4. Settings summary.
  ImGui::Separator();
  trafd_heading(ctx, "Settings summary");
  {
    ui::Row row(ctx, ui::text_id("traffic_settings"), ui::RowLayout::Wrapping, 6);
    row.item([&] {
      // The isolation chip reads the settings mirror, whereas the concurrency next to it comes
      // from the snapshot; the two values have different sources.
      if (services.settings_mirror.worktree_isolation) {
        widgets::accent_chip(ctx, "worktree isolation on", in.amber);
      } else {
        widgets::accent_chip(ctx, "main-tree serial", widgets::kGreen);
      }
    });
    row.item([&] { widgets::accent_chip(ctx, "concurrency " + std::to_string(snap.worktree_limit), in.amber); });
    row.finish();
  }
  trafd_wrapped(
      "Change these in Settings > Agents. Concurrency above 1 is safe but can be slower for compile-heavy missions "
      "because Cargo serializes on a shared target lock.",
      trafd_fmt(small, weak));

  // 5. The deferral notes.
  if (!services.deferred_notices.empty()) {
    drawn.notes_shown = true;
    ImGui::Separator();
    // Taken before the heading row is laid out, while the cursor is still at the left edge; left
    // edge plus available width gives the right edge used to place the button.
    const float right = ImGui::GetCursorScreenPos().x + ImGui::GetContentRegionAvail().x;
    {
      ui::Row row(ctx, ui::text_id("traffic_notes_head"), ui::RowLayout::LeftToRight, 6);
      row.item([&] { trafd_heading(ctx, "Recent traffic notes"); });
      row.item([&] {
        widgets::accent_chip(ctx, std::to_string(services.deferred_notices.size()) + " recent deferrals", in.amber);
      });
      row.finish();
    }
    {
      const float bw = ui::measure_button("Clear notes");
      // The button goes back up onto the heading's line, so the position under the heading is
      // saved first and restored afterwards; otherwise the text below would start from the button.
      // With a right edge of 600 and a button 80 wide, it starts at x = 520.
      const ImVec2 below = ImGui::GetCursorScreenPos();
      ImGui::SetCursorScreenPos(ImVec2(right - bw, ImGui::GetItemRectMin().y));
      // Only records the click. The list is still read further down, so on the frame of the click
      // the notes are drawn once more, with notes_shown and notes_cleared both true.
      if (ImGui::SmallButton("Clear notes")) drawn.notes_cleared = true;
      ImGui::SetCursorScreenPos(below);
    }
    trafd_wrapped(
        "These are historical admission breadcrumbs: a start attempt waited because a slot was busy. They are not "
        "missions, queued prompts, or work you need to continue.",
        trafd_fmt(small, weak));
    trafd_gap(4);
    for (const std::string& note : services.deferred_notices) trafd_wrapped(note, trafd_fmt(13, in.amber));
    // Emptied after drawing, so the notes leave from the next frame on.
    if (drawn.notes_cleared) services.deferred_notices.clear();
  }
  return drawn;
}

}  // namespace vessarin::agent_panel::command_center
