/*
 * Works out each frame what the visible chat's mission card shows, draws it and carries out what
 * was clicked. draw_mission_card runs the steps in a fixed order: the prepared view, the automatic
 * opening or fold, the drawing, then the requests. Steps, gates and completion come from the
 * chat's focus record and the quest store, while the fold time, the confirmed claim and the
 * pending flag are kept in chat.mission_card. Removing a gate leaves the frame:
 * remove_mission_gate posts a job to the brain lane, and drain_gate_removals has to run on a later
 * frame to clear the pending flag and post the outcome.
 */
#include "mission_views/mission_card_host.hpp"

#include <imgui.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <utility>

#include "brain/base/write_lock.hpp"
#include "brain/base/xp_award.hpp"
#include "brain/missions/mission_engine.hpp"
#include "brain/rpg/quest_store.hpp"
#include "chat_parts/model_label.hpp"
#include "chat_parts/run_services.hpp"
#include "mission_views/mission_tracking.hpp"
#include "ui/visuals.hpp"
#include "util/siphash.hpp"
#include "util/text.hpp"
#include "window_api/app_command.hpp"
#include "workspace/local_state.hpp"

namespace vessarin::agent_panel {

namespace {

namespace rpg = brain::rpg;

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
  // Refilling `keep` lets go of the snapshot it held, so a pointer from an earlier call with the
  // same `keep` must not be used after this.
  keep = missions.store().load_shared(workspace);
  if (!keep) return nullptr;
  for (const rpg::Quest& q : keep->quests) {
    if (q.id == id) return &q;
  }
  return nullptr;
}

// The gates shown and the steps removed both go through this test, so a kind written "Command" is
// listed and can be removed alike.
bool is_command_step(const rpg::VerificationStep& step) { return text::equals_ignore_ascii_case(step.kind, "command"); }

// Blank command steps are left out, so the list can be shorter than the plan: "make test", "  "
// and a step of another kind give one gate. The gate count after a removal is taken from here too,
// which keeps it equal to what the card lists.
std::vector<std::string> card_gates_of(const rpg::Quest& q) {
  std::vector<std::string> gates;
  for (const rpg::VerificationStep& step : q.verification_plan) {
    if (!is_command_step(step)) continue;
    std::string value(text::trim(step.value));
    if (!value.empty()) gates.push_back(std::move(value));
  }
  return gates;
}

std::vector<rpg::TodoItem> todo_items_of(const std::vector<agent::TodoEntry>& entries) {
  std::vector<rpg::TodoItem> out;
  out.reserve(entries.size());
  for (const agent::TodoEntry& t : entries) {
    // A status name the parser doesn't know becomes Pending, so the step stays on the card and
    // counts as not done.
    out.push_back({t.text, rpg::parse_todo_status(t.status).value_or(rpg::TodoStatus::Pending)});
  }
  return out;
}

void card_notice(ChatChannel& chat, std::string text) {
  sessions::TranscriptEntry e;
  e.role = sessions::EntryRole::Note;
  e.text = std::move(text);
  chat.transcript.entries.push_back(std::move(e));
  // Without this request the notice would be in the transcript but would not itself cause a save.
  chat.record.save_requested = true;
}

}  // namespace

std::vector<agent::TodoEntry> mission_card_todos(PanelServices& panel, ChatChannel& chat,
                                                 const std::optional<std::filesystem::path>& workspace, double now) {
  if (!chat.mission_focus) return {};
  // The focus record's own list wins whenever it has entries; the store is asked only when that
  // list is empty.
  if (!chat.mission_focus->todos.empty()) return chat.mission_focus->todos;
  brain::missions::MissionEngine* missions = panel_missions(panel);
  if (!workspace || !missions) return {};
  MissionTodoCache& cache = chat.mission_card.todo_cache;
  // After a read at 10.0 the cached list serves until just before 10.75. The last test refuses a
  // cache stamped later than `now`, which would otherwise be kept until the clock caught up.
  if (cache.filled && cache.mission_id == chat.mission_focus->mission_id && now - cache.read_at < kMissionTodoCacheSeconds &&
      now >= cache.read_at) {
    return cache.todos;
  }
  std::shared_ptr<const rpg::QuestStoreFile> keep;
  const rpg::Quest* q = card_stored_mission(*missions, *workspace, chat.mission_focus->mission_id, keep);
  cache.mission_id = chat.mission_focus->mission_id;
  cache.read_at = now;
  // A mission that wasn't found is cached as an empty list too, so it costs one store call every
  // 0.75 s and not one a frame.
  cache.filled = true;
  cache.todos = q ? todo_entries_of(q->todos) : std::vector<agent::TodoEntry>{};
  return cache.todos;
}

