/*
 * Splits the handling of a chat's mission events into a part done at once and a part done on the
 * pool. The track and ask functions change the chat directly, then post a job that reads quests,
 * campaigns, memories and the roster into a MissionLookupResult without touching the chat. The job
 * sends that result through `jobs.mission_lookup`, and the drain function finds the chat again by
 * channel id and writes the answer in. The pending flag and lookup number on the chat tie the two
 * halves together: posting sets both, and draining checks them before it applies anything.
 */
#include "mission_views/mission_tracking.hpp"

#include <algorithm>
#include <functional>
#include <memory>
#include <unordered_map>
#include <utility>

#include "agent/roster/roster.hpp"
#include "brain/campaign/campaign_file.hpp"
#include "brain/index/strength.hpp"
#include "brain/missions/mission_engine.hpp"
#include "brain/rpg/quest_store.hpp"
#include "chat_parts/project_session.hpp"
#include "chat_parts/run_services.hpp"
#include "memory/ops.hpp"
#include "memory/record.hpp"
#include "relaunch/mission_board.hpp"
#include "relaunch/mission_card.hpp"
#include "util/blocking_pool.hpp"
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
  // An absent snapshot becomes an empty quest file, so callers can search or loop without a null
  // check and simply find no mission.
  return snap ? snap : std::make_shared<const rpg::QuestStoreFile>();
}

// The result points into the snapshot, so the caller must hold the shared pointer for as long as
// it uses the quest. The callers here keep it in a local named `quests` for that reason.
const rpg::Quest* quest_with_id(const std::shared_ptr<const rpg::QuestStoreFile>& file, std::string_view id) {
  for (const rpg::Quest& q : file->quests) {
    if (q.id == id) return &q;
  }
  return nullptr;
}

// Falls from the trimmed summary to the first non-blank line of the text, then to a fixed word, so
// the title is never empty. With a blank summary and the text "\n  Fix map\nmore", the first pass
// sees an empty line and drops one character, and the second returns "Fix map".
std::string debrief_item_title(const memory::MemoryRecord& r) {
  std::string title(text::trim(r.summary));
  if (!title.empty()) return title;
  std::string_view rest = r.text;
  while (!rest.empty()) {
    const std::size_t nl = rest.find('\n');
    const std::string_view line = text::trim(rest.substr(0, nl));
    if (!line.empty()) return std::string(line);
    // The last line has no newline to step over. Without this break, npos + 1 would wrap to 0,
    // nothing would be removed, and a blank last line would loop forever.
    if (nl == std::string_view::npos) break;
    rest.remove_prefix(nl + 1);
  }
  return "Memory";
}

}  // namespace

// The column's number is the index into the labels, so the label array must keep the enum's order.
// Index 2 gives "In progress"; 7 or more gives an empty view instead of a read past the array.
std::string_view mission_column_label(rpg::BoardColumn column) {
  const auto i = static_cast<std::size_t>(column);
  return i < kMissionColumnLabels.size() ? kMissionColumnLabels[i] : std::string_view{};
}

bool is_closed_mission_status(std::string_view status) { return status == "Done" || status == "Aborted"; }

// A non-null result also proves that `run_services` is set, which the lookup helpers below rely on
// when they dereference it unchecked.
brain::missions::MissionEngine* panel_missions(const PanelServices& panel) {
  return panel.run_services ? panel.run_services->missions.get() : nullptr;
}

bool campaign_is_runnable(brain::missions::MissionEngine& missions, const std::filesystem::path& workspace,
                          std::string_view campaign_id) {
  brain::missions::MissionEngine& engine = missions;
  const std::optional<camp::Campaign> campaign = camp::find_campaign(workspace, campaign_id, engine.clock());
  if (!campaign) return false;
  // Only these three states pass; a campaign in any other state is refused before the quest file
  // is read.
  if (campaign->status != camp::CampaignState::Planning && campaign->status != camp::CampaignState::Running &&
      campaign->status != camp::CampaignState::Paused) {
    return false;
  }
  for (const rpg::Quest& q : tracked_quests(engine, workspace)->quests) {
    if (q.campaign_id == campaign_id && q.board_column(engine.clock()) != rpg::BoardColumn::Done) return true;
  }
  // Also reached when the campaign has no missions at all, so an empty campaign is not runnable.
  return false;
}

