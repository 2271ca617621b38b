/*
 * Ranks the workspace's changes by likely impact in a posted job, then draws the report as a card
 * and a modal whose buttons turn it into an agent prompt. start_change_impact_job clears the old
 * result and takes a new generation; the job sends its report through the channel, and
 * apply_change_impact keeps it if the pending flag, root and generation still match. The drawing
 * code holds the report by shared pointer, since a click can replace the one in the state. Clicks
 * inside the modal are gathered while it is drawn and applied afterwards. Card and modal both hand
 * off through build_change_impact_handoff.
 */
#include "source_control/change_impact.hpp"

#include <imgui.h>

#include <algorithm>
#include <cfloat>
#include <memory>
#include <utility>

#include "scm_handoff/handoff_prompts.hpp"
#include "source_control/header.hpp"
#include "source_control/jobs.hpp"
#include "ui/fonts.hpp"
#include "ui/icons.hpp"
#include "ui/layers.hpp"
#include "ui/widgets.hpp"
#include "widgets/row_widgets.hpp"

namespace vessarin::source_control {

using intel::ChangeImpactReport;
using intel::ImpactCategory;
using intel::ImpactEntry;

// ---- the state's side ----

void SourceControl::drop_change_impact() {
  // The report is handed to let_go by move instead of being released by plain assignment; the
  // reset below leaves the member empty whatever let_go did with it.
  if (change_impact_) let_go(std::move(change_impact_));
  change_impact_.reset();
  // Clearing the flag also turns away a job that is still running: apply_change_impact refuses a
  // report while nothing is pending.
  impact_pending_ = false;
  impact_modal_open_ = false;
}

// Does nothing without a workspace root, so an existing report then stays. With a root the old
// report is dropped before the offer is checked, so a workspace that does not offer the analysis
// ends up with no report at all.
void SourceControl::start_change_impact_job() {
  if (!root_) return;
  drop_change_impact();
  if (!offers(ScmOffer::ChangeImpact)) return;
  // Set after drop_change_impact, which clears it, and before the job is posted, so the answer
  // finds it set.
  impact_pending_ = true;
  // Tells this run from earlier ones. If run 4 is still working when run 5 starts, the pending
  // flag is true again, and the number is what gets the late answer of run 4 refused.
  const std::uint64_t generation = ++impact_generation_;
  try {
    // The job captures copies and not the SourceControl object, so it touches none of its state;
    // the result comes back through the channel and is stored by apply_change_impact.
    post_job([channel = channel_, ctx = ctx_, root = *root_, generation, backend = services_.backend] {
      auto report = std::make_shared<const ChangeImpactReport>(backend->analyze_change_impact(root));
      channel->send(scm::msg::ChangeImpact{root, generation, std::move(report)});
      // The wake follows the send, so the message is already in the channel when the interface is
      // woken to look for it.
      wake_for_scm(ctx);
    });
  } catch (...) {
    // No thread to run it: nothing is awaited, so the card offers the button again.
    impact_pending_ = false;
  }
}

// Takes the report out of the message in both outcomes: a refused one goes to let_go, an accepted
// one becomes the state's and opens the modal. Accepting clears the pending flag, so a second
// message of the same generation would be refused.
void SourceControl::apply_change_impact(scm::msg::ChangeImpact& ranked) {
  // A report for another workspace, an older analysis or a tree that changed
  // since (pending was cleared) is not this one's.
  if (!impact_pending_ || !root_matches(ranked.root) || ranked.generation != impact_generation_ || !ranked.report) {
    let_go(std::move(ranked.report));
    return;
  }
  impact_pending_ = false;
  change_impact_ = std::move(ranked.report);
  impact_modal_open_ = true;
}

// ---- pure pieces ----

std::string_view impact_level_label(ImpactCategory level) {
  // Noise leaves the switch and shares the return below it, which also catches a value outside the
  // enumeration.
  switch (level) {
    case ImpactCategory::High: return "High";
    case ImpactCategory::Medium: return "Medium";
    case ImpactCategory::Low: return "Low";
    case ImpactCategory::Noise: break;
  }
  return "Noise";
}

// Differs from impact_level_label for Medium alone, which is shortened for the narrow chips.
std::string_view impact_chip_label(ImpactCategory level) {
  return level == ImpactCategory::Medium ? std::string_view("Med") : impact_level_label(level);
}

// The bar flag matters for Noise alone: the strip at a row's left edge has a fixed colour, while
// text and chips use the theme's weak text colour.
ui::Color32 impact_level_color(const ui::Visuals& visuals, ImpactCategory level, bool bar) {
  switch (level) {
    case ImpactCategory::High: return kImpactHigh;
    case ImpactCategory::Medium: return kImpactMedium;
    case ImpactCategory::Low: return kImpactLow;
    case ImpactCategory::Noise: break;
  }
  return bar ? kImpactNoiseBar : visuals.weak_text_color();
}

// The result holds pointers into report.entries, so the report must outlive it and its entries
// must not move. Both lists keep the report's order.
ImpactSplit split_impact_entries(const ChangeImpactReport& report) {
  ImpactSplit out;
  for (const ImpactEntry& entry : report.entries) {
    (entry.category == ImpactCategory::Noise ? out.noise : out.ranked).push_back(&entry);
  }
  return out;
}

namespace {

std::string impact_plural(std::size_t count) { return count == 1 ? "" : "s"; }

// Finds the first entry whose path or git_path equals the given path. On a match it writes
// git_path, or path if git_path is empty; without a match status_path keeps its old value, which
// impact_row_target relies on. A null status_path means the caller wants just the answer.
bool impact_lists_path(const std::vector<git::GitFileChange>& entries, std::string_view path,
                       std::string* status_path) {
  for (const git::GitFileChange& entry : entries) {
    if (entry.path == path || entry.git_path == path) {
      if (status_path) *status_path = entry.git_path.empty() ? entry.path : entry.git_path;
      return true;
    }
  }
  return false;
}

}  // namespace

std::string impact_more_line(std::size_t more) {
  return "+" + std::to_string(more) + " more \xe2\x80\x94 open files from the changes list";
}

// One hidden name gives "Show 1 noisy name (too common to trust)"; three visible ones give "Hide 3
// noisy names".
std::string impact_noise_toggle_text(std::size_t count, bool shown) {
  const std::string noun = std::to_string(count) + " noisy name" + impact_plural(count);
  if (shown) return ui::icon_text(ui::Icon::CaretDown) + " Hide " + noun;
  return ui::icon_text(ui::Icon::CaretRight) + " Show " + noun + " (too common to trust)";
}

// Any high finding selects the high intent. A report with medium or low findings but no high one
// gets the medium intent.
std::string_view impact_verify_intent(const ChangeImpactReport& report) {
  return report.high > 0 ? kVerifyHighIntent : kVerifyMediumIntent;
}

// Noise does not count: with 0 high, 0 medium, 0 low and 5 noise the sum is 0 and the verify
// buttons are disabled.
bool impact_can_verify(const ChangeImpactReport& report) { return report.high + report.medium + report.low > 0; }

// Maps a report's file to the path and side of the changes list. Report paths are relative to the
// workspace and the snapshot's are matched with the prefix in front: prefix "app" and file
// "src/a.cpp" are looked up as "app/src/a.cpp".
ImpactTarget impact_row_target(const git::GitStatusSnapshot& snapshot, std::string_view workspace_prefix,
                               std::string_view file) {
  std::string path(file);
  if (!workspace_prefix.empty()) path = std::string(workspace_prefix) + "/" + path;
  // The fallback for a file in neither list, such as an untracked one: the prefixed path on the
  // unstaged side.
  ImpactTarget target{path, false};
  std::string staged_path;
  const bool staged = impact_lists_path(snapshot.staged, path, &staged_path);
  // A match writes straight into the target, so a file that is both staged and unstaged resolves
  // to its unstaged entry. The staged path is kept apart and used just when there is no unstaged
  // match.
  const bool unstaged = impact_lists_path(snapshot.unstaged, path, &target.status_path);
  if (staged && !unstaged) {
    target.status_path = staged_path;
    target.staged = true;
  }
  return target;
}

// Builds the whole prompt as one string. Text taken from the report passes through escape_controls
// before it is added; the intent goes in as given, so callers pass fixed wording.
std::string change_impact_prompt(const ChangeImpactReport& report, std::string_view intent) {
  using scm_handoff::escape_controls;
  std::string out =
      "Change-impact handoff from Source Control. The operator already has a ranked blast-radius digest \xe2\x80\x94 "
      "do not dump more raw analysis. Act on it and report a clear decision.\n";
  out += "\nOperator intent: " + std::string(intent) + "\n";
  out += "\nScope: " + escape_controls(report.label) + "\n";
  out += "\nHeadline: " + escape_controls(report.headline) + "\n";
  out += "Counts: " + std::to_string(report.high) + " high \xc2\xb7 " + std::to_string(report.medium) +
         " medium \xc2\xb7 " + std::to_string(report.low) + " low";
  if (report.noise > 0) out += " \xc2\xb7 " + std::to_string(report.noise) + " noise (ignore)";
  out += "\n";
  // Counted before the list is written, because both the heading and the closing "more" line
  // depend on the total.
  std::size_t ranked = 0;
  for (const ImpactEntry& entry : report.entries) ranked += entry.category != ImpactCategory::Noise ? 1 : 0;
  if (ranked > 0) {
    out += "\nRanked symbols to act on:\n";
    std::size_t number = 0;
    for (const ImpactEntry& entry : report.entries) {
      // Noise is skipped before the limit is tested, so it uses up neither a number nor a place in
      // the list.
      if (entry.category == ImpactCategory::Noise) continue;
      if (number == kImpactPromptEntries) break;
      ++number;
      out += std::to_string(number) + ". [" + std::string(impact_level_label(entry.category)) + "] `" +
             escape_controls(entry.name) + "` in `" + escape_controls(entry.file) + ":" +
             std::to_string(entry.start_line) + "`\n   " + escape_controls(entry.detail) + "\n   Suggested: " +
             escape_controls(entry.action) + "\n";
    }
    // With a limit of 10, for example, 13 ranked entries would give ten numbered items and then
    // "and 3 more ranked findings".
    if (ranked > kImpactPromptEntries) {
      out += "\xe2\x80\xa6" "and " + std::to_string(ranked - kImpactPromptEntries) + " more ranked findings\n";
    }
  }
  out +=
      "\nWhat to do:\n"
      "1. Inspect the real diffs for the high/medium symbols above (git diff / open the files).\n"
      "2. Check whether callers or contracts actually break \xe2\x80\x94 identifier counts are advisory, not a call "
      "graph. Use the Callers tool for tree-sitter call edges.\n"
      "3. If something is broken: fix it (or propose the smallest safe fix). If not: say so.\n"
      "4. End with ONE decision line: `SAFE TO COMMIT` or `NEEDS FIXES` plus a short bullet list of why.\n"
      "5. If SAFE TO COMMIT: commit the scoped files yourself (`git add` those paths + `git commit`). Do not wait for "
      "the operator to commit or to read the diff. If NEEDS FIXES: fix them, then commit.\n"
      "6. Skip noisy/common names; do not re-list the whole digest.\n";
  out += "\n(" + escape_controls(report.note) + ")\n";
  return out;
}

// Stores the prompt and its label in the state as the pending hand-off and closes the modal.
// Without a report it changes nothing, so the modal flag and an earlier hand-off stay as they
// were.
void build_change_impact_handoff(SourceControl& scm, std::string_view intent, std::string_view label) {
  // Held: the hand-off must not outlive a report replaced meanwhile.
  const std::shared_ptr<const ChangeImpactReport> report = scm.change_impact();
  if (!report) return;
  scm.set_agent_handoff(scm_handoff::AgentHandoff{std::string(label), change_impact_prompt(*report, intent)});
  scm.set_impact_modal_open(false);
}

// ---- drawing ----

namespace {

// ImGui adds ItemSpacing.y after the dummy, so that much is taken off first. With a spacing of 4,
// asking for 6 points makes a dummy 2 high and moves the cursor by 6; asking for less than the
// spacing still moves it by the spacing.
void impact_space(float points) { ImGui::Dummy(ImVec2(1, std::max(0.0f, points - ImGui::GetStyle().ItemSpacing.y))); }

// Text is passed as a begin and end pair because a string_view need not end in a null. Without
// wrap no wrap position is pushed, so one set by the caller stays in force.
void impact_weak_text(const ui::Context& ctx, std::string_view text, bool wrap = true) {
  ImGui::PushStyleColor(ImGuiCol_Text, ctx.visuals().weak_text_color().packed());
  if (wrap) {
    ImGui::PushTextWrapPos(0.0f);
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    ImGui::PopTextWrapPos();
  } else {
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
  }
  ImGui::PopStyleColor();
}

void impact_wrapped(std::string_view text) {
  ImGui::PushTextWrapPos(0.0f);
  ImGui::TextUnformatted(text.data(), text.data() + text.size());
  ImGui::PopTextWrapPos();
}

// A button that may be disabled, with its hover text also while disabled.
bool impact_button(const std::string& label, bool enabled, std::string_view hover) {
  ImGui::BeginDisabled(!enabled);
  const bool clicked = ImGui::Button(label.c_str());
  ImGui::EndDisabled();
  if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) ui::tooltip(hover);
  return clicked && enabled;
}

// Buttons of a row go on the line while they fit, else on the next one.
void impact_same_line(bool& first, const std::string& label) {
  // The first button of a row has nothing to its left, so it just clears the flag and keeps the
  // cursor where it is.
  if (first) {
    first = false;
    return;
  }
  // SameLine comes before the measuring, so the available width is what remains to the right of
  // the previous button. If 60 points remain and the button needs 90, NewLine undoes the SameLine.
  ImGui::SameLine();
  // The last argument of CalcTextSize leaves out the part after "##", which is an identifier and
  // not drawn.
  const float width = ImGui::CalcTextSize(label.c_str(), nullptr, true).x + ImGui::GetStyle().FramePadding.x * 2;
  if (ImGui::GetContentRegionAvail().x < width) ImGui::NewLine();
}

// `text` in `font` at `size`, cut to `width` (at least 20 points) with "…".
std::string impact_fit(ImFont* font, float size, std::string_view text, float width) {
  width = std::max(20.0f, width);
  const auto measure = [&](std::string_view s) { return font->CalcTextSizeA(size, FLT_MAX, 0, s.data(), s.data() + s.size()).x; };
  if (measure(text) <= width) return std::string(text);
  const std::string_view ellipsis = "\xe2\x80\xa6";
  const float room = std::max(0.0f, width - measure(ellipsis));
  // The widest prefix that fits, found on character boundaries.
  std::size_t lo = 0;
  // A binary search over byte offsets in which the prefix up to lo is known to fit. For ten ASCII
  // letters of 6 points, a width of 40 and an ellipsis of 6, room is 34: mid 5 fits, 8 and then 6
  // do not, so five letters and the ellipsis remain.
  std::size_t hi = text.size();
  while (lo < hi) {
    // Rounded up so that mid lies above lo; rounding down would give mid equal to lo when the two
    // are one apart, and the search would make no progress.
    std::size_t mid = (lo + hi + 1) / 2;
    while (mid > 0 && mid < text.size() && (static_cast<unsigned char>(text[mid]) & 0xC0) == 0x80) --mid;
    // Stepping back to a character's first byte has led to lo again, so the search ends with the
    // prefix already known to fit.
    if (mid <= lo) {
      hi = lo;
      break;
    }
    if (measure(text.substr(0, mid)) <= room) {
      lo = mid;
    } else {
      // One byte less may fall inside a multi-byte character, so the loop below moves hi back to a
      // character start and it stays a valid place to cut.
      hi = mid - 1;
      while (hi > lo && (static_cast<unsigned char>(text[hi]) & 0xC0) == 0x80) --hi;
    }
  }
  return std::string(text.substr(0, lo)) + std::string(ellipsis);
}

// A backslash is looked for just when the path has no forward slash. A path without either is
// returned whole, and one that ends in its separator gives an empty name.
std::string impact_file_name(std::string_view path) {
  std::size_t cut = path.rfind('/');
  if (cut == std::string_view::npos) cut = path.rfind('\\');
  return std::string(cut == std::string_view::npos ? path : path.substr(cut + 1));
}

}  // namespace