MissionCompletion mission_completion_of(const rpg::Quest& q) {
  MissionCompletion c;
  c.xp_awards.reserve(q.xp_awards.size());
  for (const brain::XpAward& a : q.xp_awards) c.xp_awards.push_back({a.gained, a.leveled_up});
  c.recalled = q.recalled_memories.size();
  c.linked = q.linked_memories.size();
  c.completed_at = q.completed_at;
  // The log runs oldest first; the card reads the newest first.
  for (auto e = q.event_log.rbegin(); e != q.event_log.rend(); ++e) {
    // An event without evidence gives no outcome, though as the newest event it still gives the
    // summary below.
    if (e->evidence.empty()) continue;
    MissionOutcome outcome;
    outcome.text = std::string(text::trim(e->summary));
    for (const std::string& line : e->evidence) {
      const std::string_view t = text::trim(line);
      if (!t.empty()) outcome.details.emplace_back(t);
    }
    // Kept even when trimming left its text or its details empty, so a reader of the outcomes has
    // to allow for both.
    c.outcomes.push_back(std::move(outcome));
  }
  if (!q.event_log.empty()) c.summary = std::string(text::trim(q.event_log.back().summary));
  return c;
}

std::optional<MissionCardView> prepare_mission_card(PanelServices& panel, ChatChannel& chat,
                                                    const std::optional<std::filesystem::path>& workspace, double now) {
  if (!chat.mission_focus || !chat.mission_card.visible) return std::nullopt;
  // No checklist means no card, so this comes before the claim and gate look-ups and spares their
  // store calls.
  const std::vector<agent::TodoEntry> todos = mission_card_todos(panel, chat, workspace, now);
  if (todos.empty()) return std::nullopt;
  const MissionFocus& focus = *chat.mission_focus;
  brain::missions::MissionEngine* missions = panel_missions(panel);
  std::shared_ptr<const rpg::QuestStoreFile> keep;
  // The claim is looked up until it is seen once. From then on the flag alone lets the card
  // through, and this function doesn't notice a claim that lapses later.
  if (!chat.mission_card.claim_confirmed && workspace && missions) {
    const rpg::Quest* q = card_stored_mission(*missions, *workspace, focus.mission_id, keep);
    // An empty session key never confirms, since it would equal the session id of a claim that has
    // none.
    if (q && q->claim && q->claim->session_id == chat.session_key && !chat.session_key.empty() &&
        rpg::claim_is_live(*q->claim, missions->clock())) {
      chat.mission_card.claim_confirmed = true;
    }
  }
  if (!chat.mission_card.claim_confirmed) return std::nullopt;
  MissionCardView view;
  view.mission_id = focus.mission_id;
  view.title = focus.title;
  view.status = focus.status;
  view.todos = todo_items_of(todos);
  view.todos_done = static_cast<std::size_t>(std::count_if(
      view.todos.begin(), view.todos.end(), [](const rpg::TodoItem& t) { return t.status == rpg::TodoStatus::Done; }));
  view.route_label = channel_model_label(chat);
  const bool done = mission_card_done(focus.status);
  // The store is asked only when there is something to take from it: gates when the focus counts
  // some, a completion when the status is done. A verify_count of 0 hides the gates without a look
  // at the plan.
  if (workspace && missions && (focus.verify_count > 0 || done)) {
    // This may replace the snapshot the claim was read from. That is fine because the earlier
    // pointer is out of scope, and the view copies what it takes, so nothing points into `keep`
    // after the return.
    if (const rpg::Quest* q = card_stored_mission(*missions, *workspace, focus.mission_id, keep)) {
      if (focus.verify_count > 0) view.gates = card_gates_of(*q);
      if (done) view.completion = mission_completion_of(*q);
    }
  }
  return view;
}

