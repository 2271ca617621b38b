/*
 * Runs the slash completion once per frame and turns a pick into a command or an attached skill.
 * The step first collects a skill file that a job has finished reading, then leaves early unless
 * the composer is in command mode. It ranks the cached candidates against the typed word, handles
 * the keys and draws the popup. Disk work goes to the blocking pool: each job fills a shared slot
 * under its mutex, sets `done` and asks for a repaint, and a later frame takes the result. The
 * catalogue, query and selection live in the host's tools state, so they outlast a frame.
 */
#include "composer_tools/slash_popup.hpp"

#include <algorithm>
#include <memory>
#include <mutex>
#include <utility>

#include "composer_tools/composer_tools_host.hpp"
#include "composer_tools/composer_tools_state.hpp"
#include "composer_tools/mention_picker.hpp"
#include "composer_tools/slash_runner.hpp"
#include "mission_views/mission_tracking.hpp"
#include "chat_parts/run_services.hpp"
#include "chat_text/text_helpers.hpp"
#include "skills/skills_library.hpp"
#include "ui/icons.hpp"
#include "util/blocking_pool.hpp"
#include "ui/fonts.hpp"
#include "ui/input.hpp"
#include "ui/layers.hpp"
#include "ui/layout.hpp"
#include "ui/visuals.hpp"
#include "util/text.hpp"
#include "widgets/card_text.hpp"
#include "widgets/row_widgets.hpp"

