// The phone link over a host that writes down what it is asked: every kind
// of queued frame becomes its one action (or window command) in the order
// sent, a prompt keeps the mode it was sent under only when a later frame of
// its burst changes the mode, the burst's replies are asked for once after
// its last frame, and a project is opened only when it is the operator's.
#include "phone_link/phone_link.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/temp_dir.hpp"
#include "window_api/app_command.hpp"

namespace vessarin::phone_link {
namespace {

using namespace remote::client;
using settings::PermissionMode;

// The switch names each mode without a default, which lets a compiler warn when a new mode is
// added. The "?" is reached only by a value outside the listed ones.
std::string mode_name(PermissionMode m) {
  switch (m) {
    case PermissionMode::Plan: return "plan";
    case PermissionMode::AcceptEdits: return "edits";
    case PermissionMode::Bypass: return "bypass";
  }
  return "?";
}

// Writes each action as one line of text, so a test compares a whole burst with a list of strings.
// Window commands go to a list of their own, and the order between a command and a log line is not
// recorded.
class RecordingHost final : public PhoneLinkHost {
 public:
  std::vector<std::string> log;
  // The mode in force before a burst. A prompt pinned ahead of the first mode change is therefore
  // logged "under edits".
  PermissionMode current = PermissionMode::AcceptEdits;
  std::vector<std::filesystem::path> projects;
  app::CommandList list;

