// The phone mirror over a real hub and event channel (a subscriber is the
// phone): nothing without a phone, everything when one connects, only what
// changed afterwards, everything again on a phone-side chat switch or a
// resync, the effort's route rules, and the project's background jobs
// (a real job of the job table) with their commands cut.
#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <utility>
#include <atomic>
#include <future>
#include <string>
#include <vector>

#include "agent/phone_notify/phone_notify.hpp"
#include "agent_panel/agent_panel.hpp"
#include "agent_panel/parts/channel_tabs.hpp"
#include "agent_panel/phone/panel_phone_link_host.hpp"
#include "phone_link/phone_commands.hpp"
#include "phone_link/phone_mirror.hpp"
#include "phone_link/phone_resync.hpp"
#include "phone_link/phone_snapshots.hpp"
#include "chat_text/notice_records.hpp"
#include "review_queue/review_items.hpp"
#include <cmath>
#include "chat_parts/run_services.hpp"
#include "git/base/git_test_repo.hpp"
#include "git/base/status.hpp"
#include "jobs/job_table.hpp"
#include "main/phone_inbox_link.hpp"
#include "remote/event_channel.hpp"
#include "scm/status_snapshot.hpp"
#include "server/hub.hpp"
#include "support/files.hpp"
#include "support/golden.hpp"
#include "support/peers.hpp"
#include "support/temp_dir.hpp"
#include "support/test_env.hpp"
#include "support/wait.hpp"
#include "util/blocking_pool.hpp"
#include "util/json.hpp"
#include "util/text.hpp"

namespace vessarin::app::testing {
namespace {

namespace stdfs = std::filesystem;
namespace ap = agent_panel;
namespace mod = remote::mod;

// The events a frame sent itself, in order, and those its pool jobs sent
// (in no fixed order among them: sorted).
std::pair<std::vector<std::string>, std::vector<std::string>> split_pool_events(const std::vector<std::string>& types) {
  std::pair<std::vector<std::string>, std::vector<std::string>> out;
  for (const std::string& t : types) {
    const bool pooled = t == "McpHub" || t == "Roster" || t == "SlashCatalog" || t == "MemoryStrength" || t == "Board";
    (pooled ? out.second : out.first).push_back(t);
  }
  std::sort(out.second.begin(), out.second.end());
  return out;
}

struct MirrorRig {
  vessarin::testing::TempDir dir{"phone-mirror"};
  ui::Context ctx;
  ap::AgentPanel panel = ap::AgentPanel::create(ctx);
  std::shared_ptr<mod::PhoneHub> hub = std::make_shared<mod::PhoneHub>();
  std::shared_ptr<remote::EventChannel> events = std::make_shared<remote::EventChannel>();
  std::shared_ptr<ap::PhoneInbox> inbox = hub_phone_inbox(hub, events);
  std::optional<remote::EventSubscription> phone;
  std::vector<agent::ProjectEntry> projects;