std::uint64_t mission_card_fingerprint(std::string_view status, const std::vector<rpg::TodoItem>& todos) {
  SipHasher13 h;
  h.write(status);
  // UTF-8 text never holds the byte 0xFF, so the status can't run into the first step's text: "ab"
  // then "c" feeds other bytes than "a" then "bc".
  h.write_u8(0xFF);
  for (const rpg::TodoItem& t : todos) {
    h.write(t.text);
    h.write_u8(0xFF);
    h.write(rpg::todo_status_name(t.status));
  }
  return h.finish();
}

bool advance_mission_card(ChatChannel& chat, const MissionCardView& view, double now, bool& open) {
  MissionCardState& card = chat.mission_card;
  const std::uint64_t print = mission_card_fingerprint(view.status, view.todos);
  if (print != card.fingerprint) {
    // A change during a pending fold starts the wait again: changes at 10 and 12 fold the card at
    // 16, not at 14. It also opens a card the operator had folded.
    card.fingerprint = print;
    card.fold_at = now + kMissionCardFoldSeconds;
    open = true;
  }
  // A fold time of 0 means none is pending. Clearing it makes the fold happen once; otherwise a
  // card opened again by the operator would be shut on the next frame.
  if (card.fold_at > 0 && now >= card.fold_at) {
    open = false;
    card.fold_at = 0;
  }
  return card.fold_at > 0;
}

namespace {

// The job's half of a gate removal: one read-modify-write of the mission
// under the brain write lock.
GateRemovalResult remove_gate_in_store(brain::missions::MissionEngine& missions, GateRemovalResult out,
                                       const std::string& wanted) {
  // The mission is read only once the lock is held, and `lock` lives until the return, so the read
  // and the upsert fall under the same hold.
  Result<brain::BrainWriteLock> lock = brain::BrainWriteLock::acquire(out.workspace, missions.clock());
  if (!lock) {
    out.notice = "Couldn't remove gate: " + lock.error().message;
    return out;
  }
  Result<rpg::Quest> found = missions.find_mission(out.workspace, out.mission_id);
  // Only the focus mission itself: a lookup that fell back to a prefix would
  // rewrite another mission's steps.
  if (found && found->id != out.mission_id) found = Error("Mission not found.");
  if (!found) {
    out.notice = "Couldn't remove gate: " + found.error().message;
    return out;
  }
  rpg::Quest quest = std::move(*found);
  const std::size_t before = quest.verification_plan.size();
  // `wanted` arrives trimmed, so each value is trimmed for the comparison: with "make test"
  // wanted, a step " make test " goes as well.
  std::erase_if(quest.verification_plan, [&](const rpg::VerificationStep& step) {
    return is_command_step(step) && text::trim(step.value) == wanted;
  });
  // Nothing matched, so nothing is written. The answer carries no count and no notice, and the
  // drain just clears the pending flag.
  if (quest.verification_plan.size() == before) return out;
  if (Status saved = missions.store().upsert(out.workspace, quest); !saved) {
    out.notice = "Couldn't remove gate: " + saved.error().message;
    return out;
  }
  // Set only after the write succeeded. A count of 0 is still a value, so the drain can tell the
  // removal of the last gate from a failure, which leaves the count unset.
  out.verify_count = static_cast<std::uint32_t>(card_gates_of(quest).size());
  out.notice = "Removed verification gate: $ " + wanted;
  return out;
}

}  // namespace

// Jobs carry a folder and a channel id instead of a pointer, because the chat may be closed before
// the answer arrives; this turns the two back into a chat.
ChatChannel* project_chat_by_id(PanelSessions chats, const std::filesystem::path& folder, std::uint64_t channel_id) {
  ChatChannel* found = nullptr;
  for (ProjectSession& project : chats.sessions) {
    if (project.folder.empty() || !workspace::paths_equal(project.folder, folder)) continue;
    project.for_each([&](ChatChannel& c) {
      if (c.channel_id == channel_id) found = &c;
    });
  }
  return found;
}