void draw_level_chip(ui::Context& ctx, std::string_view label, std::size_t count, ui::Color32 colour) {
  (void)ctx;
  constexpr float kSize = 11.0f;
  ImFont* font = ui::proportional_font(kSize);
  const std::string text = std::string(label) + " " + std::to_string(count);
  const ImVec2 extent = font->CalcTextSizeA(kSize, FLT_MAX, 0, text.c_str());
  const ImVec2 box(extent.x + 16.0f, extent.y + 6.0f);
  // Read before the Dummy, which reserves the chip's space in the layout and moves the cursor on.
  // The box, border and text are then painted over that space and do not affect the layout.
  const ImVec2 at = ImGui::GetCursorScreenPos();
  ImGui::Dummy(box);
  ImDrawList* list = ImGui::GetWindowDrawList();
  const ImVec2 end(at.x + box.x, at.y + box.y);
  list->AddRectFilled(at, end, ui::scale_color(colour, 0.16f).packed(), 3.0f);
  list->AddRect(at, end, ui::scale_color(colour, 0.55f).packed(), 3.0f, 0, 1.0f);
  list->AddText(font, kSize, ImVec2(at.x + 8.0f, at.y + (box.y - extent.y) * 0.5f), colour.packed(), text.c_str());
}

void draw_level_chips(ui::Context& ctx, std::size_t high, std::size_t medium, std::size_t low, std::size_t noise) {
  const ui::Visuals& v = ctx.visuals();
  draw_level_chip(ctx, impact_chip_label(ImpactCategory::High), high, kImpactHigh);
  ImGui::SameLine();
  draw_level_chip(ctx, impact_chip_label(ImpactCategory::Medium), medium, kImpactMedium);
  ImGui::SameLine();
  draw_level_chip(ctx, impact_chip_label(ImpactCategory::Low), low, kImpactLow);
  // High, medium and low are shown even at zero, so their chips keep their order; a zero noise
  // count gets no chip.
  if (noise == 0) return;
  ImGui::SameLine();
  draw_level_chip(ctx, impact_chip_label(ImpactCategory::Noise), noise, impact_level_color(v, ImpactCategory::Noise));
}

