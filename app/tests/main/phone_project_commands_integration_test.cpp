// The phone's mission, campaign, job, file and MCP commands through a real
// phone hub and the window's inbox, applied by the panel's step 5 on a real
// git repository: replies arrive on the event channel the phone server
// sends from; jobs are real processes (ps), the MCP list is the project's
// mcp.json (read back with jq) and secrets go to a credential store.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "agent/mcp_client/mcp_acceptance.hpp"
#include "agent/mcp_client/mcp_config.hpp"
#include "agent/mcp_client/mcp_connections.hpp"
#include "agent_panel/hosts/panel_mission_views_host.hpp"
#include "agent_panel/phone/panel_phone_link_host.hpp"
#include "phone_link/phone_commands.hpp"
#include "phone_link/phone_mcp.hpp"
#include "phone_link/phone_project_commands.hpp"
#include "brain/missions/campaign_scheduling.hpp"
#include "jobs/job_table.hpp"
#include "main/phone_inbox_link.hpp"
#include "mission_views/campaigns/campaign_launch.hpp"
#include "mission_views/mission_resume.hpp"
#include "platform/process.hpp"
#include "remote/event_channel.hpp"
#include "server/hub.hpp"
#include "support/conductor_fixture.hpp"
#include "support/mcp_secrets_rig.hpp"
#include "support/peers.hpp"
#include "support/temp_dir.hpp"
#include "support/test_env.hpp"
#include "util/fs.hpp"
#include "util/json.hpp"

