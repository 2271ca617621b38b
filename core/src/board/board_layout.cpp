// The board's selectors (filters, search, the missions pulled in as
// dependencies) and the blueprint layout: one lane per campaign, rows by
// dependency level inside a lane.
#include <algorithm>
#include <map>
#include <unordered_set>

#include "board/board_tab.hpp"
#include "util/text.hpp"
#include "util/text_case.hpp"

namespace vessarin::board {

// A search of nothing but whitespace becomes the empty query, which matches_search lets through
// for every mission.
std::string search_query(std::string_view search) { return text::to_lower_unicode(text::trim(search)); }

// The query must already be trimmed and lowered by search_query: only the fields are lowered here,
// so a capital letter in the query would never match.
bool matches_search(const Quest& m, std::string_view query) {
  if (query.empty()) return true;
  auto has = [&](std::string_view field) { return text::to_lower_unicode(field).find(query) != std::string::npos; };
  return has(m.name) || has(m.description) || (m.next_action && has(*m.next_action));
}

// Archived missions are counted too, and filters and search play no part, so the totals can exceed
// the cards on the board.
CampaignMissionCounts campaign_mission_counts(const std::vector<Quest>& missions, std::string_view campaign_id) {
  CampaignMissionCounts counts;
  for (const Quest& q : missions) {
    if (!q.campaign_id || *q.campaign_id != campaign_id) continue;
    ++counts.total;
    if (q.status == brain::rpg::QuestStatus::Completed) ++counts.completed;
    if (q.status == brain::rpg::QuestStatus::Blocked) ++counts.blocked;
  }
  return counts;
}

namespace {

// ReadyForReview is not under way, though campaign_open accepts it: such a campaign still gets a
// collapsed lane, but no longer keeps its Done missions past the column filter.
bool campaign_under_way(CampaignState s) {
  return s == CampaignState::Planning || s == CampaignState::Running || s == CampaignState::Paused;
}

bool campaign_open(CampaignState s) { return s != CampaignState::Done && s != CampaignState::Aborted; }

// A lane: a campaign id, or none for missions without a campaign.
struct BoardLane {
  std::optional<std::string> key;
  // The lane's sort key, compared as text: the earliest created_at of its visible missions, or the
  // campaign's own for a collapsed lane without any.
  std::string stamp;
  std::vector<std::size_t> members;  // indices into `missions`
};

// Campaign lanes come first by stamp, and the lane without a campaign goes last whatever its
// stamp.
bool lane_key_less(const BoardLane& a, const BoardLane& b) {
  if (a.key.has_value() != b.key.has_value()) return a.key.has_value();
  if (!a.key) return false;
  return a.stamp < b.stamp;
}

}  // namespace

// Uses the clock handed over by the last installed rebuild, or the system clock before the first
// one.
BoardColumn BoardTab::column_of(const Quest& mission) const { return mission.board_column(clock()); }

bool BoardTab::passes_filters(const Quest& m) const {
  // Decided before the collapse check, so with show_archived on, an archived mission passes even
  // when its campaign is collapsed.
  if (m.archived) return show_archived;
  if (m.campaign_id && is_campaign_collapsed(*m.campaign_id)) return false;
  const BoardColumn c = column_of(m);
  if (column_filter[static_cast<std::size_t>(c)]) return true;
  // With the Done column filtered out, finished missions of a campaign still under way stay
  // visible.
  if (c == BoardColumn::Done && m.campaign_id) {
    for (const Campaign& campaign : campaigns) {
      if (campaign.id == *m.campaign_id && campaign_under_way(campaign.status)) return true;
    }
  }
  return false;
}

// Works in two passes, because a match may refer to a mission that stands earlier in the list.
// References are taken from matches only, so a chain is followed one step: if A matches and
// depends on B, which depends on C, B is pulled in but C is not. The sets hold views into
// `missions`, which must not change meanwhile.
std::vector<std::size_t> BoardTab::visible_missions() const {
  const std::string query = search_query(search);
  std::unordered_set<std::string_view> matched;
  std::unordered_set<std::string_view> referenced;
  for (const Quest& m : missions) {
    if (!passes_filters(m) || !matches_search(m, query)) continue;
    matched.insert(m.id);
    if (m.parent_mission) referenced.insert(*m.parent_mission);
    for (const std::string& d : m.depends_on) referenced.insert(d);
  }
  std::vector<std::size_t> out;
  for (std::size_t i = 0; i < missions.size(); ++i) {
    const Quest& m = missions[i];
    bool keep = matched.contains(m.id);
    if (!keep && referenced.contains(m.id)) {
      const BoardColumn c = column_of(m);
      // A pulled-in mission skips the search, and skips the filters too unless it is Done or
      // Aborted.
      keep = (c != BoardColumn::Done && c != BoardColumn::Aborted) || passes_filters(m);
    }
    if (keep) out.push_back(i);
  }
  return out;
}

// Counts matches without the missions they pull in, so one match with a hidden parent gives 1 here
// while visible_missions returns two.
std::size_t BoardTab::visible_mission_count() const {
  const std::string query = search_query(search);
  return static_cast<std::size_t>(std::count_if(missions.begin(), missions.end(), [&](const Quest& m) {
    return passes_filters(m) && matches_search(m, query);
  }));
}

bool BoardTab::is_campaign_collapsed(std::string_view campaign_id) const {
  const auto it = collapsed_campaigns.find(campaign_id);
  return it != collapsed_campaigns.end() && it->second;
}

// Reads the positions of the last layout_blueprint, so a collapsed campaign, whose missions get no
// cards, yields false.
bool BoardTab::campaign_has_open_card(std::string_view campaign_id) const {
  return std::any_of(missions.begin(), missions.end(), [&](const Quest& m) {
    return m.campaign_id && *m.campaign_id == campaign_id &&
           (m.status == brain::rpg::QuestStatus::Active || m.status == brain::rpg::QuestStatus::Blocked) &&
           card_positions.contains(m.id);
  });
}

std::size_t BoardTab::ready_for_review_count() const {
  return static_cast<std::size_t>(std::count_if(campaigns.begin(), campaigns.end(), [](const Campaign& c) {
    return c.status == CampaignState::ReadyForReview;
  }));
}

void BoardTab::focus_campaign(std::string_view campaign_id) {
  const std::string id(campaign_id);
  // Must precede visible_missions, since passes_filters rejects the missions of a collapsed
  // campaign.
  collapsed_campaigns[id] = false;
  campaign_nodes.erase(id);
  // Selects the first visible mission in list order; when there is none, the earlier selection
  // stays.
  for (const std::size_t i : visible_missions()) {
    if (missions[i].campaign_id == id) {
      selected_mission = missions[i].id;
      break;
    }
  }
  pending_card_focus.reset();
  pending_campaign_focus = id;
  kanban_mode = false;
  layout_blueprint();
}

void BoardTab::layout_blueprint() {
  card_positions.clear();
  campaign_nodes.clear();
  geometry_dirty = true;

  const std::vector<std::size_t> visible = visible_missions();
  std::vector<BoardLane> lanes;
  // The keys are views into the ids held by `missions` and `campaigns`, not into `lanes`, whose
  // strings move as it grows.
  std::unordered_map<std::string_view, std::size_t> lane_of_campaign;
  std::optional<std::size_t> lane_without_campaign;
  for (const std::size_t i : visible) {
    const Quest& m = missions[i];
    std::size_t lane = 0;
    if (m.campaign_id) {
      const auto [it, fresh] = lane_of_campaign.try_emplace(*m.campaign_id, lanes.size());
      if (fresh) lanes.push_back({m.campaign_id, m.created_at, {}});
      lane = it->second;
    } else {
      if (!lane_without_campaign) {
        lane_without_campaign = lanes.size();
        lanes.push_back({std::nullopt, m.created_at, {}});
      }
      lane = *lane_without_campaign;
    }
    BoardLane& l = lanes[lane];
    l.members.push_back(i);
    if (m.created_at < l.stamp) l.stamp = m.created_at;
  }
  for (const Campaign& c : campaigns) {
    // A collapsed campaign may already have a lane, through a shown archived mission or a
    // pulled-in dependency; the lookup keeps it from getting a second one.
    if (!is_campaign_collapsed(c.id) || !campaign_open(c.status) || lane_of_campaign.contains(c.id)) continue;
    lane_of_campaign.emplace(c.id, lanes.size());
    lanes.push_back({c.id, c.created_at, {}});
  }
  // The indices in lane_of_campaign and lane_without_campaign no longer hold after the sort. Lanes
  // with equal stamps keep the order they were added in.
  std::stable_sort(lanes.begin(), lanes.end(), lane_key_less);

  float x = 0;
  std::unordered_map<std::string_view, std::size_t> slot_of;
  std::vector<std::size_t> level;        // per slot: one per distinct id of the lane
  std::vector<std::size_t> member_slot;  // per member
  std::vector<std::vector<std::size_t>> member_deps;  // per member: slots of its in-lane dependencies
  for (const BoardLane& lane : lanes) {
    if (lane.key && is_campaign_collapsed(*lane.key)) {
      // A collapsed lane is a single node; any members it has get no card position.
      campaign_nodes[*lane.key] = {x, 0};
      x += kCollapsedLaneWidth;
      continue;
    }
    if (lane.members.empty()) {
      x += kCollapsedLaneWidth;
      continue;
    }
    // Levels: repeated passes in lane order, at most one per member, until
    // a pass changes nothing; a cycle therefore ends with finite levels.
    // Ids are resolved to slots once, so a pass does no hashing.
    slot_of.clear();
    // Slots are numbered 0, 1, 2 in lane order, and a repeated id keeps its first slot.
    for (const std::size_t i : lane.members) slot_of.try_emplace(missions[i].id, slot_of.size());
    level.assign(slot_of.size(), 0);
    member_slot.clear();
    member_deps.resize(lane.members.size());
    for (std::size_t k = 0; k < lane.members.size(); ++k) {
      const Quest& m = missions[lane.members[k]];
      member_slot.push_back(slot_of.at(m.id));
      // The lists are reused from lane to lane, so the previous lane's slots must be cleared.
      member_deps[k].clear();
      for (const std::string& d : m.depends_on) {
        const auto it = slot_of.find(d);
        // Dependencies in another lane or not visible are dropped and do not push a mission down.
        if (it != slot_of.end()) member_deps[k].push_back(it->second);
      }
    }
    // With C, B, A in lane order, C depending on B and B on A, the first pass gives C 1, B 1, A 0,
    // the second raises C to 2, and the third changes nothing. If just A and B depend on each
    // other, two passes end at 3 and 4.
    for (std::size_t pass = 0; pass < lane.members.size(); ++pass) {
      bool moved = false;
      for (std::size_t k = 0; k < lane.members.size(); ++k) {
        std::size_t next = 0;
        for (const std::size_t d : member_deps[k]) next = std::max(next, level[d] + 1);
        std::size_t& mine = level[member_slot[k]];
        if (mine != next) {
          mine = next;
          moved = true;
        }
      }
      if (!moved) break;
    }
    std::map<std::size_t, std::vector<std::size_t>> rows;
    for (std::size_t k = 0; k < lane.members.size(); ++k) rows[level[member_slot[k]]].push_back(lane.members[k]);
    std::size_t widest = 1;
    for (auto& [r, row] : rows) {
      // The id breaks ties between equal creation times, so cards do not swap places between
      // layouts.
      std::sort(row.begin(), row.end(), [&](std::size_t a, std::size_t b) {
        const Quest& qa = missions[a];
        const Quest& qb = missions[b];
        if (qa.created_at != qb.created_at) return qa.created_at < qb.created_at;
        return qa.id < qb.id;
      });
      for (std::size_t j = 0; j < row.size(); ++j) {
        card_positions[missions[row[j]].id] = {x + static_cast<float>(j) * kCardPitch,
                                               static_cast<float>(r) * kRowPitch};
      }
      widest = std::max(widest, row.size());
    }
    // The widest row sets the lane's width: rows of one and three cards advance x by three card
    // pitches plus the margin.
    x += static_cast<float>(widest) * kCardPitch + kLaneMargin;
  }
}

}  // namespace vessarin::board