// Reads the quest store and, if the mission has links, the project's memories, so it belongs in a
// pool job. The mission's own texts are filled first and stand even when no linked memory is
// found.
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
  // The keys are views into the quest's link strings, which stay alive through `quests`. Links a,
  // b, a give a = 0 and b = 1, because try_emplace leaves an existing entry alone.
  for (std::size_t i = 0; i < q->linked_memories.size(); ++i) position.try_emplace(q->linked_memories[i], i);
  // A mission without links returns here and spares the load of the whole memory set.
  if (position.empty()) return d;
  // The time is taken once, so all items' strengths are measured against the same instant.
  const std::int64_t now = missions.clock().now_ms();
  for (const memory::MemoryRecord& r : memory::load_project_memories(workspace)) {
    const auto at = position.find(r.id);
    if (at == position.end()) continue;
    MissionDebriefItem item;
    item.link_position = at->second;
    item.id = r.id;
    item.kind = std::string(memory::to_text(r.kind));
    item.title = debrief_item_title(r);
    item.recall_count = r.recall_count;
    item.outcome_count = r.outcome_count;
    item.strength = brain::index::memory_strength(r, 0, now);
    d.items.push_back(std::move(item));
  }
  // Items were gathered in the order the memories loaded; the stored positions bring them back to
  // link order.
  std::stable_sort(d.items.begin(), d.items.end(),
                   [](const MissionDebriefItem& a, const MissionDebriefItem& b) { return a.link_position < b.link_position; });
  return d;
}

namespace {

// The roster agent the mission is assigned to (none: unassigned, or not on
// the roster).
std::optional<agent::roster::Agent> assigned_agent_of(brain::missions::MissionEngine& missions,
                                                      const std::filesystem::path& folder,
                                                      std::string_view mission_id) {
  const auto quests = tracked_quests(missions, folder);
  const rpg::Quest* q = quest_with_id(quests, mission_id);
  // An unset agent and an empty agent id both count as unassigned, and the roster is then not
  // loaded.
  if (!q || !q->assigned_agent || q->assigned_agent->empty()) return std::nullopt;
  for (agent::roster::Agent& a : agent::roster::load_agents(folder)) {
    if (a.id == *q->assigned_agent) return std::move(a);
  }
  return std::nullopt;
}

// The automatically run campaign the finished mission leaves with work
// still to do.
std::optional<std::string> ready_campaign_of(brain::missions::MissionEngine& missions,
                                             const std::filesystem::path& folder, std::string_view mission_id) {
  const auto quests = tracked_quests(missions, folder);
  const rpg::Quest* q = quest_with_id(quests, mission_id);
  if (!q || !q->campaign_id) return std::nullopt;
  const std::optional<camp::Campaign> campaign = camp::find_campaign(folder, *q->campaign_id, missions.clock());
  if (!campaign || !campaign->auto_run) return std::nullopt;
  // This check finds the campaign and reads the quests again by itself, so its answer depends on
  // what the store says at that moment about the mission just finished.
  if (!campaign_is_runnable(missions, folder, campaign->id)) return std::nullopt;
  return campaign->id;
}

// Whether the chat would take the focus mission's agent now.
bool wants_mission_agent(const ChatChannel& chat) { return chat.run.running && !chat.agent; }

// Starts the chat's lookup; its later events wait for the answer.
void post_mission_lookup(PanelServices& panel, ChatChannel& chat, const std::filesystem::path& folder,
                         std::function<void(PanelRunServices&, MissionLookupResult&)> read) {
  std::shared_ptr<PanelRunServices> services = panel.run_services;
  MissionLookupResult asked;
  asked.channel_id = chat.channel_id;
  // Each lookup takes a new number. If number 4 is still out when 5 is posted, the answer to 4 no
  // longer matches the chat when it arrives.
  asked.lookup_no = ++chat.mission_lookup.no;
  asked.workspace = folder;
  chat.mission_lookup.pending = true;
  BlockingPool& pool = services->start.pool != nullptr ? *services->start.pool : BlockingPool::global();
  pool.post([services, read = std::move(read), asked = std::move(asked), out = panel.jobs.mission_lookup,
             ctx = panel.ctx]() mutable {
    read(*services, asked);
    // Sent before the repaint request, so the frame it wakes finds the answer already in the
    // queue.
    out->send(std::move(asked));
    ctx.request_repaint("mission lookup");
  });
}

// For reads that need the mission engine: the caller must have checked that `panel_missions` is
// not null, as the job dereferences it. The run-end lookup needs only the board and so posts
// directly.
void start_mission_lookup(PanelServices& panel, ChatChannel& chat, const std::filesystem::path& folder,
                          std::function<void(brain::missions::MissionEngine&, MissionLookupResult&)> read) {
  post_mission_lookup(panel, chat, folder, [read = std::move(read)](PanelRunServices& services, MissionLookupResult& out) {
    read(*services.missions, out);
  });
}

}  // namespace