  stdfs::path ws() const { return dir.path() / "ws"; }
  MirrorRig() {
    stdfs::create_directories(ws());
    panel.shown().folder = ws();
    panel.phone.folders = settings::UserFolders{dir.path() / "config", dir.path() / "data"};
    stdfs::create_directories(dir.path() / "config");
    panel.visible().channel_id = 1;
    ap::ChatChannel other;
    other.channel_id = 2;
    panel.shown().channels.push_back(std::move(other));
    projects = {{"ws", ws().string(), true, false}};
  }
  scm::SharedStatus source_control;
  // The UI clock the mirror is given: tests step it.
  double now = 100.0;
  std::optional<stdfs::path> workspace = ws();
  // One pass of the mirror, then its slow refresh job (if one started) is
  // waited for, so what it sends is read with the frame.
  // The campaign cards' lookups answer at a later frame: while one runs,
  // the pass is repeated once they all answered.
  void mirror() {
    ap::PanelPhoneLinkHost host(panel, inbox, workspace, {});
    ap::mirror_to_phone(host, inbox, workspace, "grok-4", projects, now, source_control);
    ASSERT_TRUE(vessarin::testing::wait_until(
        [&] { return panel.phone.snapshots.slow->jobs.load() == 0 && panel.phone.resync_jobs->load() == 0; }));
    if (!panel.campaign_views.facts.busy()) return;
    ASSERT_TRUE(vessarin::testing::wait_until([&] { return panel.campaign_views.facts.all_answered(); }));
    mirror();
  }
  // The pass's steps 5 and 6: the phone's frames taken (a Resync among
  // them), then the mirror.
  void pass() {
    ap::PanelPhoneLinkHost(panel, inbox, workspace, {}).take_frames();
    mirror();
  }
  // The events the phone read since the last call: their types, and the
  // payloads by type (the last of each).
  std::map<std::string, Json> last;
  std::vector<std::string> read() {
    std::vector<std::string> types;
    for (;;) {
      remote::ChannelReceive r = phone->try_receive();
      const auto* t = std::get_if<remote::ChannelText>(&r);
      if (!t) break;
      auto j = json::parse(*t->text);
      if (!j) continue;
      const Json* data = json::find_member(*j, "data");
      if (!data) continue;
      const std::string type = json::string_or(*data, "type");
      types.push_back(type);
      const Json* fields = json::find_member(*data, "data");
      last[type] = fields ? *fields : Json();
    }
    return types;
  }
};

TEST(PhoneMirror, NothingWithoutAPhoneThenAllOnConnectThenOnlyChanges) {
  MirrorRig rig;
  rig.mirror();
  EXPECT_EQ(rig.panel.phone.phones_seen, 0u);
  EXPECT_FALSE(rig.panel.phone.mode_sent);
  EXPECT_FALSE(rig.panel.phone.sessions_sent);

  rig.phone.emplace(rig.events->subscribe({}));
  rig.mirror();
  const auto [in_frame, from_pool] = split_pool_events(rig.read());
  EXPECT_EQ(in_frame, (std::vector<std::string>{"Mode", "ModelSelected", "ReasoningEffort", "Projects", "Sessions",
                                                "Queue", "ProviderAuthStatus", "Models", "FileIndex", "RemoteHistory",
                                                "Mission", "Todos", "BgJobs", "End", "Traffic", "Attention"}));
  EXPECT_EQ(from_pool, (std::vector<std::string>{"Board", "MemoryStrength", "Roster", "SlashCatalog"}));
  EXPECT_EQ(json::string_or(rig.last["End"], "stop_reason"), "idle");
  EXPECT_EQ(rig.last["Mode"], "Accept edits");
  EXPECT_EQ(rig.last["ModelSelected"], "grok-4");
  const Json& sessions = rig.last["Sessions"];
  ASSERT_TRUE(sessions.is_array());
  ASSERT_EQ(sessions.size(), 2u);
  EXPECT_EQ(sessions[0]["seq"], 1);
  EXPECT_EQ(sessions[0]["active"], true);
  EXPECT_EQ(sessions[1]["active"], false);

  // Nothing changed: nothing sent.
  rig.mirror();
  EXPECT_TRUE(rig.read().empty());
  rig.panel.services.agent_mode = settings::PermissionMode::Plan;
  rig.mirror();
  EXPECT_EQ(rig.read(), std::vector<std::string>{"Mode"});
  EXPECT_EQ(rig.last["Mode"], "Plan");

  // A desktop switch sends the chats; a phone-side one sends everything.
  ap::switch_to_channel(rig.panel.shown(), 0);
  rig.mirror();
  EXPECT_EQ(rig.read(), std::vector<std::string>{"Sessions"});
  rig.panel.phone.chat_switched = true;
  rig.mirror();
  EXPECT_EQ(rig.read().size(), 20u);
  EXPECT_FALSE(rig.panel.phone.chat_switched);
  // The phone's Resync does the same.
  (void)mod::dispatch_client_frame(*rig.hub, remote::client::Resync{});
  rig.pass();
  EXPECT_EQ(rig.read().size(), 20u);
  // A queued prompt changes the queue and the traffic's count of it.
  ap::OperatorQueueEntry e;
  e.display = "next";
  e.sequence_id = 5;
  rig.panel.visible().prompts.operator_queue.push_back(e);
  rig.mirror();
  EXPECT_EQ(rig.read(), (std::vector<std::string>{"Queue", "Traffic"}));
  EXPECT_EQ(rig.last["Queue"]["running"][0]["text"], "next");
  EXPECT_EQ(rig.last["Traffic"]["queued_prompts"], 1);
}

TEST(PhoneMirror, TheEffortFollowsTheRoute) {
  struct Row {
    settings::ActiveProvider route;
    agent::ReasoningEffort effort;
    std::string name;
    bool supported;
    std::size_t options;
  };
  for (const Row& r : std::vector<Row>{{settings::ActiveProvider::Copilot, agent::ReasoningEffort::High, "auto", false, 0},
                                       {settings::ActiveProvider::Codex, agent::ReasoningEffort::Auto, "medium", true, 5},
                                       {settings::ActiveProvider::Codex, agent::ReasoningEffort::Ultra, "ultra", true, 5}}) {
    MirrorRig rig;
    rig.phone.emplace(rig.events->subscribe({}));
    rig.panel.services.provider_family = r.route;
    rig.panel.services.reasoning_effort = r.effort;
    rig.mirror();
    (void)rig.read();
    const Json& e = rig.last["ReasoningEffort"];
    EXPECT_EQ(json::string_or(e, "effort"), r.name);
    EXPECT_EQ(json::bool_or(e, "supported", !r.supported), r.supported);
    EXPECT_EQ(e.contains("options") ? e["options"].size() : 0u, r.options);
  }
}

TEST(PhoneMirror, BackgroundJobsAreCutAndTheirNoticesRedacted) {
  MirrorRig rig;
  jobs::JobTable table;
  auto services = std::make_shared<ap::PanelRunServices>();
  services->jobs = &table;
  rig.panel.services.run_services = services;
  rig.phone.emplace(rig.events->subscribe({}));
  rig.mirror();
  (void)rig.read();
  const std::string command = "sleep 30 # " + std::string(189, 'x');
  ASSERT_EQ(command.size(), 200u);
  auto id = table.spawn(jobs::SpawnRequest{rig.ws(), rig.ws(), rig.panel.visible().session_key, command, {}});
  ASSERT_TRUE(id);
  rig.mirror();
  EXPECT_EQ(rig.read(), std::vector<std::string>{"BgJobs"});
  ASSERT_TRUE(rig.last["BgJobs"].is_array());
  const Json& job = rig.last["BgJobs"][0];
  EXPECT_EQ(job["command"], command.substr(0, 159) + "\u2026");
  EXPECT_EQ(job["running"], true);
  EXPECT_TRUE(rig.panel.phone.job_running);
  // The list is signed by the engine's job-list formatter over its rows.
  EXPECT_EQ(rig.panel.phone.jobs_signature,
            std::to_string(*id) + ":1:" + command.substr(0, 159) + "\u2026:None::0");
  rig.mirror();
  EXPECT_TRUE(rig.read().empty());
  (void)table.kill(*id);

  EXPECT_EQ(ap::bg_job_notice_body("curl -H 'Authorization: Bearer sk-abcdefghijklmnopqrstuvwxyz0123456789' x")
                .find("sk-abcdefghijklmnopqrstuvwxyz0123456789"),
            std::string::npos);
  EXPECT_EQ(text::char_count(ap::bg_job_notice_body(std::string(500, 'y'))), 120u);
}

// What the notification fan-out was asked to push, every category.
class RecordingPush final : public agent::phone_notify::PhonePush {
 public:
  void push(agent::phone_notify::PhoneCategory, const std::string& title, const std::string& body,
            bool) const override {
    std::lock_guard lock(mu);
    seen.emplace_back(title, body);
  }
  std::vector<std::pair<std::string, std::string>> take() const {
    std::lock_guard lock(mu);
    return std::exchange(seen, {});
  }
  mutable std::mutex mu;
  mutable std::vector<std::pair<std::string, std::string>> seen;
};

// The first job of the project to run gives one notification, its command
// without the token it carries; a second while it runs gives none; once
// none runs, the next one gives one again; a forced frame gives none.
TEST(PhoneMirror, TheFirstRunningJobGivesOneNotification) {
  REQUIRE_PEER("sleep");
  MirrorRig rig;
  jobs::JobTable table;
  auto push = std::make_shared<RecordingPush>();
  auto services = std::make_shared<ap::PanelRunServices>();
  services->jobs = &table;
  services->phone.notify = std::make_shared<agent::phone_notify::PhoneNotifyHolders>(
      agent::phone_notify::PhoneNotifyHolders::Setup{.push = push});
  rig.panel.services.run_services = services;
  struct KillAll {
    jobs::JobTable& table;
    ~KillAll() {
      for (std::uint64_t id : table.ids()) (void)table.kill(id);
    }
  } kill_all{table};
  rig.phone.emplace(rig.events->subscribe({}));
  rig.mirror();
  (void)rig.read();
  const auto start = [&](const std::string& command) {
    auto id = table.spawn(jobs::SpawnRequest{rig.ws(), rig.ws(), rig.panel.visible().session_key, command, {}});
    EXPECT_TRUE(id) << command;
    return id ? *id : 0;
  };
  const std::string token = "sk-abcdefghijklmnopqrstuvwxyz0123456789";
  const std::uint64_t first = start("sleep 301 # curl -H 'Authorization: Bearer " + token + "'");
  rig.mirror();
  std::vector<std::pair<std::string, std::string>> pushed = push->take();
  ASSERT_EQ(pushed.size(), 1u);
  EXPECT_EQ(pushed[0].first, "ws \u2014 background task");
  EXPECT_NE(pushed[0].second.find("sleep 301"), std::string::npos) << pushed[0].second;
  EXPECT_EQ(pushed[0].second.find(token), std::string::npos) << pushed[0].second;

  const std::uint64_t second = start("sleep 302");
  rig.mirror();
  const std::vector<std::string> types = rig.read();
  EXPECT_EQ(std::count(types.begin(), types.end(), "BgJobs"), 2);  // the first's, then the list of two
  EXPECT_TRUE(push->take().empty());

  (void)table.kill(first);
  (void)table.kill(second);
  rig.mirror();
  EXPECT_FALSE(rig.panel.phone.job_running);
  (void)start("sleep 303");
  rig.mirror();
  pushed = push->take();
  ASSERT_EQ(pushed.size(), 1u);
  EXPECT_NE(pushed[0].second.find("sleep 303"), std::string::npos);

  // A forced frame with a job running sends the list, never a notice.
  (void)start("sleep 304");
  (void)mod::dispatch_client_frame(*rig.hub, remote::client::Resync{});
  rig.pass();
  EXPECT_TRUE(push->take().empty());
  rig.mirror();
  EXPECT_TRUE(push->take().empty());
}

// A phone's Answer reaches the chat that asked, also in the background, and
// only once that chat asks; Steer and Cancel reach the shown chat's run
// while it runs, and nothing once it is idle.
TEST(PhoneMirror, RunHandlesFollowTheShownRunAndEveryChatsQuestion) {
  MirrorRig rig;
  ap::ChatChannel& hidden = rig.panel.shown().channels[0];
  EXPECT_FALSE(mod::dispatch_client_frame(*rig.hub, remote::client::Answer{"ask-9", "early"}));
  hidden.run.pending_question = ap::make_pending_question("ask-9", "Which one?", {"a", "b"}, false, std::nullopt);
  ap::share_run_handles(rig.panel.phone, rig.panel.shown(), *rig.inbox);
  EXPECT_TRUE(mod::dispatch_client_frame(*rig.hub, remote::client::Answer{"ask-9", "b"}));
  EXPECT_EQ(hidden.approval_slot->take(), std::optional<std::string>("b"));
  EXPECT_FALSE(mod::dispatch_client_frame(*rig.hub, remote::client::Answer{"ask-other", "x"}));

  EXPECT_FALSE(mod::dispatch_client_frame(*rig.hub, remote::client::Steer{"go left"}));
  ap::ChatChannel& shown = rig.panel.visible();
  shown.run.running = true;
  ap::share_run_handles(rig.panel.phone, rig.panel.shown(), *rig.inbox);
  EXPECT_EQ(rig.panel.phone.run_handles_key, shown.session_key);
  EXPECT_TRUE(rig.hub->has_run_controls());
  EXPECT_TRUE(mod::dispatch_client_frame(*rig.hub, remote::client::Steer{"go left"}));
  EXPECT_EQ(shown.steering->take_all(), std::vector<std::string>{"go left"});
  EXPECT_TRUE(mod::dispatch_client_frame(*rig.hub, remote::client::Cancel{}));
  EXPECT_TRUE(shown.run.run_cancel.is_cancelled());

  shown.run.running = false;
  ap::share_run_handles(rig.panel.phone, rig.panel.shown(), *rig.inbox);
  EXPECT_FALSE(rig.hub->has_run_controls());
  EXPECT_FALSE(rig.panel.phone.run_handles_key);
  EXPECT_FALSE(mod::dispatch_client_frame(*rig.hub, remote::client::Steer{"too late"}));
}

// The traffic: the forced frame sends it, a deferral notice (the texts are
// compared too) sends it again, an unchanged one does not; its phone form.
TEST(PhoneMirror, TrafficFollowsTheAdmissionCountsAndTheDeferrals) {
  MirrorRig rig;
  rig.phone.emplace(rig.events->subscribe({}));
  rig.mirror();
  (void)rig.read();
  EXPECT_EQ(rig.last["Traffic"], *json::parse(R"({"writers":0,"writer_limit":1,"worktrees":0,"worktree_limit":1,
    "pending_merges":0,"queued_prompts":0,"pending_kickoffs":0,"pending_dispatches":0,"pending_asks":0,
    "background_wakeups":0,"conductor_active":false,"inflight_missions":0,"retrying_missions":0,"deferrals":[]})"));
  ap::push_deferred_notice(rig.panel.services, "automation", agent::run_start::DeferralReason::WriterBusy);
  rig.mirror();
  EXPECT_EQ(rig.read(), std::vector<std::string>{"Traffic"});
  ASSERT_EQ(rig.last["Traffic"]["deferrals"].size(), 1u);
  EXPECT_EQ(rig.last["Traffic"]["deferrals"][0], rig.panel.services.deferred_notices.front());
  rig.mirror();
  EXPECT_TRUE(rig.read().empty());
  // Same counts, another text: sent.
  rig.panel.services.deferred_notices.front() += " again";
  rig.mirror();
  EXPECT_EQ(rig.read(), std::vector<std::string>{"Traffic"});
  rig.panel.visible().run.running = true;
  rig.mirror();
  EXPECT_EQ(rig.read(), (std::vector<std::string>{"Sessions", "Traffic"}));
  EXPECT_EQ(rig.last["Traffic"]["writers"], 1);
}

// The source-control summary of a real repository: sent in the forced
// frame, not again for the same or an equal summary, again once a file
// changes; none at all while the window read none.
TEST(PhoneMirror, SourceControlIsSentWhenItsSummaryChanges) {
  REQUIRE_PEER("git");
  git::testing::isolate_git_config();
  MirrorRig rig;
  git::testing::git_ok(rig.ws(), {"init", "-q", "-b", "main"});
  vessarin::testing::write_text(rig.ws() / "a.txt", "one");
  rig.phone.emplace(rig.events->subscribe({}));
  rig.mirror();
  std::vector<std::string> first = rig.read();
  EXPECT_EQ(std::count(first.begin(), first.end(), "SourceControl"), 0);

  rig.source_control = scm::make_status(git::read_git_status(rig.ws()));
  rig.mirror();
  EXPECT_EQ(rig.read(), std::vector<std::string>{"SourceControl"});
  EXPECT_EQ(rig.last["SourceControl"], *json::parse(R"({"is_repo":true,"branch":"main","upstream":null,"ahead":0,
    "behind":0,"staged":[],"unstaged":[],"untracked":["a.txt"],"conflicted":[],"error":null})"));
  rig.mirror();
  EXPECT_TRUE(rig.read().empty());
  rig.source_control = scm::make_status(git::read_git_status(rig.ws()));
  rig.mirror();
  EXPECT_TRUE(rig.read().empty());

  git::testing::git_ok(rig.ws(), {"add", "a.txt"});
  rig.source_control = scm::make_status(git::read_git_status(rig.ws()));
  rig.mirror();
  EXPECT_EQ(rig.read(), std::vector<std::string>{"SourceControl"});
  EXPECT_EQ(rig.last["SourceControl"]["staged"][0], "a.txt");
  EXPECT_TRUE(rig.last["SourceControl"]["untracked"].empty());
  // A resync sends it again, unchanged.
  (void)mod::dispatch_client_frame(*rig.hub, remote::client::Resync{});
  rig.pass();
  std::vector<std::string> again = rig.read();
  EXPECT_EQ(std::count(again.begin(), again.end(), "SourceControl"), 1);
}

// Absent and empty differ; the lists' boundaries count.
TEST(PhoneMirror, SourceControlSignaturesTellSummariesApart) {
  agent::ev::SourceControl a;
  agent::ev::SourceControl b = a;
  b.branch = "";
  EXPECT_NE(ap::source_control_signature(a), ap::source_control_signature(b));
  agent::ev::SourceControl c = a;
  c.staged = {"x"};
  agent::ev::SourceControl d = a;
  d.unstaged = {"x"};
  EXPECT_NE(ap::source_control_signature(c), ap::source_control_signature(d));
  EXPECT_EQ(ap::source_control_signature(c), ap::source_control_signature(agent::ev::SourceControl(c)));
}

namespace rpg = brain::rpg;

sessions::TranscriptEntry campaign_card_entry(std::string id) {
  sessions::TranscriptEntry e;
  e.role = sessions::EntryRole::Summary;
  auto records = std::make_shared<chat_text::NoticeRecords>();
  records->campaign = chat_text::CampaignCardRecord{std::move(id), false, false, ""};
  e.notice = std::move(records);
  return e;
}

std::vector<std::string> only(const std::vector<std::string>& types, std::string_view type) {
  std::vector<std::string> out;
  for (const std::string& t : types) {
    if (t == type) out.push_back(t);
  }
  return out;
}

// Two cards of one campaign send one event for it; a campaign the
// conductor takes turns its card from "ready" to "running" once.
TEST(PhoneMirror, CampaignCardsAreSentOncePerStateChange) {
  MirrorRig rig;
  auto& entries = rig.panel.visible().transcript.entries;
  entries.push_back(campaign_card_entry("camp-b"));
  entries.push_back(campaign_card_entry("camp-a"));
  entries.push_back(campaign_card_entry("camp-b"));
  rig.phone.emplace(rig.events->subscribe({}));
  rig.mirror();
  std::vector<std::string> cards;
  for (;;) {
    remote::ChannelReceive r = rig.phone->try_receive();
    const auto* t = std::get_if<remote::ChannelText>(&r);
    if (!t) break;
    auto j = json::parse(*t->text);
    ASSERT_TRUE(j);
    const Json& data = (*j)["data"];
    if (data["type"] != "CampaignCard") continue;
    cards.push_back(json::string_or(data["data"], "id") + ":" + json::string_or(data["data"], "status"));
    EXPECT_EQ(json::string_or(data["data"], "kind"), "create");
  }
  EXPECT_EQ(cards, (std::vector<std::string>{"camp-b:ready", "camp-a:ready"}));
  EXPECT_EQ(*rig.panel.phone.snapshots.campaign_card_key, "camp-a,camp-b||");
  rig.mirror();
  EXPECT_TRUE(rig.read().empty());

  rig.panel.services.conductor.conductor_campaign = "camp-a";
  rig.mirror();
  EXPECT_EQ(rig.read(), (std::vector<std::string>{"Traffic", "CampaignCard"}));
  EXPECT_EQ(json::string_or(rig.last["CampaignCard"], "id"), "camp-a");
  EXPECT_EQ(json::string_or(rig.last["CampaignCard"], "status"), "running");
  rig.mirror();
  EXPECT_TRUE(rig.read().empty());
  EXPECT_EQ(rig.panel.phone.snapshots.campaign_card_states.at("camp-b"), "ready");
}

// A background chat's question is an attention entry that opens that chat;
// closing the project sends one empty list, then nothing.
TEST(PhoneMirror, AttentionFollowsTheReviewQueueAndEmptiesOnceWhenTheProjectCloses) {
  MirrorRig rig;
  rig.phone.emplace(rig.events->subscribe({}));
  rig.mirror();
  (void)rig.read();
  EXPECT_TRUE(rig.last["Attention"].empty());
  rig.panel.shown().channels[0].run.pending_question =
      ap::make_pending_question("ask-3", "Ship it?", {"yes", "no"}, false, std::nullopt);
  rig.mirror();
  EXPECT_EQ(only(rig.read(), "Attention"), std::vector<std::string>{"Attention"});
  ASSERT_EQ(rig.last["Attention"].size(), 1u);
  const Json& item = rig.last["Attention"][0];
  EXPECT_EQ(item["kind"], "ask");
  EXPECT_EQ(item["title"], "Ship it?");
  EXPECT_EQ(item["action"], "Open chat");
  EXPECT_EQ(item["target"], *json::parse(R"({"kind":"session","id":"2"})"));
  rig.mirror();
  EXPECT_TRUE(only(rig.read(), "Attention").empty());

  rig.workspace.reset();
  rig.mirror();
  EXPECT_EQ(only(rig.read(), "Attention"), std::vector<std::string>{"Attention"});
  EXPECT_TRUE(rig.last["Attention"].empty());
  rig.mirror();
  EXPECT_TRUE(only(rig.read(), "Attention").empty());
}

TEST(PhoneMirror, AttentionTargetsByTheEntrysJump) {
  namespace rq = review_queue;
  struct Row {
    rq::ReviewTarget target;
    rq::ReviewKind kind;
    const char* golden;
  };
  const std::vector<Row> rows{
      {rq::target::Focused{}, rq::ReviewKind::Ask,
       R"({"id":"i","kind":"ask","title":"t","source":"s","action":"Open chat","target":{"kind":"chat","id":null}})"},
      {rq::target::Dispatch{"d-1"}, rq::ReviewKind::Dispatch,
       R"({"id":"i","kind":"dispatch","title":"t","source":"s","action":"Review dispatch",
           "target":{"kind":"dispatch","id":"d-1"}})"},
      {rq::target::Campaign{"c-1"}, rq::ReviewKind::CampaignStuck,
       R"({"id":"i","kind":"campaign-stuck","title":"t","source":"s","action":"Open campaign",
           "target":{"kind":"campaign","id":"c-1"}})"},
      {rq::target::Mission{"m-1"}, rq::ReviewKind::Merge,
       R"({"id":"i","kind":"merge","title":"t","source":"s","action":"Open mission",
           "target":{"kind":"mission","id":"m-1"}})"},
      {rq::target::SourceControl{}, rq::ReviewKind::AiReview,
       R"({"id":"i","kind":"ai-review","title":"t","source":"s","action":"Review on desktop",
           "target":{"kind":"source","id":null}})"},
      {rq::target::AutomationApproval{}, rq::ReviewKind::Automation,
       R"({"id":"i","kind":"automation-paused","title":"t","source":"s","action":"Review on desktop",
           "target":{"kind":"automation","id":null}})"},
  };
  for (const Row& r : rows) {
    rq::ReviewItem item;
    item.target = r.target;
    item.kind = r.kind;
    item.id = "i";
    item.title = "t";
    item.source = "s";
    MirrorRig rig;
    rig.phone.emplace(rig.events->subscribe({}));
    rig.inbox->publish(agent::ev::Attention{{ap::attention_entry(item)}});
    (void)rig.read();
    EXPECT_EQ(rig.last["Attention"][0], *json::parse(r.golden)) << r.golden;
  }
}