namespace vessarin::agent_panel {

namespace {

constexpr ui::Color32 kSlashNameColor = ui::Color32::rgb(96, 200, 120);
constexpr ui::Color32 kSkillPillFill = ui::Color32::rgb(216, 162, 0);
constexpr ui::Color32 kBuiltinPillFill = ui::Color32::rgb(42, 74, 50);
constexpr ui::Color32 kBuiltinPillText = ui::Color32::rgb(176, 208, 184);
constexpr ui::Color32 kSelectedRowFill = ui::Color32::rgb(18, 50, 28);


// A skill attached, or one still being read, makes a slash plain text.
bool slash_command_mode(const ChatChannel& chat) {
  return !chat.prompts.selected_skill && !chat.prompts.pending_skill &&
         composer_command_mode(chat.prompts.composer_text);
}

// The picked skill once its file was read: attached, or nothing when the
// file could not be read.
void take_picked_skill(ChatChannel& chat) {
  std::shared_ptr<PendingSkillRead> slot = chat.prompts.pending_skill;
  if (!slot) return;
  // The job holds this mutex only while it stores its result, not while it reads the file, so the
  // frame hardly waits here.
  std::unique_lock<std::mutex> lock(slot->mu);
  if (!slot->done) return;
  // After a failed read `skill` is empty and an earlier selection stays as it was; the pending
  // slot is dropped either way, which lets command mode begin again.
  if (slot->skill) chat.prompts.selected_skill = std::move(slot->skill);
  lock.unlock();
  chat.prompts.pending_skill.reset();
}

}  // namespace

void draw_slash_suggestion_row(ui::Context& ctx, const SlashCatalogEntry& entry) {
  (void)ctx;
  const std::string label = chat_text::replace_unsupported_glyphs("/" + entry.name);
  // The name goes through "%s" because it can come from a skill: a percent sign in it must not be
  // read as a format.
  ImGui::TextColored(kSlashNameColor.to_float(), "%s", label.c_str());
  ImGui::SameLine();
  const bool skill = entry.kind == kSlashKindSkill;
  ui::Frame pill;
  pill.margins(ui::Margin{4, 4, 0, 0}).filled(skill ? kSkillPillFill : kBuiltinPillFill).rounded(3);
  pill.show([&] {
    ImGui::TextColored((skill ? ui::Color32::rgb(0, 0, 0) : kBuiltinPillText).to_float(), "%s", entry.kind.c_str());
  });
  // One line per description, cut with an ellipsis to the row's width, so
  // eight rows always fit above the box.
  std::string description = chat_text::replace_unsupported_glyphs(entry.description);
  // The floor of 40 keeps a little text in a very narrow row, where the available width could be
  // near zero or negative.
  const float room = std::max(40.0f, ImGui::GetContentRegionAvail().x);
  if (ImGui::CalcTextSize(description.c_str()).x > room) {
    const float ellipsis = ImGui::CalcTextSize("\u2026").x;
    std::size_t keep = 0;
    float used = 0;
    for (std::size_t at = 0; at < description.size();) {
      // Steps by whole decoded characters so that the cut never splits a UTF-8 sequence; the
      // minimum of 1 keeps the loop moving should a length of 0 come back.
      const std::size_t next = at + std::max<std::size_t>(1, text::decode_char(std::string_view(description).substr(at)).length);
      used += ImGui::CalcTextSize(description.data() + at, description.data() + next).x;
      // Room for the ellipsis is set aside before a character is accepted. With a room of 100 and
      // an ellipsis 8 wide, characters are kept while their summed width is at most 92.
      if (used + ellipsis > room) break;
      keep = at = next;
    }
    description.resize(keep);
    description += "\u2026";
  }
  ImGui::TextUnformatted(description.c_str());
}

// `selected` is both read and written, while `picked` is written only on a click. A row's hover is
// known only after it was drawn, so the fill follows the mouse one frame later.
void draw_slash_popup_list(ui::Context& ctx, const std::vector<SlashCatalogEntry>& entries, std::size_t& selected,
                           std::optional<std::size_t>& picked) {
  const ui::Visuals& v = ctx.visuals();
  const float width = kSlashPopupWidth - 12;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    // Rows draw the same widgets, so each gets its index as an ID scope to keep their ImGui ids
    // apart.
    ImGui::PushID(static_cast<int>(i));
    ui::Frame row;
    row.margins(ui::Margin{8, 8, 4, 4}).rounded(3).fixed_width(width);
    if (i == selected) row.filled(kSelectedRowFill);
    const ui::FrameResponse r = row.show([&] { draw_slash_suggestion_row(ctx, entries[i]); });
    ImGui::PopID();
    // The rectangle test ignores clipping and knows nothing of other windows; the window test
    // beside it stops a row from reacting when something else covers the popup.
    const bool hovered = ImGui::IsWindowHovered() && ImGui::IsMouseHoveringRect(ImVec2(r.rect.x0, r.rect.y0),
                                                                                ImVec2(r.rect.x1, r.rect.y1), false);
    if (hovered) {
      selected = i;
      ui::set_cursor(ui::Cursor::PointingHand);
      if (ImGui::IsMouseClicked(ImGuiMouseButton_Left)) picked = i;
    }
  }
  ImGui::Separator();
  ImGui::PushFont(widgets::small_font(false));
  ImGui::PushStyleColor(ImGuiCol_Text, v.weak_text_color().packed());
  ImGui::TextUnformatted((ui::icon_text(ui::Icon::ArrowUp) + ui::icon_text(ui::Icon::ArrowDown) +
                          " navigate \u00b7 Enter pick \u00b7 Esc cancel")
                             .c_str());
  ImGui::PopStyleColor();
  ImGui::PopFont();
}

