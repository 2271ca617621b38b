// The scheduler over a host that is not the agent panel: a finished
// hand-off and a conductor launch reach the chats only through the host's
// asks (the project's session, a new chat, the retirement of a worker
// chat, the run start, word that the chats changed).
#include "campaign_scheduler/campaign_host.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "campaign_scheduler/campaign_conductor.hpp"
#include "campaign_scheduler/mission_handoff.hpp"
#include "support/temp_dir.hpp"

namespace vessarin::agent_panel {
namespace {

namespace stdfs = std::filesystem;
namespace fx = conductor_effect;

// Two open projects, the first shown; every ask is written down.
class RecordingHost final : public CampaignHost {
 public:
  // Both folders are moved in before the visible chats are made, and the order of the new_chat()
  // calls gives the shown chat id 1 and the parked chat id 2. The vector gets its final size here
  // and is not resized later, so pointers and references into it stay good for the host's life.
  RecordingHost(stdfs::path shown_folder, stdfs::path parked_folder) {
    sessions_.resize(2);
    sessions_[0].folder = std::move(shown_folder);
    sessions_[1].folder = std::move(parked_folder);
    sessions_[0].visible = new_chat();
    sessions_[1].visible = new_chat();
  }

  PanelServices& services() override { return services_; }
  CampaignShipping& shipping() override { return shipping_; }
  // The 0 is the index of the shown project, so a note written to the shown chat lands in the
  // first session even when the mission belongs to the second.
  PanelSessions open_sessions() override { return PanelSessions{sessions_, 0}; }
  // Folders are compared as they are, without normalizing, so a test has to pass the same path it
  // gave the constructor. A folder of neither project gives null.
  ProjectSession* session_of(const stdfs::path& folder) override {
    for (ProjectSession& s : sessions_) {
      if (s.folder == folder) return &s;
    }
    return nullptr;
  }
  // The chat is returned by value and belongs to no project until the caller pushes it into a
  // channels list. Ids count up from 1 within one host.
  ChatChannel new_chat() override {
    ChatChannel chat;
    chat.channel_id = next_id_++;
    chat.session_key = next_session_key();
    return chat;
  }
  void note_chats_changed() override { ++changes; }
  // The session key is copied out before the erase, because the erase destroys the chat it is read
  // from. The index must be within the project's channels; it is not checked here.
  void retire_chat(ProjectSession& project, std::size_t index, const stdfs::path& workspace) override {
    retired.push_back({project.folder, project.channels[index].session_key, workspace});
    project.channels.erase(project.channels.begin() + static_cast<std::ptrdiff_t>(index));
  }
  // Nothing runs: the request is kept with the chat's id rather than a pointer to the chat, which
  // could dangle once the channels list grows or shrinks.
  void start_run(ChatChannel& chat, RunStartArgs args) override {
    started.push_back({chat.channel_id, std::move(args)});
  }
  std::optional<std::string>& restart_resume() override { return restart_resume_; }
  bool launch_campaign(const stdfs::path&, std::string_view campaign_id, bool, std::string_view, std::string) override {
    launched.emplace_back(campaign_id);
    return false;
  }
  std::optional<bool> take_restart_launch() override { return std::nullopt; }
  std::vector<std::string> launched;

  ProjectSession& parked() { return sessions_[1]; }

  // Holds copies, so a test can still check which chat was retired after it has left its project.
  struct Retired {
    stdfs::path project;
    std::string session_key;
    stdfs::path workspace;
  };
  struct Started {
    std::uint64_t chat_id = 0;
    RunStartArgs args;
  };
  int changes = 0;
  std::vector<Retired> retired;
  std::vector<Started> started;