rpg::Quest board_mission(std::string id, rpg::BoardColumn column, std::optional<std::string> campaign = std::nullopt) {
  rpg::Quest q;
  q.id = id;
  q.name = "Mission " + id;
  q.column = column;
  q.campaign_id = std::move(campaign);
  return q;
}

// 100 open missions without a campaign: the first 60; every live mission of
// a campaign with open work comes first and whole, even past 60.
TEST(PhoneMirror, TheBoardKeepsOpenCampaignsWholeAndTheRestToSixty) {
  std::vector<rpg::Quest> missions;
  for (int i = 0; i < 100; ++i) missions.push_back(board_mission("m" + std::to_string(i), rpg::BoardColumn::Hailing));
  std::vector<agent::BoardItem> board = ap::phone_board(missions, {}, system_clock());
  ASSERT_EQ(board.size(), 60u);
  EXPECT_EQ(board.front().id, "m0");
  EXPECT_EQ(board.back().id, "m59");

  for (int i = 0; i < 70; ++i) {
    missions.push_back(board_mission("c" + std::to_string(i), i == 0 ? rpg::BoardColumn::InProgress : rpg::BoardColumn::Done,
                                     "camp-1"));
  }
  missions.push_back(board_mission("closed", rpg::BoardColumn::Done, "camp-2"));
  rpg::Quest archived = board_mission("gone", rpg::BoardColumn::Hailing, "camp-1");
  archived.archived = true;
  missions.push_back(archived);
  brain::campaign::Campaign camp;
  camp.id = "camp-1";
  camp.title = "Ship the thing";
  board = ap::phone_board(missions, std::vector<brain::campaign::Campaign>{camp}, system_clock());
  ASSERT_EQ(board.size(), 70u);
  EXPECT_EQ(board.front().id, "c0");
  EXPECT_EQ(board.front().status, "In progress");
  EXPECT_EQ(board[1].status, "Done");
  EXPECT_EQ(board.front().campaign_title, std::optional<std::string>("Ship the thing"));
  for (const agent::BoardItem& item : board) EXPECT_NE(item.id, "gone");

  // The fingerprint tells boards apart, absent from empty included.
  agent::BoardItem a = board.front();
  agent::BoardItem b = a;
  b.agent = "";
  EXPECT_NE(ap::board_fingerprint(std::vector{a}), ap::board_fingerprint(std::vector{b}));
  EXPECT_EQ(ap::board_fingerprint(std::vector{a}), ap::board_fingerprint(std::vector{agent::BoardItem(a)}));
  EXPECT_NE(ap::board_fingerprint(std::vector{a}), ap::board_fingerprint({}));
}