void remove_mission_gate(PanelServices& panel, ChatChannel& chat, const std::optional<std::filesystem::path>& workspace,
                         std::string_view gate) {
  if (!workspace || !panel.run_services || !panel.run_services->missions || !chat.mission_focus) return;
  // One removal at a time for each chat: the flag goes up before the job is posted and comes down
  // when the drain takes the answer.
  if (chat.mission_card.gate_removal_pending) return;
  chat.mission_card.gate_removal_pending = true;
  // The job gets copies, since by the time it has the lock the chat may be on another mission and
  // the string behind `gate` may be gone.
  GateRemovalResult asked;
  asked.channel_id = chat.channel_id;
  asked.workspace = *workspace;
  asked.mission_id = chat.mission_focus->mission_id;
  // The lock may be held for a while by another writer: the job waits for
  // it, the window draws on and the drain posts what the job says.
  panel.jobs.brain_lanes->post(*workspace, [missions = panel.run_services->missions, results = panel.jobs.gate_removal,
                                            ctx = panel.ctx, asked = std::move(asked), wanted = std::string(text::trim(gate))] {
    results->send(remove_gate_in_store(*missions, asked, wanted));
    ctx.request_repaint("gate removal");
  });
}

bool drain_gate_removals(PanelServices& panel, PanelSessions chats) {
  bool took = false;
  while (std::optional<GateRemovalResult> r = panel.jobs.gate_removal->try_recv()) {
    took = true;
    ChatChannel* chat = project_chat_by_id(chats, r->workspace, r->channel_id);
    // A chat closed meanwhile, or its project, drops it.
    if (!chat) continue;
    // Cleared for failed removals and for those that changed nothing too, or the remove buttons
    // would stay disabled.
    chat->mission_card.gate_removal_pending = false;
    // The count belongs to the mission the job rewrote. A chat that has moved to another focus
    // keeps its own count but still gets the notice.
    if (r->verify_count && chat->mission_focus && chat->mission_focus->mission_id == r->mission_id) {
      chat->mission_focus->verify_count = *r->verify_count;
    }
    if (r->notice) card_notice(*chat, *r->notice);
  }
  return took;
}

void apply_mission_card_requests(PanelServices& panel, ChatChannel& chat, app::CommandList& commands,
                                 const std::optional<std::filesystem::path>& workspace,
                                 const MissionCardRequests& requests) {
  // With no fold pending, advance_mission_card leaves the operator's choice alone until the status
  // or the checklist changes again.
  if (requests.toggled) chat.mission_card.fold_at = 0;
  if (requests.show_on_board && chat.mission_focus) {
    commands.push(app::cmd::ShowBoardItem{false, chat.mission_focus->mission_id});
  }
  if (requests.remove_gate) remove_mission_gate(panel, chat, workspace, *requests.remove_gate);
}

MissionCardColors mission_card_colors(const ui::Visuals& v) {
  MissionCardColors colors;
  colors.accent = kMissionCardAccent;
  colors.badge_text = v.dark ? ui::Color32::rgb(255, 255, 255) : ui::Color32::rgb(0, 0, 0);
  colors.frame_stroke = v.selection_stroke.color;
  return colors;
}

float draw_mission_card(MissionViewsHost& panel, ui::Context& ctx, const std::optional<std::filesystem::path>& workspace,
                        float width) {
  ChatChannel& chat = panel.visible();
  const double now = ctx.time();
  std::optional<MissionCardView> view = prepare_mission_card(panel.services(), chat, workspace, now);
  if (!view) return 0;
  // One fold state, the card's own: the automatic opening and folding
  // writes it before the card reads it.
  bool open = mission_card_expanded(ctx, view->mission_id);
  // A pending fold needs frames even when no input arrives, so one is asked for 250 ms ahead each
  // time until the fold is done.
  if (advance_mission_card(chat, *view, now, open)) {
    ctx.request_repaint_after(std::chrono::milliseconds(250), "mission card fold");
  }
  // Written before the drawing; written after it, `open` would overwrite the change a header click
  // makes in this frame.
  set_mission_card_expanded(ctx, view->mission_id, open);
  view->gate_removal_pending = chat.mission_card.gate_removal_pending;
  MissionCardRequests requests;
  const MissionCardDrawn drawn =
      draw_mission_card(ctx, *view, mission_card_colors(ctx.visuals()), requests, std::max(1.0f, width));
  ImGui::Dummy(ImVec2(0, kMissionCardGapAfter - ImGui::GetStyle().ItemSpacing.y));
  apply_mission_card_requests(panel.services(), chat, panel.commands(), workspace, requests);
  return drawn.height + kMissionCardGapAfter;
}

}  // namespace vessarin::agent_panel