namespace vessarin::app::testing {
namespace {

namespace stdfs = std::filesystem;
namespace ap = agent_panel;
namespace mod = remote::mod;
namespace client = remote::client;
namespace vt = vessarin::testing;
using namespace std::string_literals;

// Runs a program directly, without a shell, for at most 30 seconds. If there is no result the text
// is empty, so a broken helper shows up as a failed comparison in the test that called it.
std::string run_text(std::vector<std::string> argv) {
  platform::ProcessSpec spec;
  spec.argv = std::move(argv);
  spec.timeout = std::chrono::seconds(30);
  auto r = platform::run_process(spec);
  return r ? r->stdout_text : std::string();
}

// `send` only queues a phone's frame in the hub; nothing happens until `step` lets the panel take
// it through the inbox. Replies then come back through `events` to the `phone` subscription, where
// `received` picks them out. The usual order is therefore send, step, received, and several sends
// before one step are handled together.
class PhoneProjectCommands : public ConductorRepoTest {
 protected:
  void SetUp() override {
    ConductorRepoTest::SetUp();
    // The base set-up may have skipped or failed, and then the repository and panel used below
    // cannot be relied on.
    if (IsSkipped() || HasFatalFailure()) return;
    run = install_run_services();
    // The services get plain addresses of fixture members here and for `jobs`, so those members
    // must stay alive as long as the services use them.
    run->mcp_secrets = &secrets.secrets;
    // The record of accepted files goes to the test's own folder instead of the user's.
    run->mcp_servers = std::make_shared<agent::mcp_client::FileMcpServerList>(
        workspace::AcceptedFiles::in_folder(extra.path() / "accepted"));
    run->jobs = &table;
    // The chat must count as shown, because a progress request is answered only for a chat in the
    // foreground.
    panel.visible().foreground_flag->store(true);
  }
  void TearDown() override {
    // The jobs are real processes such as "sleep 301", which could run on after a test that
    // stopped halfway, so they are killed before the base class clears up.
    for (std::uint64_t id : table.ids()) (void)table.kill(id);
    ConductorRepoTest::TearDown();
  }
  void send(remote::ClientFrame frame) { (void)mod::dispatch_client_frame(*hub, std::move(frame)); }
  // A new host is built for each step; what must last between steps lives in the panel and the
  // inbox. An empty workspace stands for a window without a project.
  void step(std::optional<stdfs::path> workspace) {
    ap::PanelPhoneLinkHost(panel, inbox, workspace, {}).take_frames();
  }
  void step() { step(repo); }
  // A step, then until the launch it asked answered (on the project's brain
  // lane) and was drained.
  void launched() {
    step();
    ASSERT_TRUE(vt::wait_until([&] {
      // Idle is read before the drain, not after it. If the lane was already idle, its answer is
      // there for this drain to collect. Read afterwards, a launch ending between the two calls
      // would look finished while its answer was still waiting.
      const bool idle = !panel.services.jobs.brain_lanes->busy(repo);
      (void)ap::campaigns::drain_campaign_launches(panel.services, panel.open_sessions());
      return idle;
    }));
  }
  // The events of `type` the phone received (after the reply jobs ended),
  // each its data; the others are dropped.
  std::vector<Json> received(std::string_view type) {
    // Replies are made by background jobs, so reading at once could miss one. This is an EXPECT
    // because an ASSERT cannot be used in a function that returns a value.
    EXPECT_TRUE(vt::wait_until([&] { return panel.phone.reply_jobs->load() == 0; })) << "a reply job never ended";
    std::vector<Json> out;
    for (;;) {
      // Takes events until the channel gives something other than text. This empties the channel,
      // so a second call sees only what arrived since.
      remote::ChannelReceive r = phone.try_receive();
      const auto* t = std::get_if<remote::ChannelText>(&r);
      if (!t) break;
      auto j = json::parse(*t->text);
      if (!j) continue;
      const Json* data = json::find_member(*j, "data");
      // An event is wrapped twice: in {"data":{"type":"McpHub","data":{…}}} the type is compared
      // at the middle level and the innermost object is returned.
      if (!data || json::string_or(*data, "type") != type) continue;
      const Json* fields = json::find_member(*data, "data");
      // A matching event without fields still adds a null entry, so counts of replies stay right.
      out.push_back(fields ? *fields : Json());
    }
    return out;
  }
  // Compact output ends with a newline and keeps the quotes of strings, which is why the expected
  // texts end in "\n".
  std::string jq(const std::string& filter) {
    return run_text({"jq", "-c", filter, agent::mcp_client::mcp_config_path(repo).string()});
  }
  std::string mcp_file() {
    auto t = fs::read_file(agent::mcp_client::mcp_config_path(repo));
    return t ? *t : std::string();
  }
  // Looks for the text in the command lines of all processes on the machine, so each job in a test
  // needs its own wording, such as a different number of seconds.
  bool process_runs(const std::string& args) {
    return run_text({"ps", "-eo", "args"}).find(args) != std::string::npos;
  }

