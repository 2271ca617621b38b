// The second half of the phone mirror: the traffic of runs, the campaign
// cards of the shown chat, the list of what waits for the operator, and,
// at most every 4 s (a pool job, so no frame waits on the brain files), the
// memory strength and the mission board. Each is sent when it changed since
// it was last sent, and all of them in a forced frame.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "agent/model/events.hpp"
#include "brain/campaign/campaign.hpp"
#include "brain/rpg/quest_records.hpp"
#include "review_queue/review_items.hpp"
#include "util/time.hpp"

namespace vessarin::phone_link {
class PhoneMirrorHost;
}

namespace vessarin::agent_panel {

class PhoneInbox;

// What the slow refresh job last sent, shared with the job (under `lock`).
struct PhoneSlowSent {
  std::mutex lock;
  std::optional<std::uint32_t> memory_per_mille;
  std::optional<std::uint64_t> board_fingerprint;
  // Jobs under way (tests wait for zero). At most one runs: a refresh due
  // while it runs posts none, so an older board never reaches the phones
  // after a newer one; a forced one sets `forced_waiting` (with the project
  // it was for) and the running job, once done, runs once more, forced.
  std::atomic<int> jobs{0};
  bool running = false;
  bool forced_waiting = false;
  std::filesystem::path waiting_workspace;
};

// The mirror's caches of this half, kept for the panel's life.
struct PhoneSnapshotState {
  std::optional<agent::ev::Traffic> traffic_sent;
  std::optional<std::string> campaign_card_key;
  // Never pruned: a card keeps its last state sent.
  std::map<std::string, std::string, std::less<>> campaign_card_states;
  // The cards still to send once their campaign's lookup answers (with how
  // many lookup answers had come when each began to wait), and how many had
  // come when the cards were last gone through.
  std::map<std::string, std::uint64_t, std::less<>> campaign_cards_waiting;
  std::uint64_t campaign_card_answers = 0;
  std::optional<std::vector<agent::AttentionEntry>> attention_sent;
  // UI-clock seconds of the last slow refresh (none: never).
  std::optional<double> refresh_at;
  std::shared_ptr<PhoneSlowSent> slow = std::make_shared<PhoneSlowSent>();
};

// A review-queue item as the phone's attention entry: its kind's name, the
// button label and the target the phone opens.
agent::AttentionEntry attention_entry(const review_queue::ReviewItem& item);

// Progress towards the next brain level as per-mille, clamped to 0..1 and
// rounded.
std::uint32_t memory_per_mille(float progress);

// One board card of a stored mission; the campaign's title from `titles`.
agent::BoardItem board_item(const brain::rpg::Quest& mission,
                            const std::map<std::string, std::string, std::less<>>& titles, const Clock& clock);
// The board the phones show: every live mission of a campaign that still
// has open work, then the other open missions up to 60 cards in all.
std::vector<agent::BoardItem> phone_board(std::span<const brain::rpg::Quest> missions,
                                          std::span<const brain::campaign::Campaign> campaigns, const Clock& clock);
inline constexpr std::size_t kPhoneBoardLimit = 60;
// SipHash-1-3 of every card's fields with separators: equal boards, equal values.
std::uint64_t board_fingerprint(std::span<const agent::BoardItem> items);

// The mission ids of running work: the conductor's in-flight missions, then
// the shown chat's and the other busy chats' missions (not cancelled), each once.
std::vector<std::string> running_mission_ids(phone_link::PhoneMirrorHost& host);

// This half of the mirror, after the first half, only while a phone
// listens; `now` is the UI clock in seconds.
void mirror_snapshots(phone_link::PhoneMirrorHost& host, const std::shared_ptr<PhoneInbox>& inbox,
                      const std::optional<std::filesystem::path>& workspace, double now, bool forced);

}  // namespace vessarin::agent_panel