  PermissionMode mode() const override { return current; }
  void set_mode(PermissionMode m) override {
    // The new mode has to be kept, not just logged, because mode() must answer with it for the
    // frames that follow in the same burst.
    current = m;
    log.push_back("mode " + mode_name(m));
  }
  void set_effort(std::string_view e) override { log.push_back("effort " + std::string(e)); }
  void set_model(const SetModel& p) override { log.push_back("model " + p.key + " " + p.model); }
  void focus_mission(const std::string& id) override { log.push_back("focus mission " + id); }
  void focus_campaign(const std::string& id) override { log.push_back("focus campaign " + id); }
  void switch_chat(std::uint64_t id) override { log.push_back("switch " + std::to_string(id)); }
  void wait_prompt(Prompt p, std::optional<PermissionMode> m) override {
    // The suffix appears only when the prompt was given a mode of its own: "prompt look under
    // plan" is pinned, while "prompt go" runs with whatever mode is in force.
    log.push_back("prompt " + p.text + (m ? " under " + mode_name(*m) : ""));
  }
  void queue_prompt(QueuePrompt p) override { log.push_back("queue " + p.text); }
  void dequeue(std::uint64_t id) override { log.push_back("dequeue " + std::to_string(id)); }
  void pause_queue(bool paused) override { log.push_back(paused ? "pause" : "resume"); }
  // Only the number of operations is logged, not their contents. An empty list is logged too, as
  // "drafts 0", which is how the tests see that held drafts got their turn.
  void change_drafts(std::vector<DraftOp> ops) override { log.push_back("drafts " + std::to_string(ops.size())); }
  void resume_mission(const std::string& id) override { log.push_back("resume " + id); }
  void merge_campaign(const std::string& id) override { log.push_back("merge " + id); }
  void start_campaign(const std::string& id) override { log.push_back("start " + id); }
  void abort_campaign(const std::string& id) override { log.push_back("abort " + id); }
  void launch_test(const std::string& id) override { log.push_back("launch test " + id); }
  void draft_pr(const std::string& id) override { log.push_back("draft pr " + id); }
  void kill_job(std::uint64_t id) override { log.push_back("kill " + std::to_string(id)); }
  void sign_in(const std::string& provider) override { log.push_back("sign in " + provider); }
  void resync() override { log.push_back("resync"); }
  // One call carries the answers for the whole burst. A part that nobody asked for prints as "-",
  // and flags print as 0 or 1.
  void reply(PhoneReplies r) override {
    log.push_back("reply diff=" + r.file_diff.value_or("-") + " progress=" + std::to_string(r.progress) +
                  " draft=" + (r.draft ? std::to_string(*r.draft) : "-") + " hub=" + std::to_string(r.mcp_hub) +
                  " secret=" + (r.mcp_secret ? r.mcp_secret->name : "-") +
                  " server=" + (r.add_mcp_server ? r.add_mcp_server->name : "-"));
  }
  void tell_phone(std::string text) override { log.push_back("tell " + text); }
  app::CommandList& commands() override { return list; }
  std::vector<std::filesystem::path> own_projects() const override { return projects; }
};

TEST(PhoneLink, EachFrameBecomesItsActionInTheOrderSent) {
  RecordingHost host;
  // Twenty-eight frames give twenty-five log lines. Answer, Steer and Cancel at the end leave
  // neither a line nor a window command here. Each draft frame makes its own call with one
  // operation, which keeps it in place between the frames around it.
  apply_phone_frames(host, {SetReasoningEffort{"high"}, SetModel{"codex", "gpt-5"}, FocusMission{"m1"},
                            FocusCampaign{"c0"}, SwitchSession{3}, QueuePrompt{"later", {}}, Dequeue{7},
                            SetQueuePaused{true}, DraftAdd{"idea", {}}, DraftEdit{2, "kept", {}}, DraftRemove{2},
                            DraftMove{2, true}, DraftRun{1}, ResumeMission{"m2"}, CampaignMerge{"c1"},
                            StartCampaign{"c2"}, AbortCampaign{"c3"}, CampaignLaunchTest{"c4"}, CampaignDraftPr{"c5"},
                            KillBgJob{9}, KillBgJob{10}, Reauthenticate{"grok"}, Resync{}, Prompt{"go", {}},
                            SetQueuePaused{false}, Answer{"q", "yes"}, Steer{"left"}, Cancel{}});
  // "resume m2" is the mission and the bare "resume" is the queue being unpaused. There is no
  // "drafts 0", since the burst had draft frames, and no reply line, since nothing in it asked for
  // one.
  EXPECT_EQ(host.log, (std::vector<std::string>{
                          "effort high", "model codex gpt-5", "focus mission m1", "focus campaign c0", "switch 3",
                          "queue later", "dequeue 7", "pause", "drafts 1", "drafts 1", "drafts 1", "drafts 1",
                          "drafts 1", "resume m2", "merge c1", "start c2", "abort c3", "launch test c4", "draft pr c5",
                          "kill 9", "kill 10", "sign in grok", "resync", "prompt go", "resume"}));
  EXPECT_TRUE(host.list.take_all().empty());
}

TEST(PhoneLink, APromptKeepsTheModeItWasSentUnderWhenALaterFrameChangesIt) {
  struct Row {
    const char* name;
    std::vector<remote::ClientFrame> burst;
    std::vector<std::string> log;
  };
  // In the first row "look" is followed by SetMode "auto", so it is pinned to plan, the mode set
  // just before it. "change" has no mode frame after it and carries none. The word "auto" selects
  // AcceptEdits and "yolo" selects Bypass.
  const std::vector<Row> rows = {
      {"plan, prompt, back, prompt",
       {SetMode{"plan"}, Prompt{"look", {}}, SetMode{"auto"}, Prompt{"change", {}}},
       {"mode plan", "prompt look under plan", "mode edits", "prompt change"}},
      {"a prompt with no change after it runs with the mode in force when it starts",
       {SetMode{"yolo"}, Prompt{"go", {}}},
       {"mode bypass", "prompt go"}},
      {"a word that names no mode changes nothing, so it pins nothing",
       {Prompt{"go", {}}, SetMode{"sideways"}},
       {"prompt go"}},
      {"two prompts before one change both keep the mode",
       {Prompt{"a", {}}, Prompt{"b", {}}, SetMode{"plan"}, Prompt{"c", {}}},
       {"prompt a under edits", "prompt b under edits", "mode plan", "prompt c"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    RecordingHost host;
    apply_phone_frames(host, row.burst);
    // A burst without draft frames also logs "drafts 0". It is taken out here so that the rows can
    // list just modes and prompts.
    host.log.erase(std::remove(host.log.begin(), host.log.end(), "drafts 0"), host.log.end());
    EXPECT_EQ(host.log, row.log);
  }
}

TEST(PhoneLink, RepliesAreAskedForOnceAfterTheBurstAndHeldDraftsGoOnWithoutOne) {
  RecordingHost host;
  // Several requests of one kind share a single slot in the reply, and the last one stays: b.cpp
  // over a.cpp, draft 2 over draft 1, secret B over secret A.
  apply_phone_frames(host, {GetFileDiff{"a.cpp"}, GetProgress{}, GetDraft{1}, GetFileDiff{"b.cpp"}, GetDraft{2},
                            GetMcpHub{}, SetMcpSecret{"A", "1"}, SetMcpSecret{"B", "2"},
                            AddMcpServer{"docs", "npx", {}, std::nullopt, {}}, Resync{}});
  // Resync was sent last but is logged first, because it acts at its place in the burst while the
  // replies wait until every frame has been handled. The held drafts get their turn between the
  // two.
  EXPECT_EQ(host.log, (std::vector<std::string>{
                          "resync", "drafts 0",
                          "reply diff=b.cpp progress=1 draft=2 hub=1 secret=B server=docs"}));
  // No frames: only the held draft operations are given their turn.
  RecordingHost idle;
  apply_phone_frames(idle, {});
  EXPECT_EQ(idle.log, std::vector<std::string>{"drafts 0"});
}

TEST(PhoneLink, TheSourceControlFramesAndAnOwnProjectBecomeWindowCommands) {
  vessarin::testing::TempDir dir{"phone-link"};
  const std::filesystem::path mine = dir.path() / "mine";
  const std::filesystem::path stranger = dir.path() / "stranger";
  std::filesystem::create_directories(mine);
  // The refused folder really exists, so the refusal can only come from its absence in the host's
  // own projects and not from a missing path.
  std::filesystem::create_directories(stranger);
  RecordingHost host;
  host.projects = {mine};
  // The refused project stands in the middle on purpose: the frames after it must still be carried
  // out, and the commands keep the order they were sent in.
  apply_phone_frames(host, {SyncSourceControl{}, SetProject{stranger.string()}, StageAllSourceControl{},
                            CommitSourceControl{"Fix it"}, SetProject{mine.string()}});
  using Scm = app::cmd::PhoneSourceControl;
  EXPECT_EQ(host.list.take_all(), (std::vector<app::AppCommand>{Scm{Scm::Action::Sync, {}},
                                                                Scm{Scm::Action::StageAll, {}},
                                                                Scm{Scm::Action::Commit, "Fix it"},
                                                                app::cmd::OpenWorkspace{mine}}));
  // Only the refusal is told to the phone. The accepted project shows up as OpenWorkspace and adds
  // no message.
  EXPECT_EQ(host.log, (std::vector<std::string>{"tell " + std::string(kPhoneProjectRefused), "drafts 0"}));
}

}  // namespace
}  // namespace vessarin::phone_link