  vt::TempDir extra{"phone-project"};
  vt::McpSecretsRig secrets;
  jobs::JobTable table;
  std::shared_ptr<ap::PanelRunServices> run;
  std::shared_ptr<mod::PhoneHub> hub = std::make_shared<mod::PhoneHub>();
  std::shared_ptr<remote::EventChannel> events = std::make_shared<remote::EventChannel>();
  // Built from the hub and the channel, so it must be declared after both.
  std::shared_ptr<ap::PhoneInbox> inbox = hub_phone_inbox(hub, events);
  // Subscribed while the fixture is built, before a test can send anything, so no reply is missed.
  remote::EventSubscription phone = events->subscribe({});
};

TEST_F(PhoneProjectCommands, AFileRequestIsAnsweredOnceWithItsKindAndNeedsAProject) {
  git::testing::commit_file(repo, "changed.txt", "old\n", "changed");
  // The edit is left uncommitted, so this file is answered with a diff while the unchanged
  // README.md is answered with its content.
  vt::write_text(repo / "changed.txt", "new\n");
  struct Row {
    std::string path;
    std::string kind;
    std::string shown;
    std::string text_start;
  };
  // Failures are replies too, of kind "error" with the path sent back, so the phone is not left
  // waiting. The path with a zero byte needs the "s" suffix: as a plain literal it would end at
  // the zero and arrive as "a".
  for (const Row& r : std::vector<Row>{{"  changed.txt ", "diff", "changed.txt", "diff --git a/changed.txt"},
                                       {"README.md", "file", "README.md", "hello\n"},
                                       {"../x", "error", "../x", "Path must stay inside the project."},
                                       {"a\0b"s, "error", "a\0b"s, "Invalid path."},
                                       {"gone.txt", "error", "gone.txt", "File not found in this project."}}) {
    send(client::GetFileDiff{r.path});
    step();
    const std::vector<Json> got = received("FileDiff");
    ASSERT_EQ(got.size(), 1u) << r.path;
    EXPECT_EQ(json::string_or(got[0], "kind"), r.kind) << r.path;
    EXPECT_EQ(json::string_or(got[0], "path"), r.shown) << r.path;
    EXPECT_TRUE(json::string_or(got[0], "text").starts_with(r.text_start)) << json::string_or(got[0], "text");
  }
  send(client::GetFileDiff{"README.md"});
  step(std::nullopt);
  EXPECT_TRUE(received("FileDiff").empty());
  // The frame was taken and dropped; it must not stay queued and be answered once a project is
  // open.
  EXPECT_TRUE(inbox->take_frames().empty());
}

TEST_F(PhoneProjectCommands, McpCommandsWriteTheListAndTheStoreAndAnswerOncePerCommand) {
  REQUIRE_PEER("jq");
  // A plain env value goes to the store; placeholders stay; the server is
  // written disabled and waits for the operator.
  send(client::AddMcpServer{" docs ", " node ", {" server.js ", " "}, std::nullopt,
                            {{"API_KEY", "sk-live-123"},
                             {"Token.Main", "  tok-9  "},
                             {"HOME_DIR", " ${env:HOME} "},
                             {"REF", "${secret:shared}"},
                             {"EMPTY", "  "}}});
  step();
  std::vector<Json> hubs = received("McpHub");
  ASSERT_EQ(hubs.size(), 1u);
  // The error member may be absent or null; both mean success.
  EXPECT_FALSE(json::find_member(hubs[0], "error") && !(*json::find_member(hubs[0], "error")).is_null())
      << hubs[0].dump();
  // Name, command and arguments are trimmed, and the argument that held only a blank is gone.
  EXPECT_EQ(jq(".servers[] | [.name, .enabled, .command, .args]"), "[\"docs\",false,\"node\",[\"server.js\"]]\n");
  // The store name comes from the variable's name in lower case with the dot turned into an
  // underscore: Token.Main becomes token_main. The variable itself keeps its spelling, values that
  // are already placeholders are only trimmed, and the blank EMPTY is dropped.
  EXPECT_EQ(jq(".servers[0].env"),
            "{\"API_KEY\":\"${secret:api_key}\",\"HOME_DIR\":\"${env:HOME}\",\"REF\":\"${secret:shared}\","
            "\"Token.Main\":\"${secret:token_main}\"}\n");
  EXPECT_EQ(secrets.entry("mcp:api_key"), std::optional<std::string>("sk-live-123"));
  EXPECT_EQ(secrets.entry("mcp:token_main"), std::optional<std::string>("tok-9"));
  // A secret may appear neither in the project's file nor in the reply to the phone; only its
  // placeholder may.
  EXPECT_EQ(mcp_file().find("sk-live-123"), std::string::npos);
  EXPECT_EQ(hubs[0].dump().find("sk-live-123"), std::string::npos);
  ap::take_phone_mcp_confirmations(panel.phone, panel.visible());
  ASSERT_EQ(panel.phone.mcp_confirmations.size(), 1u);
  // The question shows the operator the exact command and which placeholders the environment
  // reads, not the secret values.
  EXPECT_EQ(ap::phone_mcp_confirm_text(panel.phone.mcp_confirmations.front()),
            "A paired phone wants to add the MCP server \"docs\": node server.js. Its environment reads: "
            "API_KEY = ${secret:api_key}, HOME_DIR = ${env:HOME}, REF = ${secret:shared}, "
            "Token.Main = ${secret:token_main}.");

  // The same name again replaces it (now over HTTP).
  send(client::AddMcpServer{"docs", std::nullopt, {}, "https://mcp.example.invalid/", {}});
  step();
  EXPECT_EQ(received("McpHub").size(), 1u);
  // The entry is replaced as a whole: the old command leaves no second entry behind, and the
  // server is again written disabled.
  EXPECT_EQ(jq("[.servers[] | [.name, .transport, .url, .enabled]]"),
            "[[\"docs\",\"http\",\"https://mcp.example.invalid/\",false]]\n");
  ap::take_phone_mcp_confirmations(panel.phone, panel.visible());
  ASSERT_EQ(panel.phone.mcp_confirmations.size(), 1u) << "the newer request replaces the one still asked";

  // Refusals: each one error reply, the list unchanged.
  const std::string before = mcp_file();
  std::map<std::string, std::string> huge;
  // Makes K0 to K9999, far too many variables for one server.
  for (int i = 0; i < 10'000; ++i) huge["K" + std::to_string(i)] = "v";
  struct Refusal {
    remote::ClientFrame frame;
    std::string error;
  };
  // A command and a URL of only blanks count as missing. The last two rows show that the name
  // rules hold for a secret sent on its own as well, 65 characters being too long.
  for (const Refusal& r : std::vector<Refusal>{
           {client::AddMcpServer{"nothing", " ", {}, "  ", {}}, "need a command or a URL"},
           {client::AddMcpServer{"two words", "node", {}, std::nullopt, {}}, "name must be letters, digits, _ or -"},
           {client::AddMcpServer{"many", "node", {}, std::nullopt, huge}, std::string(ap::kPhoneMcpTooManyEnv)},
           {client::AddMcpServer{"badkey", "node", {}, std::nullopt, {{"a b", "plain"}}},
            "name must be letters, digits, _ or -"},
           {client::SetMcpSecret{"bad name", "v"}, "name must be letters, digits, _ or -"},
           {client::SetMcpSecret{std::string(65, 'n'), "v"}, "name is too long"}}) {
    send(r.frame);
    step();
    hubs = received("McpHub");
    ASSERT_EQ(hubs.size(), 1u) << r.error;
    EXPECT_EQ(json::string_or(hubs[0], "error"), r.error);
    EXPECT_EQ(mcp_file(), before) << r.error;
  }
  // The first of the 10,000 values would have been stored as k0. Its absence shows that the count
  // is checked before anything is written to the store.
  EXPECT_FALSE(secrets.entry("mcp:k0"));

  // GetMcpHub with SetMcpSecret: one event; with AddMcpServer too: two.
  send(client::GetMcpHub{});
  send(client::SetMcpSecret{" shared ", " s3cret "});
  step();
  hubs = received("McpHub");
  ASSERT_EQ(hubs.size(), 1u);
  EXPECT_EQ(secrets.entry("mcp:shared"), std::optional<std::string>("s3cret"));
  // The list names the stored secret so that the phone can see it exists.
  EXPECT_NE(hubs[0].dump().find("\"shared\""), std::string::npos) << hubs[0].dump();
  send(client::GetMcpHub{});
  send(client::SetMcpSecret{"other", "x"});
  send(client::AddMcpServer{"tools", "uvx", {}, std::nullopt, {}});
  step();
  // Three frames give two events: the added server has its own reply, while the plain request and
  // the stored secret share one.
  EXPECT_EQ(received("McpHub").size(), 2u);
  send(client::GetMcpHub{});
  step();
  EXPECT_EQ(received("McpHub").size(), 1u);

  // Without a project every MCP command is dropped without a reply.
  send(client::GetMcpHub{});
  send(client::SetMcpSecret{"late", "x"});
  step(std::nullopt);
  EXPECT_TRUE(received("McpHub").empty());
  // Dropped means without effect as well as without reply: the store must not have taken the
  // value.
  EXPECT_FALSE(secrets.entry("mcp:late"));
}

TEST_F(PhoneProjectCommands, EnableSwitchesOnOnlyTheServerThePhoneAdded) {
  REQUIRE_PEER("jq");
  send(client::AddMcpServer{"docs", "node", {"server.js"}, std::nullopt, {}});
  step();
  (void)received("McpHub");
  ap::take_phone_mcp_confirmations(panel.phone, panel.visible());
  ap::answer_phone_mcp_confirmation(panel.phone, panel.services, inbox, ap::PhoneMcpAnswer::KeepDisabled);
  // Keeping it disabled only removes the question. The file already says disabled, so there is
  // nothing to write and nothing to tell the phone.
  EXPECT_TRUE(panel.phone.mcp_confirmations.empty());
  EXPECT_TRUE(received("McpHub").empty());
  EXPECT_EQ(jq(".servers[0].enabled"), "false\n");

  // The earlier question was answered and removed, so the server has to be added again to get a
  // new one.
  send(client::AddMcpServer{"docs", "node", {"server.js"}, std::nullopt, {}});
  step();
  (void)received("McpHub");
  ap::take_phone_mcp_confirmations(panel.phone, panel.visible());
  ap::answer_phone_mcp_confirmation(panel.phone, panel.services, inbox, ap::PhoneMcpAnswer::Enable);
  const std::vector<Json> after = received("McpHub");
  EXPECT_EQ(after.size(), 1u) << "the phone sees it switched on";
  EXPECT_EQ(jq(".servers[0].enabled"), "true\n");

  // Changed on disk after the phone asked: "Enable" leaves it off and says so.
  send(client::AddMcpServer{"docs", "node", {"server.js"}, std::nullopt, {}});
  step();
  (void)received("McpHub");
  // Empties the list behind the panel's back, between the phone's request and the operator's
  // answer.
  ASSERT_TRUE(agent::mcp_client::McpConfig::save(repo, {}));
  ap::take_phone_mcp_confirmations(panel.phone, panel.visible());
  ap::answer_phone_mcp_confirmation(panel.phone, panel.services, inbox, ap::PhoneMcpAnswer::Enable);
  (void)received("McpHub");
  ap::take_phone_mcp_confirmations(panel.phone, panel.visible());
  ASSERT_FALSE(panel.visible().transcript.entries.empty());
  EXPECT_EQ(panel.visible().transcript.entries.back().text,
            "The MCP server \"docs\" changed since the phone added it; it was left as it is.");
  // The answer must not bring the removed server back.
  EXPECT_EQ(jq(".servers | length"), "0\n");
}

TEST_F(PhoneProjectCommands, ARunningServerThePhoneReplacesIsLetGo) {
  REQUIRE_PEER("node");
  agent::mcp_client::McpConnections::Setup setup;
  // The same folder as the fixture's server list uses, so both work from one record of accepted
  // files.
  setup.accepted = workspace::AcceptedFiles::in_folder(extra.path() / "accepted");
  agent::mcp_client::McpConnections connections(std::move(setup));
  run->mcp_manager = &connections.manager();
  tools::McpServerConfig old;
  old.name = "docs";
  old.command = "node";
  // A real script is run by node, so there is a live process behind the entry when the phone
  // replaces it.
  old.args = {(vt::source_dir() / "core/tests/support/mcp/misbehaving_server.js").string()};
  ASSERT_TRUE(run->mcp_servers->update(repo, [&](std::vector<tools::McpServerConfig>& list) {
    list = {old};
    return true;
  }));
  // Asking for the client is what makes the manager hold a connection; the check below confirms
  // that before the replacement.
  ASSERT_TRUE(connections.manager().client(repo, "docs"));
  const auto key = agent::mcp_client::McpClientKey::of(repo, "docs");
  ASSERT_TRUE(connections.manager().holds(key));
  send(client::AddMcpServer{"docs", "node", {"other.js"}, std::nullopt, {}});
  step();
  EXPECT_EQ(received("McpHub").size(), 1u);
  // Connections are found by project and server name, and the new entry has the same name. If the
  // old one were kept, calls meant for other.js would go to the old process.
  EXPECT_FALSE(connections.manager().holds(key)) << "the old server would answer for the new entry";
  // `connections` ends with this test while the services live on in the fixture, so the address is
  // taken back first.
  run->mcp_manager = nullptr;
}

TEST_F(PhoneProjectCommands, KillBgJobStopsOnlyThisProjectsJobAndSendsTheListOnce) {
  REQUIRE_PEER("ps");
  const stdfs::path elsewhere = extra.path() / "elsewhere";
  stdfs::create_directories(elsewhere);
  auto mine = table.spawn({repo, repo, "", "sleep 301", std::nullopt});
  auto theirs = table.spawn({elsewhere, elsewhere, "", "sleep 302", std::nullopt});
  ASSERT_TRUE(mine && theirs);
  // Spawning may return before the command shows in the process list, so both jobs are waited for.
  ASSERT_TRUE(vt::wait_until([&] { return process_runs("sleep 301") && process_runs("sleep 302"); }));

  // A job of another project, the id 0 and an id nobody has are treated alike: no reply, and both
  // jobs keep running.
  for (std::uint64_t id : {*theirs, std::uint64_t{0}, std::uint64_t{999}}) {
    send(client::KillBgJob{id});
    step();
    EXPECT_TRUE(received("BgJobs").empty()) << id;
  }
  EXPECT_TRUE(process_runs("sleep 302"));
  EXPECT_TRUE(process_runs("sleep 301"));

  send(client::KillBgJob{*mine});
  step();
  const std::vector<Json> lists = received("BgJobs");
  ASSERT_EQ(lists.size(), 1u);
  // The list sent in the same step already leaves the killed job out, although its process may
  // take a moment longer to disappear.
  EXPECT_EQ(lists[0].dump().find("sleep 301"), std::string::npos) << lists[0].dump();
  // The remembered signature is already that of an empty list, matching the list just sent for
  // this project.
  EXPECT_EQ(panel.phone.jobs_signature, brain::missions::background_job_signature({}));
  EXPECT_FALSE(panel.phone.job_running);
  EXPECT_TRUE(vt::wait_until([&] { return !process_runs("sleep 301"); }));
  EXPECT_TRUE(process_runs("sleep 302"));
  EXPECT_EQ(table.ids(), std::vector<std::uint64_t>{*theirs});
}

TEST_F(PhoneProjectCommands, CampaignCommandsCallTheDesktopsOperations) {
  save_missions({"m1", "m2"});
  set_status("m2", brain::rpg::QuestStatus::Blocked);
  // StartCampaign refused by the admission (a kickoff waits): the deferral
  // "campaign start", nothing changed.
  ap::ChatChannel& chat = panel.visible();
  // Any waiting kickoff is enough for the admission to refuse; its content does not matter.
  chat.prompts.pending_kickoff = ap::PendingKickoff{"x", "y"};
  send(client::StartCampaign{" qst_c1 "});
  launched();
  ASSERT_FALSE(panel.services.deferred_notices.empty());
  EXPECT_TRUE(panel.services.deferred_notices.back().starts_with("campaign start deferred: "))
      << panel.services.deferred_notices.back();
  // A deferred start must leave the blocked mission alone, not wake it and then fail to drive it.
  EXPECT_EQ(mission("m2").status, brain::rpg::QuestStatus::Blocked);
  EXPECT_FALSE(panel.services.conductor.conductor_campaign);
  // Without a project it is dropped.
  chat.prompts.pending_kickoff.reset();
  // The kickoff was cleared just before, so only the missing project can be the reason that
  // nothing starts.
  send(client::StartCampaign{"qst_c1"});
  step(std::nullopt);
  EXPECT_FALSE(panel.services.conductor.conductor_campaign);
  EXPECT_TRUE(inbox->take_frames().empty());
  // Admitted: the blocked mission is active again and the conductor drives it.
  send(client::StartCampaign{"qst_c1"});
  launched();
  EXPECT_EQ(panel.services.conductor.conductor_campaign, std::optional<std::string>("qst_c1"));
  EXPECT_EQ(mission("m2").status, brain::rpg::QuestStatus::Active);

  // The launch test: the kickoff while idle, the queue while a run works;
  // the composer's text stays.
  chat.prompts.composer_text = "half typed";
  send(client::CampaignLaunchTest{"qst_c1"});
  // Unlike a campaign start, the launch test needs no project: it only places a prompt in the
  // shown chat.
  step(std::nullopt);
  ASSERT_TRUE(chat.prompts.pending_kickoff);
  EXPECT_EQ(chat.prompts.pending_kickoff->display, "Launch test \u2014 campaign `qst_c1`");
  EXPECT_EQ(chat.prompts.pending_kickoff->prompt, ap::campaigns::launch_test_prompt("qst_c1"));
  EXPECT_TRUE(chat.prompts.pending_kickoff->prompt.starts_with("Campaign `qst_c1` is ready for user review."));
  // The prompt goes straight to the kickoff, so a text the operator is still typing is not lost.
  EXPECT_EQ(chat.prompts.composer_text, "half typed");
  chat.prompts.pending_kickoff.reset();
  // A working run is imitated by the flag alone. The old kickoff is cleared first so that the
  // check at the end can show the prompt went to the queue only.
  chat.run.running = true;
  send(client::CampaignLaunchTest{"qst_c1"});
  step();
  // Switched off before the assertions, since a failing ASSERT leaves the test at once and the
  // chat would still count as running.
  chat.run.running = false;
  ASSERT_EQ(chat.prompts.operator_queue.size(), 1u);
  EXPECT_EQ(chat.prompts.operator_queue.front().display, "Launch test \u2014 campaign `qst_c1`");
  EXPECT_FALSE(chat.prompts.pending_kickoff);
}

TEST_F(PhoneProjectCommands, ResumeAndProgressFollowTheirConditions) {
  save_missions({"m1"});
  // Control characters in the id name no mission: nothing happens.
  // The resume answers at a later drain.
  auto resumed = [&] {
    // Drains until the card is no longer pending. It ends for a refused resume too, so the caller
    // must check for a kickoff to learn which it was.
    return vt::wait_until([&] {
      ap::PanelMissionViewsHost missions(panel);
      (void)ap::drain_mission_resumes(missions);
      return !panel.visible().mission_card.resume_pending;
    });
  };
  // The id is not cleaned into "m1", which does exist; blanks around an id are trimmed, as the
  // next request shows, but control characters make it a different name.
  send(client::ResumeMission{"m1\x01\x02"});
  step();
  ASSERT_TRUE(resumed());
  EXPECT_FALSE(panel.visible().prompts.pending_kickoff);
  send(client::ResumeMission{" m1 "});
  step();
  ASSERT_TRUE(resumed());
  ASSERT_TRUE(panel.visible().prompts.pending_kickoff);

  // GetProgress: only for the shown chat; zero counts without a project.
  send(client::GetProgress{});
  step(std::nullopt);
  std::vector<Json> got = received("Progress");
  ASSERT_EQ(got.size(), 1u);
  // Without a project the phone still gets a full answer with zeros and an empty list, not
  // silence.
  EXPECT_EQ(json::count_if(*json::find_member(got[0], "stats"), "missionsCompleted"),
            std::optional<std::uint64_t>(0));
  EXPECT_TRUE(json::find_member(got[0], "achievements")->empty());
  send(client::GetProgress{});
  step();
  EXPECT_EQ(received("Progress").size(), 1u);
  // With the chat in the background the request is dropped, even though the project is there.
  panel.visible().foreground_flag->store(false);
  send(client::GetProgress{});
  step();
  EXPECT_TRUE(received("Progress").empty());
}

}  // namespace
}  // namespace vessarin::app::testing