// The returned reference points into the cache, which a later call may refill; a caller that needs
// rows for longer must copy them, as the ranking does.
const std::vector<SlashCatalogEntry>& slash_candidates(ComposerToolsHost& host,
                                                       const std::optional<std::filesystem::path>& workspace) {
  ComposerToolsState::SlashCatalog& cache = host.tools_state().slash_catalog;
  // The second condition covers the very first call without a workspace: both sides are then empty
  // and compare equal, yet the built-ins must still be filled in.
  if (cache.workspace != workspace || (!cache.answered && cache.entries.empty())) {
    // Another project's rows are not this one's: the built-ins until its
    // scan answers.
    cache.workspace = workspace;
    cache.entries = builtin_slash_catalog(std::nullopt);
    // With no workspace there is nothing to scan, so the built-ins are already the full answer and
    // no "Loading…" line appears.
    cache.answered = !workspace;
    // A scan still running for the old workspace keeps its own slot alive and writes there; with
    // the cache's pointer gone, its rows can't land in this project's list.
    cache.scan.reset();
    cache.valid = false;
  }
  if (!cache.valid) {
    cache.valid = true;
    // The skills' folders and the campaigns are read by a job; the rows of
    // the last answer stay meanwhile. One scan at a time.
    if (workspace && !cache.scan) {
      auto scan = std::make_shared<ComposerToolsState::SlashScan>();
      cache.scan = scan;
      std::shared_ptr<brain::missions::MissionEngine> missions =
          host.services().run_services ? host.services().run_services->missions : nullptr;
      // Captures values and shared pointers only, since the job may outlive this frame and the
      // workspace reference. The slow reads run before the lock is taken, so the drawing code
      // never waits for the disk.
      BlockingPool::global().post([scan, missions, ws = *workspace, ctx = host.services().ctx] {
        std::optional<RunnableCampaign> campaign = newest_runnable_campaign(missions.get(), ws);
        std::vector<brain::InstalledSkill> skills = skills::list_skills(ws);
        {
          std::lock_guard<std::mutex> lock(scan->mu);
          scan->campaign = std::move(campaign);
          scan->skills = std::move(skills);
          scan->done = true;
        }
        ctx.request_repaint("slash skills listed");
      });
    }
  }
  if (cache.scan) {
    std::unique_lock<std::mutex> lock(cache.scan->mu);
    if (cache.scan->done) {
      cache.entries = builtin_slash_catalog(cache.scan->campaign);
      std::vector<SlashCatalogEntry> skill_rows = skill_slash_entries(cache.scan->skills);
      // Skills go after the built-ins, and ranking keeps catalogue order for equal scores, so a
      // built-in wins a tie against a skill.
      cache.entries.insert(cache.entries.end(), std::make_move_iterator(skill_rows.begin()),
                           std::make_move_iterator(skill_rows.end()));
      cache.answered = true;
      // The mutex lives inside the scan, so it is released before the reset, which may destroy the
      // scan.
      lock.unlock();
      cache.scan.reset();
    }
  }
  return cache.entries;
}

// Reads the file on the calling thread, which is why `apply_slash_pick` calls it from a job. The
// entry's own name wins over the one in the file, so the chip's name does not change once the text
// arrives.
std::optional<SelectedSkill> read_slash_skill(const std::filesystem::path& workspace, const SlashCatalogEntry& entry) {
  if (entry.kind != kSlashKindSkill || !entry.skill_path) return std::nullopt;
  Result<brain::SkillText> file = skills::read_skill_file(workspace, *entry.skill_path);
  if (!file) return std::nullopt;
  return SelectedSkill{entry.skill_name.empty() ? file->name : entry.skill_name, file->body};
}

void apply_slash_pick(ComposerToolsHost& host, const SlashCatalogEntry& entry,
                      const std::optional<std::filesystem::path>& workspace) {
  ChatChannel& chat = host.visible();
  ComposerToolsState& state = host.tools_state();
  // The text is taken out before the composer is cleared, because "/run-campaign" still needs the
  // argument typed in it.
  const std::string text = std::exchange(chat.prompts.composer_text, std::string());
  host.composer_text_replaced();
  host.focus_composer();
  state.slash_query.reset();
  state.slash_selected = 0;
  if (entry.kind == kSlashKindSkill) {
    if (!workspace) return;
    // The skill's file is read by a job; its chip reads "Reading…" and a
    // Send waits for it, as for pictures.
    auto slot = std::make_shared<PendingSkillRead>();
    slot->name = entry.skill_name.empty() ? entry.name : entry.skill_name;
    // Once this is set the composer is out of command mode, and `take_picked_skill` looks at the
    // slot on each completion step until the job is done.
    chat.prompts.pending_skill = slot;
    // `entry` is copied into the job: the caller's row belongs to a list that is gone by the end
    // of the frame.
    BlockingPool::global().post([slot, ws = *workspace, entry, ctx = host.services().ctx] {
      std::optional<SelectedSkill> skill = read_slash_skill(ws, entry);
      {
        std::lock_guard<std::mutex> lock(slot->mu);
        slot->skill = std::move(skill);
        slot->done = true;
      }
      ctx.request_repaint("slash skill read");
    });
    return;
  }
  if (entry.name == "tidy") {
    run_slash_command(host, SlashTidy{}, workspace);
  } else if (entry.name == "compact") {
    run_slash_command(host, SlashCompact{}, workspace);
  } else if (entry.name == "run-campaign") {
    // The goal typed after the command, when the text begins with it.
    constexpr std::string_view kRun = "/run-campaign";
    const std::string_view t = text::trim(text);
    // "/run-campaign c7 " gives the goal "c7". When only "/run" was typed before the pick, the
    // goal is empty and the newest runnable campaign is used.
    const std::string goal = t.starts_with(kRun) ? std::string(text::trim(t.substr(kRun.size()))) : std::string();
    run_slash_command(host, SlashRunCampaign{goal}, workspace);
  } else {
    // "clear" is the built-in left over here. A built-in added to the catalogue needs its own
    // branch above, or picking it would start a fresh chat.
    run_slash_command(host, SlashClear{}, workspace);
  }
}