TEST(PhoneMirror, HundredThousandMissionsStillMakeABoundedBoard) {
  std::vector<rpg::Quest> missions(100'000, board_mission("m", rpg::BoardColumn::Assigned));
  EXPECT_EQ(ap::phone_board(missions, {}, system_clock()).size(), 60u);
}

TEST(PhoneMirror, MemoryStrengthIsCountedInPerMille) {
  struct Row {
    float progress;
    std::uint32_t per_mille;
  };
  for (const Row& r : std::vector<Row>{{0.0f, 0}, {0.5004f, 500}, {0.5006f, 501}, {-3.0f, 0}, {7.0f, 1000},
                                       {std::nanf(""), 0}, {1.0f, 1000}}) {
    EXPECT_EQ(ap::memory_per_mille(r.progress), r.per_mille) << r.progress;
  }
}

// The memory strength and the board are read at most every 4 s (a forced
// frame reads them at once) and sent only when they changed.
TEST(PhoneMirror, StrengthAndBoardAreRefreshedEveryFourSeconds) {
  MirrorRig rig;
  rig.phone.emplace(rig.events->subscribe({}));
  rig.mirror();
  std::vector<std::string> first = rig.read();
  EXPECT_EQ(only(first, "MemoryStrength").size(), 1u);
  EXPECT_EQ(only(first, "Board").size(), 1u);
  EXPECT_EQ(rig.last["MemoryStrength"], *json::parse(R"({"strength":0.0})"));
  EXPECT_EQ(rig.panel.phone.snapshots.refresh_at, std::optional<double>(100.0));
  rig.now = 103.5;
  rig.mirror();
  EXPECT_EQ(rig.panel.phone.snapshots.refresh_at, std::optional<double>(100.0));
  rig.now = 104.0;
  rig.mirror();
  EXPECT_EQ(rig.panel.phone.snapshots.refresh_at, std::optional<double>(104.0));
  EXPECT_TRUE(rig.read().empty());  // read again, nothing changed
  // No phone: nothing read and nothing kept changes.
  rig.phone.reset();
  rig.now = 200.0;
  rig.mirror();
  EXPECT_EQ(rig.panel.phone.snapshots.refresh_at, std::optional<double>(104.0));
  EXPECT_EQ(rig.panel.phone.phones_seen, 0u);
}

// One refresh job at a time: with the pool's one thread held, the phone's
// connecting frame posts its job, and a due refresh or a Resync every frame
// while it waits posts none; released, the job sends the strength and the
// board, then runs once more, forced, and sends both again. So a board read
// later never reaches the phone before one read earlier.
TEST(PhoneMirror, ARefreshWhileOneRunsWaitsForItAndRunsOnceMoreForced) {
  MirrorRig rig;
  BlockingPool pool(1);
  auto services = std::make_shared<ap::PanelRunServices>();
  services->start.pool = &pool;
  rig.panel.services.run_services = services;

  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<bool> holding{false};
  pool.post([released, &holding] {
    holding = true;
    released.wait();
  });
  ASSERT_TRUE(vessarin::testing::wait_until([&] { return holding.load(); }));
  const std::atomic<int>& jobs = rig.panel.phone.snapshots.slow->jobs;
  const auto frame = [&] {
    ap::PanelPhoneLinkHost(rig.panel, rig.inbox, rig.workspace, {}).take_frames();
    ap::PanelPhoneLinkHost host(rig.panel, rig.inbox, rig.workspace, {});
    ap::mirror_to_phone(host, rig.inbox, rig.workspace, "grok-4", rig.projects, rig.now, {});
  };
  rig.phone.emplace(rig.events->subscribe({}));
  frame();
  EXPECT_EQ(jobs.load(), 1);
  rig.now += 4.0;
  frame();
  EXPECT_EQ(jobs.load(), 1);
  EXPECT_FALSE(rig.panel.phone.snapshots.slow->forced_waiting);
  for (int i = 0; i < 50; ++i) {
    (void)mod::dispatch_client_frame(*rig.hub, remote::client::Resync{});
    rig.now += 1.0;
    frame();
    EXPECT_EQ(jobs.load(), 1);
    const std::vector<std::string> sent = rig.read();
    EXPECT_NE(std::find(sent.begin(), sent.end(), "End"), sent.end()) << "not a forced frame";
    EXPECT_TRUE(only(sent, "MemoryStrength").empty());
    EXPECT_TRUE(only(sent, "Board").empty());
  }
  EXPECT_TRUE(rig.panel.phone.snapshots.slow->forced_waiting);

  release.set_value();
  // The resyncs' roster and catalogue jobs queued behind it on the one thread.
  ASSERT_TRUE(vessarin::testing::wait_until(
      [&] { return jobs.load() == 0 && rig.panel.phone.resync_jobs->load() == 0; }));
  const std::vector<std::string> after = rig.read();
  std::vector<std::string> slow;
  for (const std::string& t : after) {
    if (t == "MemoryStrength" || t == "Board") slow.push_back(t);
  }
  EXPECT_EQ(slow, (std::vector<std::string>{"MemoryStrength", "Board", "MemoryStrength", "Board"}));
  // Nothing left waiting: the next due refresh finds nothing changed.
  EXPECT_FALSE(rig.panel.phone.snapshots.slow->forced_waiting);
  rig.now += 4.0;
  rig.mirror();
  EXPECT_EQ(rig.read(), std::vector<std::string>{});
}

// A resync while the shown chat runs: its kept RunStart marked established,
// each of 5,000 open tool calls with its last progress line, the started
// dispatch card only, and the mission with its checklist; no End.
TEST(PhoneMirror, AResyncWhileARunGoesOnSendsItsOpenCalls) {
  MirrorRig rig;
  ap::ChatChannel& chat = rig.panel.visible();
  chat.run.running = true;
  chat.run.live_run_start = agent::AgentEvent{agent::ev::RunStart{"fix it", {}, false}};
  for (int i = 0; i < 5000; ++i) {
    sessions::TranscriptEntry e;
    e.role = sessions::EntryRole::Tool;
    e.tool = sessions::TranscriptTool{"call-" + std::to_string(i), "Bash", "ls", "", sessions::ToolStatus::Running};
    if (i == 0) e.tool->progress = {"first", "second", "  "};
    chat.transcript.entries.push_back(std::move(e));
  }
  sessions::TranscriptEntry done;
  done.role = sessions::EntryRole::Tool;
  done.tool = sessions::TranscriptTool{"call-done", "Read", "a.txt", "ok", sessions::ToolStatus::Done};
  chat.transcript.entries.push_back(std::move(done));
  for (bool queued : {true, false}) {
    sessions::TranscriptEntry card;
    card.role = sessions::EntryRole::Note;
    auto records = std::make_shared<chat_text::NoticeRecords>();
    records->dispatch = chat_text::DispatchCard{};
    records->dispatch->id = queued ? 7 : 8;
    records->dispatch->name = "tester";
    records->dispatch->colour = {0x12, 0xab, 0xff, 255};
    records->dispatch->queued = queued;
    records->dispatch->running = !queued;
    card.notice = std::move(records);
    chat.transcript.entries.push_back(std::move(card));
  }
  chat.mission_focus = ap::MissionFocus{"qst_1", "Fix the build", "In progress", {{"compile", "done"}}, 0};

  // A ring that holds the whole resync, so the phone reads every event.
  rig.events = std::make_shared<remote::EventChannel>(8192);
  rig.inbox = hub_phone_inbox(rig.hub, rig.events);
  rig.phone.emplace(rig.events->subscribe({}));
  rig.mirror();
  std::vector<std::string> types = rig.read();
  EXPECT_EQ(std::count(types.begin(), types.end(), "RunStart"), 1);
  EXPECT_EQ(rig.last["RunStart"]["established"], true);
  EXPECT_EQ(std::count(types.begin(), types.end(), "ToolStart"), 5000);
  EXPECT_EQ(std::count(types.begin(), types.end(), "SubProgress"), 1);
  EXPECT_EQ(json::string_or(rig.last["SubProgress"], "label"), "second");
  EXPECT_EQ(std::count(types.begin(), types.end(), "DispatchCard"), 1);
  EXPECT_EQ(rig.last["DispatchCard"]["id"], 8);
  EXPECT_EQ(rig.last["DispatchCard"]["accent"], "#12abff");
  EXPECT_EQ(json::string_or(rig.last["Mission"], "id"), "qst_1");
  EXPECT_EQ(rig.last["Todos"][0]["text"], "compile");
  EXPECT_EQ(std::count(types.begin(), types.end(), "End"), 0);
  const auto run_start = std::find(types.begin(), types.end(), "RunStart");
  const auto first_tool = std::find(types.begin(), types.end(), "ToolStart");
  const auto card = std::find(types.begin(), types.end(), "DispatchCard");
  const auto mission = std::find(types.begin(), types.end(), "Mission");
  EXPECT_TRUE(run_start < first_tool && first_tool < card && card < mission);
}

// A forced frame tells the phone how the idle chat's last run ended only
// when no phone prompt waits: not while one sits in the hub untaken (it
// stays there for the pass to take), nor while the panel holds one taken;
// with none left, "idle". A prompt between two forced frames holds back the
// second one's End too.
TEST(PhoneMirror, TheForcedEndWaitsForThePhonesPrompts) {
  MirrorRig rig;
  const auto ends = [&] {
    const std::vector<std::string> types = rig.read();
    return std::count(types.begin(), types.end(), "End");
  };
  ASSERT_TRUE(mod::dispatch_client_frame(*rig.hub, remote::client::Prompt{"run the tests", {}}));
  rig.phone.emplace(rig.events->subscribe({}));
  rig.mirror();
  EXPECT_EQ(ends(), 0);
  // Looked at, not taken.
  EXPECT_TRUE(rig.hub->prompts_waiting());
  ap::PanelPhoneLinkHost(rig.panel, rig.inbox, std::nullopt, {}).take_frames();
  EXPECT_FALSE(rig.hub->prompts_waiting());
  ASSERT_EQ(rig.panel.phone.prompts.size(), 1u);
  (void)mod::dispatch_client_frame(*rig.hub, remote::client::Resync{});
  rig.pass();
  EXPECT_EQ(ends(), 0);

  rig.panel.phone.prompts.clear();
  (void)mod::dispatch_client_frame(*rig.hub, remote::client::Resync{});
  rig.pass();
  EXPECT_EQ(ends(), 1);
  EXPECT_EQ(json::string_or(rig.last["End"], "stop_reason"), "idle");
  ASSERT_TRUE(mod::dispatch_client_frame(*rig.hub, remote::client::Prompt{"and then lint", {}}));
  (void)mod::dispatch_client_frame(*rig.hub, remote::client::Resync{});
  rig.pass();
  EXPECT_EQ(ends(), 0);
}

// The model list marks the current choice; with no sign-in there is none,
// and the Grok sign-in is reported absent.
TEST(PhoneMirror, ModelsAndTheGrokSignInFollowWhatIsStored) {
  MirrorRig rig;
  rig.phone.emplace(rig.events->subscribe({}));
  rig.mirror();
  (void)rig.read();
  EXPECT_EQ(rig.last["ProviderAuthStatus"], *json::parse(R"({"provider":"grok","connected":false})"));
  EXPECT_TRUE(rig.last["Models"].empty());
  rig.panel.services.github.github_login = "octo";
  settings::CopilotModel gpt;
  gpt.id = "gpt-x";
  settings::CopilotModel claude;
  claude.id = "claude-y";
  rig.panel.services.copilot_models = {gpt, claude};
  rig.panel.services.provider_family = settings::ActiveProvider::Copilot;
  rig.panel.services.copilot_model = "claude-y";
  const std::vector<agent::ModelEntry> entries = ap::phone_model_entries(rig.panel.services, rig.panel.model_lists, "grok-4");
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].key, "copilot");
  EXPECT_EQ(entries[0].group, "Copilot");
  EXPECT_FALSE(entries[0].current);
  EXPECT_EQ(entries[1].model, "claude-y");
  EXPECT_TRUE(entries[1].current);
}

