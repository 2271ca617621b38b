#include "agent_panel/mission_card_host.hpp"

#include <imgui.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <utility>

#include "agent_panel/agent_panel.hpp"
#include "agent_panel/mission_tracking.hpp"
#include "brain/missions/mission_engine.hpp"
#include "brain/rpg/quest_store.hpp"
#include "brain/write_lock.hpp"
#include "chat_parts/run_services.hpp"
#include "ui/layers.hpp"
#include "ui/layout.hpp"
#include "ui/visuals.hpp"
#include "util/siphash.hpp"
#include "util/text.hpp"
#include "window_api/app_command.hpp"

namespace vessarin::agent_panel {

namespace {

namespace rpg = brain::rpg;

constexpr std::size_t kCardTodoRows = 8;
constexpr float kCardGapAfter = 4;

std::vector<agent::TodoEntry> todo_entries_of(const std::vector<rpg::TodoItem>& items) {
  std::vector<agent::TodoEntry> out;
  out.reserve(items.size());
  for (const rpg::TodoItem& t : items) out.push_back({t.text, std::string(rpg::todo_status_name(t.status))});
  return out;
}

// The stored mission with exactly this id in the store's shared snapshot
// (the snapshot stays alive with `keep`).
const rpg::Quest* card_stored_mission(brain::missions::MissionEngine& missions, const std::filesystem::path& workspace,
                                      std::string_view id, std::shared_ptr<const rpg::QuestStoreFile>& keep) {
  keep = missions.store().load_shared(workspace);
  if (!keep) return nullptr;
  for (const rpg::Quest& q : keep->quests) {
    if (q.id == id) return &q;
  }
  return nullptr;
}

// The listing, the count and the removal of gates share this test, so a gate the card shows is
// also one that removal matches. Case is ignored: "Command" counts too.
bool is_command_step(const rpg::VerificationStep& step) { return text::equals_ignore_ascii_case(step.kind, "command"); }

// Values are trimmed and blank ones dropped, so the size of this list can also serve as the focus
// record's verify_count.
std::vector<std::string> card_gates_of(const rpg::Quest& q) {
  std::vector<std::string> gates;
  for (const rpg::VerificationStep& step : q.verification_plan) {
    if (!is_command_step(step)) continue;
    std::string value(text::trim(step.value));
    if (!value.empty()) gates.push_back(std::move(value));
  }
  return gates;
}

// Groups keep the order of the event log; events without evidence are left out.
MissionCompletionSummary completion_summary_of(const rpg::Quest& q) {
  MissionCompletionSummary s;
  s.completed_at = q.completed_at;
  s.acceptance = q.acceptance_criteria;
  for (const rpg::MissionEvent& e : q.event_log) {
    if (e.evidence.empty()) continue;
    MissionEvidenceGroup group;
    group.summary = std::string(text::trim(e.summary));
    for (const std::string& line : e.evidence) {
      const std::string_view t = text::trim(line);
      if (!t.empty()) group.lines.emplace_back(t);
    }
    s.evidence.push_back(std::move(group));
  }
  return s;
}

// Appends a note to the transcript and asks for a save of the chat record, so the notice is not
// left in memory only.
void card_notice(ChatChannel& chat, std::string text) {
  sessions::TranscriptEntry e;
  e.role = sessions::EntryRole::Note;
  e.text = std::move(text);
  chat.transcript.entries.push_back(std::move(e));
  chat.record.save_requested = true;
}

std::string card_glyph(char32_t cp) {
  std::string s;
  text::append_utf8(s, cp);
  return s;
}

}  // namespace

std::vector<agent::TodoEntry> mission_card_todos(PanelServices& panel, ChatChannel& chat,
                                                 const std::optional<std::filesystem::path>& workspace, double now) {
  if (!chat.mission_focus) return {};
  if (!chat.mission_focus->todos.empty()) return chat.mission_focus->todos;
  brain::missions::MissionEngine* missions = panel_missions(panel);
  if (!workspace || !missions) return {};
  MissionTodoCache& cache = chat.mission_card.todo_cache;
  // The second time test forces a new read if the clock is behind the last read, which would
  // otherwise keep the old list in use for too long.
  if (cache.filled && cache.mission_id == chat.mission_focus->mission_id && now - cache.read_at < kMissionTodoCacheSeconds &&
      now >= cache.read_at) {
    return cache.todos;
  }
  std::shared_ptr<const rpg::QuestStoreFile> keep;
  const rpg::Quest* q = card_stored_mission(*missions, *workspace, chat.mission_focus->mission_id, keep);
  cache.mission_id = chat.mission_focus->mission_id;
  cache.read_at = now;
  // Set even when the mission was not found, so an absent mission or an empty checklist is also
  // remembered instead of being looked up each frame.
  cache.filled = true;
  cache.todos = q ? todo_entries_of(q->todos) : std::vector<agent::TodoEntry>{};
  return cache.todos;
}

std::optional<MissionCardData> prepare_mission_card(PanelServices& panel, ChatChannel& chat,
                                                    const std::optional<std::filesystem::path>& workspace, double now) {
  if (!chat.mission_focus || !chat.mission_card.visible) return std::nullopt;
  MissionCardData data;
  data.todos = mission_card_todos(panel, chat, workspace, now);
  if (data.todos.empty()) return std::nullopt;
  const MissionFocus& focus = *chat.mission_focus;
  brain::missions::MissionEngine* missions = panel_missions(panel);
  std::shared_ptr<const rpg::QuestStoreFile> keep;
  // The claim is looked up until it has been seen once; after that the flag spares the lookup, and
  // this function does not clear it if the claim later expires.
  if (!chat.mission_card.claim_confirmed && workspace && missions) {
    const rpg::Quest* q = card_stored_mission(*missions, *workspace, focus.mission_id, keep);
    // The test for an empty session key keeps a chat without a key from matching a claim whose
    // session id is empty too.
    if (q && q->claim && q->claim->session_id == chat.session_key && !chat.session_key.empty() &&
        rpg::claim_is_live(*q->claim, missions->clock())) {
      chat.mission_card.claim_confirmed = true;
    }
  }
  if (!chat.mission_card.claim_confirmed) return std::nullopt;
  data.mission_id = focus.mission_id;
  data.title = focus.title;
  data.status = focus.status;
  data.done_count = static_cast<std::size_t>(
      std::count_if(data.todos.begin(), data.todos.end(), [](const agent::TodoEntry& t) { return t.status == "done"; }));
  data.done = text::equals_ignore_ascii_case(focus.status, "done");
  // A store lookup is made only if there are gates to list or a finished mission to sum up. The
  // new lookup replaces the snapshot in `keep`, so pointers from the claim check must not be used
  // past this point.
  if (workspace && missions && (focus.verify_count > 0 || data.done)) {
    if (const rpg::Quest* q = card_stored_mission(*missions, *workspace, focus.mission_id, keep)) {
      if (focus.verify_count > 0) data.gates = card_gates_of(*q);
      if (data.done) data.summary = completion_summary_of(*q);
    }
  }
  return data;
}

std::uint64_t mission_card_fingerprint(std::string_view status, const std::vector<agent::TodoEntry>& todos) {
  SipHasher13 h;
  h.write(status);
  h.write_u8(0xFF);
  for (const agent::TodoEntry& t : todos) {
    h.write(t.text);
    h.write_u8(0xFF);
    h.write(t.status);
  }
  return h.finish();
}

// A fold_at of 0 means no fold is pending. A change at 100 opens the card and sets the fold for
// 104; another change at 102 moves it to 106. When the time comes the card closes once, and the
// operator can reopen it without it folding again until the next change.
bool advance_mission_card(ChatChannel& chat, const MissionCardData& data, double now, bool& open) {
  MissionCardState& card = chat.mission_card;
  const std::uint64_t print = mission_card_fingerprint(data.status, data.todos);
  if (print != card.fingerprint) {
    card.fingerprint = print;
    card.fold_at = now + kMissionCardFoldSeconds;
    open = true;
  }
  if (card.fold_at > 0 && now >= card.fold_at) {
    open = false;
    card.fold_at = 0;
  }
  return card.fold_at > 0;
}

void remove_mission_gate(PanelServices& panel, ChatChannel& chat, const std::optional<std::filesystem::path>& workspace,
                         std::string_view gate) {
  brain::missions::MissionEngine* missions = panel_missions(panel);
  if (!workspace || !missions || !chat.mission_focus) return;
  const std::string mission_id = chat.mission_focus->mission_id;
  // The lock is taken before the mission is read and stays in scope until the function returns, so
  // the read, the edit and the write form one step towards other holders of the lock.
  Result<brain::BrainWriteLock> lock = brain::BrainWriteLock::acquire(*workspace, missions->clock());
  if (!lock) {
    card_notice(chat, "Couldn't remove gate: " + lock.error().message);
    return;
  }
  // Trimmed like the stored values below, since the card lists gates in trimmed form.
  const std::string wanted(text::trim(gate));
  Result<rpg::Quest> found = missions->find_mission(*workspace, mission_id);
  // Only the focus mission itself: a lookup that fell back to a prefix would
  // rewrite another mission's steps.
  if (found && found->id != mission_id) found = Error("Mission not found.");
  if (!found) {
    card_notice(chat, "Couldn't remove gate: " + found.error().message);
    return;
  }
  rpg::Quest quest = std::move(*found);
  const std::size_t before = quest.verification_plan.size();
  std::erase_if(quest.verification_plan, [&](const rpg::VerificationStep& step) {
    return is_command_step(step) && text::trim(step.value) == wanted;
  });
  // If no step matched, for instance because the gate is already gone, nothing is written and no
  // notice appears.
  if (quest.verification_plan.size() == before) return;
  if (Status saved = missions->store().upsert(*workspace, quest); !saved) {
    card_notice(chat, "Couldn't remove gate: " + saved.error().message);
    return;
  }
  // The focus record is brought in line after the save. At 0 the card stops looking up gates, so a
  // stale count would cost a needless lookup.
  if (chat.mission_focus) {
    chat.mission_focus->verify_count = static_cast<std::uint32_t>(card_gates_of(quest).size());
  }
  card_notice(chat, "Removed verification gate: $ " + wanted);
}

void apply_mission_card_outcomes(PanelServices& panel, ChatChannel& chat, app::CommandList& commands,
                                 const std::optional<std::filesystem::path>& workspace,
                                 const MissionCardOutcomes& outcomes) {
  // Clearing the time cancels the pending fold, so the card stays as the operator's click left it.
  if (outcomes.acknowledge) chat.mission_card.fold_at = 0;
  if (outcomes.show_on_board && chat.mission_focus) {
    commands.push(app::cmd::ShowBoardItem{false, chat.mission_focus->mission_id});
  }
  if (outcomes.remove_gate) remove_mission_gate(panel, chat, workspace, *outcomes.remove_gate);
}

void draw_mission_card_body(ui::Context& ctx, const MissionCardData& data, bool& open, MissionCardOutcomes& out) {
  const ui::Visuals& v = ctx.visuals();
  const ui::Color32 accent = kMissionCardAccent;
  // The header: fold glyph, title, progress, status; a click flips the card.
  const std::string header = card_glyph(open ? 0x25BE : 0x25B8) + "  " + data.title + "   " +
                             std::to_string(data.done_count) + "/" + std::to_string(data.todos.size()) +
                             (data.status.empty() ? std::string() : "  \u00b7 " + data.status);
  ImGui::PushStyleColor(ImGuiCol_Text, (data.done ? accent : v.text_color()).to_float());
  // The flip happens before the body is drawn, so a click shows its effect in the same frame.
  if (ImGui::Selectable((header + "##mission_card_header").c_str(), false)) {
    open = !open;
    out.acknowledge = true;
  }
  ImGui::PopStyleColor();
  if (!open) return;
  const std::size_t shown = std::min(data.todos.size(), kCardTodoRows);
  for (std::size_t i = 0; i < shown; ++i) {
    const agent::TodoEntry& t = data.todos[i];
    const bool done = t.status == "done";
    const bool working = t.status == "in-progress";
    const std::string mark = done ? "[x] " : working ? "[~] " : "[ ] ";
    ImGui::PushStyleColor(ImGuiCol_Text, (done ? v.weak_text_color() : working ? accent : v.text_color()).to_float());
    ImGui::TextWrapped("%s%s", mark.c_str(), t.text.c_str());
    ImGui::PopStyleColor();
  }
  if (data.todos.size() > shown) {
    ImGui::TextDisabled("+%zu more on the board", data.todos.size() - shown);
  } else if (data.done_count < data.todos.size()) {
    ImGui::TextDisabled("%zu left", data.todos.size() - data.done_count);
  }
  for (std::size_t i = 0; i < data.gates.size(); ++i) {
    // Each row needs its own id, because the Remove buttons share one label and ImGui would take
    // them for the same button.
    ImGui::PushID(static_cast<int>(i));
    ImGui::TextDisabled("gate");
    ImGui::SameLine();
    ImGui::TextUnformatted(("$ " + data.gates[i]).c_str());
    ImGui::SameLine();
    // Only noted here; the removal runs after the body is drawn, so the list stays whole during
    // this loop.
    if (ImGui::SmallButton("Remove")) out.remove_gate = data.gates[i];
    if (ImGui::IsItemHovered()) ui::tooltip("Remove this verification gate from the mission");
    ImGui::PopID();
  }
  if (data.summary) {
    if (data.summary->completed_at) ImGui::TextDisabled("Completed %s", data.summary->completed_at->c_str());
    for (const MissionEvidenceGroup& g : data.summary->evidence) {
      if (!g.summary.empty()) ImGui::TextWrapped("%s", g.summary.c_str());
      for (const std::string& line : g.lines) {
        ImGui::PushStyleColor(ImGuiCol_Text, v.weak_text_color().to_float());
        ImGui::TextWrapped("  \u2022 %s", line.c_str());
        ImGui::PopStyleColor();
      }
    }
  }
  if (ImGui::SmallButton("Show on board")) out.show_on_board = true;
}

float draw_mission_card(AgentPanel& panel, ui::Context& ctx, const std::optional<std::filesystem::path>& workspace,
                        float width) {
  ChatChannel& chat = panel.visible();
  const double now = ctx.time();
  std::optional<MissionCardData> data = prepare_mission_card(panel.services, chat, workspace, now);
  if (!data) return 0;
  ImGui::PushID("mission_card");
  // The id is derived from the mission id, so each mission keeps its own open or folded state. A
  // mission with no stored value starts open.
  const ImGuiID state_id = ImGui::GetID(data->mission_id.c_str());
  ImGui::PopID();
  ImGuiStorage* storage = ImGui::GetStateStorage();
  bool open = storage->GetInt(state_id, 1) != 0;
  if (advance_mission_card(chat, *data, now, open)) {
    // Without input there may be no further frame, so one is requested while a fold is pending;
    // otherwise the card could stay open past its time.
    ctx.request_repaint_after(std::chrono::milliseconds(250), "mission card fold");
  }
  const ui::Visuals& v = ctx.visuals();
  ui::Frame frame;
  // The width is kept at 1 or more, even when the caller has no room left.
  frame.margins(ui::Margin{8, 8, 6, 6}).rounded(6).fixed_width(std::max(1.0f, width));
  if (data->done) {
    frame.filled(ui::Color32::rgba(5, 17, 11, 20)).stroked(ui::Stroke{1.5f, ui::Color32::rgba(40, 152, 97, 179)});
  } else {
    const ui::Color32 line = v.selection_stroke.color;
    // The border takes the selection colour at 45 percent of its alpha: 255 becomes 114.
    frame.filled(v.faint_bg)
        .stroked(ui::Stroke{1.0f, ui::Color32::rgba(line.r, line.g, line.b, static_cast<std::uint8_t>(line.a * 0.45f))});
  }
  MissionCardOutcomes out;
  ImGui::PushID("mission_card_host");
  const ui::FrameResponse r = frame.show([&] { draw_mission_card_body(ctx, *data, open, out); });
  ImGui::PopID();
  ImGui::Dummy(ImVec2(0, kCardGapAfter - ImGui::GetStyle().ItemSpacing.y));
  // Stored after drawing, because both the fold and a header click may have changed the flag this
  // frame.
  storage->SetInt(state_id, open ? 1 : 0);
  apply_mission_card_outcomes(panel.services, chat, *panel.commands, workspace, out);
  return r.rect.height() + kCardGapAfter;
}

}  // namespace vessarin::agent_panel
