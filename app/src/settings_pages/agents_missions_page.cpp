/*
 * Draws six framed groups of setting rows in immediate mode and reports edits one section at a
 * time. A call copies the mission and agent sections out of the settings, passes both copies
 * through the group functions in order and drops them on return. A widget writes into its copy
 * first and then hands the whole section to the sink, so a section stored later in the same frame
 * still carries the earlier edits. The next frame copies from the settings again, so an edit lasts
 * only if the sink's owner has applied it there.
 */
#include "settings_pages/agents_missions_page.hpp"

#include <imgui.h>

#include <algorithm>
#include <optional>
#include <string>
#include <utility>

#include "settings_pages/page_frame.hpp"
#include "ui/visuals.hpp"
#include "ui/widgets.hpp"
#include "widgets/card_text.hpp"

namespace vessarin::app::settings_pages {

namespace {

using settings::BusySendMode;

// Shared by the concurrency and the timeout drags. SetNextItemWidth covers just the next item, so
// it is called before each of them.
constexpr float kDragWidth = 90;

// What the group functions share during one draw. It holds references to the caller's arguments,
// so it must not be kept past draw_agents_missions_page.
struct Page {
  ui::Context& ctx;
  const AgentsMissionsParts& parts;

  // Hands a changed section back to the window.
  void store(settings::SectionValue section) const {
    // The section arrives by value, so the page's own copy stays intact for the rows that follow.
    // With no sink set, the edit is gone at the end of the frame.
    if (parts.store) parts.store(std::move(section));
  }
  // A check box whose text is the row's label and whose help is its hover
  // text; its section handed back at once when toggled.
  template <class Section>
  void toggle(std::string_view label, std::string_view hover, Section& section, bool& flag) const {
    const bool changed = ui::checkbox(ctx, label, flag);
    if (!hover.empty()) widgets::hover_tooltip(ctx, label, hover);
    if (changed) store(section);
  }
  // The same, ticked while the stored flag is false.
  template <class Section>
  void inverted_toggle(std::string_view label, std::string_view hover, Section& section, bool& flag) const {
    // The box works on a local negation; the stored flag is written only when the operator clicks.
    bool ticked = !flag;
    const bool changed = ui::checkbox(ctx, label, ticked);
    if (!hover.empty()) widgets::hover_tooltip(ctx, label, hover);
    if (changed) {
      flag = !ticked;
      store(section);
    }
  }
  // Records the rectangle of the item ImGui handled last, so it has to be called right after the
  // widget it names, before a tooltip or label can take that place. Without a `controls` list it
  // does nothing.
  void noted(std::string_view name) const {
    if (!parts.controls) return;
    const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
    parts.controls->emplace_back(std::string(name), ui::Rect{a.x, a.y, b.x, b.y});
  }
  void note(std::string_view text, std::optional<ui::Color32> colour = std::nullopt) const {
    page_text(text, kSmallText, colour.value_or(ctx.visuals().text_color()));
  }
};

// The two sections the page edits, copied at the page's start.
struct Edited {
  settings::MissionSettings m;
  settings::AgentSettings a;
};

// Both rows edit the mission section. The second is inverted: while agent_handles_campaigns is
// true the review box is empty, and ticking it stores false.
void missions(const Page& p, Edited& s) {
  p.toggle("Auto-continue until the mission is complete",
           "When on, a run keeps working its claimed mission \xE2\x80\x94 taking the next step and ticking off todos "
           "\xE2\x80\x94 until the plan is done or it's blocked, instead of stopping at the model's natural turn end. "
           "Off: the agent stops after one pass and you decide whether to continue.",
           s.m, s.m.mission_auto_continue);
  p.inverted_toggle("Require my review before shipping campaigns",
                    "Off (default): the AI reviews, continues, and ships when missions are verified. You try the "
                    "product later \xE2\x80\x94 that is not a review gate. On: you opted into a blockage \xE2\x80\x94 "
                    "continue / Merge / Commit stay on the board until you ship.",
                    s.m, s.m.agent_handles_campaigns);
}

// Two selectables on one line act as a radio pair over busy_send_mode. The group makes ImGui lay
// them out as a single item.
void composer(const Page& p, Edited& s) {
  p.note("When the agent is busy and you hit Send:");
  struct Choice {
    BusySendMode mode;
    const char* label;
    std::string_view hover;
  };
  static constexpr Choice kChoices[] = {
      {BusySendMode::Queue, "Queue (default)",
       "When the agent is busy, Send holds your prompt and runs it as a fresh turn after."},
      {BusySendMode::Steer, "Steer", "When the agent is busy, Send nudges the running agent mid-flight (steer)."},
  };
  // The highlight follows this copy. Clicking Queue while Steer is stored updates it before Steer
  // is drawn, so Steer loses its highlight at once. The other way round, Queue has already been
  // drawn highlighted, and the change shows from the next frame.
  BusySendMode copy = s.a.busy_send_mode;
  ImGui::BeginGroup();
  bool first = true;
  for (const Choice& c : kChoices) {
    if (!first) ImGui::SameLine();
    first = false;
    // The width is given explicitly because a Selectable of width 0 stretches over the rest of the
    // line and would leave no room for the second choice.
    const ImVec2 size = ImGui::CalcTextSize(c.label);
    const bool clicked =
        ImGui::Selectable(c.label, copy == c.mode, 0, ImVec2(size.x + ImGui::GetStyle().FramePadding.x * 2, 0));
    if (ImGui::IsItemHovered()) ui::set_cursor(ui::Cursor::PointingHand);
    widgets::hover_tooltip(p.ctx, c.label, c.hover);
    // Clicking the mode that is already chosen stores nothing.
    if (clicked && copy != c.mode) {
      copy = c.mode;
      s.a.busy_send_mode = copy;
      p.store(s.a);
    }
  }
  ImGui::EndGroup();
  p.note("Phone: same preference lives in the drawer. Press-and-hold Send while busy to pick the other.");
}

void dispatch(const Page& p, Edited& s) {
  p.toggle("Let me pick the agent for each new chat",
           "On: when more than one agent fits a new chat, Vessarin shows a confirm bar so you choose who takes it. "
           "Off (default): Vessarin auto-assigns the best-fit agent and just runs \xE2\x80\x94 the agent hands off to "
           "a teammate if the work needs other skills.",
           s.a, s.a.manual_agent_pick);
}

// The three toggles belong to the mission section. The first is inverted and has an empty hover
// text, which skips its tooltip.
void memory(const Page& p, Edited& s) {
  p.inverted_toggle("Review team publication before it leaves this machine", {}, s.m, s.m.agent_publishes_team_memory);
  p.toggle("Keep the brain tidy automatically",
           "On (default): when a tidy is due, Vessarin quietly archives genuinely-stale, unused memories and clears "
           "dead links in the background \xE2\x80\x94 all reversible \xE2\x80\x94 so you never have to run a "
           "cleanup. When redundant clusters build up it also proposes merging them. Off: maintenance is manual via "
           "the Memory tab's Review.",
           s.m, s.m.auto_memory_tidy);
  p.toggle("Keep the build cache bounded",
           "On (default): campaign missions share a cargo build cache, and cargo never garbage-collects one \xE2\x80\x94 "
           "left alone it only grows (this repo's reached 8.5 GB). When a prune is due Vessarin drops the incremental "
           "cache (edit-cycle state worth nothing across mission worktrees), sweeps artifacts untouched for a month, "
           "and evicts oldest-first over a 5 GB cap. It never runs while an agent is working, and never wipes the "
           "whole cache. Nothing can be lost \xE2\x80\x94 cargo rebuilds whatever it still needs, so the only cost "
           "is a slower first build. Off: the cache grows unbounded.",
           s.m, s.m.auto_prune_build_cache);
  p.note("Local memory care stays autonomous even when team publication review is on. Archived memories remain "
         "recoverable in the Memory tab.");
}

// Rows of both sections meet here: isolation is an agent setting, concurrency and the draft PR are
// mission settings. A row must store the section its own field lives in, or the edit is lost.
void parallelism(const Page& p, Edited& s) {
  p.toggle("Isolate parallel missions in git worktrees",
           "Off (default): all agent work runs sequentially in your main working tree \xE2\x80\x94 one writer at a "
           "time, no worktree churn. On: independent missions may run in parallel, each in its own git worktree, "
           "merged back on completion (power-user; needs the parallel-missions feature).",
           s.a, s.a.worktree_isolation);
  // Read after the toggle, so the note appears in the same frame the box is ticked. The
  // concurrency row below is drawn whether isolation is on or off.
  if (s.a.worktree_isolation) {
    p.note("Isolated missions merge back serially. Concurrency above 1 is best for non-compile-bound work; Cargo "
           "builds may wait on the shared target lock.",
           kIsolationNoteAmber);
  }
  // The concurrency row: a stored value above the ceiling stays in the file
  // until the operator moves the value.
  const std::uint64_t ceiling = std::max<std::uint64_t>(p.parts.concurrency_ceiling, 1);
  // The drag edits this local and not the section. With 8 stored and a ceiling of 4 the row shows
  // 4, yet another mission toggle still stores 8; dragging to 3 stores 3.
  std::uint64_t shown = shown_mission_concurrency(s.m.mission_concurrency, ceiling);
  ImGui::TextUnformatted("Isolated mission concurrency");
  ImGui::SameLine();
  ImGui::SetNextItemWidth(kDragWidth);
  const std::uint64_t low = 1;
  // The "##" prefix gives the drag an ID without a visible label. AlwaysClamp also holds numbers
  // typed in with Ctrl+click to the range.
  const bool changed = ImGui::DragScalar("##mission concurrency", ImGuiDataType_U64, &shown, 1.0f, &low, &ceiling,
                                         "%llu", ImGuiSliderFlags_AlwaysClamp);
  p.noted("mission concurrency");
  widgets::hover_tooltip(p.ctx, "mission concurrency",
                         "Maximum campaign missions that may run in isolated worktrees at the same time. Default 1 "
                         "avoids compile/build lock contention.");
  ImGui::SameLine();
  page_text("max " + std::to_string(ceiling), kSmallText, p.ctx.visuals().text_color());
  if (changed) {
    // std::clamp needs low <= ceiling, which holds because the ceiling was raised to at least 1
    // above.
    s.m.mission_concurrency = std::clamp(shown, low, ceiling);
    p.store(s.m);
  }
  p.toggle("Open a draft PR when a campaign finishes",
           "When an isolated campaign finishes, push its integration branch and open a GitHub draft PR automatically. "
           "Requires the GitHub CLI (gh) and a pushed remote.",
           s.m, s.m.auto_draft_pr_on_campaign_finish);
  p.note("Requires the GitHub CLI (gh) and a pushed remote.");
}

// There is no separate on/off flag: a timeout of 0 seconds means the run waits for the operator.
void questions(const Page& p, Edited& s) {
  bool on = s.a.ask_timeout_secs != 0;
  if (ui::checkbox(p.ctx, "Auto-answer the agent's questions after", on)) {
    // The former timeout is not remembered: 300 seconds switched off and on again comes back as
    // 120.
    s.a.ask_timeout_secs = on ? kAskTimeoutOn : 0;
    p.store(s.a);
  }
  widgets::hover_tooltip(p.ctx, "Auto-answer the agent's questions after",
                         "Off (default): when the agent asks a question, the run waits until you answer \xE2\x80\x94 "
                         "best for guided, hands-on work. On: if you don't answer within the timeout, the agent picks "
                         "its recommended option and continues \xE2\x80\x94 best for overnight/autonomous runs.");
  // Tested after the check box, so the seconds field appears or vanishes in the frame of the
  // click.
  if (s.a.ask_timeout_secs == 0) return;
  ImGui::SameLine();
  ImGui::SetNextItemWidth(kDragWidth);
  // Starts from the stored value unclamped. A 5 in the settings stays there until the drag reports
  // a change, and what is stored then lies within 10 to 3600.
  std::uint32_t secs = s.a.ask_timeout_secs;
  const std::uint32_t low = kAskTimeoutMin, high = kAskTimeoutMax;
  // A speed of 0.25 means about four pixels of mouse travel for one second of timeout.
  const bool changed = ImGui::DragScalar("##ask timeout", ImGuiDataType_U32, &secs, 0.25f, &low, &high, "%u s",
                                         ImGuiSliderFlags_AlwaysClamp);
  p.noted("ask timeout");
  if (changed) {
    s.a.ask_timeout_secs = std::clamp(secs, low, high);
    p.store(s.a);
  }
}

}  // namespace

// The result is at least 1 and at most the ceiling. With a ceiling of 4, a stored 0 gives 1 and a
// stored 8 gives 4; a ceiling of 0 counts as 1, so a stored 3 then gives 1.
std::uint64_t shown_mission_concurrency(std::uint64_t stored, std::uint64_t ceiling) {
  return std::min(stored == 0 ? std::uint64_t{1} : stored, std::max<std::uint64_t>(ceiling, 1));
}

// `parts.settings` must point to settings that live through the call; `store` and `controls` may
// be left empty.
void draw_agents_missions_page(ui::Context& ctx, const AgentsMissionsParts& parts) {
  Edited s{settings::section_of<settings::MissionSettings>(*parts.settings),
           settings::section_of<settings::AgentSettings>(*parts.settings)};
  const Page page{ctx, parts};
  section_frame(ctx, "Missions", [&] { missions(page, s); });
  section_frame(ctx, "Composer", [&] { composer(page, s); });
  section_frame(ctx, "Dispatch", [&] { dispatch(page, s); });
  section_frame(ctx, "Memory", [&] { memory(page, s); });
  section_frame(ctx, "Parallelism", [&] { parallelism(page, s); });
  section_frame(ctx, "Questions", [&] { questions(page, s); });
}

}  // namespace vessarin::app::settings_pages