// The slash catalogue goes with a forced frame only: the built-in commands,
// then each installed skill by its slug; a skill added later waits for the
// next resync; without a project there is none.
TEST(PhoneMirror, TheSlashCatalogueListsTheCommandsThenTheSkills) {
  MirrorRig rig;
  vessarin::testing::write_text(rig.ws() / ".vessarin" / "skills" / "release-notes" / "SKILL.md",
                                "---\nname: Release Notes\ndescription: Write the release notes.\n---\nBody\n");
  rig.phone.emplace(rig.events->subscribe({}));
  rig.mirror();
  EXPECT_EQ(only(rig.read(), "SlashCatalog").size(), 1u);
  EXPECT_EQ(rig.last["SlashCatalog"], *json::parse(R"([
    {"trigger":"clear","kind":"builtin","desc":"Fold this season into Memory and start a fresh rail (same chat)."},
    {"trigger":"compact","kind":"builtin","desc":"Compact older context now \u2014 frees room, keeps your transcript (lossless)."},
    {"trigger":"tidy","kind":"builtin","desc":"Walk through cleaning this project's chat + memory."},
    {"trigger":"release-notes","kind":"skill","desc":"Write the release notes."}])"));

  vessarin::testing::write_text(rig.ws() / ".vessarin" / "skills" / "audit" / "SKILL.md", "# Audit\nCheck the deps.\n");
  rig.mirror();
  EXPECT_TRUE(rig.read().empty());
  (void)mod::dispatch_client_frame(*rig.hub, remote::client::Resync{});
  rig.pass();
  EXPECT_EQ(only(rig.read(), "SlashCatalog").size(), 1u);
  ASSERT_EQ(rig.last["SlashCatalog"].size(), 5u);
  EXPECT_EQ(rig.last["SlashCatalog"][3], *json::parse(R"({"trigger":"audit","kind":"skill","desc":"Check the deps."})"));

  rig.workspace.reset();
  rig.last.clear();
  (void)mod::dispatch_client_frame(*rig.hub, remote::client::Resync{});
  rig.pass();
  EXPECT_TRUE(only(rig.read(), "SlashCatalog").empty());
}