void draw_change_impact_card(ui::Context& ctx, SourceControl& scm, bool has_changes) {
  ImGui::TextUnformatted("Change impact");
  ImGui::SameLine();
  ImGui::PushFont(ui::proportional_font(11.0f));
  impact_weak_text(ctx, "Decide risk \xe2\x80\x94 don't re-read the diff.", false);
  ImGui::PopFont();

  // The busy and the idle button share this label, so both have the same ImGui identifier after
  // "##".
  const std::string analyze = "Analyze change impact##scm_impact_analyze";
  if (scm.impact_pending()) {
    impact_button(analyze, false, "Change-impact analysis is already running.");
    ImGui::SameLine();
    widgets::add_small_spinner(ctx, ctx.visuals().weak_text_color());
    ImGui::SameLine();
    impact_weak_text(ctx, "Analyzing\xe2\x80\xa6", false);
  } else {
    if (impact_button(analyze, has_changes, "Rank touched symbols by likely blast radius (runs off the UI thread).")) {
      scm.start_change_impact_job();
    }
    // Reached just while no analysis is pending, so Details is not offered next to the spinner.
    if (scm.change_impact()) {
      ImGui::SameLine();
      if (impact_button(ui::icon_text(ui::Icon::ArrowsOut) + " Details##scm_impact_details", true,
                        "Open the ranked findings and agent actions")) {
        scm.set_impact_modal_open(true);
      }
    }
  }
  // Held for the frame: a click below may replace it.
  const std::shared_ptr<const ChangeImpactReport> report = scm.change_impact();
  // The report is fetched after the Analyze button was handled. A click that started a new run has
  // already dropped the old report, so the rest of the card is left out in that same frame.
  if (!report) return;
  impact_space(4);
  impact_wrapped(report->headline);
  impact_space(2);
  draw_level_chips(ctx, report->high, report->medium, report->low, report->noise);
  impact_space(6);
  bool first = true;
  const std::string verify = ui::icon_text(ui::Icon::Robot) + " Ask agent to verify##scm_impact_card_verify";
  impact_same_line(first, verify);
  if (impact_button(verify, impact_can_verify(*report),
                    "Send the ranked high/medium symbols to the agent and get SAFE TO COMMIT or NEEDS FIXES back.")) {
    build_change_impact_handoff(scm, impact_verify_intent(*report), kVerifyLabel);
  }
  const std::string fix = ui::icon_text(ui::Icon::Wrench) + " Fix risks##scm_impact_card_fix";
  impact_same_line(first, fix);
  // Depends on there being changes, not on the counts, so a report that holds nothing but noise
  // can still be sent with this intent although verify is disabled.
  if (impact_button(fix, has_changes, "Ask the agent to inspect the impact list and fix anything broken.")) {
    build_change_impact_handoff(scm, kFixIntent, kFixLabel);
  }
  // Offered when nothing ranks above low. It closes the modal but keeps the report, so the card
  // goes on showing it.
  if (report->high == 0 && report->medium == 0) {
    const std::string local = ui::icon_text(ui::Icon::Check) + " Looks local##scm_impact_local";
    impact_same_line(first, local);
    if (impact_button(local, true, "Dismiss details \xe2\x80\x94 blast radius looks local")) {
      scm.set_impact_modal_open(false);
    }
  }
}

