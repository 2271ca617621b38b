// The panel's run start with the run task replaced by a recorder: the route
// and its notes (retired Codex models, a selected account that is gone, a
// local account), the conversation window, the RunStart of an agent run, the
// first-edit switches as the run receives them, the kickoff hand-over, the
// operator queue and prompt (admission, routing, confirmation) and wake-up
// prompts.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <string>
#include <vector>

#include "account_manager/model_picker.hpp"
#include "agent/roster/agent_class.hpp"
#include "agent_panel/agent_panel.hpp"
#include "agent_panel/hosts/panel_composer_tools_host.hpp"
#include "composer_tools/dispatch_card.hpp"
#include "agent_panel/run_start/operator_queue.hpp"
#include "agent_panel/run_start/panel_run.hpp"
#include "credentials/secret_store.hpp"
#include "files/checkpoints.hpp"
#include "git/base/github_cli.hpp"
#include "settings/model_choices.hpp"
#include "support/fake_gh.hpp"
#include "support/fake_github_cli.hpp"
#include "support/temp_dir.hpp"
#include "support/wait.hpp"
#include "util/blocking_check.hpp"

namespace vessarin::agent_panel {
namespace {

namespace rs = agent::run_start;

// Requests are added on a run's thread and read on the test's, so both sides take `mu`.
struct Recorder {
  std::mutex mu;
  std::vector<rs::RunStartRequest> requests;
};

// Once this returns the run's task has finished and its request is in the recorder. It does
// nothing for a chat that started no thread or whose thread was already joined, so calling it
// twice is harmless.
void join(ChatChannel& chat) {
  if (chat.run.run_thread && chat.run.run_thread->thread.joinable()) chat.run.run_thread->thread.join();
}

// A panel with its services wired to test doubles. The services keep a plain pointer to
// `settings`, so a test can change a setting at any time before the start. Changes to `choices`
// reach the panel only through sync().
struct Fixture {
  ui::Context ctx;
  settings::Settings settings;
  settings::ModelChoices choices;
  std::shared_ptr<Recorder> rec = std::make_shared<Recorder>();
  AgentPanel panel = AgentPanel::create(ctx);
  // Fixtures share this one folder and leave it in place. A test whose result depends on what the
  // folder holds from before, such as the checkpoint test, brings a TempDir instead.
  std::filesystem::path folder = std::filesystem::temp_directory_path() / "vessarin-runstart-test";
  std::vector<std::optional<mission_board::AgentAssignment>> routes;  // answers of the router, in order

  Fixture() {
    std::filesystem::create_directories(folder);
    choices.codex_model = "gpt-5.6-terra";
    choices.copilot_model = "auto";
    auto svc = std::make_shared<PanelRunServices>();
    svc->settings = &settings;
    // The End goes out before the request is moved into the recorder, because the sink belongs to
    // the request. The task captures its own share of the recorder rather than the fixture.
    svc->run_task = [rec = rec](rs::RunStartRequest r) {
      r.sink(agent::AgentEvent(agent::ev::End{"stop"}));
      std::lock_guard lock(rec->mu);
      rec->requests.push_back(std::move(r));
    };
    // This one does capture the fixture and is called on the pool, so a test that sends a prompt
    // has to wait with routed() before the fixture goes away. With no answers left it returns
    // nothing, which stands for a project without agents.
    svc->route_prompt = [this](const std::filesystem::path&, std::string_view) {
      if (routes.empty()) return std::optional<mission_board::AgentAssignment>();
      auto r = routes.front();
      routes.erase(routes.begin());
      return r;
    };
    panel.services.run_services = svc;
    panel.visible().session_key = "s1";
    panel.visible().project_folder = folder;
    // Gives the panel the default choices, so a test that changes none can start a run without
    // calling sync() itself.
    sync();
  }

  // The test's model choice becomes the panel's.
  void sync() { adopt_model_choices(panel.services, choices); }

  // The router answers on the pool: the send goes on once its pick is in.
  bool routed() {
    // True means that routing is over, not that a run started: a prompt that was held for
    // confirmation or put back in the queue also ends the wait. Tests check run.running
    // themselves. False means the time limit passed.
    ChatChannel& chat = panel.visible();
    return vessarin::testing::wait_until(
        [&] { return settle_routed_prompt(panel.services, panel.shown(), chat, ctx) || !chat.prompts.routing; });
  }

  // Waits for the run thread, then gives the request it received.
  rs::RunStartRequest last_request() {
    // The join comes before the lock. The run's thread takes the same mutex to record its request,
    // so holding it while joining would block both threads for good. At least one run must have
    // been started, since back() needs an element.
    join(panel.visible());
    std::lock_guard lock(rec->mu);
    return rec->requests.back();
  }

  // The model is read from the panel at this moment, so a test that changes the model choice has
  // to call sync() first.
  RunStartArgs args(std::string prompt) {
    RunStartArgs a;
    a.project_folder = folder;
    a.run_folder = folder;
    a.prompt = std::move(prompt);
    a.model = current_model_id(panel.services);
    a.mode = settings::PermissionMode::AcceptEdits;
    return a;
  }