// What a phone reads of each payload, against the files in
// golden/phone_mirror (rewrite them with VESSARIN_UPDATE_GOLDEN=1). The
// project folder reads "$WS"; a job's clock fields read 0.
class PhoneMirrorGolden : public ::testing::Test {
 protected:
  // The whole event of each type the phone read (the last of each).
  static std::map<std::string, std::string> read_events(MirrorRig& rig) {
    std::map<std::string, std::string> out;
    for (;;) {
      remote::ChannelReceive r = rig.phone->try_receive();
      const auto* t = std::get_if<remote::ChannelText>(&r);
      if (!t) break;
      auto j = json::parse(*t->text);
      if (!j) continue;
      Json* event = nullptr;
      if (auto it = j->find("data"); it != j->end()) event = &*it;
      if (event == nullptr || !event->is_object()) continue;
      const std::string type = json::string_or(*event, "type");
      if (type == "BgJobs" && (*event)["data"].is_array()) {
        for (Json& job : (*event)["data"]) {
          job["elapsed_secs"] = 0;
          job["started_unix_ms"] = 0;
        }
      }
      std::string line = json::dump_compact(*event);
      const std::string root = rig.ws().string();
      for (std::size_t at = line.find(root); at != std::string::npos; at = line.find(root, at)) {
        line.replace(at, root.size(), "$WS");
      }
      out[type] = line + "\n";
    }
    return out;
  }
  static void expect_goldens(const std::map<std::string, std::string>& events, const std::vector<std::string>& types) {
    for (const std::string& type : types) {
      SCOPED_TRACE(type);
      const auto it = events.find(type);
      ASSERT_NE(it, events.end()) << "the phone read no " << type;
      vessarin::testing::expect_golden_file(
          vessarin::testing::source_dir() / "app/tests/main/golden/phone_mirror" / (type + ".json"), it->second);
    }
  }
};

