// An in-memory mission board for the tests of its users (relaunch, Verify,
// mission targets). Missions are found by exact id, and with `prefix_match`
// also by id or title prefix, as the real board finds them.
#pragma once

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "memory/ops.hpp"
#include "relaunch/mission_board.hpp"

namespace vessarin::relaunch::testing {

class FakeBoard final : public MissionBoard {
 public:
  std::vector<Quest> quests;
  std::vector<Campaign> campaigns;
  std::optional<std::string> claimed;  // the mission claimed by any session
  bool fail_checkpoint = false;
  bool prefix_match = false;
  std::optional<std::string> fail_upsert;  // the save error text, when saving must fail
  std::size_t upserts = 0;                 // saves asked for (failed ones included)

  struct Checkpoint {
    std::string id, summary, next_action;
    std::size_t evidence = 0;
  };
  struct Claim {
    std::string id, session_id, agent_id, agent_name;
    std::uint64_t lease = 0;
  };
  std::vector<Checkpoint> checkpoints;
  std::vector<Claim> claims;
  // The team outbox: listing reads the real folder unless told to fail;
  // staged proposals are kept as (team folder, id).
  std::optional<std::string> fail_team_list;
  std::optional<std::string> fail_staging;
  std::vector<std::pair<stdfs::path, std::string>> staged;
  // A campaign that is starting, for Dispatch's guard.
  std::optional<CampaignStartConflict> starting_campaign;
  std::optional<CampaignStartConflict> campaign_start_conflict(const stdfs::path&, std::string_view) override {
    return starting_campaign;
  }

  Result<std::vector<Quest>> load_quests(const stdfs::path&) override { return quests; }
  std::optional<std::string> find_claimed_mission(const stdfs::path&, std::string_view) override { return claimed; }
  Result<Quest> find_mission(const stdfs::path&, std::string_view id) override {
    for (const Quest& q : quests) {
      if (q.id == id) return q;
    }
    if (prefix_match && !id.empty()) {
      for (const Quest& q : quests) {
        if (q.id.starts_with(id) || q.title.starts_with(id)) return q;
      }
    }
    return Error(ErrorKind::NotFound, "Mission not found.");
  }
  Status upsert_quest(const stdfs::path&, const Quest& quest) override {
    ++upserts;
    if (fail_upsert) return Error(*fail_upsert);
    for (Quest& q : quests) {
      if (q.id == quest.id) {
        q = quest;
        return {};
      }
    }
    quests.push_back(quest);
    return {};
  }
  Status checkpoint_mission(const stdfs::path&, std::string_view id, std::string_view summary,
                            std::string_view next_action, const std::vector<std::string>& evidence) override {
    if (fail_checkpoint) return Error("quests.json: read-only file system");
    checkpoints.push_back({std::string(id), std::string(summary), std::string(next_action), evidence.size()});
    return {};
  }
  Status claim_mission(const stdfs::path&, std::string_view id, std::string_view session_id, std::string_view agent_id,
                       std::string_view agent_name, std::uint64_t lease_seconds) override {
    claims.push_back({std::string(id), std::string(session_id), std::string(agent_id), std::string(agent_name),
                      lease_seconds});
    return {};
  }
  Result<std::vector<Campaign>> load_campaigns(const stdfs::path&) override { return campaigns; }
  Status set_restart_resume_pending(const stdfs::path&, const std::vector<std::string>& armed_ids) override {
    for (Campaign& c : campaigns) {
      c.restart_resume_pending = std::find(armed_ids.begin(), armed_ids.end(), c.id) != armed_ids.end();
    }
    return {};
  }
  Result<std::vector<memory::MemoryRecord>> list_team_records(const stdfs::path& team_folder) override {
    if (fail_team_list) return Error(*fail_team_list);
    return memory::read_memory_folder(team_folder);
  }
  // Team publication: the outbox as given (or its read error), recorded
  // proposals, and publications counted (thread-safe) with the report each
  // answers; credit events as given.
  std::vector<TeamPublicationProposal> outbox;
  std::optional<std::string> outbox_error;
  std::vector<TeamPublicationProposal> recorded;
  Result<PublishReport> publish_result = PublishReport{"Nothing new to share.", 0, false};
  // Shared by copies of the board (the count is the one thing threads race on).
  std::shared_ptr<std::atomic<std::size_t>> publishes = std::make_shared<std::atomic<std::size_t>>(0);
  std::optional<std::vector<std::string>> published_ids;
  std::optional<bool> published_push;
  std::vector<CreditEvent> credit_events;
  Status record_team_publication_proposal(const stdfs::path&, std::string_view id, std::string_view rel_path,
                                          std::string_view kind) override {
    recorded.push_back({std::string(id), std::string(rel_path), "", std::string(kind), ""});
    return {};
  }
  Result<std::vector<TeamPublicationProposal>> load_team_outbox(const stdfs::path&) override {
    if (outbox_error) return Error(*outbox_error);
    return outbox;
  }
  Result<PublishReport> publish_to_team(const stdfs::path&, const std::optional<std::vector<std::string>>& ids,
                                        bool push) override {
    if (publishes->fetch_add(1) == 0) {
      published_ids = ids;
      published_push = push;
    }
    return publish_result;
  }
  std::vector<CreditEvent> load_credit_events(const stdfs::path&) override { return credit_events; }
  Status stage_team_memory_publication(const stdfs::path& team_folder, std::string_view id) override {
    if (fail_staging) return Error(*fail_staging);
    staged.emplace_back(team_folder, std::string(id));
    return {};
  }
};

inline Quest quest(std::string id, QuestStatus status, std::optional<std::string> campaign = std::nullopt) {
  Quest q;
  q.id = std::move(id);
  q.title = "Mission " + q.id;
  q.status = status;
  q.campaign_id = std::move(campaign);
  return q;
}

}  // namespace vessarin::relaunch::testing