  // Keeps the transcript's order and leaves out the other roles, so a test can compare the whole
  // list and thereby also prove that no further note was added.
  std::vector<std::string> notes() const {
    std::vector<std::string> out;
    for (const auto& e : panel.visible().transcript.entries) {
      if (e.role == sessions::EntryRole::Note) out.push_back(e.text);
    }
    return out;
  }
};

agent::roster::Agent make_agent(std::string id, std::string name, agent::roster::AgentClass cls) {
  agent::roster::Agent a;
  a.id = std::move(id);
  a.display_name = std::move(name);
  a.agent_class = cls;
  return a;
}

// The retired model is replaced before the request is made: the setting says gpt-5.4, while the
// request, the label and the note name gpt-5.6-terra as the model that runs. Comparing the full
// list of notes shows that the change is told once.
TEST(PanelRunStart, RetiredCodexModelFallsBackWithOneNote) {
  Fixture f;
  f.choices.active_provider = settings::ActiveProvider::Codex;
  f.choices.codex_model = "gpt-5.4";
  f.sync();
  start_run_from_panel(f.panel.services, f.panel.visible(), f.ctx, f.args("hello"));
  EXPECT_EQ(f.notes(), (std::vector<std::string>{"Codex ChatGPT does not support gpt-5.4; using gpt-5.6-terra instead."}));
  const rs::RunStartRequest req = f.last_request();
  EXPECT_EQ(req.subscription_route, rs::SubscriptionRoute::Codex);
  EXPECT_EQ(req.model, "gpt-5.6-terra");
  EXPECT_FALSE(req.api_route.has_value());
  EXPECT_EQ(req.identity.session_id, "s1");
  // The task has already returned at this point, yet the chat still counts as running. Its End is
  // waiting in the channel, and nothing has drained it.
  EXPECT_TRUE(f.panel.visible().run.running);
  EXPECT_EQ(f.panel.visible().report.run_model_label, "Codex gpt-5.6-terra \xc2\xb7 Auto");
  EXPECT_EQ(f.panel.visible().transcript.entries.back().role, sessions::EntryRole::Assistant);
  // The run's events reach the chat's channel.
  auto first = f.panel.visible().events->try_recv();
  // The task put its End into the request's sink, so finding it here shows that the sink leads to
  // this chat's channel.
  ASSERT_TRUE(first.has_value());
  EXPECT_TRUE(std::holds_alternative<agent::ev::End>(*first));
}

// The user turn's checkpoint watermark is the session's newest checkpoint
// before the run: read on the run's thread ahead of the run's first edit,
// never in the frame that starts it, and taken into the turn by the drain.
TEST(PanelRunStart, TheUserTurnTakesTheNewestCheckpointFromBeforeTheRunsEdits) {
  // `expected` equals the number of checkpoints made beforehand, because a session's checkpoints
  // are numbered from 1. With two before the prompt the mark is 2 and the run's own edit becomes
  // number 3.
  struct Case {
    const char* name;
    int before;              // checkpoints of the session before the prompt
    std::uint64_t expected;  // the turn's watermark
  } cases[] = {{"no checkpoints yet", 0, 0}, {"two before the prompt", 2, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    vessarin::testing::TempDir ws("vessarin-watermark");
    const std::string key = "s-mark";
    // Each pass stores another text for the same file, "v0" and then "v1", under the scope made
    // from the chat's key. The run's task uses the same scope, so its edit continues the same
    // numbering.
    for (int i = 0; i < c.before; ++i) {
      ASSERT_TRUE(files::record_checkpoint(ws.path(), files::checkpoint_scope(key), "a.txt", "v" + std::to_string(i)));
    }
    // The run's first act is an edit, which adds a checkpoint of its own.
    f.panel.services.run_services->run_task = [folder = ws.path(), key](rs::RunStartRequest r) {
      (void)files::record_checkpoint(folder, files::checkpoint_scope(key), "a.txt", "edited");
      r.sink(agent::AgentEvent(agent::ev::End{"stop"}));
    };
    ChatChannel& chat = f.panel.visible();
    chat.session_key = key;
    chat.project_folder = ws.path();
    RunStartArgs a = f.args("edit a");
    a.project_folder = ws.path();
    a.run_folder = ws.path();
    {
      // Composing and starting read nothing in the frame.
      FrameThreadScope frame;
      // The user entry has to be in the transcript before the start, as it is the turn that
      // receives the watermark.
      chat.transcript.entries.push_back(compose_run_request(chat, ws.path(), "edit a", {}, {}));
      start_run_from_panel(f.panel.services, chat, f.ctx, std::move(a));
    }
    // The start adds the assistant's entry behind the user's, so the user's turn is the last but
    // one. With two entries that is index 0; the role check guards this in case the start ever
    // adds more.
    const std::size_t turn = chat.transcript.entries.size() - 2;
    ASSERT_EQ(chat.transcript.entries[turn].role, sessions::EntryRole::User);
    // Still empty, because the value found on the run's thread enters the turn only through
    // take_turn_watermark. The frame that starts the run does not wait for it.
    EXPECT_FALSE(chat.transcript.entries[turn].checkpoint_watermark);
    EXPECT_EQ(chat.transcript.entries[turn].history_watermark, 0u);
    join(chat);
    // The join has to come first: the number is read on the run's thread, and asking earlier could
    // find nothing yet.
    EXPECT_TRUE(take_turn_watermark(chat));
    EXPECT_EQ(chat.transcript.entries[turn].checkpoint_watermark, c.expected);
    // The run's edit did add a checkpoint, so the newest number is now one above the mark. A
    // watermark read after the edit would have failed the comparison before this one.
    EXPECT_EQ(files::latest_checkpoint_seq(ws.path(), key), c.expected + 1);
    // Taken once; the turn keeps it.
    EXPECT_FALSE(take_turn_watermark(chat));
    EXPECT_EQ(chat.transcript.entries[turn].checkpoint_watermark, c.expected);
  }
}

// The selection names an account that is not in the list. The run then drops the selection as a
// whole, its model too: the request asks for "grok-build" from the active provider and not for
// "qwen3".
TEST(PanelRunStart, MissingSelectedAccountRunsOnTheSignInRoute) {
  Fixture f;
  f.choices.selected_account = settings::AccountSelection{"gone", "qwen3"};
  f.sync();
  start_run_from_panel(f.panel.services, f.panel.visible(), f.ctx, f.args("hello"));
  const rs::RunStartRequest req = f.last_request();
  EXPECT_FALSE(req.api_route.has_value());
  EXPECT_EQ(req.model, "grok-build");
  EXPECT_FALSE(f.panel.visible().report.run_price.has_value());
}

TEST(PanelRunStart, KeylessLocalAccountCarriesTheRun) {
  Fixture f;
  credentials::Account local;
  local.id = "acc1";
  local.provider = "lmstudio";
  local.mode = credentials::AccountMode::Local;
  local.label = "Bench box";
  // The capital letters in the host and the extra slashes at the end are part of the case. The
  // address must still count as this machine, which is why the run has no price below.
  local.base_url = "http://LOCALHOST:1234/v1//";
  f.choices.accounts = {local};
  f.choices.selected_account = settings::AccountSelection{"acc1", "qwen3"};
  f.sync();
  start_run_from_panel(f.panel.services, f.panel.visible(), f.ctx, f.args("hello"));
  const rs::RunStartRequest req = f.last_request();
  // If the account was not used, the failure prints the first note of the chat, which can tell
  // why.
  ASSERT_TRUE(req.api_route.has_value()) << (f.notes().empty() ? "" : f.notes().front());
  EXPECT_EQ(f.panel.visible().report.run_model_label, "Bench box \xc2\xb7 qwen3");
  EXPECT_FALSE(f.panel.visible().report.run_price.has_value());
}

// An account that needs a key carries the run when the panel's last read of
// the secret store found its key; the key itself is read on the run's
// thread, not in the frame that starts the run. Without a stored key the
// selection is not usable and the run takes the active provider.
TEST(PanelRunStart, AnApiKeyAccountsKeyIsReadOnTheRunsThread) {
  for (const bool stored : {true, false}) {
    SCOPED_TRACE(stored ? "key stored" : "no key");
    Fixture f;
    vessarin::testing::TempDir config;
    // The services hold a plain pointer to this store, and the store is destroyed before the
    // fixture. The run that reads the key must therefore be over by then, which last_request()
    // sees to by joining it.
    credentials::SecretStore secrets(credentials::SecretStoreOptions{config.path(), nullptr, nullptr});
    f.panel.services.run_services->secrets = &secrets;
    credentials::Account keyed;
    keyed.id = "acc-key";
    keyed.provider = "openai";
    keyed.mode = credentials::AccountMode::ApiKey;
    keyed.label = "Keyed";
    keyed.base_url = "https://api.example.test/v1";
    if (stored) {
      ASSERT_TRUE(secrets.set(keyed.secret_key_name(), "sk-run-thread-1"));
    }
    f.choices.accounts = {keyed};
    f.choices.selected_account = settings::AccountSelection{"acc-key", "gpt-x"};
    f.sync();
    // The start judges the account by the panel's last read of the store. This call makes that
    // read, so it has to follow both the stored key and the sync.
    read_model_connection_now(f.panel.services);
    {
      // The scope covers the start alone, the part that the window does in a frame. last_request()
      // stays outside it because it waits for the run's thread.
      const FrameThreadScope frame;
      start_run_from_panel(f.panel.services, f.panel.visible(), f.ctx, f.args("hello"));
    }
    const rs::RunStartRequest req = f.last_request();
    if (stored) {
      ASSERT_TRUE(req.api_route.has_value()) << (f.notes().empty() ? "" : f.notes().front());
      // The recorder gets the request after the key was filled in, so the key is visible here
      // although the start itself did not read it.
      EXPECT_EQ(req.api_route->api_key, "sk-run-thread-1");
      EXPECT_EQ(req.api_route->model, "gpt-x");
    } else {
      EXPECT_FALSE(req.api_route.has_value());
      EXPECT_EQ(req.subscription_route, rs::SubscriptionRoute::Grok);
    }
  }
}

// The account has the same provider and mode as the keyless one above but sits on another host.
// The price follows the host: a Local account is free of charge on this machine only, and here the
// rates of its model are reported.
TEST(PanelRunStart, AccountOnARemoteHostIsPriced) {
  Fixture f;
  credentials::Account box;
  box.id = "acc2";
  box.provider = "lmstudio";
  box.mode = credentials::AccountMode::Local;
  box.label = "Shared box";
  box.base_url = "http://box.lan:8080/v1";
  f.choices.accounts = {box};
  f.choices.selected_account = settings::AccountSelection{"acc2", "gpt-5-mini"};
  f.sync();
  start_run_from_panel(f.panel.services, f.panel.visible(), f.ctx, f.args("hello"));
  (void)f.last_request();
  EXPECT_EQ(f.panel.visible().report.run_price, (std::pair<double, double>{1.25, 10}));
}

// The limit of 60 applies to what the run receives, not to what the chat keeps. The 75 earlier
// messages all stay and the prompt is added as the 76th.
TEST(PanelRunStart, WindowOfSixtyAndThePromptJoinsTheConversation) {
  Fixture f;
  for (int i = 0; i < 75; ++i) f.panel.visible().transcript.api_messages.push_back(agent::ChatMessage::user(std::to_string(i)));
  f.sync();
  start_run_from_panel(f.panel.services, f.panel.visible(), f.ctx, f.args("next"));
  const rs::RunStartRequest req = f.last_request();
  EXPECT_EQ(req.history.size(), 60U);
  EXPECT_EQ(f.panel.visible().transcript.api_messages.size(), 76U);
  EXPECT_EQ(*f.panel.visible().transcript.api_messages.back().plain_text(), "next");
}

// The start knows this text as one of the program's own prompts, even with spaces in front, and
// leaves it out of the RunStart that the chat shows. The agent is still named there.
TEST(PanelRunStart, InternalPromptGivesAnAgentRunStartWithoutPrompt) {
  Fixture f;
  RunStartArgs a = f.args("  Before we wrap up, list what changed.");
  a.agent = make_agent("agt_ada", "Ada", agent::roster::AgentClass::Engineer);
  f.sync();
  start_run_from_panel(f.panel.services, f.panel.visible(), f.ctx, std::move(a));
  ASSERT_TRUE(f.panel.visible().run.live_run_start.has_value());
  const auto& start = std::get<agent::ev::RunStart>(*f.panel.visible().run.live_run_start);
  EXPECT_EQ(start.prompt, "");
  EXPECT_EQ(start.agent.display_name, "Ada");
  // With an agent, its name comes before the provider and model in the label. A run without one
  // begins with the provider, as in the retired-model test.
  EXPECT_EQ(f.panel.visible().report.run_model_label, "\xee\x97\x94 Ada \xc2\xb7 Grok grok-build");
  EXPECT_EQ(f.last_request().identity.agent_id, "agt_ada");
}

TEST(PanelRunStart, FirstEditSwitchesReachTheRun) {
  // The first group is what the operator sets, the second what the run must receive: `gate` asks
  // about the first edit, `review_each` about every edit.
  struct Case {
    settings::PermissionMode mode;
    bool review_first_edit, edit_review;
    bool gate, review_each;
  };
  // The first-edit gate is on when its setting is on, the mode is not Bypass and edit review is
  // off. In the last row both settings are on, and edit review takes over: asking about the first
  // edit as well would ask twice.
  const Case cases[] = {
      {settings::PermissionMode::AcceptEdits, true, false, true, false},
      {settings::PermissionMode::Bypass, true, false, false, false},
      {settings::PermissionMode::Plan, true, false, true, false},
      {settings::PermissionMode::AcceptEdits, false, false, false, false},
      {settings::PermissionMode::AcceptEdits, true, true, false, true},
  };
  for (const Case& c : cases) {
    Fixture f;
    f.settings.review_first_edit = c.review_first_edit;
    f.settings.edit_review = c.edit_review;
    RunStartArgs a = f.args("edit");
    a.mode = c.mode;
    f.sync();
  start_run_from_panel(f.panel.services, f.panel.visible(), f.ctx, std::move(a));
    const rs::RunStartRequest req = f.last_request();
    EXPECT_EQ(req.flags.review_first_edit, c.gate);
    EXPECT_EQ(req.flags.edit_review, c.review_each);
    // The shared flag starts with the same value as the switch, so a run without the gate has no
    // first edit pending from the outset.
    EXPECT_EQ(req.forwarded.first_edit_pending->load(), c.gate);
    EXPECT_EQ(req.flags.read_only, c.mode == settings::PermissionMode::Plan);
  }
}

TEST(PanelRunStart, ClosingAWorkingChatStopsItsRunAndTheCloseWaitsForIt) {
  Fixture f;
  auto stopped = std::make_shared<std::atomic<bool>>(false);
  f.panel.services.run_services->run_task = [stopped](rs::RunStartRequest r) {
    // Streams, then works on until stopped (the limit only ends a broken test).
    r.sink(agent::AgentEvent(agent::ev::Text{"x"}));
    std::mutex mu;
    // This kind of condition variable can wait on a stop token. The predicate is false throughout,
    // so a stray wake-up does not end the wait; a stop or the time limit does.
    std::condition_variable_any woken;
    std::unique_lock lock(mu);
    (void)woken.wait_for(lock, r.stop.token(), vessarin::testing::kWaitLimit, [] { return false; });
    // Stores whether the run was really stopped, so a wait that merely ran into the time limit
    // leaves the flag false and fails the test. It is the task's last act, which lets it prove
    // that the close waited for the end.
    stopped->store(r.stop.is_cancelled());
  };
  f.sync();
  start_run_from_panel(f.panel.services, f.panel.visible(), f.ctx, f.args("long"));
  // The panel's close: the chat's cancel flag, then the chat goes.
  f.panel.visible().cancel_flag->store(true);
  // The old chat is gone after this line, and with it the test's way to reach the run's thread.
  // stop_panel_runs must still wait for that run, so the wait cannot depend on the open chats
  // alone.
  f.panel.visible() = f.panel.new_chat();
  stop_panel_runs(f.panel.services, f.panel.open_sessions());
  EXPECT_TRUE(stopped->load());
}

// Takes the GitHub tool's answer once the blocking pool delivered it.
bool await_github_state(AgentPanel& panel) {
  // Polls until an answer has been taken over; false means that none came within the time limit.
  return vessarin::testing::wait_until([&] { return drain_github_state(panel.services); });
}

TEST(PanelModelOffer, GithubLoginAloneConnectsCopilotAndIsCached) {
  Fixture f;
  // The question is asked on the pool while the test reads the count, so the counter is atomic.
  std::atomic<int> asked = 0;
  auto gh = std::make_shared<app::testing::FakeGithubCli>(true, "octo");
  gh->on_installed = [&asked] {
    ++asked;
    return true;
  };
  f.panel.services.run_services->gh = gh;
  // One model is on offer from the start. The empty list seen before the login is known therefore
  // comes from the missing login and not from a lack of models.
  f.choices.copilot_models = {settings::CopilotModel{std::nullopt, std::nullopt, "auto", "Auto", "", ""}};
  f.sync();
  // No answer yet: GitHub counts as not signed in, and the question is asked
  // once however often the panel looks.
  EXPECT_FALSE(has_model_connection(f.panel.services));
  EXPECT_TRUE(available_models_for_route(f.panel.services).empty());
  ASSERT_TRUE(await_github_state(f.panel));
  // From here on the answer comes from what the panel stored. The count of 1 at the end covers
  // these repeated looks and also the ones made before the answer arrived.
  EXPECT_TRUE(has_model_connection(f.panel.services));
  EXPECT_TRUE(has_model_connection(f.panel.services));
  const auto offer = available_models_for_route(f.panel.services);
  ASSERT_EQ(offer.size(), 1U);
  EXPECT_EQ(offer[0].group, "GitHub Copilot");
  const rs::SignInStatus status = connected_providers(f.panel.services);
  EXPECT_EQ(status.github_login, "octo");
  EXPECT_FALSE(status.grok.has_value());
  EXPECT_EQ(asked.load(), 1);

  // Without the GitHub tool: no Copilot route, no login.
  Fixture g;
  // This fixture has no GitHub service at all, so nothing is asked and there is no answer to wait
  // for.
  EXPECT_FALSE(has_model_connection(g.panel.services));
  EXPECT_TRUE(available_models_for_route(g.panel.services).empty());
  EXPECT_FALSE(g.panel.services.github.github_login.has_value());
}

TEST(PanelModelOffer, ASlowGithubToolNeverHoldsTheCaller) {
  testing::FakeGh gh;
  gh.ready();
  gh.answer("--version_", "wait", "");  // the tool hangs until the test lets it go
  Fixture f;
  // The program's own GitHub service is used here and runs the fake tool as a process. A hang in
  // that process is thus a real one, unlike with the class that only returns fixed answers.
  f.panel.services.run_services->gh = system_github_cli({});
  f.choices.copilot_models = {settings::CopilotModel{std::nullopt, std::nullopt, "auto", "Auto", "", ""}};
  f.sync();
  // The composer's Send asks this: it answers from what is known while the
  // tool still runs.
  EXPECT_FALSE(has_model_connection(f.panel.services));
  // While the tool hangs the panel is between two states: a probe is running, nothing is known
  // yet, and a drain finds nothing to take.
  EXPECT_FALSE(f.panel.services.github.github_checked);
  EXPECT_TRUE(f.panel.services.github.github_probe_running);
  EXPECT_FALSE(connected_providers(f.panel.services).github_login.has_value());
  EXPECT_FALSE(drain_github_state(f.panel.services));
  // Removing this file is what lets the hanging tool go on. The state is checked first, since the
  // answer may arrive at any time afterwards.
  std::filesystem::remove(gh.answers() / "--version_.wait");
  ASSERT_TRUE(await_github_state(f.panel));
  EXPECT_FALSE(f.panel.services.github.github_probe_running);
  EXPECT_EQ(f.panel.services.github.github_login, "octo");
  EXPECT_TRUE(has_model_connection(f.panel.services));
}

// The window's close must not leave a probe running on the pool: the
// process's exit would tear down the libraries the probe still uses.
TEST(PanelModelOffer, TheWindowsCloseEndsAHangingGithubProbeAndWaitsForIt) {
  testing::FakeGh gh;
  gh.ready();
  gh.answer("--version_", "wait", "");  // the tool hangs; nothing lets it go
  Fixture f;
  git::CommandBounds bounds;
  // The commands get the stop of the panel's own probes, which stop_panel_runs sets off. Without
  // it nothing would end the hanging tool, and the close would wait for it.
  bounds.stop = f.panel.services.run_services->probes->stop();
  std::atomic<bool> returned = false;
  auto cli = std::make_shared<app::testing::FakeGithubCli>(false, std::nullopt);
  // `returned` is set only after the command has come back. Finding it true right after the close
  // shows that the close waited for the probe and did not just ask it to stop.
  cli->on_installed = [bounds, &returned] {
    const bool installed = git::gh_available(bounds);
    returned = true;
    return installed;
  };
  // The login question uses the same bounds, so the close can end that command as well.
  cli->on_login = [bounds] { return git::github_auth_status(bounds); };
  f.panel.services.run_services->gh = cli;
  f.sync();
  EXPECT_FALSE(has_model_connection(f.panel.services));
  ASSERT_TRUE(f.panel.services.github.github_probe_running);
  stop_panel_runs(f.panel.services, f.panel.open_sessions());
  EXPECT_TRUE(returned.load());
  // The stopped probe still delivers an answer that can be drained. The interrupted check counts
  // as "not installed", so the panel is not left with a probe marked as running.
  ASSERT_TRUE(drain_github_state(f.panel.services));
  EXPECT_FALSE(f.panel.services.github.github_cli_installed);
}

// An idle chat keeps the kickoff aside as pending, while a working one puts it in its queue. The
// queued entry has number 1, which shows that the pending kickoff took no queue number.
TEST(PanelKickoff, QueuedBehindARunElsePending) {
  Fixture f;
  queue_kickoff(f.panel.services, f.panel.visible(), "Tidy", "Tidy this project's chat");
  ASSERT_TRUE(f.panel.visible().prompts.pending_kickoff.has_value());
  EXPECT_EQ(f.panel.visible().prompts.pending_kickoff->display, "Tidy");
  f.panel.visible().run.running = true;
  queue_kickoff(f.panel.services, f.panel.visible(), "Again", "again");
  ASSERT_EQ(f.panel.visible().prompts.operator_queue.size(), 1U);
  EXPECT_EQ(f.panel.visible().prompts.operator_queue.front().sequence_id, 1U);
}

// One chat is changed step by step, so each check depends on the changes before it. A pause blocks
// the queue unless its first entry came from another project; a pending kickoff or a running chat
// blocks even that one.
TEST(OperatorQueue, ReadyRules) {
  ChatChannel chat;
  EXPECT_FALSE(operator_queue_ready(chat));
  chat.prompts.operator_queue.push_back(OperatorQueueEntry{"d", "p", {}, {}, std::nullopt, 1});
  EXPECT_TRUE(operator_queue_ready(chat));
  chat.prompts.queue_paused = true;
  EXPECT_FALSE(operator_queue_ready(chat));
  chat.prompts.operator_queue.front().cross_project_origin = CrossProjectOrigin{"/a", "k", "/b"};
  EXPECT_TRUE(operator_queue_ready(chat));
  chat.prompts.pending_kickoff = PendingKickoff{"k", "k"};
  EXPECT_FALSE(operator_queue_ready(chat));
  chat.prompts.pending_kickoff.reset();
  chat.run.running = true;
  EXPECT_FALSE(operator_queue_ready(chat));
}

TEST(OperatorQueue, RefusedWhileAnotherChatWritesThenTakenOnceFree) {
  Fixture f;
  // A long queue makes the order visible: the refusal has to leave the 100 entries alone, and the
  // later start has to take "queued 0" from the front and leave 99.
  for (int i = 0; i < 100; ++i) {
    f.panel.visible().prompts.operator_queue.push_back(OperatorQueueEntry{"q", "queued " + std::to_string(i), {}, {}, std::nullopt,
                                                                f.panel.services.next_queue_sequence()});
  }
  f.panel.shown().channels.push_back(f.panel.new_chat());
  f.panel.shown().channels.back().run.running = true;
  // A refusal changes nothing in the chat and leaves a notice instead. The same call succeeds as
  // soon as the other chat stops writing.
  EXPECT_FALSE(run_operator_queue(f.panel.services, f.panel.shown(), f.panel.visible(), f.folder, f.ctx, "grok-build", settings::PermissionMode::AcceptEdits));
  EXPECT_EQ(f.panel.services.deferred_notices.back(), "operator queue deferred: main-tree writer busy");
  EXPECT_EQ(f.panel.visible().prompts.operator_queue.size(), 100U);
  f.panel.shown().channels.back().run.running = false;
  EXPECT_TRUE(run_operator_queue(f.panel.services, f.panel.shown(), f.panel.visible(), f.folder, f.ctx, "grok-build", settings::PermissionMode::AcceptEdits));
  ASSERT_TRUE(f.routed());
  EXPECT_EQ(f.panel.visible().prompts.operator_queue.size(), 99U);
  EXPECT_EQ(f.last_request().prompt, "queued 0");
  // A running chat never takes the next one.
  EXPECT_FALSE(run_operator_queue(f.panel.services, f.panel.shown(), f.panel.visible(), f.folder, f.ctx, "grok-build", settings::PermissionMode::AcceptEdits));
}

TEST(Admission, OnlyTheAdmittedProjectsChatsAreCounted) {
  Fixture f;
  // Another open project with a run in its checkout and a finished isolated
  // chat: neither holds this project's lane.
  ProjectSession other;
  other.folder = f.folder / "other";
  other.visible = f.panel.new_chat();
  other.visible.run.running = true;
  other.channels.push_back(f.panel.new_chat());
  other.channels.back().isolated = true;
  other.channels.back().merge_pending = true;
  f.panel.sessions.push_back(std::move(other));
  // The snapshot is taken for one project: only the session passed in is counted, although the
  // panel has both open.
  rs::TrafficSnapshot snap = admission_snapshot(f.panel.services, f.panel.shown(), f.panel.visible());
  EXPECT_EQ(snap.writers, 0U);
  EXPECT_EQ(snap.worktrees, 0U);
  EXPECT_EQ(snap.pending_merges, 0U);
  // This project's own busy chats do count.
  f.panel.visible().run.running = true;
  f.panel.shown().channels.push_back(f.panel.new_chat());
  f.panel.shown().channels.back().run.running = true;
  f.panel.shown().channels.back().isolated = true;
  snap = admission_snapshot(f.panel.services, f.panel.shown(), f.panel.visible());
  // The visible chat is the one writer, since it works in the main checkout. The other running
  // chat is isolated and counts as a worktree instead, so it does not hold the writer's place.
  EXPECT_EQ(snap.writers, 1U);
  EXPECT_EQ(snap.worktrees, 1U);
}

TEST(Admission, AParkedProjectsQueueRunsWhileTheShownProjectWrites) {
  Fixture f;
  // If admission looked at the panel as a whole, this run would keep the parked project's prompt
  // waiting and leave a notice.
  f.panel.visible().run.running = true;  // the shown project's writer is busy
  ProjectSession other;
  other.folder = f.folder / "other";
  std::filesystem::create_directories(other.folder);
  other.visible = f.panel.new_chat();
  other.visible.project_folder = other.folder;
  other.visible.prompts.operator_queue.push_back(OperatorQueueEntry{"Handed", "handed over", {}, {}, std::nullopt, 1});
  f.panel.sessions.push_back(std::move(other));
  f.panel.drain_events(f.ctx, f.folder);
  ChatChannel& parked = parked_sessions(f.panel.open_sessions())[0]->visible;
  // The prompt left the queue for the router; a later drain starts its run.
  EXPECT_TRUE(vessarin::testing::wait_until([&] {
    // The router answers on the pool at a time of its own, so the test drains again and again, as
    // the window does frame by frame. The drain that finds the answer starts the run.
    f.panel.drain_events(f.ctx, f.folder);
    return parked.run.running;
  }));
  EXPECT_TRUE(parked.prompts.operator_queue.empty());
  EXPECT_TRUE(f.panel.services.deferred_notices.empty());
  // The run belongs to the parked chat, so its thread is joined here; last_request() would join
  // the shown chat's.
  join(parked);
  std::lock_guard lock(f.rec->mu);
  ASSERT_EQ(f.rec->requests.size(), 1U);
  EXPECT_EQ(f.rec->requests.back().prompt, "handed over");
}

TEST(OperatorQueue, CrossProjectWorkPassesAPausedQueueAndItsRunKeepsTheOrigin) {
  Fixture f;
  const CrossProjectOrigin origin{"/other", "k9", "/shop"};
  f.panel.visible().prompts.queue_paused = true;
  // The entry from the other project stands first, and that is what lets it through: the pause is
  // lifted for the front entry's origin, not for the queue as a whole.
  f.panel.visible().prompts.operator_queue.push_back(OperatorQueueEntry{"a", "from afar", {}, {}, origin, 1});
  f.panel.visible().prompts.operator_queue.push_back(OperatorQueueEntry{"b", "local", {}, {}, std::nullopt, 2});
  // A paused queue still lets cross-project work through, once admitted.
  f.panel.shown().channels.push_back(f.panel.new_chat());
  f.panel.shown().channels.back().run.running = true;
  // Passing the pause does not pass admission. Another chat of this project is still writing, so
  // even this entry has to wait.
  EXPECT_FALSE(run_operator_queue(f.panel.services, f.panel.shown(), f.panel.visible(), f.folder, f.ctx, "grok-build", settings::PermissionMode::AcceptEdits));
  f.panel.shown().channels.back().run.running = false;
  // Admitted: the run starts and keeps the origin.
  EXPECT_TRUE(run_operator_queue(f.panel.services, f.panel.shown(), f.panel.visible(), f.folder, f.ctx, "grok-build", settings::PermissionMode::AcceptEdits));
  ASSERT_TRUE(f.routed());
  EXPECT_TRUE(f.panel.visible().run.running);
  // The origin moves from the queue entry, which is gone by now, to the run that came from it.
  EXPECT_EQ(f.panel.visible().run.cross_project_origin, origin);
  EXPECT_EQ(f.last_request().prompt, "from afar");
}

// The prompt is routed first and then finds the writer's place taken, so it ends up in the queue
// and the chat says why. Sending also lifts the pause; otherwise the promised automatic start
// would not happen.
TEST(OperatorPrompt, DeferredSendGoesToTheBackWithANote) {
  Fixture f;
  f.panel.shown().channels.push_back(f.panel.new_chat());
  f.panel.shown().channels.back().run.running = true;
  f.panel.visible().prompts.queue_paused = true;
  send_operator_prompt(f.panel.services, f.panel.shown(), f.panel.visible(), f.folder, f.ctx, OperatorPrompt{{"fix it"}, "Fix it"}, "grok-build",
                       settings::PermissionMode::AcceptEdits);
  ASSERT_TRUE(f.routed());
  EXPECT_FALSE(f.panel.visible().run.running);
  EXPECT_FALSE(f.panel.visible().prompts.queue_paused);
  ASSERT_EQ(f.panel.visible().prompts.operator_queue.size(), 1U);
  EXPECT_EQ(f.notes(), (std::vector<std::string>{
                           "Queued in this chat \u2014 main-tree writer busy. It will start automatically when the "
                           "lane is free."}));
}

// Builds the router's answer with the first of `ranked` as its pick, so the list must not be
// empty. The scores are equal and each posture is Full; the order alone tells best from second
// best.
mission_board::AgentAssignment assignment(std::vector<agent::roster::Agent> ranked) {
  mission_board::AgentAssignment a;
  a.agent = ranked.front();
  for (auto& r : ranked) a.candidates.push_back(mission_board::RankedCandidate{r, 1.0F, agent::ToolPosture::Full});
  return a;
}

TEST(OperatorPrompt, RoutedPromptGetsItsAgentAndNote) {
  Fixture f;
  const auto ada = make_agent("agt_ada", "Ada", agent::roster::AgentClass::Engineer);
  const auto bo = make_agent("agt_bo", "Bo", agent::roster::AgentClass::Scout);
  f.routes.push_back(assignment({ada, bo}));
  send_operator_prompt(f.panel.services, f.panel.shown(), f.panel.visible(), f.folder, f.ctx, OperatorPrompt{{"fix it"}, "Fix it"}, "grok-build",
                       settings::PermissionMode::AcceptEdits);
  ASSERT_TRUE(f.routed());
  ASSERT_GE(f.panel.visible().transcript.entries.size(), 3U);
  EXPECT_EQ(f.panel.visible().transcript.entries[0].role, sessions::EntryRole::User);
  EXPECT_EQ(f.panel.visible().transcript.entries[0].text, "Fix it");
  EXPECT_EQ(f.panel.visible().transcript.entries[0].history_watermark, 0U);
  // The note explains a choice by naming the runner-up. With a single candidate there is nothing
  // to compare, hence no note in the next part.
  EXPECT_EQ(f.notes().front(), "\u2192 Assigned to Ada (engineer) \u2014 best fit over Bo.");
  EXPECT_EQ(f.last_request().identity.agent_id, "agt_ada");

  // One candidate: no note.
  Fixture g;
  g.routes.push_back(assignment({ada}));
  send_operator_prompt(g.panel.services, g.panel.shown(), g.panel.visible(), g.folder, g.ctx, OperatorPrompt{{"fix it"}, "Fix it"}, "grok-build",
                       settings::PermissionMode::AcceptEdits);
  ASSERT_TRUE(g.routed());
  EXPECT_TRUE(g.notes().empty());
  EXPECT_TRUE(g.panel.visible().run.running);

  // No roster: the run starts without an agent and without a RunStart.
  Fixture h;
  // No answer was prepared, so the router returns nothing. The prompt still runs; only the agent's
  // part is missing.
  send_operator_prompt(h.panel.services, h.panel.shown(), h.panel.visible(), h.folder, h.ctx, OperatorPrompt{{"fix it"}, "Fix it"}, "grok-build",
                       settings::PermissionMode::AcceptEdits);
  ASSERT_TRUE(h.routed());
  EXPECT_TRUE(h.panel.visible().run.running);
  EXPECT_FALSE(h.panel.visible().run.live_run_start.has_value());
  EXPECT_EQ(h.last_request().identity.agent_id, "");
}

// The router reads the roster on the pool: the send returns before it
// answers, the prompt waits on the chat, and one sent meanwhile joins the
// queue behind it.
TEST(OperatorPrompt, TheRouterAnswersOffTheFrameAndAPromptSentMeanwhileWaitsBehind) {
  Fixture f;
  const auto ada = make_agent("agt_ada", "Ada", agent::roster::AgentClass::Engineer);
  // The router waits on this promise, so the test decides when it answers. If a failed check
  // leaves the test early, destroying the promise makes the future ready too, and the router's
  // thread does not stay blocked.
  std::promise<void> go;
  std::shared_future<void> gate = go.get_future().share();
  f.panel.services.run_services->route_prompt = [gate, ada](const std::filesystem::path&, std::string_view) {
    gate.wait();
    return std::optional<mission_board::AgentAssignment>(assignment({ada}));
  };
  const auto send = [&](const char* text) {
    send_operator_prompt(f.panel.services, f.panel.shown(), f.panel.visible(), f.folder, f.ctx,
                         OperatorPrompt{{text}, text}, "grok-build", settings::PermissionMode::AcceptEdits);
  };
  send("first");
  EXPECT_FALSE(f.panel.visible().run.running);
  EXPECT_TRUE(f.panel.visible().prompts.routing);
  EXPECT_FALSE(operator_queue_ready(f.panel.visible()));
  // Settling before the answer is there returns at once with false and changes nothing, so it can
  // be called in each frame.
  EXPECT_FALSE(settle_routed_prompt(f.panel.services, f.panel.shown(), f.panel.visible(), f.ctx));
  // The second prompt arrives while the first is neither running nor queued. It has to see that
  // routing is under way, or it would overtake the first.
  send("second");
  ASSERT_EQ(f.panel.visible().prompts.operator_queue.size(), 1U);
  EXPECT_EQ(f.panel.visible().prompts.operator_queue.front().prompt, "second");
  go.set_value();
  ASSERT_TRUE(f.routed());
  EXPECT_TRUE(f.panel.visible().run.running);
  const rs::RunStartRequest req = f.last_request();
  EXPECT_EQ(req.prompt, "first");
  EXPECT_EQ(req.identity.agent_id, "agt_ada");
  // Starting the first prompt leaves the second in the queue: the chat is now running and takes no
  // other.
  EXPECT_EQ(f.panel.visible().prompts.operator_queue.size(), 1U);
}

TEST(OperatorPrompt, ConfirmationHoldsAPromptWithAChoiceAndRunsItAsHeld) {
  const auto ada = make_agent("agt_ada", "Ada", agent::roster::AgentClass::Engineer);
  const auto bo = make_agent("agt_bo", "Bo", agent::roster::AgentClass::Scout);
  const auto cy = make_agent("agt_cy", "Cy", agent::roster::AgentClass::Scribe);
  // The picks cover a ranked candidate, an agent found only in the roster, and an id that matches
  // nobody. The last falls back to Ada, the best candidate.
  struct Case {
    std::string chosen;    // the operator's pick before Run
    std::string expected;  // the agent the run gets
  } cases[] = {{"agt_bo", "agt_bo"}, {"agt_cy", "agt_cy"}, {"agt_gone", "agt_ada"}};
  for (const Case& c : cases) {
    Fixture f;
    f.panel.services.settings_mirror.manual_agent_pick = true;
    // Cy stands first here but is not among the candidates, so a fallback to the roster's first
    // agent would give a different result from the right one.
    f.panel.services.roster = {cy, ada, bo};
    f.routes.push_back(assignment({ada, bo}));
    send_operator_prompt(f.panel.services, f.panel.shown(), f.panel.visible(), f.folder, f.ctx, OperatorPrompt{{"fix it"}, "Fix it"}, "held-model",
                         settings::PermissionMode::Plan);
    ASSERT_TRUE(f.routed());
    EXPECT_FALSE(f.panel.visible().run.running);
    // A held prompt leaves no trace in the transcript until it runs, so the operator's entry
    // appears only once the run is confirmed.
    EXPECT_TRUE(f.panel.visible().transcript.entries.empty());
    ASSERT_TRUE(f.panel.visible().pending_dispatch_confirmation.has_value());
    // This refers into the optional that run_held_dispatch empties, so it must not be used after
    // that call. The checks further down read the recorded request instead.
    PendingDispatchConfirmation& held = *f.panel.visible().pending_dispatch_confirmation;
    EXPECT_EQ(held.chosen_agent_id, "agt_ada");
    ASSERT_EQ(held.candidates.size(), 2U);
    EXPECT_EQ(held.candidates[1].agent.id, "agt_bo");
    EXPECT_EQ(held.roster.size(), 3U);
    // A candidate's posture is the router's; another agent's follows its class.
    EXPECT_EQ(held.roster_postures,
              (std::vector<agent::ToolPosture>{
                  agent::roster::default_class_config(agent::roster::AgentClass::Scribe).tool_posture,
                  agent::ToolPosture::Full, agent::ToolPosture::Full}));
    EXPECT_EQ(held.model, "held-model");
    EXPECT_EQ(held.mode, settings::PermissionMode::Plan);
    EXPECT_EQ(held.project_folder, f.folder);
    EXPECT_EQ(held.run_folder, f.folder);

    // The operator's mode and model change while the prompt waits; Run keeps
    // the held ones. A pick that matches no roster agent falls back to the
    // best candidate, not to the roster's first agent.
    f.panel.services.agent_mode = settings::PermissionMode::Bypass;
    f.panel.services.typed_model = "later-model";
    held.chosen_agent_id = c.chosen;
    PanelComposerToolsHost tools(f.panel);
    ASSERT_TRUE(run_held_dispatch(tools, f.panel.visible(), f.ctx, f.folder)) << c.chosen;
    EXPECT_FALSE(f.panel.visible().pending_dispatch_confirmation.has_value());
    const rs::RunStartRequest req = f.last_request();
    EXPECT_EQ(req.identity.agent_id, c.expected);
    EXPECT_EQ(req.model, "held-model");
    // Held as Plan, so the run is read-only. Had it followed the mode that was set later, Bypass,
    // these two flags would be the other way round.
    EXPECT_TRUE(req.flags.read_only);
    EXPECT_FALSE(req.flags.full_access);
    EXPECT_EQ(req.prompt, "fix it");
    ASSERT_FALSE(f.panel.visible().transcript.entries.empty());
    EXPECT_EQ(f.panel.visible().transcript.entries.front().text, "Fix it");
    // The chat remembers the agent that really got the run, which in the fallback case is not the
    // one that was picked.
    ASSERT_TRUE(f.panel.visible().record.assigned_agent.has_value());
    EXPECT_EQ(f.panel.visible().record.assigned_agent->id, c.expected);
  }
}

TEST(IdleChats, RequestedKickoffStartsInABackgroundChatOnly) {
  Fixture f;
  // The shown chat has the same request as the background one, so the outcome can depend only on
  // which of them is shown. Its kickoff stays pending.
  f.panel.visible().prompts.kickoff_requested = true;
  f.panel.visible().prompts.pending_kickoff = PendingKickoff{"Shown", "shown prompt"};
  ChatChannel other = f.panel.new_chat();
  other.project_folder = f.folder;
  other.prompts.kickoff_requested = true;
  other.prompts.pending_kickoff = PendingKickoff{"Recover", "recover the ship"};
  f.panel.shown().channels.push_back(std::move(other));
  advance_idle_chats(f.panel.services, f.panel.shown(), f.ctx, false);
  EXPECT_FALSE(f.panel.visible().run.running);
  EXPECT_TRUE(f.panel.visible().prompts.pending_kickoff.has_value());
  ChatChannel& bg = f.panel.shown().channels.front();
  EXPECT_TRUE(bg.run.running);
  // The kickoff and its request are both cleared with the start; if either stayed, a later frame
  // could start the same work again.
  EXPECT_FALSE(bg.prompts.pending_kickoff.has_value());
  EXPECT_FALSE(bg.prompts.kickoff_requested);
  join(bg);
  std::lock_guard lock(f.rec->mu);
  ASSERT_EQ(f.rec->requests.size(), 1U);
  EXPECT_EQ(f.rec->requests.back().prompt, "recover the ship");
}

TEST(IdleChats, ARequestedKickoffTakesTheFilesItsPromptNames) {
  Fixture f;
  {
    // The stream is a temporary that closes at the end of this statement, so the file is complete
    // before anything reads it.
    std::ofstream(f.folder / "NOTES.md") << "ship the fix\n";
  }
  ChatChannel other = f.panel.new_chat();
  other.project_folder = f.folder;
  other.prompts.kickoff_requested = true;
  other.prompts.pending_kickoff = PendingKickoff{"Recover", "read @NOTES.md and @missing.md, then recover"};
  f.panel.shown().channels.push_back(std::move(other));
  // The files are read on the pool first: the kickoff waits for them.
  advance_idle_chats(f.panel.services, f.panel.shown(), f.ctx, false);
  ChatChannel& bg = f.panel.shown().channels.front();
  EXPECT_TRUE(bg.prompts.pending_kickoff.has_value());
  // Calling this repeatedly stands in for the window's frames. The run starts in the first one
  // that finds the reading finished.
  ASSERT_TRUE(::vessarin::testing::wait_until([&] {
    advance_idle_chats(f.panel.services, f.panel.shown(), f.ctx, false);
    return bg.run.running;
  }));
  EXPECT_FALSE(bg.prompts.kickoff_reads);
  join(bg);
  std::lock_guard lock(f.rec->mu);
  ASSERT_EQ(f.rec->requests.size(), 1U);
  const auto& files = f.rec->requests.back().attached_files;
  // The prompt names two files and one of them does not exist. The missing one is left out and
  // does not hold up the kickoff.
  ASSERT_EQ(files.size(), 1U);
  EXPECT_EQ(files[0].path, "NOTES.md");
  EXPECT_EQ(files[0].content, "ship the fix\n");
}

TEST(Wakeup, TwoJobsGiveOnePromptWithTwoLines) {
  // The lines have the form in which finished jobs are reported: a status and the command, then a
  // dash and a hint for the model on how to fetch the output.
  const auto [display, prompt] = wakeup_prompt(
      {"[background job 1 finished, exit 0, after 3s] $ make \u2014 collect its output with BashOutput {\"job_id\": 1}.",
       "[background job 2 finished, exit 1, after 4s] $ test \u2014 collect its output with BashOutput {\"job_id\": 2}."});
  // The chat shows each line only up to the dash, since the hint is of no use to the operator. The
  // two lines are joined by a line break in the order given.
  EXPECT_EQ(display,
            "[background job 1 finished, exit 0, after 3s] $ make\n[background job 2 finished, exit 1, after 4s] $ test");
  // The prompt keeps the hints in full. One explanation follows after a blank line, for both jobs
  // together.
  EXPECT_NE(prompt.find("{\"job_id\": 2}.\n\n[automatic wakeup] A background task"), std::string::npos);
}

}  // namespace
}  // namespace vessarin::agent_panel
