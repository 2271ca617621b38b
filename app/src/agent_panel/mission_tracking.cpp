#include "agent_panel/mission_tracking.hpp"

#include <algorithm>
#include <memory>
#include <unordered_map>
#include <utility>

#include "agent/roster/roster.hpp"
#include "brain/campaign/campaign_file.hpp"
#include "brain/index/strength.hpp"
#include "brain/missions/mission_engine.hpp"
#include "brain/rpg/quest_store.hpp"
#include "chat_parts/run_services.hpp"
#include "memory/ops.hpp"
#include "memory/record.hpp"
#include "util/text.hpp"

namespace vessarin::agent_panel {

namespace {

namespace rpg = brain::rpg;
namespace camp = brain::campaign;

// The store's shared snapshot (no copy of the mission list; the quest file
// may hold thousands).
std::shared_ptr<const rpg::QuestStoreFile> tracked_quests(brain::missions::MissionEngine& missions,
                                                          const std::filesystem::path& folder) {
  std::shared_ptr<const rpg::QuestStoreFile> snap = missions.store().load_shared(folder);
  // A null snapshot becomes an empty quest file, so callers can read `quests` without a null check
  // and simply find nothing.
  return snap ? snap : std::make_shared<const rpg::QuestStoreFile>();
}

// The result points into the snapshot, so the caller must keep its shared pointer alive for as
// long as it uses the quest. The first quest with the id wins, and an unknown id gives null.
const rpg::Quest* quest_with_id(const std::shared_ptr<const rpg::QuestStoreFile>& file, std::string_view id) {
  for (const rpg::Quest& q : file->quests) {
    if (q.id == id) return &q;
  }
  return nullptr;
}

std::uint32_t tracked_verify_count(brain::missions::MissionEngine* missions,
                                   const std::optional<std::filesystem::path>& folder, std::string_view id) {
  // Without an engine or a project folder the count is 0, so a focus can still be filled for a
  // chat that has no project.
  if (!missions || !folder) return 0;
  return static_cast<std::uint32_t>(missions->verification_commands(*folder, id).size());
}

// Takes the trimmed summary, else the first line of the text that isn't blank, else "Memory". With
// an empty summary and the text "\n  Fix cache \nmore", the first pass finds a blank line and
// steps past it, and the second returns "Fix cache".
std::string debrief_item_title(const memory::MemoryRecord& r) {
  std::string title(text::trim(r.summary));
  if (!title.empty()) return title;
  std::string_view rest = r.text;
  while (!rest.empty()) {
    const std::size_t nl = rest.find('\n');
    // When no newline is left, `nl` is npos and the substring is the whole rest, so the last line
    // is still tested before the loop ends.
    const std::string_view line = text::trim(rest.substr(0, nl));
    if (!line.empty()) return std::string(line);
    if (nl == std::string_view::npos) break;
    rest.remove_prefix(nl + 1);
  }
  return "Memory";
}

// A finished mission of an automatically run campaign that still has work:
// the chat notes the campaign as ready for its next mission.
void note_ready_campaign(brain::missions::MissionEngine& missions, ChatChannel& chat,
                         const std::filesystem::path& folder, std::string_view mission_id) {
  // Held in a local because `q` points into it until the function ends.
  const auto quests = tracked_quests(missions, folder);
  const rpg::Quest* q = quest_with_id(quests, mission_id);
  if (!q || !q->campaign_id) return;
  const std::optional<camp::Campaign> campaign = camp::find_campaign(folder, *q->campaign_id, missions.clock());
  if (!campaign || !campaign->auto_run) return;
  if (!campaign_is_runnable(missions, folder, campaign->id)) return;
  if (chat.campaign_ready == campaign->id) return;
  chat.campaign_ready = campaign->id;
}

}  // namespace

// The column's numeric value indexes the label table, so the labels must stand in the order of the
// enum. A value past the end of the table gives an empty label.
std::string_view mission_column_label(rpg::BoardColumn column) {
  const auto i = static_cast<std::size_t>(column);
  return i < kMissionColumnLabels.size() ? kMissionColumnLabels[i] : std::string_view{};
}

// The match is exact and case-sensitive; any other status, the empty one included, counts as open.
bool is_closed_mission_status(std::string_view status) { return status == "Done" || status == "Aborted"; }

// Null when the panel has no run services or these hold no engine, so callers test the result
// before use.
brain::missions::MissionEngine* panel_missions(const PanelServices& panel) {
  return panel.run_services ? panel.run_services->missions.get() : nullptr;
}

// A campaign can go on when it is planning, running or paused and at least one of its quests
// stands outside the Done column. A campaign that can't be found, or whose quests are all Done, is
// not runnable.
bool campaign_is_runnable(brain::missions::MissionEngine& missions, const std::filesystem::path& workspace,
                          std::string_view campaign_id) {
  brain::missions::MissionEngine& engine = missions;
  const std::optional<camp::Campaign> campaign = camp::find_campaign(workspace, campaign_id, engine.clock());
  if (!campaign) return false;
  if (campaign->status != camp::CampaignState::Planning && campaign->status != camp::CampaignState::Running &&
      campaign->status != camp::CampaignState::Paused) {
    return false;
  }
  for (const rpg::Quest& q : tracked_quests(engine, workspace)->quests) {
    if (q.campaign_id == campaign_id && q.board_column(engine.clock()) != rpg::BoardColumn::Done) return true;
  }
  return false;
}

// Gives nothing only when the mission is unknown. A mission without links, or whose linked
// memories no longer exist, still gets a debrief with its texts and an empty item list.
std::optional<MissionDebrief> build_mission_debrief(brain::missions::MissionEngine& missions,
                                                    const std::filesystem::path& workspace,
                                                    std::string_view mission_id) {
  const auto quests = tracked_quests(missions, workspace);
  const rpg::Quest* q = quest_with_id(quests, mission_id);
  if (!q) return std::nullopt;
  MissionDebrief d;
  d.mission_id = q->id;
  d.title = q->name;
  d.description = q->description;
  d.next_action = q->next_action;
  // A link may repeat; its first place counts.
  std::unordered_map<std::string_view, std::size_t> position;
  // `try_emplace` leaves an existing entry alone: the links a, b, a give a the place 0 and b the
  // place 1. The keys are views into the quest, which `quests` keeps alive.
  for (std::size_t i = 0; i < q->linked_memories.size(); ++i) position.try_emplace(q->linked_memories[i], i);
  // Without links there is nothing to match, so the project's memories aren't loaded at all.
  if (position.empty()) return d;
  // Read once, so that the strengths of all items are measured at the same moment.
  const std::int64_t now = missions.clock().now_ms();
  for (const memory::MemoryRecord& r : memory::load_project_memories(workspace)) {
    const auto at = position.find(r.id);
    if (at == position.end()) continue;
    MissionDebriefItem item;
    // Places may have gaps: if the second of three links has no record, the items carry 0 and 2.
    item.link_position = at->second;
    item.id = r.id;
    item.kind = std::string(memory::to_text(r.kind));
    item.title = debrief_item_title(r);
    item.recall_count = r.recall_count;
    item.outcome_count = r.outcome_count;
    item.strength = brain::index::memory_strength(r, 0, now);
    d.items.push_back(std::move(item));
  }
  // The items were gathered in the order the memories were loaded; this puts them back in the
  // order of the quest's links.
  std::stable_sort(d.items.begin(), d.items.end(),
                   [](const MissionDebriefItem& a, const MissionDebriefItem& b) { return a.link_position < b.link_position; });
  return d;
}

void track_mission_event(PanelServices& panel, ChatChannel& chat, const std::string& id, const std::string& title,
                         const std::string& status, const std::optional<std::filesystem::path>& project_folder) {
  brain::missions::MissionEngine* missions = panel_missions(panel);
  const bool closed = is_closed_mission_status(status);
  // Narrower than `closed`: an aborted mission gets a debrief too, but only a done one can mark
  // its campaign as ready.
  const bool done = status == "Done";
  // A campaign's worker chat stays on the mission the conductor gave it:
  // its run end hands that mission's worktree back and takes it out of
  // flight, whatever other mission the run reported on.
  if (chat.isolated && chat.mission_focus && chat.mission_focus->mission_id != id &&
      panel.conductor.missions_in_flight.contains(chat.mission_focus->mission_id)) {
    // Leaves before anything is changed, so such an event brings no debrief, agent or ready mark
    // either. With the focus on m1 and m1 in flight, an event for m2 ends here; once m1 is out of
    // flight, the same event moves the focus.
    return;
  }
  if (chat.mission_focus && chat.mission_focus->mission_id == id) {
    chat.mission_focus->title = title;
    chat.mission_focus->status = status;
    chat.mission_focus->verify_count = tracked_verify_count(missions, project_folder, id);
    if (closed) chat.prompts.fresh_context_pending = true;
  } else {
    // A change of mission asks for a fresh context whatever the status, and resets the card so
    // that the former mission's card state doesn't carry over.
    chat.prompts.fresh_context_pending = true;
    chat.mission_card = MissionCardState{};
    MissionFocus focus;
    focus.mission_id = id;
    focus.title = title;
    focus.status = status;
    focus.verify_count = tracked_verify_count(missions, project_folder, id);
    chat.mission_focus = std::move(focus);
  }
  if (closed && project_folder && missions) {
    std::optional<MissionDebrief> debrief = build_mission_debrief(*missions, *project_folder, id);
    // The debrief is kept only when a progression is waiting in the report. Its title must be
    // copied before the move, which may leave the title empty.
    if (debrief && chat.report.pending_progression) {
      chat.report.pending_progression->mission = debrief->title;
      chat.report.pending_debrief = std::move(debrief);
    }
  }
  // Must follow the focus update, since the agent is looked up by the focused mission's id.
  adopt_mission_agent(panel, chat, project_folder);
  if (done && project_folder && missions) note_ready_campaign(*missions, chat, *project_folder, id);
}

void track_todos_event(PanelServices& panel, ChatChannel& chat, std::vector<agent::TodoEntry> todos,
                       const std::optional<std::filesystem::path>& project_folder) {
  brain::missions::MissionEngine* missions = panel_missions(panel);
  // A chat without a focus can regain it here: the engine is asked which mission the chat's
  // session key has claimed. An empty key is never looked up.
  if (!chat.mission_focus && project_folder && missions && !chat.session_key.empty()) {
    if (std::optional<std::string> claimed = missions->find_claimed_mission(*project_folder, chat.session_key)) {
      const auto quests = tracked_quests(*missions, *project_folder);
      if (const rpg::Quest* q = quest_with_id(quests, *claimed)) {
        MissionFocus focus;
        focus.mission_id = q->id;
        focus.title = q->name;
        focus.status = std::string(mission_column_label(q->board_column(missions->clock())));
        focus.verify_count = tracked_verify_count(missions, project_folder, q->id);
        chat.mission_focus = std::move(focus);
      }
    }
  }
  // Read before the list is moved away; afterwards it would look empty and the card would stay
  // hidden.
  const bool any = !todos.empty();
  if (chat.mission_focus) chat.mission_focus->todos = std::move(todos);
  if (any) chat.mission_card.visible = true;
  adopt_mission_agent(panel, chat, project_folder);
}

void adopt_mission_agent(PanelServices& panel, ChatChannel& chat,
                         const std::optional<std::filesystem::path>& project_folder) {
  // Only a running chat that has no agent yet takes one, so an agent already set is never replaced
  // here.
  if (!chat.run.running || chat.agent || !chat.mission_focus || !project_folder) return;
  brain::missions::MissionEngine* missions = panel_missions(panel);
  if (!missions) return;
  const auto quests = tracked_quests(*missions, *project_folder);
  const rpg::Quest* q = quest_with_id(quests, chat.mission_focus->mission_id);
  if (!q || !q->assigned_agent || q->assigned_agent->empty()) return;
  // If no agent in the roster has the assigned id, the chat stays without one, and the next event
  // tries again.
  for (agent::roster::Agent& a : agent::roster::load_agents(*project_folder)) {
    if (a.id == *q->assigned_agent) {
      chat.agent = std::move(a);
      return;
    }
  }
}

}  // namespace vessarin::agent_panel