void draw_change_impact_area(ui::Context& ctx, SourceControl& scm, const git::GitStatusSnapshot& snapshot) {
  const bool has_changes = !snapshot.staged.empty() || !snapshot.unstaged.empty() || !snapshot.untracked.empty() ||
                           !snapshot.conflicted.empty();
  // Leaves before the modal as well: with a clean tree the window is not drawn even if its flag is
  // still set.
  if (!has_changes) return;
  const ui::Visuals& v = ctx.visuals();
  ImDrawList* list = ImGui::GetWindowDrawList();
  // The background needs the card's height, which is known after the content is laid out. The
  // content therefore goes to channel 1 and the background later to channel 0, and the merge puts
  // channel 0 underneath.
  list->ChannelsSplit(2);
  list->ChannelsSetCurrent(1);
  const ImVec2 top = ImGui::GetCursorScreenPos();
  const float width = std::max(1.0f, ImGui::GetContentRegionAvail().x);
  ImGui::BeginGroup();
  // Besides the top padding, the dummy's full width stretches the group across the area even if
  // the content is narrower.
  ImGui::Dummy(ImVec2(width, std::max(0.0f, 8.0f - ImGui::GetStyle().ItemSpacing.y)));
  ImGui::Indent(10);
  // The cursor is already indented by 10, so taking off 20 leaves 10 free on the right: in an area
  // 300 wide, text starts at 10 and wraps at 290.
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + width - 20);
  draw_change_impact_card(ctx, scm, has_changes);
  ImGui::PopTextWrapPos();
  ImGui::Unindent(10);
  ImGui::Dummy(ImVec2(width, std::max(0.0f, 8.0f - ImGui::GetStyle().ItemSpacing.y)));
  ImGui::EndGroup();
  // After EndGroup the last item is the whole group, so its rectangle gives the card's lower edge.
  const ImVec2 bottom(top.x + width, ImGui::GetItemRectMax().y);
  list->ChannelsSetCurrent(0);
  list->AddRectFilled(top, bottom, v.faint_bg.packed(), 8.0f);
  list->AddRect(top, bottom, v.noninteractive.bg_stroke.color.packed(), 8.0f, 0, 1.0f);
  list->ChannelsMerge();
  // Called after the merge, so the modal is not drawn while the card's channels are split.
  draw_change_impact_window(ctx, scm, snapshot);
  impact_space(6);
}