 private:
  PanelServices services_;
  std::optional<std::string> restart_resume_;
  CampaignShipping shipping_;
  std::vector<ProjectSession> sessions_;
  std::uint64_t next_id_ = 1;
};

// Builds the chat a finished mission is matched to: isolated, focused on the mission id, with the
// reply as its last assistant entry. The id comes from the host, so it differs from the ids of the
// visible chats. The caller still has to add it to a project.
ChatChannel worker_chat(RecordingHost& host, const std::string& mission_id, const std::string& reply) {
  ChatChannel chat = host.new_chat();
  chat.isolated = true;
  chat.mission_focus = MissionFocus{mission_id, "Mission " + mission_id, std::string(kMissionInProgress)};
  chat.transcript.entries.push_back(new_transcript_entry(sessions::EntryRole::Assistant, reply));
  return chat;
}

// The attempts value is the number of retries used before this hand-off; the tests below expect
// the stored count to become attempts + 1 when a mission is resumed or reassigned. Fields not set
// here keep their defaults.
MissionHandoffResult handoff(const stdfs::path& workspace, std::string mission_id, MissionHandoffKind kind,
                             std::uint32_t attempts) {
  MissionHandoffResult r;
  r.workspace = workspace;
  r.entry.mission_id = mission_id;
  r.entry.mission_title = "Mission " + mission_id;
  r.kind = kind;
  r.attempts = attempts;
  return r;
}

// The two folders are declared before the host because members are initialized in declaration
// order and the host's initializer reads both paths.
class CampaignHostTest : public ::testing::Test {
 protected:
  vessarin::testing::TempDir shown_dir;
  vessarin::testing::TempDir parked_dir;
  RecordingHost host{shown_dir.path(), parked_dir.path()};
};

// Seeds the state a running mission leaves behind (in flight, one retry counted, a hand-off job
// running), sends the result through the job channel, and checks that one drain clears all of it
// and retires the chat.
TEST_F(CampaignHostTest, AMergedMissionRetiresItsWorkerChatInItsOwnProjectThroughTheHost) {
  host.parked().channels.push_back(worker_chat(host, "qst_a", "Wrote the parser.\nMore below."));
  // Copied rather than referenced, since the drain erases the chat that owns the string.
  const std::string worker_key = host.parked().channels.back().session_key;
  host.services().conductor.missions_in_flight.insert("qst_a");
  host.services().conductor.mission_retries["qst_a"] = 1;
  host.services().conductor.mission_handoff_running = true;
  ASSERT_TRUE(host.services().jobs.mission_handoff->send(
      handoff(parked_dir.path(), "qst_a", MissionHandoffKind::Merged, 1)));

  EXPECT_TRUE(drain_mission_handoffs(host));

  ASSERT_EQ(host.retired.size(), 1u);
  EXPECT_EQ(host.retired[0].project, parked_dir.path());
  EXPECT_EQ(host.retired[0].session_key, worker_key);
  EXPECT_EQ(host.retired[0].workspace, parked_dir.path());
  EXPECT_TRUE(host.parked().channels.empty());
  // One merged hand-off gives one change notice, although the drain both retires a chat and writes
  // a note.
  EXPECT_EQ(host.changes, 1);
  EXPECT_FALSE(host.services().conductor.mission_handoff_running);
  EXPECT_FALSE(host.services().conductor.missions_in_flight.contains("qst_a"));
  EXPECT_FALSE(host.services().conductor.mission_retries.contains("qst_a"));
  // The note goes to the shown chat, with the worker's first line.
  ASSERT_FALSE(host.visible().transcript.entries.empty());
  // The reply was "Wrote the parser.\nMore below.", so the text is cut at the line break and an
  // ellipsis stands for the rest.
  EXPECT_EQ(host.visible().transcript.entries.back().text, "\u2192 Mission qst_a \u2014 Wrote the parser.\u2026");
  // The first drain took the only result, so a second one finds nothing and reports that by
  // returning false.
  EXPECT_FALSE(drain_mission_handoffs(host));
}

// A mission that runs again gets a new worker chat from the conductor, so
// the ended attempt's chat is kept as a session and leaves the rail; one
// no agent could take stays for the operator to read.
TEST_F(CampaignHostTest, AResumedOrReassignedMissionRetiresItsEndedAttemptsChat) {
  // Each row gives the retries used so far, whether the ended chat should go, and the exact note
  // expected in the shown chat.
  struct Case {
    MissionHandoffKind kind;
    std::uint32_t attempts;
    bool retires;
    std::string text;
  };
  for (const Case& c : {
           Case{MissionHandoffKind::Retried, 0, true,
                "Mission \"Mission qst_b\" didn't finalize its run \u2014 resuming it (attempt 1/2)."},
           Case{MissionHandoffKind::Retried, 1, true,
                "Mission \"Mission qst_b\" didn't finalize its run \u2014 resuming it (attempt 2/2)."},
           Case{MissionHandoffKind::Reassigned, 0, true,
                "Mission \"Mission qst_b\" blocked on a read-only owner \u2014 reassigned to a write-capable agent and "
                "re-dispatching (attempt 1/2)."},
           Case{MissionHandoffKind::Reassigned, 1, true,
                "Mission \"Mission qst_b\" blocked on a read-only owner \u2014 reassigned to a write-capable agent and "
                "re-dispatching (attempt 2/2)."},
           Case{MissionHandoffKind::ReassignFailed, 0, false,
                "Mission \"Mission qst_b\" blocked on a read-only owner and no write-capable agent could take it "
                "\u2014 review it on the board."},
       }) {
    // A new host for each row, so retry counts, retired chats and notes from one kind cannot
    // satisfy the checks of the next.
    RecordingHost h{shown_dir.path(), parked_dir.path()};
    h.parked().channels.push_back(worker_chat(h, "qst_b", "Tried."));
    const std::string key = h.parked().channels.back().session_key;
    h.services().conductor.missions_in_flight.insert("qst_b");
    ASSERT_TRUE(h.services().jobs.mission_handoff->send(handoff(parked_dir.path(), "qst_b", c.kind, c.attempts)));

    EXPECT_TRUE(drain_mission_handoffs(h));

    EXPECT_FALSE(h.services().conductor.missions_in_flight.contains("qst_b"));
    // With attempts 0 the count becomes 1 and the note says "attempt 1/2"; with attempts 1 it
    // becomes 2 and says "attempt 2/2". The failed reassignment is counted too, 0 becoming 1,
    // although its chat stays.
    EXPECT_EQ(h.services().conductor.mission_retries.at("qst_b"), c.attempts + 1);
    if (c.retires) {
      ASSERT_EQ(h.retired.size(), 1u);
      EXPECT_EQ(h.retired[0].session_key, key);
      EXPECT_TRUE(h.parked().channels.empty());
      EXPECT_EQ(h.changes, 1);
    } else {
      EXPECT_TRUE(h.retired.empty());
      EXPECT_EQ(h.parked().channels.size(), 1u);
    }
    ASSERT_EQ(h.visible().transcript.entries.size(), 1u);
    EXPECT_EQ(h.visible().transcript.entries.back().text, c.text);
  }
}

// A mission that pauses, blocks after its attempts or fails is no longer in flight, but its chat
// stays in the project and no change notice goes out. The shown chat still gets one note for it.
TEST_F(CampaignHostTest, OtherHandOffsLeaveTheChatsAlone) {
  struct Case {
    MissionHandoffKind kind;
    std::uint32_t attempts;
    std::optional<std::uint32_t> retries_after;
  };
  for (const Case& c : {Case{MissionHandoffKind::PausedByAgent, 1, std::nullopt},
                        Case{MissionHandoffKind::BlockedAfterAttempts, 2, std::nullopt},
                        Case{MissionHandoffKind::Failed, 0, std::nullopt}}) {
    RecordingHost h{shown_dir.path(), parked_dir.path()};
    h.parked().channels.push_back(worker_chat(h, "qst_b", "Still going."));
    h.services().conductor.missions_in_flight.insert("qst_b");
    ASSERT_TRUE(h.services().jobs.mission_handoff->send(handoff(parked_dir.path(), "qst_b", c.kind, c.attempts)));

    EXPECT_TRUE(drain_mission_handoffs(h));

    EXPECT_TRUE(h.retired.empty());
    EXPECT_EQ(h.changes, 0);
    EXPECT_EQ(h.parked().channels.size(), 1u);
    EXPECT_FALSE(h.services().conductor.missions_in_flight.contains("qst_b"));
    const auto& retries = h.services().conductor.mission_retries;
    if (c.retries_after) {
      ASSERT_TRUE(retries.contains("qst_b"));
      EXPECT_EQ(retries.at("qst_b"), *c.retries_after);
    } else {
      // No retry count was seeded, so this shows that the drain adds none for these kinds.
      EXPECT_FALSE(retries.contains("qst_b"));
    }
    EXPECT_EQ(h.visible().transcript.entries.size(), 1u);
  }
}

// Hands the drain a pass result with one prepared launch, as the pass job would, so that turning a
// launch into a chat and a run request is tested without git.
TEST_F(CampaignHostTest, ALaunchMakesTheWorkerChatInTheWorkspacesProjectAndStartsItsRunThroughTheHost) {
  host.services().conductor.conductor_campaign = "cmp_1";
  host.services().conductor.conductor_pass_running = true;
  host.services().agent_mode = settings::PermissionMode::AcceptEdits;
  fx::Launch launch;
  launch.mission_id = "qst_c";
  launch.mission_name = "Parser";
  launch.session_key = "ses-worker-c";
  launch.prompt = "Build the parser";
  // The worktree folders are not created here: the host only records the run start, so the paths
  // serve as values to compare.
  launch.worktree = parked_dir.path() / "wt-c";
  launch.branch = "campaign-cmp_1-qst_c";
  launch.integration_worktree = parked_dir.path() / "wt-int";
  // The result carries the parked project's folder but the shown chat's id, which separates where
  // the worker chat must go from the chat the operator is looking at. The launch is copied into
  // the list, so it can still be compared with after the pass is moved away.
  ConductorPassResult pass{parked_dir.path(), "cmp_1", host.visible().channel_id, {launch}};
  ASSERT_TRUE(host.services().jobs.conductor_pass->send(std::move(pass)));

  EXPECT_TRUE(drain_campaign_conductor(host));

  EXPECT_FALSE(host.services().conductor.conductor_pass_running);
  ASSERT_EQ(host.parked().channels.size(), 1u);
  const ChatChannel& worker = host.parked().channels.back();
  // The key from the launch replaces the one new_chat() gave, so the chat and the prepared launch
  // share one session.
  EXPECT_EQ(worker.session_key, "ses-worker-c");
  EXPECT_TRUE(worker.isolated);
  EXPECT_EQ(worker.isolation_worktree, launch.worktree);
  EXPECT_EQ(worker.worktree_return_repo, launch.integration_worktree);
  ASSERT_TRUE(worker.mission_focus);
  EXPECT_EQ(worker.mission_focus->mission_id, "qst_c");
  ASSERT_EQ(host.started.size(), 1u);
  EXPECT_EQ(host.started[0].chat_id, worker.channel_id);
  // The two folders differ on purpose: the project folder stays the parked project, while the run
  // works inside the mission's worktree.
  EXPECT_EQ(host.started[0].args.project_folder, parked_dir.path());
  EXPECT_EQ(host.started[0].args.run_folder, launch.worktree);
  EXPECT_EQ(host.started[0].args.prompt, "Build the parser");
  EXPECT_EQ(host.changes, 1);
  EXPECT_TRUE(host.services().conductor.missions_in_flight.contains("qst_c"));
  EXPECT_TRUE(host.visible().transcript.entries.empty());
}

}  // namespace
}  // namespace vessarin::agent_panel