TEST_F(PhoneMirrorGolden, AnIdleChatsForcedFrame) {
  MirrorRig rig;
  jobs::JobTable table;
  auto services = std::make_shared<ap::PanelRunServices>();
  services->jobs = &table;
  rig.panel.services.run_services = services;
  rig.panel.services.github.github_checked = true;
  rig.panel.services.github.github_login = "octo";
  settings::CopilotModel gpt;
  gpt.id = "gpt-x";
  rig.panel.services.copilot_models = {gpt};
  rig.panel.services.provider_family = settings::ActiveProvider::Copilot;
  rig.panel.services.copilot_model = "gpt-x";
  rig.panel.file_list.file_index = {"README.md", "src/main.cpp"};
  vessarin::testing::write_text(rig.ws() / ".vessarin" / "skills" / "release-notes" / "SKILL.md",
                                "---\nname: Release Notes\ndescription: Write the release notes.\n---\nBody\n");
  ap::ChatChannel& chat = rig.panel.visible();
  ap::OperatorQueueEntry queued;
  queued.display = "next step";
  queued.sequence_id = 5;
  queued.image_data_urls = {"data:image/png;base64,AA=="};
  chat.prompts.operator_queue.push_back(queued);
  files::PromptDraft draft;
  draft.id = 3;
  draft.text = "a draft";
  rig.panel.shown().prompt_drafts.push_back(draft);
  chat.mission_focus = ap::MissionFocus{"qst_1", "Fix the build", "In progress", {{"compile", "done"}}, 0};
  chat.run.pending_question = ap::make_pending_question("ask-1", "Blue or green?", {"Blue", "Green"}, false, 1);
  sessions::TranscriptEntry card;
  card.role = sessions::EntryRole::Note;
  auto records = std::make_shared<chat_text::NoticeRecords>();
  records->dispatch = chat_text::DispatchCard{};
  records->dispatch->id = 8;
  records->dispatch->name = "tester";
  records->dispatch->colour = {0x12, 0xab, 0xff, 255};
  records->dispatch->running = true;
  card.notice = std::move(records);
  chat.transcript.entries.push_back(std::move(card));
  chat.transcript.api_messages = {agent::ChatMessage::user("Phone: fix the build"),
                                  agent::ChatMessage::assistant("On it."), agent::ChatMessage::tool("c1", "ok")};
  auto id = table.spawn(jobs::SpawnRequest{rig.ws(), rig.ws(), chat.session_key, "sleep 30", {}});
  ASSERT_TRUE(id);
  rig.phone.emplace(rig.events->subscribe({}));
  rig.mirror();
  (void)table.kill(*id);
  expect_goldens(read_events(rig),
                 {"Mode", "ModelSelected", "ReasoningEffort", "Projects", "Sessions", "Queue", "ProviderAuthStatus",
                  "Models", "Roster", "SlashCatalog", "FileIndex", "RemoteHistory", "DispatchCard", "Mission", "Todos",
                  "AskUser", "BgJobs", "End", "MemoryStrength", "Board"});
}

TEST_F(PhoneMirrorGolden, ARunningChatsForcedFrame) {
  MirrorRig rig;
  ap::ChatChannel& chat = rig.panel.visible();
  chat.run.running = true;
  chat.run.live_run_start = agent::AgentEvent{agent::ev::RunStart{"fix it", {}, false}};
  sessions::TranscriptEntry e;
  e.role = sessions::EntryRole::Tool;
  e.tool = sessions::TranscriptTool{"call-1", "Bash", "make test", "", sessions::ToolStatus::Running};
  e.tool->progress = {"building", "linking", ""};
  chat.transcript.entries.push_back(std::move(e));
  rig.phone.emplace(rig.events->subscribe({}));
  rig.mirror();
  std::map<std::string, std::string> events = read_events(rig);
  EXPECT_EQ(events.count("End"), 0u);
  EXPECT_EQ(events.count("Mission"), 1u);
  expect_goldens(events, {"RunStart", "ToolStart", "SubProgress"});
}

}  // namespace
}  // namespace vessarin::app::testing