// The invisible button reserves the row and takes the click, and everything visible is painted
// over it through the draw list. The index must be unique within the list, since it sets the row's
// ImGui identifier.
bool draw_impact_row(ui::Context& ctx, const ImpactEntry& entry, std::size_t index) {
  const ui::Visuals& v = ctx.visuals();
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const float width = std::max(40.0f, ImGui::GetContentRegionAvail().x);
  ImGui::PushID(static_cast<int>(index));
  const bool clicked = ImGui::InvisibleButton("scm_impact_row", ImVec2(width, kImpactRowHeight));
  ImGui::PopID();
  // Must follow the button directly, because it asks about the last item submitted.
  const bool hovered = ImGui::IsItemHovered();
  ImDrawList* list = ImGui::GetWindowDrawList();
  const ImVec2 end(at.x + width, at.y + kImpactRowHeight);
  if (hovered) {
    ui::set_cursor(ui::Cursor::PointingHand);
    list->AddRectFilled(at, end, ui::scale_color(v.text_color(), 0.22f).packed(), 4.0f);
  }
  list->AddRectFilled(at, ImVec2(at.x + 3.0f, end.y), impact_level_color(v, entry.category, true).packed());
  const float left = at.x + 10.0f;
  // Keeps 6 points free on the right: a row 400 wide has its text start at 10 and gives impact_fit
  // 384 to work with.
  const float room = end.x - left - 6.0f;
  const bool noise = entry.category == ImpactCategory::Noise;
  ImFont* title_font = ui::proportional_font(12.5f);
  const std::string title = impact_fit(
      title_font, 12.5f,
      std::string(impact_level_label(entry.category)) + "  " + scm_handoff::escape_controls(entry.name), room);
  list->AddText(title_font, 12.5f, ImVec2(left, at.y + 5.0f),
                (noise ? v.weak_text_color() : v.text_color()).packed(), title.c_str());
  ImFont* detail_font = ui::proportional_font(11.0f);
  const std::string detail = impact_fit(detail_font, 11.0f,
                                        scm_handoff::escape_controls(impact_file_name(entry.file)) + ":" +
                                            std::to_string(entry.start_line) + "  \xc2\xb7  " + entry.detail,
                                        room);
  list->AddText(detail_font, 11.0f, ImVec2(left, at.y + 22.0f), v.weak_text_color().packed(), detail.c_str());
  if (hovered) ui::tooltip(entry.action + "\n" + scm_handoff::escape_controls(entry.file) + "\n\nClick to open diff");
  return clicked;
}

