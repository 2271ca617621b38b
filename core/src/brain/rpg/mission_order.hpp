// Two ordering rules over mission records for the areas that list them: the
// composer's newest-first order of the missions it may offer, and the
// conductor's walk over a campaign's missions that yields each one ready to
// run. Pure: nothing is read from files and nothing is kept.
#pragma once

#include <cstddef>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "brain/rpg/quest_records.hpp"

namespace vessarin::brain::rpg {

// True when `a` goes before `b`, newest first. A mission's key is its
// claim's `claimedAt` when it has a claim (an expired one too), else its
// `createdAt`; the greater key (byte order) goes first. For a stable sort.
bool compare_missions_by_recency(const Quest& a, const Quest& b);

// A walk over a list of missions: `next` is the position of the first one
// not yet examined.
struct MissionCursor {
  std::span<const Quest> missions;
  std::size_t next = 0;
};

using MissionIdSet = std::set<std::string, std::less<>>;

// The next ready mission from the cursor on, copied, or none when the list
// runs out; the cursor moves past every mission it examines. Ready: status
// active, and every `dependsOn` id that is in `campaign_ids` names a
// completed mission, the first of `campaign_missions` with that id deciding
// (no such mission: not ready). Ids outside `campaign_ids` are ignored.
std::optional<Quest> next_ready_campaign_mission(MissionCursor& cursor, const MissionIdSet& campaign_ids,
                                                 const std::vector<Quest>& campaign_missions);

}  // namespace vessarin::brain::rpg
