/*
 * Draws the card that holds a prompt until its agent is confirmed, and turns the Run or Cancel
 * click into a started run or returned text. Everything hangs on
 * chat.pending_dispatch_confirmation: dispatch_card_height measures the card from it,
 * draw_dispatch_card edits its chosen_agent_id in place, and either button consumes it. Chip
 * widths are kept in ComposerToolsState, so measuring and drawing in one frame share them. The two
 * functions list the card's parts separately, so a part added to one needs its counterpart in the
 * other.
 */
#include "composer_tools/dispatch_card.hpp"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <utility>

#include "agent/model/run_context.hpp"
#include "agent/roster/agent_class.hpp"
#include "chat_view/transcript/timeline_rows.hpp"
#include "composer_tools/composer_tools_host.hpp"
#include "composer_tools/composer_tools_state.hpp"
#include "ui/color.hpp"
#include "ui/visuals.hpp"
#include "util/text.hpp"

namespace vessarin::agent_panel {

namespace {

constexpr float kMarginX = 8;
constexpr float kMarginY = 5;
constexpr float kRounding = 9;

std::string class_part(const agent::roster::Agent& a) {
  std::string s;
  text::append_utf8(s, transcript::agent_class_icon(a.agent_class));
  s += " " + a.display_name + " \u00b7 " + std::string(agent::roster::agent_class_word(a.agent_class));
  return s;
}

// The result points into `roster` and is valid only while that vector is unchanged. The card
// subtracts roster.data() from it to get an index. An id that no agent has gives null.
const agent::roster::Agent* find_agent(const std::vector<agent::roster::Agent>& roster, const std::string& id) {
  for (const agent::roster::Agent& a : roster) {
    if (a.id == id) return &a;
  }
  return nullptr;
}

// Compares sizes only. Height and drawing both ask here, so they agree on whether the drop-down
// takes a row.
bool shows_drop_down(const PendingDispatchConfirmation& held) { return held.roster.size() > held.candidates.size(); }

// A selectable as wide as its caption; a click on an unchosen one takes its id.
bool pick_selectable(const std::string& caption, const std::string& id, const char* kind, std::string& chosen,
                     float width) {
  // ImGui shows the label up to ## but hashes all of it for the widget's id, so `kind` keeps the
  // chip and the drop-down entry of one agent apart.
  const std::string label = caption + "##" + kind + "_" + id;
  const bool selected = id == chosen;
  if (ImGui::Selectable(label.c_str(), selected, 0, ImVec2(width, 0)) && !selected) {
    chosen = id;
    return true;
  }
  return false;
}

// The number of rows the chips take when wrapped at `wrap_width`.
int chip_rows(const std::vector<CandidateChip>& chips, float wrap_width) {
  if (chips.empty()) return 0;
  const float gap = ImGui::GetStyle().ItemSpacing.x;
  // With a gap of 8 and a wrap width of 220, three chips of 100 give x = 100, then 208, then 316,
  // which is too wide: the third starts row 2 at x = 100. The first chip stays on row 1 however
  // wide it is.
  int rows = 1;
  float x = 0;
  for (std::size_t i = 0; i < chips.size(); ++i) {
    const float w = chips[i].width;
    if (i > 0 && x + gap + w > wrap_width) {
      ++rows;
      x = w;
    } else {
      x += (i > 0 ? gap : 0) + w;
    }
  }
  return rows;
}

// The held prompt's chips, measured once a frame: the region's height wraps
// them before the card draws them, in the same font, and building and
// measuring every caption twice a frame is wasted work.
const std::vector<CandidateChip>& frame_candidate_chips(ChatChannel& chat, ComposerToolsState& state) {
  // The optional is dereferenced unchecked: callers come here only while a prompt is held.
  const std::vector<mission_board::RankedCandidate>& candidates =
      chat.pending_dispatch_confirmation->candidates;
  ComposerToolsState::DispatchChips& cached = state.dispatch_chips;
  const int frame = ImGui::GetFrameCount();
  const ImFont* font = ImGui::GetFont();
  const float font_size = ImGui::GetFontSize();
  // The addresses are only compared, never followed. Together with the count they catch another
  // candidate list or font within one frame, and the frame number catches captions changed in
  // place between frames. The initial frame of -1 forces the first measurement.
  if (cached.frame != frame || cached.candidates != candidates.data() || cached.count != candidates.size() ||
      cached.font != font || cached.font_size != font_size) {
    cached.chips = measure_candidate_chips(candidates);
    cached.frame = frame;
    cached.candidates = candidates.data();
    cached.count = candidates.size();
    cached.font = font;
    cached.font_size = font_size;
  }
  return cached.chips;
}

}  // namespace

int score_percent(float score) {
  if (std::isnan(score)) return 0;
  const double r = std::round(static_cast<double>(score) * 100.0);
  // Casting a double outside int's range is undefined, so both ends are clamped before the cast;
  // infinities end here too.
  if (r >= static_cast<double>(std::numeric_limits<int>::max())) return std::numeric_limits<int>::max();
  if (r <= static_cast<double>(std::numeric_limits<int>::min())) return std::numeric_limits<int>::min();
  return static_cast<int>(r);
}

std::string candidate_chip_caption(const mission_board::RankedCandidate& candidate) {
  return class_part(candidate.agent) + " \u00b7 " + std::to_string(score_percent(candidate.score)) + "%";
}

std::string roster_entry_caption(const agent::roster::Agent& agent) { return class_part(agent); }

std::vector<CandidateChip> measure_candidate_chips(const std::vector<mission_board::RankedCandidate>& candidates) {
  std::vector<CandidateChip> chips;
  chips.reserve(candidates.size());
  for (const mission_board::RankedCandidate& c : candidates) {
    std::string caption = candidate_chip_caption(c);
    const float width = ImGui::CalcTextSize(caption.c_str()).x;
    chips.push_back(CandidateChip{std::move(caption), width});
  }
  return chips;
}

void draw_dispatch_header(bool confident) {
  ImGui::TextUnformatted("Dispatch to");
  if (confident) return;
  ImGui::SameLine();
  ImGui::TextUnformatted("\u00b7 best guess");
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("No clear winner \u2014 pick the right specialist.");
}

bool draw_candidate_chips(const std::vector<mission_board::RankedCandidate>& candidates,
                          const std::vector<CandidateChip>& chips, std::string& chosen_agent_id, float wrap_width) {
  bool changed = false;
  const float gap = ImGui::GetStyle().ItemSpacing.x;
  const float left = ImGui::GetCursorScreenPos().x;
  float right = left;
  const std::size_t n = std::min(candidates.size(), chips.size());
  for (std::size_t i = 0; i < n; ++i) {
    const float w = chips[i].width;
    if (i > 0) {
      // Without SameLine ImGui starts a new line, which is the wrap. With left = 10, wrap_width =
      // 220, gap = 8 and right = 118, a chip of 100 would end at 226 and stays, as the limit is
      // 230.
      if (right + gap + w <= left + wrap_width) ImGui::SameLine(0, gap);
    }
    changed |= pick_selectable(chips[i].caption, candidates[i].agent.id, "chip", chosen_agent_id, w);
    right = ImGui::GetItemRectMax().x;
  }
  return changed;
}

bool draw_candidate_chips(const std::vector<mission_board::RankedCandidate>& candidates, std::string& chosen_agent_id,
                          float wrap_width) {
  return draw_candidate_chips(candidates, measure_candidate_chips(candidates), chosen_agent_id, wrap_width);
}

bool draw_roster_entries(const std::vector<agent::roster::Agent>& roster, std::string& chosen_agent_id) {
  bool changed = false;
  for (const agent::roster::Agent& a : roster) {
    changed |= pick_selectable(roster_entry_caption(a), a.id, "entry", chosen_agent_id, 0);
  }
  return changed;
}

void draw_dispatch_buttons(bool& run_requested, bool& cancel_requested) {
  if (ImGui::Button("Run")) run_requested = true;
  ImGui::SameLine();
  if (ImGui::Button("Cancel")) cancel_requested = true;
}

float dispatch_card_height(ChatChannel& chat, ComposerToolsState& state, float width) {
  if (!chat.pending_dispatch_confirmation) return 0;
  const PendingDispatchConfirmation& held = *chat.pending_dispatch_confirmation;
  const ImGuiStyle& style = ImGui::GetStyle();
  const float line = ImGui::GetTextLineHeightWithSpacing();
  const float framed = ImGui::GetFrameHeightWithSpacing();
  float h = 2 * kMarginY + line + framed;  // header and buttons
  h += line * static_cast<float>(chip_rows(frame_candidate_chips(chat, state), std::max(1.0f, width - 2 * kMarginX)));
  if (shows_drop_down(held)) h += framed;
  if (find_agent(held.roster, held.chosen_agent_id)) h += line;
  return h + style.ItemSpacing.y + 4;
}

void draw_dispatch_card(ComposerToolsHost& host, ChatChannel& chat, ui::Context& ctx, const std::filesystem::path& workspace, bool& started) {
  PendingDispatchConfirmation& held = *chat.pending_dispatch_confirmation;
  const ui::Visuals& v = ctx.visuals();
  const ui::Color32 accent = v.selection_stroke.color;
  const float width = std::max(1.0f, ImGui::GetContentRegionAvail().x);
  const ImVec2 min = ImGui::GetCursorScreenPos();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  // The frame's size is known only after the contents are laid out. The contents therefore go to
  // channel 1 first and the frame to channel 0 later; the merge puts channel 0 underneath.
  dl->ChannelsSplit(2);
  dl->ChannelsSetCurrent(1);
  ImGui::SetCursorScreenPos(ImVec2(min.x + kMarginX, min.y + kMarginY));
  // The group makes the contents one item, whose rectangle then gives the card's bottom edge.
  ImGui::BeginGroup();
  bool run = false;
  bool cancel = false;
  draw_dispatch_header(held.confident);
  (void)draw_candidate_chips(held.candidates, frame_candidate_chips(chat, host.tools_state()), held.chosen_agent_id,
                             width - 2 * kMarginX);
  // Looked up after the chips so that a chip click shows in the preview and posture of the same
  // frame. The lookup is repeated after the drop-down for the same reason.
  const agent::roster::Agent* chosen = find_agent(held.roster, held.chosen_agent_id);
  if (shows_drop_down(held)) {
    std::string preview = "Pick\u2026";
    if (chosen) {
      preview.clear();
      text::append_utf8(preview, transcript::agent_class_icon(chosen->agent_class));
      preview += " " + chosen->display_name;
    }
    ImGui::SetNextItemWidth(std::min(width - 2 * kMarginX, 280.0f));
    if (ImGui::BeginCombo("##dispatch_override", preview.c_str())) {
      (void)draw_roster_entries(held.roster, held.chosen_agent_id);
      ImGui::EndCombo();
    }
    chosen = find_agent(held.roster, held.chosen_agent_id);
  }
  if (chosen) {
    // roster_postures is indexed like the roster. Where it is shorter, the default of the agent's
    // class supplies the posture.
    const auto index = static_cast<std::size_t>(chosen - held.roster.data());
    const agent::ToolPosture posture = index < held.roster_postures.size()
                                           ? held.roster_postures[index]
                                           : agent::roster::default_class_config(chosen->agent_class).tool_posture;
    ImGui::PushStyleColor(ImGuiCol_Text, v.weak_text_color().packed());
    ImGui::Text("posture: %s", std::string(agent::tool_posture_label(posture)).c_str());
    ImGui::PopStyleColor();
  }
  draw_dispatch_buttons(run, cancel);
  ImGui::EndGroup();
  const ImVec2 max(min.x + width, ImGui::GetItemRectMax().y + kMarginY);
  dl->ChannelsSetCurrent(0);
  dl->AddRectFilled(min, max, ui::scale_color(accent, 0.14f).packed(), kRounding);
  dl->AddRect(min, max, ui::scale_color(accent, 0.45f).packed(), kRounding, 0, 1.0f);
  dl->ChannelsMerge();
  ImGui::SetCursorScreenPos(ImVec2(min.x, max.y + 4));
  ImGui::Dummy(ImVec2(0, 0));
  // The held record goes away with either button: nothing above reads it after.
  if (run) {
    started |= run_held_dispatch(host, chat, ctx, workspace);
  } else if (cancel) {
    cancel_held_dispatch(chat);
  }
}

bool run_held_dispatch(ComposerToolsHost& host, ChatChannel& chat, const ui::Context& ctx, const std::filesystem::path& workspace) {
  if (!chat.pending_dispatch_confirmation) return false;
  // Takes the record out and clears the hold before anything starts, so start_run already sees a
  // chat with no held prompt. `held` owns the data used below.
  PendingDispatchConfirmation held = std::move(*chat.pending_dispatch_confirmation);
  chat.pending_dispatch_confirmation.reset();
  std::optional<agent::roster::Agent> chosen;
  if (const agent::roster::Agent* a = find_agent(held.roster, held.chosen_agent_id)) {
    chosen = *a;
  } else if (!held.candidates.empty()) {
    // The chosen id is not in the roster, so the first candidate stands in. With no candidates
    // either, `chosen` stays empty and both agent fields below are cleared.
    chosen = held.candidates.front().agent;
  }
  chat.agent = chosen;
  chat.record.assigned_agent = chosen;
  const std::filesystem::path project = held.project_folder.empty() ? workspace : held.project_folder;
  // Reads the display text, images and documents, so it must come before the contents of `held`
  // are moved into args.
  chat.transcript.entries.push_back(compose_run_request(chat, project, held.display, held.image_data_urls, held.documents));
  RunStartArgs args;
  args.project_folder = project;
  args.run_folder = held.run_folder.empty() ? project : held.run_folder;
  args.model = std::move(held.model);
  args.mode = held.mode;
  // Assigns just the PromptContent part of both records. It comes after the other uses of `held`,
  // since the move may leave its strings and lists empty.
  static_cast<PromptContent&>(args) = std::move(held);
  args.agent = chosen;
  host.start_run(chat, ctx, std::move(args));
  chat.record.save_requested = true;
  return true;
}

void cancel_held_dispatch(ChatChannel& chat) {
  if (!chat.pending_dispatch_confirmation) return;
  // Must come before the reset, which destroys the prompt.
  if (text::is_blank(chat.prompts.composer_text)) chat.prompts.composer_text = std::move(chat.pending_dispatch_confirmation->prompt);
  chat.pending_dispatch_confirmation.reset();
}

}  // namespace vessarin::agent_panel