// Draws the rows and reports what was pressed without changing any state. The clicked pointer
// refers to an entry of the report, so it is valid as long as the caller holds that report.
ImpactRowsOut draw_impact_rows(ui::Context& ctx, const std::vector<const ImpactEntry*>& ranked,
                               const std::vector<const ImpactEntry*>& noise, bool show_noise) {
  ImpactRowsOut out;
  if (ranked.empty() && noise.empty()) {
    impact_weak_text(ctx, "No touched source symbols in this diff.");
    return out;
  }
  const std::size_t shown = std::min(ranked.size(), kImpactRowsShown);
  for (std::size_t i = 0; i < shown; ++i) {
    if (draw_impact_row(ctx, *ranked[i], i)) out.clicked = ranked[i];
  }
  if (ranked.size() > kImpactRowsShown) impact_weak_text(ctx, impact_more_line(ranked.size() - kImpactRowsShown));
  if (noise.empty()) return out;
  impact_space(6);
  const std::string toggle = impact_noise_toggle_text(noise.size(), show_noise) + "##scm_impact_noise";
  if (impact_button(toggle, true,
                    "Common identifiers like open/label/ui match everywhere and are not useful blast-radius signals.")) {
    // Just reported: show_noise keeps its value for this call, so the noise rows appear or vanish
    // once the caller has flipped the state.
    out.toggle_noise = true;
  }
  if (!show_noise) return out;
  // Only the rows in view are laid out: the operator asked for every one.
  ImGuiListClipper clipper;
  // A row moves the cursor by its height plus the item spacing, so the clipper gets that sum; with
  // the bare height it would place the rows and size the scroll range wrongly.
  clipper.Begin(static_cast<int>(noise.size()), kImpactRowHeight + ImGui::GetStyle().ItemSpacing.y);
  while (clipper.Step()) {
    for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
      const auto at = static_cast<std::size_t>(i);
      // Ranked rows use indexes below kImpactRowsShown, so starting the noise rows at that number
      // keeps the two sets of identifiers apart.
      if (draw_impact_row(ctx, *noise[at], kImpactRowsShown + at)) out.clicked = noise[at];
    }
  }
  return out;
}

