#include "phone_link/phone_snapshots.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>
#include <utility>

#include "phone_link/phone_inbox.hpp"
#include "phone_link/phone_link_host.hpp"
#include "phone_link/phone_mirror.hpp"
#include "brain/campaign/campaign_file.hpp"
#include "brain/missions/mission_engine.hpp"
#include "brain/progress/brain_graph.hpp"
#include "campaign_scheduler/campaign_card_lookup.hpp"
#include "campaign_scheduler/campaign_ops.hpp"
#include "campaign_scheduler/live_campaigns.hpp"
#include "chat_parts/panel_services.hpp"
#include "chat_parts/project_session.hpp"
#include "chat_parts/run_services.hpp"
#include "chat_text/notice_records.hpp"
#include "util/blocking_pool.hpp"
#include "util/siphash.hpp"

namespace vessarin::agent_panel {

namespace stdfs = std::filesystem;
namespace ev = agent::ev;
namespace rq = review_queue;
using brain::rpg::BoardColumn;

namespace {

std::string_view snap_attention_kind(rq::ReviewKind kind) {
  switch (kind) {
    case rq::ReviewKind::Ask: return "ask";
    case rq::ReviewKind::Dispatch: return "dispatch";
    case rq::ReviewKind::CampaignReview: return "campaign-review";
    case rq::ReviewKind::CampaignStuck: return "campaign-stuck";
    case rq::ReviewKind::Merge: return "merge";
    case rq::ReviewKind::AiReview: return "ai-review";
    case rq::ReviewKind::Automation: return "automation-paused";
    case rq::ReviewKind::AutomationResult: return "automation-result";
  }
  return "ask";
}

bool snap_board_open(BoardColumn column) { return column != BoardColumn::Done && column != BoardColumn::Aborted; }

const Clock& snap_clock(const PanelServices& svc) {
  return svc.run_services && svc.run_services->clock ? *svc.run_services->clock : system_clock();
}

// The cards that offer to start a campaign: a campaign card not yet
// announcing the finished campaign's review.
bool snap_is_create_card(const sessions::TranscriptEntry& entry) {
  return entry.notice && entry.notice->campaign && !entry.notice->campaign->finished &&
         !entry.notice->campaign->id.empty();
}

std::string snap_join(const std::vector<std::string>& ids) {
  std::string out;
  for (const std::string& id : ids) {
    if (!out.empty()) out += ',';
    out += id;
  }
  return out;
}

void snap_campaign_cards(phone_link::PhoneMirrorHost& host, PhoneInbox& inbox,
                         const std::optional<stdfs::path>& workspace, bool forced) {
  PhoneSnapshotState& state = host.phone_state().snapshots;
  const ChatChannel& chat = host.shown_project().visible;
  std::vector<std::string> cards;
  for (const sessions::TranscriptEntry& e : chat.transcript.entries) {
    if (snap_is_create_card(e)) cards.push_back(e.notice->campaign->id);
  }
  std::sort(cards.begin(), cards.end());
  cards.erase(std::unique(cards.begin(), cards.end()), cards.end());
  const std::vector<std::string> running = running_mission_ids(host);
  std::shared_ptr<brain::missions::MissionEngine> missions =
      host.services().run_services ? host.services().run_services->missions : nullptr;
  const QuestLoader load = [missions](const stdfs::path& root) {
    return missions ? missions->load_quests(root) : std::vector<brain::rpg::Quest>{};
  };
  const std::set<std::string, std::less<>> live = live_campaign_ids(
      host.phone_state().live_campaigns, running, workspace, snap_clock(host.services()), load,
      live_campaign_poster(host.services()));
  const std::string& conductor = host.services().conductor.conductor_campaign.value_or(std::string());
  std::string key = snap_join(cards) + "|" + snap_join(std::vector<std::string>(live.begin(), live.end())) + "|" +
                    conductor;
  // A card whose lookup had not answered yet is sent once it has.
  (void)host.campaign_facts().drain();
  const std::uint64_t answers = host.campaign_facts().answers_taken();
  if (!forced && state.campaign_card_key == key &&
      (state.campaign_cards_waiting.empty() || state.campaign_card_answers == answers)) {
    return;
  }
  state.campaign_card_key = std::move(key);
  state.campaign_card_answers = answers;
  std::optional<CampaignFilesStamp> stamp;
  std::set<std::string, std::less<>> visited;
  for (const sessions::TranscriptEntry& e : chat.transcript.entries) {
    if (!snap_is_create_card(e)) continue;
    const std::string& id = e.notice->campaign->id;
    if (!visited.insert(id).second) continue;
    const std::string status = (id == conductor || live.contains(id)) ? "running" : "ready";
    const auto known = state.campaign_card_states.find(id);
    if (!forced && !state.campaign_cards_waiting.contains(id) && known != state.campaign_card_states.end() &&
        known->second == status) {
      continue;
    }
    CampaignCardFacts facts{CampaignCardInfo{id, id, "", 0, false},
                            brain::missions::campaign_finish_label(id, false, false)};
    if (workspace) {
      // The card's title, size and placement come from the campaign's
      // lookup job, never from this frame: a card waits for its answer
      // about the files as they are now.
      if (!stamp) stamp = campaign_files_stamp(*workspace);
      const CampaignCardLookups::Seen seen = host.campaign_facts().facts(host.services(), *workspace, *stamp, id);
      // An answer taken after the card began to wait will do, so files
      // that keep changing cannot hold the card back.
      const auto waiting = state.campaign_cards_waiting.find(id);
      const bool newer = waiting != state.campaign_cards_waiting.end() && seen.answer_no > waiting->second;
      if (seen.facts == nullptr || (!seen.fresh && !newer)) {
        state.campaign_cards_waiting.try_emplace(id, answers);
        continue;
      }
      facts = *seen.facts;
    }
    state.campaign_cards_waiting.erase(id);
    inbox.publish(campaign_card_event(facts.info, status, facts.labels.summary, facts.labels.merges));
    state.campaign_card_states[id] = status;
  }
  std::erase_if(state.campaign_cards_waiting, [&](const auto& waiting) { return !visited.contains(waiting.first); });
}

void snap_attention(phone_link::PhoneMirrorHost& host, PhoneInbox& inbox, const std::optional<stdfs::path>& workspace,
                    double now, bool forced) {
  PhoneSnapshotState& state = host.phone_state().snapshots;
  if (!workspace) {
    if (state.attention_sent && !state.attention_sent->empty()) {
      inbox.publish(ev::Attention{});
      state.attention_sent.emplace();
    }
    return;
  }
  std::vector<agent::AttentionEntry> list;
  for (const rq::ReviewItem& item : host.review_items(workspace, now)) list.push_back(attention_entry(item));
  if (!forced && state.attention_sent == list) return;
  inbox.publish(ev::Attention{list});
  state.attention_sent = std::move(list);
}

// The memory strength and the board, read on the pool; each is sent from
// there when it changed (or always when forced), strength first. One job at
// a time: what a second would send could overtake the first's.
void snap_slow_refresh(phone_link::PhoneMirrorHost& host, const std::shared_ptr<PhoneInbox>& inbox,
                       const stdfs::path& workspace, bool forced) {
  std::shared_ptr<PhoneSlowSent> sent = host.phone_state().snapshots.slow;
  {
    std::lock_guard<std::mutex> hold(sent->lock);
    if (sent->running) {
      if (forced) {
        sent->forced_waiting = true;
        sent->waiting_workspace = workspace;
      }
      return;
    }
    sent->running = true;
    sent->jobs.fetch_add(1);
  }
  std::shared_ptr<PanelRunServices> services = host.services().run_services;
  BlockingPool& pool = services && services->start.pool != nullptr ? *services->start.pool : BlockingPool::global();
  pool.post([inbox, sent, services, root = workspace, forced]() mutable {
    const Clock& clock = services && services->clock ? *services->clock : system_clock();
    for (;;) {
      const brain::progress::BrainLevel level = brain::progress::brain_level(root, clock);
      const std::uint32_t per_mille = memory_per_mille(level.progress);
      std::vector<brain::rpg::Quest> missions;
      if (services && services->missions) missions = services->missions->load_quests(root);
      const std::vector<brain::campaign::Campaign> campaigns =
          brain::campaign::load_campaigns_newest_first(root, clock);
      std::vector<agent::BoardItem> board = phone_board(missions, campaigns, clock);
      const std::uint64_t fingerprint = board_fingerprint(board);
      bool send_strength = false;
      bool send_board = false;
      {
        std::lock_guard<std::mutex> hold(sent->lock);
        send_strength = forced || sent->memory_per_mille != per_mille;
        sent->memory_per_mille = per_mille;
        send_board = forced || sent->board_fingerprint != fingerprint;
        sent->board_fingerprint = fingerprint;
      }
      if (send_strength) inbox->publish(ev::MemoryStrength{std::clamp(level.progress, 0.0f, 1.0f)});
      if (send_board) inbox->publish(ev::Board{std::move(board)});
      std::lock_guard<std::mutex> hold(sent->lock);
      if (!sent->forced_waiting) {
        sent->running = false;
        break;
      }
      sent->forced_waiting = false;
      root = std::move(sent->waiting_workspace);
      sent->waiting_workspace.clear();
      forced = true;
    }
    sent->jobs.fetch_sub(1);
  });
}

}  // namespace

agent::AttentionEntry attention_entry(const rq::ReviewItem& item) {
  agent::AttentionEntry out;
  out.id = item.id;
  out.kind = std::string(snap_attention_kind(item.kind));
  out.title = item.title;
  out.source = item.source;
  agent::AttentionTarget target;
  std::visit(
      [&](const auto& t) {
        using T = std::decay_t<decltype(t)>;
        if constexpr (std::is_same_v<T, rq::target::Focused>) {
          target.kind = "chat";
          out.action = "Open chat";
        } else if constexpr (std::is_same_v<T, rq::target::Channel>) {
          target.kind = "session";
          target.id = std::to_string(t.channel_id);
          out.action = "Open chat";
        } else if constexpr (std::is_same_v<T, rq::target::Dispatch>) {
          target.kind = "dispatch";
          target.id = t.handle;
          out.action = "Review dispatch";
        } else if constexpr (std::is_same_v<T, rq::target::Campaign>) {
          target.kind = "campaign";
          target.id = t.id;
          out.action = "Open campaign";
        } else if constexpr (std::is_same_v<T, rq::target::Mission>) {
          target.kind = "mission";
          target.id = t.id;
          out.action = "Open mission";
        } else {
          // The source-control review and the automations file waiting
          // for approval are both done on the desktop.
          target.kind = std::is_same_v<T, rq::target::SourceControl> ? "source" : "automation";
          out.action = "Review on desktop";
        }
      },
      item.target);
  out.target = std::move(target);
  return out;
}

std::uint32_t memory_per_mille(float progress) {
  if (!(progress > 0.0f)) return 0;  // also NaN
  const double clamped = std::min(1.0, static_cast<double>(progress));
  const double scaled = std::round(clamped * 1000.0);
  if (scaled >= static_cast<double>(std::numeric_limits<std::uint32_t>::max())) {
    return std::numeric_limits<std::uint32_t>::max();
  }
  return static_cast<std::uint32_t>(scaled);
}

agent::BoardItem board_item(const brain::rpg::Quest& mission,
                            const std::map<std::string, std::string, std::less<>>& titles, const Clock& clock) {
  agent::BoardItem item;
  item.id = mission.id;
  item.title = mission.name;
  item.status = std::string(brain::rpg::board_column_display_name(mission.board_column(clock)));
  item.deps = mission.depends_on;
  item.agent = mission.assigned_agent;
  item.campaign = mission.campaign_id;
  if (mission.campaign_id) {
    if (const auto found = titles.find(*mission.campaign_id); found != titles.end()) item.campaign_title = found->second;
  }
  return item;
}

std::vector<agent::BoardItem> phone_board(std::span<const brain::rpg::Quest> missions,
                                          std::span<const brain::campaign::Campaign> campaigns, const Clock& clock) {
  std::map<std::string, std::string, std::less<>> titles;
  for (const brain::campaign::Campaign& c : campaigns) titles.emplace(c.id, c.title);
  std::vector<BoardColumn> columns;
  columns.reserve(missions.size());
  std::set<std::string, std::less<>> open_campaigns;
  for (const brain::rpg::Quest& m : missions) {
    columns.push_back(m.board_column(clock));
    if (!m.archived && m.campaign_id && snap_board_open(columns.back())) open_campaigns.insert(*m.campaign_id);
  }
  std::vector<agent::BoardItem> out;
  std::vector<bool> listed(missions.size(), false);
  for (std::size_t i = 0; i < missions.size(); ++i) {
    const brain::rpg::Quest& m = missions[i];
    if (m.archived || !m.campaign_id || !open_campaigns.contains(*m.campaign_id)) continue;
    out.push_back(board_item(m, titles, clock));
    listed[i] = true;
  }
  for (std::size_t i = 0; i < missions.size() && out.size() < kPhoneBoardLimit; ++i) {
    if (listed[i] || missions[i].archived || !snap_board_open(columns[i])) continue;
    out.push_back(board_item(missions[i], titles, clock));
  }
  return out;
}

std::uint64_t board_fingerprint(std::span<const agent::BoardItem> items) {
  SipHasher13 h;
  const auto field = [&h](std::string_view bytes) {
    h.write(bytes);
    h.write_u8(0xFF);
  };
  const auto optional = [&](const std::optional<std::string>& v) {
    h.write_u64_le(v ? 1 : 0);
    if (v) field(*v);
  };
  for (const agent::BoardItem& item : items) {
    field(item.id);
    field(item.title);
    field(item.status);
    h.write_u64_le(item.deps.size());
    for (const std::string& dep : item.deps) field(dep);
    optional(item.agent);
    optional(item.campaign);
    optional(item.campaign_title);
  }
  return h.finish();
}

std::vector<std::string> running_mission_ids(phone_link::PhoneMirrorHost& host) {
  std::vector<std::string> out;
  std::set<std::string, std::less<>> seen;
  const auto add = [&](const std::string& id) {
    if (!id.empty() && seen.insert(id).second) out.push_back(id);
  };
  for (const std::string& id : host.services().conductor.missions_in_flight) add(id);
  const auto chat_mission = [&](const ChatChannel& chat) {
    if (chat.run.running && !chat.run.run_cancel.is_cancelled() && chat.mission_focus) add(chat.mission_focus->mission_id);
  };
  chat_mission(host.shown_project().visible);
  for (const ChatChannel& c : host.shown_project().channels) chat_mission(c);
  return out;
}

void mirror_snapshots(phone_link::PhoneMirrorHost& host, const std::shared_ptr<PhoneInbox>& inbox,
                      const std::optional<stdfs::path>& workspace, double now, bool forced) {
  PhoneSnapshotState& state = host.phone_state().snapshots;
  // 1. Traffic, compared field by field with the deferral texts.
  ev::Traffic traffic = traffic_snapshot(host.services(), host.shown_project());
  if (forced || state.traffic_sent != traffic) {
    inbox->publish(traffic);
    state.traffic_sent = std::move(traffic);
  }
  // 2. The shown chat's campaign cards.
  snap_campaign_cards(host, *inbox, workspace, forced);
  // 3. What waits for the operator (one empty list once the project closes).
  snap_attention(host, *inbox, workspace, now, forced);
  if (!workspace) return;
  // 4 and 5. Memory strength and board, at most every 4 s unless forced.
  if (!forced && state.refresh_at && now - *state.refresh_at < 4.0) return;
  state.refresh_at = now;
  snap_slow_refresh(host, inbox, *workspace, forced);
}

}  // namespace vessarin::agent_panel