void slash_completion_step(ComposerToolsHost& host, ui::Context& ctx, const std::optional<std::filesystem::path>& workspace,
                           ImVec2 box_top) {
  ChatChannel& chat = host.visible();
  ComposerToolsState& state = host.tools_state();
  ComposerToolsState::SlashCatalog& cache = state.slash_catalog;
  take_picked_skill(chat);
  if (!slash_command_mode(chat)) {
    // Leaving command mode forgets the catalogue: the next "/" reads the
    // skills and campaigns again.
    cache.valid = false;
    state.slash_query.reset();
    return;
  }
  const std::string query = slash_query_of(chat.prompts.composer_text);
  // A changed word gives another list, so the selection returns to the best match. The stored
  // query is optional: after a reset even the same word counts as new.
  if (state.slash_query != query) {
    state.slash_query = query;
    state.slash_selected = 0;
  }
  const std::vector<SlashCatalogEntry> rows = rank_slash_entries(slash_candidates(host, workspace), query);
  if (rows.empty()) return;
  std::optional<std::size_t> picked;
  // Keys only while the field has the focus: an Escape meant for a dialog
  // over the panel is not the popup's.
  if (host.composer_focused()) {
    // The list can shrink under an unchanged query when a scan lands, so the index is clamped
    // before the keys use it. With three rows, Down from 2 goes to 0 and Up from 0 goes to 2.
    state.slash_selected = std::min(state.slash_selected, rows.size() - 1);
    if (take_popup_key(ctx, ui::Key::Down)) state.slash_selected = (state.slash_selected + 1) % rows.size();
    if (take_popup_key(ctx, ui::Key::Up)) {
      state.slash_selected = state.slash_selected == 0 ? rows.size() - 1 : state.slash_selected - 1;
    }
    if (take_popup_key(ctx, ui::Key::Enter) || take_popup_key(ctx, ui::Key::Tab)) picked = state.slash_selected;
    if (!picked && take_popup_key(ctx, ui::Key::Escape)) {
      chat.prompts.composer_text.clear();
      host.composer_text_replaced();
      state.slash_query.reset();
      state.slash_selected = 0;
      return;
    }
  }
  if (picked) {
    apply_slash_pick(host, rows[*picked], workspace);
    return;
  }
  // The popup sits just above the box: as high as it was last drawn, or an
  // estimate in its first frame.
  const float line = ImGui::GetTextLineHeightWithSpacing();
  // Used until a height is known for this number of rows. Eight rows with a line of 20 and a
  // spacing of 4 give 8 * (40 + 8 + 4) + 20 + 24 = 460.
  const float estimate = static_cast<float>(rows.size()) * (2 * line + 8 + ImGui::GetStyle().ItemSpacing.y) + line + 24;
  const float height = cache.popup_height > 0 && cache.popup_rows == rows.size() ? cache.popup_height : estimate;
  bool open = true;
  std::size_t selected = std::min(state.slash_selected, rows.size() - 1);
  const ui::PopupResponse shown =
      ui::popup(ctx, "slash_command_popup", open, ImVec2(box_top.x, std::max(0.0f, box_top.y - height - 4)),
                [&] {
                  if (!cache.answered) ImGui::TextDisabled("Loading\u2026");
                  draw_slash_popup_list(ctx, rows, selected, picked);
                });
  cache.popup_height = shown.rect.height();
  cache.popup_rows = rows.size();
  // Written back before a click is carried out: `apply_slash_pick` resets the selection to 0, and
  // storing the local copy afterwards would undo that. The pick also waits until the popup has
  // finished drawing.
  state.slash_selected = selected;
  if (picked && *picked < rows.size()) apply_slash_pick(host, rows[*picked], workspace);
}

}  // namespace vessarin::agent_panel
