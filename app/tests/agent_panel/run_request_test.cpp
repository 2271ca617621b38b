// The window and the headless driver build a run's request the same way:
// the same prompt and settings through the window's run start and the
// driver's `run` command line give requests that differ, field by field,
// only where each program adds its own part.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "agent_panel/agent_panel.hpp"
#include "account_manager/model_picker.hpp"
#include "agent_panel/run_start/panel_run.hpp"
#include "driver_args.hpp"
#include "driver_request.hpp"
#include "settings/model_choices.hpp"
#include "support/temp_dir.hpp"

namespace vessarin::agent_panel {
namespace {

namespace rs = agent::run_start;

// Every field of a request as text (the cells as whether they are there).
std::map<std::string, std::string> request_fields(const rs::RunStartRequest& r) {
  // Both helpers give text so that fields of unlike types fit one map and a mismatch can be
  // printed as it is.
  auto b = [](bool v) { return std::string(v ? "on" : "off"); };
  // The cast to long long lets one helper serve sizes, enums and the contents of optionals. An
  // enum therefore shows as its number; the sandbox mode goes through its name function instead,
  // so its differences read as "os | advisory".
  auto n = [](auto v) { return std::to_string(static_cast<long long>(v)); };
  const rs::RunStartFlags& f = r.flags;
  // A field takes part in the comparison by having a row here, so a field added to the request
  // needs one too. Lists are compared by their length, and the forwarded cells by presence,
  // because each program makes its own objects and their addresses could not match.
  return {
      {"project_root", r.project_root.string()},
      {"workspace_root", r.workspace_root.string()},
      {"prompt", r.prompt},
      {"identity.session_id", r.identity.session_id},
      {"identity.agent_id", r.identity.agent_id},
      {"identity.agent_name", r.identity.agent_name},
      {"history", n(r.history.size())},
      {"images", n(r.images.size())},
      {"attached_files", n(r.attached_files.size())},
      {"model", r.model},
      {"api_route", b(r.api_route.has_value())},
      {"subscription_route", n(r.subscription_route)},
      {"codex_base_url", r.codex_base_url},
      {"tool_posture", r.tool_posture ? n(*r.tool_posture) : "none"},
      {"effort", n(r.effort)},
      {"flags.read_only", b(f.read_only)},
      {"flags.can_delegate", b(f.can_delegate)},
      {"flags.auto_continue", b(f.auto_continue)},
      {"flags.full_access", b(f.full_access)},
      {"flags.command_approval", b(f.command_approval)},
      {"flags.edit_review", b(f.edit_review)},
      {"flags.review_first_edit", b(f.review_first_edit)},
      {"flags.quality_gate", b(f.quality_gate)},
      {"flags.agent_publishes_team_memory", b(f.agent_publishes_team_memory)},
      {"flags.agent_handles_campaigns", b(f.agent_handles_campaigns)},
      {"flags.memory_review", b(f.memory_review)},
      {"flags.ci_auto_fix", b(f.ci_auto_fix)},
      {"flags.long_run", b(f.long_run)},
      {"ask_timeout_secs", n(r.ask_timeout_secs)},
      {"sandbox_mode", std::string(agent::sandbox_mode_name(r.sandbox_mode))},
      {"max_turns", r.max_turns ? n(*r.max_turns) : "none"},
      {"extras.agent", b(r.extras.agent.has_value())},
      {"extras.known_projects", n(r.extras.known_projects.size())},
      {"forwarded.operator_channel", b(r.forwarded.operator_channel != nullptr)},
      {"forwarded.steering", b(r.forwarded.steering != nullptr)},
      {"forwarded.first_edit_pending", b(r.forwarded.first_edit_pending != nullptr)},
  };
}

// The names of the fields whose values differ.
std::vector<std::string> differing(const rs::RunStartRequest& a, const rs::RunStartRequest& b) {
  // Both maps come from the same list of rows and so have the same keys, which is why fb.at below
  // finds each name taken from fa.
  const auto fa = request_fields(a);
  const auto fb = request_fields(b);
  std::vector<std::string> out;
  auto shown = [](const std::string& v) { return v.empty() ? std::string("(empty)") : v; };
  // The map is walked in key order, so the result comes out sorted by field name, with the value
  // from `a` left of the bar and the one from `b` right of it. The caller has to sort its expected
  // list to match.
  for (const auto& [name, value] : fa) {
    if (fb.at(name) != value) out.push_back(name + ": " + shown(value) + " | " + shown(fb.at(name)));
  }
  return out;
}

// The window's request: the panel's run start with the run task recording it.
rs::RunStartRequest window_request(const settings::Settings& st, const std::filesystem::path& folder,
                                   const std::string& prompt, settings::PermissionMode mode) {
  ui::Context ctx;
  AgentPanel panel = AgentPanel::create(ctx);
  settings::ModelChoices choices;
  // The provider and model have to agree with the `--provider` and `--model` words given to the
  // driver. Otherwise the route or the model would show up as a difference that has nothing to do
  // with how the requests are built.
  choices.active_provider = settings::ActiveProvider::Codex;
  choices.codex_model = "gpt-5.6-terra";
  // The task runs on the run's thread while this function reads the result, hence the mutex. The
  // task holds its own share of the pair, so the pair lives as long as either side needs it.
  auto recorded = std::make_shared<std::pair<std::mutex, std::vector<rs::RunStartRequest>>>();
  auto svc = std::make_shared<PanelRunServices>();
  svc->settings = &st;
  svc->run_task = [recorded](rs::RunStartRequest r) {
    std::lock_guard lock(recorded->first);
    recorded->second.push_back(std::move(r));
  };
  panel.services.run_services = svc;
  // The choices have to be in the panel before the arguments are filled in, because
  // current_model_id reads the model from there.
  adopt_model_choices(panel.services, choices);
  ChatChannel& chat = panel.visible();
  // The same id as the driver's `--session s1`, so identity.session_id is equal on both sides.
  chat.session_key = "s1";
  chat.project_folder = folder;
  RunStartArgs args;
  args.project_folder = folder;
  args.run_folder = folder;
  args.prompt = prompt;
  args.model = current_model_id(panel.services);
  args.mode = mode;
  start_run_from_panel(panel.services, chat, ctx, std::move(args));
  // The request is recorded on the run's thread, so it can be read only after the join. A start
  // that made no thread skips the join and is caught by the size check below, before front() could
  // touch an empty vector.
  if (chat.run.run_thread && chat.run.run_thread->thread.joinable()) chat.run.run_thread->thread.join();
  std::lock_guard lock(recorded->first);
  if (recorded->second.size() != 1) throw std::runtime_error("the window started no run");
  return recorded->second.front();
}

// The driver's request for `vessarin-agent run ... PROMPT` (as its main
// makes it, before it adds its standard-input cells and its sink).
rs::RunStartRequest driver_request(const settings::Settings& st, std::vector<std::string> words) {
  // The pointers refer to the characters inside `words`, which is this function's own copy. It
  // must not grow or change while argv is in use.
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  auto args = driver::parse_driver_args(static_cast<int>(argv.size()), argv.data());
  // A command line the parser refuses ends the test with the parser's own message instead of
  // reading a result that is not there.
  if (!args) throw std::runtime_error(args.error().message);
  rs::RunIdentity identity;
  identity.session_id = args->session.value_or("");
  // The workspace is given for both folders, as window_request gives one folder for the project
  // and the run, so project_root and workspace_root can be compared.
  return driver::run_request(*args, st, std::move(identity), args->workspace, args->workspace, std::nullopt);
}

// Each case hands the same settings to both builders and compares the full list of differences. An
// unlisted difference fails the test, and so does a listed one that has disappeared, so a change
// in either program has to be written down here.
TEST(RunRequest, TheWindowAndTheDriverDifferOnlyInTheirOwnParts) {
  vessarin::testing::TempDir folder("vessarin-run-request");
  const std::string prompt = "Tidy the parser and rerun its tests";
  // What every case differs in: the driver's turn limit and Codex base from
  // its command line, the window's chat cells and first-edit flag.
  const std::vector<std::string> always = {
      "codex_base_url: (empty) | http://127.0.0.1:9",
      "forwarded.first_edit_pending: on | off",
      "forwarded.operator_channel: on | off",
      "forwarded.steering: on | off",
      "max_turns: none | 12",
  };
  // `mode` goes to the window and `mode_word` to the driver's command line, so the two must name
  // the same mode. `set` changes the settings that both programs receive, while `driver_words`
  // reaches the driver alone.
  struct Case {
    const char* name;
    settings::PermissionMode mode;
    const char* mode_word;
    std::function<void(settings::Settings&)> set;
    std::vector<std::string> driver_words;  // the command line's own switches
    std::vector<std::string> differences;   // besides `always`: window | driver
  } cases[] = {
      {"the settings' defaults", settings::PermissionMode::AcceptEdits, "AcceptEdits", [](settings::Settings&) {}, {},
       // The window confirms the first edit; the driver has no one to ask.
       {"flags.review_first_edit: on | off"}},
      {"plan mode with the quality gate, no auto-continue, the OS sandbox", settings::PermissionMode::Plan, "Plan",
       [](settings::Settings& s) {
         // The gate and auto-continue are missing from the differences below because both programs
         // take them from the settings. The sandbox is listed because only the window follows the
         // setting.
         s.quality_gate = true;
         s.mission_auto_continue = false;
         s.sandbox_mode = settings::SandboxMode::Os;
       },
       {},
       // The sandbox is the driver's --sandbox (advisory when not given).
       {"flags.review_first_edit: on | off", "sandbox_mode: os | advisory"}},
      {"full access, edit review, CI fixes, a timeout, no approval, no publication", settings::PermissionMode::Bypass,
       "Bypass",
       [](settings::Settings& s) {
         // Edit review is the one setting here that both programs follow, so it has no line below.
         // The campaigns switch shows which source wins: the setting says off, the driver's
         // command line says on, and the result is "off | on".
         s.edit_review = true;
         s.ci_auto_fix = true;
         s.ask_timeout_secs = 90;
         s.command_approval = false;
         s.agent_publishes_team_memory = false;
         s.agent_handles_campaigns = false;
         s.sandbox_mode = settings::SandboxMode::Off;
       },
       {"--agent-handles-campaigns", "on"},
       {"ask_timeout_secs: 90 | 0", "flags.agent_handles_campaigns: off | on", "flags.agent_publishes_team_memory: off | on",
        "flags.ci_auto_fix: on | off", "flags.command_approval: off | on", "sandbox_mode: off | advisory"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    settings::Settings st;
    c.set(st);
    std::vector<std::string> words = {"vessarin-agent", "run", "--workspace", folder.path().string(),
                                      "--provider", "chatgpt", "--base-url", "http://127.0.0.1:9",
                                      "--model", "gpt-5.6-terra", "--session", "s1", "--max-turns", "12",
                                      "--permission-mode", c.mode_word};
    // The case's own switches go in before the prompt, which stays the last word of the command
    // line.
    words.insert(words.end(), c.driver_words.begin(), c.driver_words.end());
    words.push_back(prompt);
    const rs::RunStartRequest window = window_request(st, folder.path(), prompt, c.mode);
    const rs::RunStartRequest driver = driver_request(st, words);
    std::vector<std::string> expected = always;
    expected.insert(expected.end(), c.differences.begin(), c.differences.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(differing(window, driver), expected);
    // What both share is the request the settings make.
    EXPECT_EQ(window.prompt, prompt);
    EXPECT_EQ(window.project_root, folder.path());
    // The comparison above cannot see a mistake that both programs make alike. These checks tie
    // the window's values to the mode and the settings, and through the comparison they hold for
    // the driver too.
    EXPECT_EQ(window.flags.read_only, c.mode == settings::PermissionMode::Plan);
    EXPECT_EQ(window.flags.full_access, c.mode == settings::PermissionMode::Bypass);
    EXPECT_EQ(window.flags.quality_gate, st.quality_gate);
    EXPECT_EQ(window.flags.auto_continue, st.mission_auto_continue);
  }
}

}  // namespace
}  // namespace vessarin::agent_panel