void track_mission_event(PanelServices& panel, ChatChannel& chat, const std::string& id, const std::string& title,
                         const std::string& status, const std::optional<std::filesystem::path>& project_folder) {
  brain::missions::MissionEngine* missions = panel_missions(panel);
  const bool closed = is_closed_mission_status(status);
  const bool done = status == "Done";
  // A campaign's worker chat stays on the mission the conductor gave it:
  // its run end hands that mission's worktree back and takes it out of
  // flight, whatever other mission the run reported on.
  if (chat.isolated && chat.mission_focus && chat.mission_focus->mission_id != id &&
      panel.conductor.missions_in_flight.contains(chat.mission_focus->mission_id)) {
    return;
  }
  // The same mission keeps its checklist, command count and card state; only title and status
  // change, and fresh context is asked for only when the status closes it. Any other id, or no
  // focus yet, starts a new focus with a reset card and always asks for fresh context.
  if (chat.mission_focus && chat.mission_focus->mission_id == id) {
    chat.mission_focus->title = title;
    chat.mission_focus->status = status;
    if (closed) chat.prompts.fresh_context_pending = true;
  } else {
    chat.prompts.fresh_context_pending = true;
    chat.mission_card = MissionCardState{};
    MissionFocus focus;
    focus.mission_id = id;
    focus.title = title;
    focus.status = status;
    chat.mission_focus = std::move(focus);
  }
  // Without a project or a mission board nothing is read: no command steps,
  // no debrief, no agent, no campaign.
  if (!missions || !project_folder) {
    chat.mission_focus->verify_count = 0;
    return;
  }
  // The count, the debrief, the agent and the campaign come from the
  // project's files: read on the pool, applied by `drain_mission_lookups`.
  const bool agent = wants_mission_agent(chat);
  start_mission_lookup(panel, chat, *project_folder,
                       [id, closed, done, agent](brain::missions::MissionEngine& engine, MissionLookupResult& out) {
                         out.mission_id = id;
                         out.verify_count =
                             static_cast<std::uint32_t>(engine.verification_commands(out.workspace, id).size());
                         if (closed) out.debrief = build_mission_debrief(engine, out.workspace, id);
                         if (agent) out.agent = assigned_agent_of(engine, out.workspace, id);
                         // Only "Done" looks for a campaign to continue; an aborted mission gets a
                         // debrief but no ready campaign.
                         if (done) out.ready_campaign = ready_campaign_of(engine, out.workspace, id);
                       });
}

void track_todos_event(PanelServices& panel, ChatChannel& chat, std::vector<agent::TodoEntry> todos,
                       const std::optional<std::filesystem::path>& project_folder) {
  brain::missions::MissionEngine* missions = panel_missions(panel);
  const bool claim = !chat.mission_focus && project_folder && missions && !chat.session_key.empty();
  const bool agent = wants_mission_agent(chat) && project_folder && missions && (claim || chat.mission_focus);
  if (claim || agent) {
    // The claimed mission and its agent come from the project's files; the
    // list goes on the focus the answer leaves.
    std::optional<std::string> focus_id =
        chat.mission_focus ? std::optional<std::string>(chat.mission_focus->mission_id) : std::nullopt;
    // The list travels with the job rather than being set now, because the focus it belongs to may
    // not exist until the claim is answered.
    start_mission_lookup(panel, chat, *project_folder,
                         [claim, agent, focus_id, session = chat.session_key, todos = std::move(todos)](
                             brain::missions::MissionEngine& engine, MissionLookupResult& out) mutable {
                           out.todos = std::move(todos);
                           if (claim) {
                             if (std::optional<std::string> claimed =
                                     engine.find_claimed_mission(out.workspace, session)) {
                               const auto quests = tracked_quests(engine, out.workspace);
                               if (const rpg::Quest* q = quest_with_id(quests, *claimed)) {
                                 MissionFocus focus;
                                 focus.mission_id = q->id;
                                 focus.title = q->name;
                                 focus.status = std::string(mission_column_label(q->board_column(engine.clock())));
                                 focus.verify_count = static_cast<std::uint32_t>(
                                     engine.verification_commands(out.workspace, q->id).size());
                                 // The claimed focus brings its own command count, so
                                 // `out.verify_count` stays unset on this path.
                                 out.claimed = std::move(focus);
                                 focus_id = q->id;
                               }
                             }
                           }
                           // `focus_id` is either the focus at the time of asking or the mission
                           // just claimed; with neither there is no agent to look for.
                           // `mission_id` is set only here, and the drain needs it to match the
                           // agent to the focus.
                           if (agent && focus_id) {
                             out.mission_id = *focus_id;
                             out.agent = assigned_agent_of(engine, out.workspace, *focus_id);
                           }
                         });
    return;
  }
  // Read before the list is moved away. An empty list clears the focus's checklist but leaves the
  // card's visibility as it was.
  const bool any = !todos.empty();
  if (chat.mission_focus) chat.mission_focus->todos = std::move(todos);
  if (any) chat.mission_card.visible = true;
}

