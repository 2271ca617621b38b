/*
 * Draws the Console's header row and Tasks tab, and holds the rules that open, close and switch
 * the Console. The job list is a snapshot: TerminalFeature::logic takes it with workspace_jobs,
 * the watch and the drawing read that copy, and kill, clear and copy-output go back to the job
 * table. Open, tab, lock and focus state lives in ConsoleFlags, which the buttons and the watch
 * change directly, while an attach click is handed back to the caller. watch_background_jobs has
 * to see the successive snapshots, because it finds new jobs by comparing ids with its previous
 * call.
 */
#include "terminal_panel/console.hpp"

#include <imgui.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>

#include "tools/base/redaction.hpp"
#include "ui/fonts.hpp"
#include "ui/icons.hpp"
#include "ui/layers.hpp"
#include "ui/visuals.hpp"
#include "ui/widgets.hpp"
#include "util/text.hpp"
#include "widgets/row_widgets.hpp"

namespace vessarin::app::terminal_panel {

using jobs::BackgroundJobInfo;
using jobs::JobStatus;
using terminal::ConsoleFlags;
using terminal::ConsoleTab;

namespace {

// Both the drawn header icons and console_header_buttons_width use this size and the gap below; a
// button drawn with other values would shift the row off its right margin.
constexpr float kHeaderIconSize = 14;
constexpr float kHeaderButtonGap = 2;

ImVec4 to_vec(ui::Color32 c) { return c.to_float(); }

// Output lines may carry a program's escape sequences: they are shown as
// text, never acted on.
std::string printable(std::string_view line) {
  // ESC becomes the two characters \e, so a colour code shows as \e[31m. Tabs stay, and other
  // control bytes become '?', which includes the newlines of a multi-line command.
  std::string out;
  out.reserve(line.size());
  for (char ch : line) {
    // Where char is signed, bytes from 0x80 up are negative and would pass the test for control
    // bytes; as unsigned values they fall through unchanged, which keeps UTF-8 sequences whole.
    const auto u = static_cast<unsigned char>(ch);
    if (u == 0x1B) {
      out += "\\e";
    } else if (u < 0x20 && ch != '\t') {
      out += '?';
    } else if (u == 0x7F) {
      out += '?';
    } else {
      out += ch;
    }
  }
  return out;
}

// The views point into `text`, which must outlive them. A trailing newline adds no empty last
// line: "a\r\nb\n" gives "a" and "b", while a blank line in the middle is kept as an empty view.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> out;
  while (!text.empty()) {
    const std::size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    out.push_back(line);
    // Needed before the step below: npos + 1 wraps to 0, so nothing would be removed and the loop
    // would never end.
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return out;
}

// The cards' actions: frameless icon buttons drawn from the icon font
// itself, whichever text font is current.
constexpr float kCardIconSize = 12;

bool icon_button(ui::Context& ctx, const char* id, char32_t icon, const char* hover) {
  return ui::icon_button(ctx, id, icon, kCardIconSize, hover).clicked;
}

}  // namespace

// Shows the two largest units and drops the rest: 59 gives "59s", 60 gives "1m 00s", 3725 gives
// "1h 02m". Hours are not split into days, so 90000 gives "25h 00m".
std::string elapsed_text(std::uint64_t s) {
  char out[48];
  const auto u = [](std::uint64_t v) { return static_cast<unsigned long long>(v); };
  if (s < 60) {
    std::snprintf(out, sizeof out, "%llus", u(s));
  } else if (s < 3600) {
    std::snprintf(out, sizeof out, "%llum %02llus", u(s / 60), u(s % 60));
  } else {
    std::snprintf(out, sizeof out, "%lluh %02llum", u(s / 3600), u((s % 3600) / 60));
  }
  return out;
}

// The colour is used for the card's dot, its header text and its border. The killed test comes
// before the exit code tests, so a killed job never shows a number.
JobStatusLook job_status(const BackgroundJobInfo& job) {
  if (job.status == JobStatus::Running) {
    std::string state = "running";
    // Only the two known readiness words change the text; another value leaves "running". The
    // colour stays amber in each case, so a ready job at 75 seconds reads "ready · 1m 15s".
    if (job.readiness) {
      if (job.readiness->first == "ready") state = "ready";
      if (job.readiness->first == "timed out") state = "not ready";
    }
    return {state + " · " + elapsed_text(job.elapsed), kTaskAmber};
  }
  // A signal from outside the table ended it; the exit code (128 + N) is the
  // tools' reading, the card says what happened.
  if (job.status == JobStatus::Killed) return {"finished · killed", kTaskRed};
  if (job.exit_code == 0) return {"finished · exit 0 · awaiting agent", kTaskGreen};
  return {"finished · exit " + std::to_string(job.exit_code) + " · awaiting agent", kTaskRed};
}

// With no table or no open workspace the list is empty, which callers treat like a workspace
// without jobs. The result keeps the order of list().
std::vector<BackgroundJobInfo> workspace_jobs(const jobs::JobTable* table,
                                              const std::optional<std::filesystem::path>& workspace) {
  std::vector<BackgroundJobInfo> out;
  if (table == nullptr || !workspace) return out;
  for (BackgroundJobInfo& job : table->list()) {
    if (jobs::same_path(job.workspace, *workspace)) out.push_back(std::move(job));
  }
  return out;
}

std::size_t running_count(const std::vector<BackgroundJobInfo>& jobs) {
  return static_cast<std::size_t>(
      std::count_if(jobs.begin(), jobs.end(), [](const BackgroundJobInfo& j) { return j.status == JobStatus::Running; }));
}

// Closing from the Tasks tab marks it dismissed, which stops watch_background_jobs from closing
// the Console by itself until the mark is cleared. lock_open is left alone, so a locked Console is
// still locked when it opens again.
void collapse_console(ConsoleFlags& flags) {
  if (flags.tab == ConsoleTab::Tasks) flags.tasks_dismissed = true;
  flags.open = false;
  flags.terminal_focus = false;
  if (!flags.attached) flags.opened_from_fab = false;
}

// Running jobs decide the tab; finished ones do not count. With two running it opens on Tasks
// without the keyboard, with none on the terminal with the keyboard, and then an earlier
// tasks_dismissed stays as it was.
void open_console_from_button(ConsoleFlags& flags, std::size_t running) {
  flags.open = true;
  flags.tab = running > 0 ? ConsoleTab::Tasks : ConsoleTab::Terminal;
  if (running > 0) flags.tasks_dismissed = false;
  flags.terminal_focus = running == 0;
}

// Unlike open_console_from_button, this opens on the terminal even while jobs run.
void toggle_console(ConsoleFlags& flags) {
  if (flags.open) {
    collapse_console(flags);
    return;
  }
  flags.open = true;
  flags.tab = ConsoleTab::Terminal;
  flags.terminal_focus = true;
}

void restart_active_terminal(terminal::TerminalPanel& panel) {
  // The shells are looked for again off the frame; the active one stops
  // (and starts again) once the search answers.
  panel.refresh_shell_profiles(/*restart_active=*/true);
  // Restart can be clicked from the Tasks tab or while closed, so the Console is brought to the
  // terminal with the keyboard.
  panel.console.open = true;
  panel.console.tab = ConsoleTab::Terminal;
  panel.console.terminal_focus = true;
}

// Called once per logic pass with the fresh list. The result says whether a job still runs, on
// which the caller schedules the next repaint. Traced: a first call with jobs 1 and 2 only records
// them, a second with 1, 2 and 3 opens the Tasks tab, and a third with 2 and 3 just forgets job 1.
bool watch_background_jobs(ConsoleFlags& flags, const std::vector<BackgroundJobInfo>& jobs) {
  const bool any_running = running_count(jobs) > 0;
  const bool has_jobs = !jobs.empty();
  // Acts only on the pass where the list goes from some jobs to none, so a Tasks tab opened on an
  // empty list stays open.
  if (flags.had_jobs && !has_jobs && flags.open && flags.tab == ConsoleTab::Tasks && !flags.tasks_dismissed &&
      !flags.lock_open) {
    // Closed by hand rather than through collapse_console, which would record this as the operator
    // dismissing the tab.
    flags.open = false;
    flags.terminal_focus = false;
    if (!flags.attached) flags.opened_from_fab = false;
  }
  flags.had_jobs = has_jobs;
  std::unordered_set<std::uint64_t> ids;
  ids.reserve(jobs.size());
  for (const BackgroundJobInfo& job : jobs) ids.insert(job.job_id);
  // The first list is only a baseline: jobs that were there before the watch began must not pop
  // the Console open.
  if (!flags.job_set_ready) {
    flags.seen_job_ids = std::move(ids);
    flags.job_set_ready = true;
    return any_running;
  }
  bool any_new = false;
  for (std::uint64_t id : ids) {
    if (!flags.seen_job_ids.contains(id)) any_new = true;
  }
  // Replaced even when typing holds the Console back below. A job that arrives while the operator
  // types therefore counts as seen and does not pull the view away once they stop.
  flags.seen_job_ids = std::move(ids);
  const bool typing = flags.open && flags.tab == ConsoleTab::Terminal && flags.terminal_focus;
  if (any_new && !typing) {
    flags.open = true;
    flags.tab = ConsoleTab::Tasks;
    flags.terminal_focus = false;
    flags.tasks_dismissed = false;
  }
  return any_running;
}

// The font is pushed before measuring so that the hit area and underline fit the drawn text. The
// caption is also the ImGui id, so two labels in one id scope need different captions.
bool console_tab_label(ui::Context& ctx, const char* caption, bool selected) {
  const ui::Visuals& v = ctx.visuals();
  ImFont* font = ui::proportional_font(12);
  if (font != nullptr) ImGui::PushFont(font);
  const ImVec2 size = ImGui::CalcTextSize(caption);
  const ImVec2 at = ImGui::GetCursorScreenPos();
  ImGui::PushID(caption);
  // ImGui does not accept a zero-sized button, hence the least width of 1. The extra 5 points of
  // height take in the underline: for text 12 high the area is 17 and the 2-point line is centred
  // at 15.
  const bool clicked = ImGui::InvisibleButton("caption", ImVec2(std::max(size.x, 1.0f), size.y + 5));
  const bool hovered = ImGui::IsItemHovered();
  ImGui::PopID();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ui::Color32 colour = selected ? v.active.fg_stroke.color : v.weak_text_color();
  dl->AddText(at, colour.packed(), caption);
  if (selected) {
    const float y = at.y + size.y + 3;
    dl->AddLine(ImVec2(at.x, y), ImVec2(at.x + size.x, y), v.selection_stroke.color.packed(), 2.0f);
  }
  if (font != nullptr) ImGui::PopFont();
  if (hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
  return clicked;
}

// Must match what draw_console_header_buttons draws: four buttons while open, two while closed.
// With a side of 14 + 8 = 22 that is 4 * 22 + 3 * 2 = 94, or 2 * 22 + 2 = 46.
float console_header_buttons_width(bool open) {
  const float side = std::round(kHeaderIconSize + 8);
  const int count = open ? 4 : 2;
  return static_cast<float>(count) * side + static_cast<float>(count - 1) * kHeaderButtonGap;
}

// Laid out from the right end: collapse, lock (both only while open),
// attach, restart; drawn here from the left, so the row reads restart,
// attach, lock, collapse.
ConsoleHeaderClicks draw_console_header_buttons(ui::Context& ctx, terminal::TerminalPanel& panel) {
  ConsoleFlags& flags = panel.console;
  ConsoleHeaderClicks out;
  // Read before the buttons run, because restart and attach set flags.open. This frame's row keeps
  // the number of buttons its width was reserved for.
  const bool open = flags.open;
  if (ui::icon_button(ctx, "console_restart", ui::code_point(ui::Icon::ArrowClockwise), kHeaderIconSize,
                      "Restart active terminal")
          .clicked) {
    restart_active_terminal(panel);
    ctx.request_repaint("console restart");
  }
  ImGui::SameLine(0, kHeaderButtonGap);
  const bool attached = flags.attached;
  const char* attach_hover = attached ? "Detach Console (floating overlay)" : "Attach Console to the AI agent panel";
  if (ui::icon_button(ctx, "console_attach",
                      attached ? ui::code_point(ui::Icon::ArrowSquareOut) : ui::code_point(ui::Icon::Sidebar),
                      kHeaderIconSize, attach_hover)
          .clicked) {
    // The dock moves it at the start of its next pass; the Console comes up
    // open in its new place.
    out.attach = !attached;
    // flags.attached is not changed here. draw_console_body turns the returned value into a dock
    // request, and sync_dock overwrites the flag from the dock's record, so a change made here
    // would be lost.
    flags.open = true;
    flags.opened_from_fab = false;
    ctx.request_repaint("console moved");
  }
  if (!open) return out;
  ImGui::SameLine(0, kHeaderButtonGap);
  const bool locked = flags.lock_open;
  const char* lock_hover = locked ? "Unlock \u2014 click outside Console to collapse"
                                  : "Lock open \u2014 keep Console expanded when clicking away";
  if (ui::icon_button(ctx, "console_lock",
                      locked ? ui::code_point(ui::Icon::LockSimple) : ui::code_point(ui::Icon::LockSimpleOpen),
                      kHeaderIconSize, lock_hover)
          .clicked) {
    flags.lock_open = !locked;
    ctx.request_repaint("console lock");
  }
  ImGui::SameLine(0, kHeaderButtonGap);
  const char* collapse_hover = attached ? "Collapse Console" : "Collapse to floating Console button";
  if (ui::icon_button(ctx, "console_collapse", ui::code_point(ui::Icon::CaretDown), kHeaderIconSize, collapse_hover)
          .clicked) {
    collapse_console(flags);
    ctx.request_repaint("console collapsed");
  }
  return out;
}

ConsoleHeaderClicks draw_console_tabs(ui::Context& ctx, terminal::TerminalPanel& panel,
                                      const std::vector<BackgroundJobInfo>& jobs, float trailing) {
  ConsoleFlags& flags = panel.console;
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(10, 4));
  ImGui::AlignTextToFramePadding();
  ImGui::TextColored(to_vec(ctx.visuals().selection_stroke.color), "%s",
                     ui::icon_text(ui::Icon::TerminalWindow).c_str());
  ImGui::SameLine();
  if (console_tab_label(ctx, "TERMINAL", flags.tab == ConsoleTab::Terminal)) {
    flags.tab = ConsoleTab::Terminal;
    ctx.request_repaint("console tab");
  }
  ImGui::SameLine();
  if (console_tab_label(ctx, "TASKS", flags.tab == ConsoleTab::Tasks)) {
    flags.tab = ConsoleTab::Tasks;
    flags.open = true;
    flags.tasks_dismissed = false;
    ctx.request_repaint("console tab");
  }
  // The badge counts running jobs only, so it disappears when the last one ends even if finished
  // cards remain.
  const std::size_t running = running_count(jobs);
  if (running > 0) {
    ImGui::SameLine();
    const std::string count = std::to_string(running);
    ImFont* font = ui::proportional_font(10);
    const float text_w = font != nullptr ? font->CalcTextSizeA(10, FLT_MAX, 0, count.c_str()).x
                                         : ImGui::CalcTextSize(count.c_str()).x;
    // The least width keeps a narrow digit in a pill: text 4 wide gives 15, text 12 wide gives 22.
    const float w = std::max(text_w + 10, 15.0f);
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ImGui::Dummy(ImVec2(w, 14));
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->AddRectFilled(at, ImVec2(at.x + w, at.y + 14), kTaskAmber.packed(), 7);
    dl->AddText(font, 10, ImVec2(at.x + (w - text_w) / 2, at.y + 2), IM_COL32(0, 0, 0, 255), count.c_str());
    if (ImGui::IsItemHovered()) ui::tooltip(std::to_string(running) + " background task(s) running");
  }
  // Measured after the tab labels, since a click on TASKS may just have set flags.open and the row
  // then has four buttons. In a region ending at 400 with a trailing margin of 6, the open row
  // starts at 400 - 94 - 6 = 300.
  const float buttons_w = console_header_buttons_width(flags.open);
  ImGui::SameLine(std::max(ImGui::GetContentRegionMax().x - buttons_w - trailing, ImGui::GetCursorPosX()));
  const ConsoleHeaderClicks clicks = draw_console_header_buttons(ctx, panel);
  ImGui::PopStyleVar();
  return clicks;
}

// Prefers the table's whole output, then the tail kept in the snapshot, then an empty string.
// Trimming only decides whether there is something to copy; the text returned keeps its own white
// space.
std::string job_output_to_copy(const jobs::JobTable* table, const BackgroundJobInfo& job) {
  if (table != nullptr) {
    if (auto whole = table->command_and_output(job.job_id)) {
      std::string out = tools::redact_secrets(whole->second);
      if (!text::trim(out).empty()) return out;
    }
  }
  if (!text::trim(job.output_tail).empty()) return job.output_tail;
  return {};
}

// Only leaves a request in the flags. TerminalFeature::logic takes it out on its next pass and
// pushes the command that reveals the tool card, so a second click before then replaces the first.
void request_open_in_chat(ConsoleFlags& flags, const BackgroundJobInfo& job) {
  flags.tool_card_focus_request = terminal::ToolCardFocusRequest{job.tool_call_id, job.command};
}

void draw_background_job_card(ui::Context& ctx, ConsoleFlags& flags, jobs::JobTable* table,
                              const BackgroundJobInfo& job) {
  const JobStatusLook look = job_status(job);
  // The cards share the same button ids, so the job's id has to scope them; otherwise a click
  // could not be told apart between cards.
  ImGui::PushID(static_cast<int>(job.job_id));
  // Header: dot, "job N", status, actions from the right.
  const ImVec2 at = ImGui::GetCursorScreenPos();
  ImGui::Dummy(ImVec2(12, 12));
  ImGui::GetWindowDrawList()->AddCircleFilled(ImVec2(at.x + 6, at.y + 6), 3.5f, look.color.packed());
  ImGui::SameLine();
  ImFont* small = widgets::small_font(false);
  if (small != nullptr) ImGui::PushFont(small);
  ImGui::TextColored(to_vec(look.color), "job %llu", static_cast<unsigned long long>(job.job_id));
  ImGui::SameLine(0, 8);
  ImGui::TextColored(to_vec(look.color), "%s", look.text.c_str());
  if (small != nullptr) ImGui::PopFont();
  const bool running = job.status == JobStatus::Running;
  // Four icon buttons from the card's right edge (6 points of frame).
  const float button_w = std::round(kCardIconSize + 8);
  // Room for four buttons, since the last place holds either clear or kill. With a button side of
  // 20 and a spacing of 8 this is 80 + 24 = 104.
  const float actions_w = 4 * button_w + 3 * ImGui::GetStyle().ItemSpacing.x;
  ImGui::SameLine(std::max(ImGui::GetContentRegionMax().x - actions_w - 12, ImGui::GetCursorPosX()));
  if (icon_button(ctx, "copy_output", ui::code_point(ui::Icon::Copy),
                  "Copy output (full buffer if available, else tail)")) {
    const std::string out = job_output_to_copy(table, job);
    // An empty result leaves the clipboard's present content in place.
    if (!out.empty()) ImGui::SetClipboardText(out.c_str());
  }
  ImGui::SameLine();
  if (icon_button(ctx, "copy_command", ui::code_point(ui::Icon::CopySimple), "Copy command"))
    ImGui::SetClipboardText(job.command.c_str());
  ImGui::SameLine();
  if (icon_button(ctx, "open_in_chat", ui::code_point(ui::Icon::ChatText),
                  "Open in chat — focus the tool card that started this job")) {
    request_open_in_chat(flags, job);
    ctx.request_repaint("open in chat");
  }
  ImGui::SameLine();
  // A job shows exactly one of clear and kill. Without a table the button is still drawn, but a
  // click does nothing. The card changes only when a later logic pass lists the jobs again.
  if (!running) {
    if (icon_button(ctx, "clear", ui::code_point(ui::Icon::Trash), "Clear this finished job from Tasks") &&
        table != nullptr) {
      (void)table->remove_soon(job.job_id);
      ctx.request_repaint("job cleared");
    }
  } else if (icon_button(ctx, "kill", ui::code_point(ui::Icon::StopCircle), "Kill this task (whole process tree)") &&
             table != nullptr) {
    (void)table->kill_soon(job.job_id);
    ctx.request_repaint("job killed");
  }
  ImFont* mono = ui::monospace_font(12);
  if (mono != nullptr) ImGui::PushFont(mono);
  // The command goes through "%s" because it may contain percent signs. It is made printable for
  // display only; the copy button above takes the raw text.
  ImGui::TextWrapped("$ %s", printable(job.command).c_str());
  if (mono != nullptr) ImGui::PopFont();
  if (job.readiness) ImGui::Text("HTTP %s: %s", job.readiness->first.c_str(), printable(job.readiness->second).c_str());
  if (!text::trim(job.output_tail).empty()) {
    ImGui::Dummy(ImVec2(0, 2));
    if (mono != nullptr) ImGui::PushFont(mono);
    for (std::string_view line : lines_of(job.output_tail)) {
      ImGui::TextUnformatted(printable(line).c_str());
    }
    if (mono != nullptr) ImGui::PopFont();
  }
  ImGui::PopID();
}

void draw_background_jobs_intro(ui::Context& ctx) {
  ImGui::Dummy(ImVec2(0, 16));
  ImGui::TextColored(to_vec(ctx.visuals().active.fg_stroke.color), "No background tasks");
  ImFont* small = widgets::small_font(false);
  if (small != nullptr) ImGui::PushFont(small);
  // A wrap position of 0 wraps at the right edge of the content region, so the text follows the
  // Console's width.
  ImGui::PushTextWrapPos(0);
  ImGui::TextColored(to_vec(ctx.visuals().weak_text_color()),
                     "When the agent runs a command with run_in_background (dev servers, long builds), it shows up "
                     "here with live status and kill / clear / copy.");
  ImGui::PopTextWrapPos();
  if (small != nullptr) ImGui::PopFont();
}

// Returns true when the introduction was drawn instead of cards; draw_console_body then has it
// recorded as shown.
bool draw_tasks_tab(ui::Context& ctx, terminal::TerminalPanel& panel, jobs::JobTable* table,
                    const std::vector<BackgroundJobInfo>& jobs, const std::optional<std::filesystem::path>& workspace) {
  if (jobs.empty()) {
    draw_background_jobs_intro(ctx);
    return true;
  }
  ImGui::Dummy(ImVec2(8, 0));
  ImGui::SameLine();
  ImGui::AlignTextToFramePadding();
  ImGui::Text("%zu task%s", jobs.size(), jobs.size() == 1 ? "" : "s");
  // Everything not running counts as finished, killed jobs too: three jobs with one running give
  // "Clear finished (2)".
  const std::size_t finished = jobs.size() - running_count(jobs);
  const std::string clear = finished > 0 ? "Clear finished (" + std::to_string(finished) + ")" : "Clear finished";
  ImGui::SameLine(std::max(ImGui::GetContentRegionMax().x - ImGui::CalcTextSize(clear.c_str()).x -
                               ImGui::GetStyle().FramePadding.x * 2 - 10,
                           ImGui::GetCursorPosX()));
  // This also guards the click below: a disabled button reports no click, so the table and the
  // workspace are dereferenced only when both are present.
  ImGui::BeginDisabled(finished == 0 || table == nullptr || !workspace);
  if (ImGui::SmallButton(clear.c_str())) {
    (void)table->clear_finished_background_jobs(*workspace);
    ctx.request_repaint("jobs cleared");
  }
  ImGui::EndDisabled();
  ImGui::Dummy(ImVec2(0, 2));
  // The list scrolls in a child of its own that fills the remaining space, which keeps the count
  // and the clear button in view.
  ImGui::BeginChild("console_tasks_list", ImVec2(0, 0), false);
  const ui::Visuals& v = ctx.visuals();
  // Cards past the visible part are skipped by their last measured height,
  // so thousands of jobs cost what the visible few cost.
  ImGuiListClipper clipper;
  const float card_h = ImGui::GetTextLineHeightWithSpacing() * 2 + 12;
  clipper.Begin(static_cast<int>(jobs.size()), card_h + 6);
  while (clipper.Step()) {
    for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
      const BackgroundJobInfo& job = jobs[static_cast<std::size_t>(i)];
      ImDrawList* dl = ImGui::GetWindowDrawList();
      // The card's height is known only after its content is laid out, yet its background must lie
      // beneath. The content goes into channel 1, the fill and border into channel 0 afterwards,
      // and the merge puts them in order. The group makes the item rectangle read below cover the
      // whole card.
      dl->ChannelsSplit(2);
      dl->ChannelsSetCurrent(1);
      const ImVec2 top = ImGui::GetCursorScreenPos();
      ImGui::BeginGroup();
      ImGui::Indent(6);
      ImGui::Dummy(ImVec2(0, 3));
      draw_background_job_card(ctx, panel.console, table, job);
      ImGui::Dummy(ImVec2(0, 3));
      ImGui::Unindent(6);
      ImGui::EndGroup();
      const float bottom = std::max(ImGui::GetItemRectMax().y, top.y + card_h);
      dl->ChannelsSetCurrent(0);
      const ImVec2 right(top.x + ImGui::GetContentRegionAvail().x, bottom);
      dl->AddRectFilled(top, right, v.inactive.bg_fill.packed(), 6);
      dl->AddRect(top, right, job_status(job).color.packed(), 6);
      dl->ChannelsMerge();
      ImGui::SetCursorScreenPos(ImVec2(top.x, bottom + 6));
      // ImGui counts a moved cursor toward the scrollable size only once an item follows it, so
      // this empty one makes the end of the last card reachable.
      ImGui::Dummy(ImVec2(0, 0));
    }
  }
  ImGui::EndChild();
  return false;
}

}  // namespace vessarin::app::terminal_panel