void draw_change_impact_window(ui::Context& ctx, SourceControl& scm, const git::GitStatusSnapshot& snapshot) {
  // The frame's copy: a hand-off or a job's answer may replace the state's.
  const std::shared_ptr<const ChangeImpactReport> report = scm.change_impact();
  if (!report || !scm.impact_modal_open()) return;
  const bool has_changes = !snapshot.staged.empty() || !snapshot.unstaged.empty() || !snapshot.untracked.empty() ||
                           !snapshot.conflicted.empty();
  // The body below records presses in these locals and leaves the state alone, so the modal is
  // drawn from one consistent state; they are acted on after show returns.
  bool close = false;
  std::optional<std::string_view> intent;
  std::string_view label;
  const ImpactEntry* clicked = nullptr;
  bool toggle_noise = false;
  constexpr float kMargin = 12.0f;
  const ui::ModalResponse response =
      ui::Modal(kImpactWindowId).size(kImpactWindowWidth + 2 * kMargin, 0).margin(ui::Margin::same(kMargin)).show(ctx, [&] {
        ImGui::TextUnformatted("Change impact");
        const std::string close_label = ui::icon_text(ui::Icon::X) + "##scm_impact_close";
        const float close_width =
            ImGui::CalcTextSize(close_label.c_str(), nullptr, true).x + ImGui::GetStyle().FramePadding.x * 2;
        // Moves the button to the right edge: with a content edge at 500 and a button 24 wide it
        // starts at 476. The maximum keeps it from going left of the cursor.
        ImGui::SameLine(std::max(ImGui::GetCursorPosX(), ImGui::GetWindowContentRegionMax().x - close_width));
        if (ImGui::SmallButton(close_label.c_str())) close = true;
        if (ImGui::IsItemHovered()) ui::tooltip("Close");
        impact_weak_text(ctx, "React to the summary \xe2\x80\x94 send it to the agent instead of re-analyzing yourself.");
        impact_space(6);
        impact_wrapped(report->headline);
        impact_space(4);
        draw_level_chips(ctx, report->high, report->medium, report->low, report->noise);
        impact_weak_text(ctx, "Scope: " + report->label);
        impact_space(8);
        const std::string verify = ui::icon_text(ui::Icon::Robot) + " Ask agent to verify##scm_impact_window_verify";
        if (impact_button(verify, impact_can_verify(*report),
                          "Agent checks callers and returns SAFE TO COMMIT or NEEDS FIXES")) {
          intent = impact_verify_intent(*report);
          label = kVerifyLabel;
        }
        ImGui::SameLine();
        const std::string fix = ui::icon_text(ui::Icon::Wrench) + " Fix risks with agent##scm_impact_window_fix";
        if (impact_button(fix, has_changes, "Agent inspects findings and fixes real breakages")) {
          intent = kFixIntent;
          label = kFixLabel;
        }
        impact_space(8);
        ImGui::Separator();
        impact_space(4);
        ImGui::TextUnformatted("What to check (click opens diff)");
        // The list scrolls in a child of fixed height, so the buttons above and the note below
        // stay in view however many rows there are.
        ImGui::BeginChild("scm_change_impact_modal_list", ImVec2(kImpactWindowWidth, kImpactListHeight), false);
        // The split points into the report held by this function, so a clicked entry can still be
        // read after the body has returned and the split is gone.
        const ImpactSplit split = split_impact_entries(*report);
        const ImpactRowsOut rows = draw_impact_rows(ctx, split.ranked, split.noise, scm.impact_show_noise());
        ImGui::EndChild();
        clicked = rows.clicked;
        toggle_noise = rows.toggle_noise;
        impact_space(4);
        impact_weak_text(ctx, report->note);
      });
  if (toggle_noise) scm.toggle_impact_show_noise();
  if (close || response.close_requested) scm.set_impact_modal_open(false);
  // Opening a row's change does not close the modal, so the operator can go through several
  // findings in turn.
  if (clicked) {
    const ImpactTarget target = impact_row_target(snapshot, scm.workspace_prefix(), clicked->file);
    scm.select_change(target.status_path, target.staged);
  }
  // Done last, since it reads the report from the state again and closes the modal. An empty
  // intent means neither agent button was pressed in this frame.
  if (intent) build_change_impact_handoff(scm, *intent, label);
}

}  // namespace vessarin::source_control