bool ask_run_end_mission(PanelServices& panel, ChatChannel& chat, std::string_view stop_reason) {
  // Only a run end that writes a summary with its run record reads the
  // mission (a parked run, a second End after the summary, or a chat without
  // a run folder write none).
  if (stop_reason == "parked-on-bg" || !chat.worktree_folder) return false;
  if (!chat.transcript.entries.empty() && chat.transcript.entries.back().role == sessions::EntryRole::Summary) {
    return false;
  }
  if (!chat.mission_focus || chat.mission_focus->mission_id.empty()) return false;
  relaunch::MissionBoard* board = panel.run_services ? panel.run_services->start.board : nullptr;
  if (board == nullptr) return false;
  const std::string& id = chat.mission_focus->mission_id;
  // Lets the run end go on once answered: the first call posts the lookup and returns true, and a
  // later call that finds a snapshot for the same mission returns false. A snapshot of another
  // mission does not count, so the lookup is asked again.
  if (chat.report.run_end_verify && chat.report.run_end_verify->mission_id == id) return false;
  // The capture copies the id, though `id` is a reference into the chat, so the job does not
  // depend on the focus staying in place. The mission is looked up in the chat's worktree folder.
  post_mission_lookup(panel, chat, *chat.worktree_folder, [board, id](PanelRunServices&, MissionLookupResult& out) {
    const Result<rpg::Quest> quest = board->find_mission(out.workspace, id);
    // A failed find passes null, so the snapshot is still built and the waiting run end gets an
    // answer.
    out.run_end_verify = relaunch::verify_snapshot_of(id, quest ? &*quest : nullptr);
  });
  return true;
}

bool drain_mission_lookups(PanelServices& panel, PanelSessions chats) {
  bool took = false;
  while (std::optional<MissionLookupResult> r = panel.jobs.mission_lookup->try_recv()) {
    // Set before the answer is matched to a chat, so a dropped answer also makes the result true.
    took = true;
    ChatChannel* chat = nullptr;
    chats.for_each_chat([&](ChatChannel& c) {
      if (c.channel_id == r->channel_id) chat = &c;
    });
    // The chat closed, or a later lookup of it took over: dropped.
    if (!chat || !chat->mission_lookup.pending || chat->mission_lookup.no != r->lookup_no) continue;
    chat->mission_lookup.pending = false;
    // The claim goes first, as the lines below test against the focus it leaves. With no focus and
    // a claim of "m7" whose agent was also read, `mission_id` is "m7", `on_focus` becomes true and
    // the agent can be taken.
    if (r->claimed && !chat->mission_focus) chat->mission_focus = std::move(r->claimed);
    const bool on_focus = chat->mission_focus && chat->mission_focus->mission_id == r->mission_id;
    if (r->verify_count && on_focus) chat->mission_focus->verify_count = *r->verify_count;
    if (r->todos) {
      const bool any = !r->todos->empty();
      if (chat->mission_focus) chat->mission_focus->todos = std::move(*r->todos);
      // A non-empty list shows the card even when no mission was claimed; the list itself is then
      // not kept.
      if (any) chat->mission_card.visible = true;
    }
    // The debrief is kept only while a progression is pending. Its title is copied before the
    // move, which would leave it empty.
    if (r->debrief && chat->report.pending_progression) {
      chat->report.pending_progression->mission = r->debrief->title;
      chat->report.pending_debrief = std::move(r->debrief);
    }
    if (r->agent && on_focus && wants_mission_agent(*chat)) chat->agent = std::move(r->agent);
    if (r->ready_campaign && chat->campaign_ready != r->ready_campaign) chat->campaign_ready = std::move(r->ready_campaign);
    if (r->run_end_verify) chat->report.run_end_verify = std::move(r->run_end_verify);
  }
  return took;
}

}  // namespace vessarin::agent_panel
