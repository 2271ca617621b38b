// vessarin-agent: a headless driver that runs one prompt to its end against a
// model server and prints every event as one JSON object per line. Made for
// tests and end-to-end checks; not installed.
//
//   vessarin-agent run --workspace DIR --provider ID --base-url URL --model MODEL [--api-key-env VAR]
//                      [--max-turns N] [--sandbox off|advisory|os]
//                      [--permission-mode Plan|AcceptEdits|Bypass] [--command-approval on|off]
//                      [--agent NAME] [--session ID] [--agent-handles-campaigns on|off] PROMPT
//   vessarin-agent signin chatgpt|xai|xai-device [--open-with PROGRAM]
//   vessarin-agent roster list|accept --workspace DIR
//   vessarin-agent recall --workspace DIR [--max N] QUERY
//   vessarin-agent route --workspace DIR PROMPT
//   vessarin-agent autonomy show|toggle --workspace DIR
//   vessarin-agent brief --workspace DIR PROMPT
//   vessarin-agent prompt --workspace DIR [--agent ID] [--session ID] PROMPT
//   vessarin-agent usage --workspace DIR
//   vessarin-agent stats --workspace DIR
//   vessarin-agent scan DIR
//   vessarin-agent memory OP --workspace DIR ... TEXT|ID   (memory_command.hpp)
//   vessarin-agent maintain --workspace DIR [--undo JOB_ID]   (maintain_command.hpp)
//   vessarin-agent account add --provider ID --base-url URL --model M ...   (account_command.hpp)
//   vessarin-agent mcp list|accept|secret ...   (mcp_command.hpp)
//   vessarin-agent update check|download   (update_command.hpp)
//
// `run --agent NAME` runs as that roster agent (id or display name): the
// project's roster is seeded when it has none, the run is counted and gets
// the agent's tool posture, and the agent's card is printed as a Roster
// event first. Roster files whose postures came with the project and are not
// accepted are named in a notice on standard error; built-in postures apply.
//
// `roster list` seeds the roster and prints one line per agent (its card and
// the posture it runs with), then {"type":"Awaiting","files":[...]};
// `roster accept` accepts the current agents.json and agent-classes.json of
// the workspace for this operator. Exit status 0, or 1 on an error.
//
// `run --provider chatgpt` is served by the stored ChatGPT sign-in (made
// usable first, refreshed when it is about to expire) with --base-url as the
// Codex base; a missing or unusable sign-in prints Error and End
// "not-signed-in" and exits with 1.
//
// `run --provider copilot` is served by the Copilot CLI (VESSARIN_COPILOT_CLI
// or `copilot` on PATH) in its server mode, with --model as the session's
// model (--base-url may be left out); the CLI's permission requests follow
// --permission-mode and --command-approval and ask on standard input, and
// only the MCP servers of an accepted .vessarin/mcp.json are passed. It exits
// with 0 when the route ends with "stop" or "cancelled", 1 otherwise.
//
// `signin` runs one sign-in with the operator's secret store: the browser
// step runs PROGRAM (default xdg-open) with the URL as its one argument; the
// device sign-in prints the events a paired phone would receive, and every
// sign-in ends with one line {"type":"SignIn","provider":...,"ok":...,
// "label" or "error":...}. Exit status 0 when signed in, 1 otherwise.
//
// `recall` asks the workspace's recall index (the operator's embedding
// provider and global brain included) for the query's best memories and
// prints one {"type":"RecallHit",...} line per hit as the recall inspector
// shows it, then {"type":"RecallDone","hits":N}. Exit status 0, 2 for a bad
// command line.
//
// `route` asks the prompt router which roster agent an operator run of the
// workspace would get for PROMPT and prints one line: the assignment
// ({"id","name","class","candidates":[{"id","name","class","score"}],
// "confident"}) or null for a project without a usable roster. The roster is
// read as it is (not seeded). Exit status 0, 1 when the workspace is not a
// folder, 2 for a bad command line.
// `autonomy` prints the mission board's autonomy settings as one
// {"type":"Autonomy","paused":B,"maxOpenMissions":N,"maxDepth":N} line;
// `toggle` first flips `paused` as the board's Pause/Resume does (written
// under the brain write lock, logged as "autonomy"). Exit status 0, 1 when
// the workspace is not a folder or the toggle failed, 2 for a bad command
// line.
// `brief` composes the project briefing a run on PROMPT would start from
// (recalled memories, artifacts, skills) and prints one {"type":"Briefing",
// "text":...,"memories":N,"artifacts":N,"skills":N,"depth":N} line. Exit
// status 0, 2 for a bad command line.
// `prompt` prints the system prompt a run of the workspace on PROMPT would
// start from, as plain text (not JSON lines): as the roster agent --agent
// (id or display name; the roster is read as it is, not seeded, and no run
// is counted) and for the chat session --session (its claimed mission), with
// team mode on and the other run flags off. Exit status 0, 1 when the
// workspace is not a folder or the agent is not on the roster, 2 for a bad
// command line.
//
// `usage` prints the usage dashboard's figures from the workspace's run
// telemetry log as one {"type":"UsageSummary",...} line: the fourteen local
// days up to today, the models, the tools, the totals and the estimated
// cost. Exit status 0, 1 when the workspace is not a folder, 2 for a bad
// command line.
//
// `stats` prints the workspace's progression statistics as the phone is sent
// them, one {"stats":{...},"achievements":[...]} line: the fifteen facts
// from the change log, the quest log, the skill statistics and the memory
// store, and the ten achievements with their tiers and stored dates. It
// reads only (achievements.json is not written). Exit status 0, 1 when the
// workspace is not a folder, 2 for a bad command line.
//
// `scan DIR` prints the project scan of the folder DIR as one JSON line
// (project_scan/project_scan.hpp): name, languages, folders, manifests, docs,
// setup_files, commands. It only reads. Exit status 0, 1 when DIR is not a
// folder, 2 for a bad command line.
//
// `run` starts through the run start task, as the window's runs do: the
// system prompt (team mode on, as the run may delegate; full access under
// --permission-mode Bypass; team-memory publication on, the setting's
// default), the mission check of the chat session --session (its id only; no
// stored history is read), a pending restart hand-off, then Recalled and the
// run. A prompt that cannot be prepared prints Error and End
// "context-prep-failed" and exits with 1.
// The run's phone notifications (run finished, run error, a question) go to
// the operator's ntfy topic (`remote_ntfy_topic`, on the service that
// ntfy-base-url.txt names) as the window's runs do; the process ends once
// they have gone out.
// Standard input takes lines {"answer":"TEXT"}, {"steer":"TEXT"} and {"stop":true}.
// Exit status: 0 once the run has started (whatever its stop reason), 2 for a
// bad command line, 1 when the run cannot start.
#include <nlohmann/json.hpp>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "account_command.hpp"
#include "agent/loop/run_entry.hpp"
#include "agent/model/events.hpp"
#include "agent/model/run_context.hpp"
#include "agent/providers/route.hpp"
#include "agent/roster/run_start.hpp"
#include "agent/run_start/panel_sink.hpp"
#include "agent/run_start/run_admission.hpp"
#include "agent/run_start/run_start.hpp"
#include "avatars/avatars.hpp"
#include "brain/missions/mission_threads.hpp"
#include "brain/progress/progression.hpp"
#include "brain/rpg/quest_store.hpp"
#include "brain/telemetry/usage_summary.hpp"
#include "brief/render.hpp"
#include "credentials/codex_sign_in.hpp"
#include "credentials/config_dirs.hpp"
#include "credentials/xai_sign_in.hpp"
#include "driver_args.hpp"
#include "driver_request.hpp"
#include "engine/brain_tool_state.hpp"
#include "engine/engine.hpp"
#include "engine/program_engine.hpp"
#include "maintain_command.hpp"
#include "mcp_command.hpp"
#include "memory_command.hpp"
#include "mission_board/agent_router.hpp"
#include "mission_board/route_json.hpp"
#include "platform/fd_line_reader.hpp"
#include "project_scan/project_scan.hpp"
#include "prompt/system_prompt.hpp"
#include "settings/settings.hpp"
#include "settings/user_files.hpp"
#include "update_command.hpp"
#include "util/env.hpp"
#include "util/json.hpp"
#include "util/notice_sink.hpp"
#include "util/time.hpp"

namespace {

using namespace vessarin;
using namespace vessarin::agent;

// One operator line from standard input: an answer, a steering note or a stop.
void handle_operator_line(const RunContext& ctx, std::string_view line) {
  Json message = Json::parse(line, nullptr, false);
  if (!message.is_object()) return;
  if (auto it = message.find("answer"); it != message.end() && it->is_string() && ctx.operator_channel) {
    ctx.operator_channel->put(it->get<std::string>());
  }
  if (auto it = message.find("steer"); it != message.end() && it->is_string() && ctx.steering) {
    ctx.steering->push(it->get<std::string>());
  }
  if (auto it = message.find("stop"); it != message.end() && it->is_boolean() && it->get<bool>()) {
    ctx.cancel.cancel();
  }
}

// The driver's engine, set up as the window's is (engine/program_engine.hpp)
// from the operator's settings: its global brain and sandbox grant folders.
// The settings' relay key, which the driver never uses, is not looked up.
// `read`, when given, gets the settings read.
Result<std::unique_ptr<engine::Engine>> driver_engine(bool register_builtin_tools = true,
                                                      settings::Settings* read = nullptr) {
  engine::ProgramEngineSetup setup;
  setup.register_builtin_tools = register_builtin_tools;
  settings::SettingsFile file = settings::SettingsFile::for_user(nullptr);
  const settings::SettingsLoad loaded = settings::Settings::load(file);
  if (!loaded.warning.empty()) setup.notices.notify(loaded.warning);
  engine::use_operator_settings(setup, loaded.settings);
  if (read != nullptr) *read = loaded.settings;
  return engine::create_program_engine(std::move(setup));
}

void print_line(const Json& value) {
  const std::string line = value.dump(-1, ' ', false, Json::error_handler_t::replace);
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

// The phone hub of a process without phones: each event becomes a line.
class PrintingPhoneHub final : public credentials::PhoneHubServices {
 public:
  void publish(const credentials::PhoneAuthEvent& event) override {
    print_line(credentials::phone_auth_event_to_json(event));
  }
};

int sign_in_main(int argc, char** argv) {
  auto parsed = driver::parse_signin_args(argc, argv);
  if (!parsed) {
    std::fprintf(stderr, "vessarin-agent: %s\n%s", parsed.error().message.c_str(), driver::kSignInUsage);
    return 2;
  }
  auto created = driver_engine();
  if (!created) {
    std::fprintf(stderr, "vessarin-agent: %s\n", created.error().message.c_str());
    return 1;
  }
  engine::Engine& services = **created;
  const credentials::BrowserOpener opener = parsed->open_with
                                                ? credentials::program_browser_opener(*parsed->open_with)
                                                : credentials::default_browser_opener();
  credentials::XaiSignInContext xai;
  xai.oauth = credentials::xai_oauth_config_from_settings(credentials::app_config_dir());
  PrintingPhoneHub hub;

  Result<std::string> outcome = Error("no sign-in ran");
  std::string provider;
  switch (parsed->kind) {
    case driver::SignInKind::ChatGpt:
      provider = "chatgpt";
      outcome = credentials::codex_browser_sign_in(services.codex_sign_in(), opener);
      break;
    case driver::SignInKind::Xai:
      provider = "xai";
      outcome = credentials::xai_browser_sign_in(services.grok_sign_in(), opener, xai);
      break;
    case driver::SignInKind::XaiDevice:
      provider = "xai";
      outcome = credentials::xai_device_sign_in(services.grok_sign_in(), hub, xai);
      break;
  }
  Json line = Json::object();
  line["type"] = "SignIn";
  line["provider"] = provider;
  line["ok"] = static_cast<bool>(outcome);
  if (outcome) {
    line["label"] = *outcome;
  } else {
    line["error"] = outcome.error().message;
  }
  print_line(line);
  return outcome ? 0 : 1;
}

void notify_awaiting_acceptance(const engine::Engine& services, const std::filesystem::path& root,
                                const std::vector<std::string>& files) {
  for (const std::string& file : files) {
    services.notices().notify(file + " came with the project and is not accepted: its tool postures do not apply "
                              "until you accept it (vessarin-agent roster accept --workspace " + root.string() + ").");
  }
}

int roster_main(int argc, char** argv) {
  auto parsed = driver::parse_roster_args(argc, argv);
  if (!parsed) {
    std::fprintf(stderr, "vessarin-agent: %s\n%s", parsed.error().message.c_str(), driver::kRosterUsage);
    return 2;
  }
  std::error_code ec;
  if (!std::filesystem::is_directory(parsed->workspace, ec)) {
    std::fprintf(stderr, "vessarin-agent: the workspace %s is not a folder\n", parsed->workspace.c_str());
    return 1;
  }
  auto created = driver_engine();
  if (!created) {
    std::fprintf(stderr, "vessarin-agent: %s\n", created.error().message.c_str());
    return 1;
  }
  engine::Engine& services = **created;
  const auto root = std::filesystem::absolute(parsed->workspace).lexically_normal();
  const agent::roster::RosterServices& roster = services.roster();
  if (parsed->command == driver::RosterCommand::Accept) {
    if (auto st = agent::roster::accept_roster_files(root, roster); !st) {
      std::fprintf(stderr, "vessarin-agent: %s\n", st.error().message.c_str());
      return 1;
    }
    return 0;
  }
  if (auto st = agent::roster::seed_default_agents(root, roster); !st) {
    std::fprintf(stderr, "vessarin-agent: %s\n", st.error().message.c_str());
    return 1;
  }
  const agent::roster::RosterSnapshot snapshot = agent::roster::load_roster_snapshot(root, roster);
  for (const agent::roster::Agent& agent : snapshot.agents) {
    Json line = avatars::agent_card_json(avatars::agent_card(services.avatars(), root, agent, roster));
    line["posture"] = std::string(agent::roster::tool_posture_word(
        agent::roster::agent_tool_posture(root, snapshot, agent, roster)));
    print_line(line);
  }
  print_line(Json{{"type", "Awaiting"}, {"files", agent::roster::roster_files_awaiting_acceptance(root, roster)}});
  return 0;
}

// An engine for the commands that read the brain and run no tools; null
// (after saying why) when it cannot be built.
std::unique_ptr<engine::Engine> engine_without_tools() {
  auto created = driver_engine(false);
  if (!created) {
    std::fprintf(stderr, "vessarin-agent: %s\n", created.error().message.c_str());
    return nullptr;
  }
  return std::move(*created);
}

int recall_main(int argc, char** argv) {
  auto parsed = driver::parse_recall_args(argc, argv);
  if (!parsed) {
    std::fprintf(stderr, "vessarin-agent: %s\n%s", parsed.error().message.c_str(), driver::kRecallUsage);
    return 2;
  }
  auto engine = engine_without_tools();
  if (!engine) return 1;
  const auto rows = engine->recall().inspect(std::filesystem::absolute(parsed->workspace), parsed->query,
                                                  parsed->max);
  for (const auto& row : rows) {
    Json line = Json::object();
    line["type"] = "RecallHit";
    line["id"] = row.id;
    line["text"] = row.text;
    line["lifecycle"] = row.lifecycle ? Json(std::string(memory::to_text(*row.lifecycle))) : Json(nullptr);
    line["total"] = row.total;
    line["parts"] = Json{{"kw", row.parts.kw},         {"sparse", row.parts.sparse},
                         {"vector", row.parts.vector}, {"trail", row.parts.trail},
                         {"salience", row.parts.salience}, {"recency", row.parts.recency},
                         {"activation", row.activation}};
    line["textLength"] = row.text_length;
    line["links"] = row.links;
    line["reasons"] = row.reasons;
    print_line(line);
  }
  print_line(Json{{"type", "RecallDone"}, {"hits", rows.size()}});
  return 0;
}

int route_main(int argc, char** argv) {
  auto parsed = driver::parse_route_args(argc, argv);
  if (!parsed) {
    std::fprintf(stderr, "vessarin-agent: %s\n%s", parsed.error().message.c_str(), driver::kRouteUsage);
    return 2;
  }
  std::error_code ec;
  if (!std::filesystem::is_directory(parsed->workspace, ec)) {
    std::fprintf(stderr, "vessarin-agent: the workspace %s is not a folder\n", parsed->workspace.c_str());
    return 1;
  }
  auto created = driver_engine(false);
  if (!created) {
    std::fprintf(stderr, "vessarin-agent: %s\n", created.error().message.c_str());
    return 1;
  }
  const auto root = std::filesystem::absolute(parsed->workspace).lexically_normal();
  print_line(mission_board::assignment_json((*created)->route_prompt(root, parsed->prompt)));
  return 0;
}

int autonomy_main(int argc, char** argv) {
  auto parsed = driver::parse_autonomy_args(argc, argv);
  if (!parsed) {
    std::fprintf(stderr, "vessarin-agent: %s\n%s", parsed.error().message.c_str(), driver::kAutonomyUsage);
    return 2;
  }
  std::error_code ec;
  if (!std::filesystem::is_directory(parsed->workspace, ec)) {
    std::fprintf(stderr, "vessarin-agent: the workspace %s is not a folder\n", parsed->workspace.c_str());
    return 1;
  }
  const auto root = std::filesystem::absolute(parsed->workspace).lexically_normal();
  brain::missions::AutonomyConfig config = brain::missions::AutonomyConfig::load(root);
  if (parsed->toggle) {
    auto engine = engine_without_tools();
    if (!engine) return 1;
    auto toggled = engine->toggle_autonomy(root);
    if (!toggled) {
      std::fprintf(stderr, "vessarin-agent: %s\n", toggled.error().message.c_str());
      return 1;
    }
    config = *toggled;
  }
  print_line(Json{{"type", "Autonomy"},
                  {"paused", config.paused},
                  {"maxOpenMissions", config.max_open_missions},
                  {"maxDepth", config.max_depth}});
  return 0;
}

int brief_main(int argc, char** argv) {
  auto parsed = driver::parse_recall_args(argc, argv);
  if (!parsed) {
    std::fprintf(stderr, "vessarin-agent: %s\n%s", parsed.error().message.c_str(), driver::kBriefUsage);
    return 2;
  }
  auto engine = engine_without_tools();
  if (!engine) return 1;
  const auto briefing = brief::compose_briefing(engine->briefing_services(),
                                                std::filesystem::absolute(parsed->workspace), parsed->query,
                                                parsed->query, std::nullopt);
  print_line(Json{{"type", "Briefing"},
                  {"text", brief::render_briefing(briefing)},
                  {"memories", briefing.memories.size()},
                  {"artifacts", briefing.artifacts.size()},
                  {"skills", briefing.skills.size()},
                  {"depth", briefing.recall_depth}});
  return 0;
}

// The workspace as an absolute folder without a trailing separator, so the
// prompt shows "/x/proj" and names the clone folder "proj" whatever was typed.
std::filesystem::path workspace_folder(const std::string& typed) {
  std::filesystem::path root = std::filesystem::absolute(typed).lexically_normal();
  if (!root.has_filename() && root.has_parent_path() && root != root.root_path()) root = root.parent_path();
  return root;
}

// The request the `prompt` command shows. The driver keeps no list of the
// operator's other projects, no chat settings (CI auto-fix, memory review,
// campaign and team-memory ownership: the settings file does not hold them
// yet, so they are off) and no restart hand-off (only a run's start reads
// and consumes it; `prompt` starts no run). `run` builds its prompt in the
// run start task instead.
prompt::SystemPromptRequest driver_prompt_request(const std::filesystem::path& root, std::string prompt_text,
                                                  std::optional<agent::roster::Agent> agent, std::string session,
                                                  bool team_mode, bool full_access) {
  prompt::SystemPromptRequest request;
  request.workspace_root = root;
  request.prompt = std::move(prompt_text);
  request.agent = std::move(agent);
  request.session_id = std::move(session);
  request.team_mode = team_mode;
  request.full_access = full_access;
  return request;
}

int prompt_main(int argc, char** argv) {
  auto parsed = driver::parse_prompt_args(argc, argv);
  if (!parsed) {
    std::fprintf(stderr, "vessarin-agent: %s\n%s", parsed.error().message.c_str(), driver::kPromptUsage);
    return 2;
  }
  std::error_code ec;
  if (!std::filesystem::is_directory(parsed->workspace, ec)) {
    std::fprintf(stderr, "vessarin-agent: the workspace %s is not a folder\n", parsed->workspace.c_str());
    return 1;
  }
  auto engine = engine_without_tools();
  if (!engine) return 1;
  const auto root = workspace_folder(parsed->workspace);
  std::optional<agent::roster::Agent> agent;
  if (parsed->agent) {
    agent = agent::roster::find_roster_agent(agent::roster::load_agents(root), *parsed->agent);
    if (!agent) {
      std::fprintf(stderr, "vessarin-agent: No agent named `%s` on the roster.\n", parsed->agent->c_str());
      return 1;
    }
  }
  // A preview starts no run: what it would recall is not recorded as used.
  prompt::SystemPromptServices services = engine::system_prompt_services(*engine);
  services.usage = nullptr;
  const prompt::SystemPrompt built = prompt::build_system_prompt(
      services,
      driver_prompt_request(root, parsed->prompt, std::move(agent), parsed->session.value_or(""), true, false));
  std::fwrite(built.text.data(), 1, built.text.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
  return 0;
}

int usage_main(int argc, char** argv) {
  auto parsed = driver::parse_usage_args(argc, argv);
  if (!parsed) {
    std::fprintf(stderr, "vessarin-agent: %s\n%s", parsed.error().message.c_str(), driver::kUsageCommandUsage);
    return 2;
  }
  std::error_code ec;
  if (!std::filesystem::is_directory(parsed->workspace, ec)) {
    std::fprintf(stderr, "vessarin-agent: the workspace %s is not a folder\n", parsed->workspace.c_str());
    return 1;
  }
  const std::string line = brain::telemetry::usage_summary_json_line(
      brain::telemetry::load_usage_summary(std::filesystem::absolute(parsed->workspace)));
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
  return 0;
}

int stats_main(int argc, char** argv) {
  auto parsed = driver::parse_stats_args(argc, argv);
  if (!parsed) {
    std::fprintf(stderr, "vessarin-agent: %s\n%s", parsed.error().message.c_str(), driver::kStatsUsage);
    return 2;
  }
  std::error_code ec;
  if (!std::filesystem::is_directory(parsed->workspace, ec)) {
    std::fprintf(stderr, "vessarin-agent: the workspace %s is not a folder\n", parsed->workspace.c_str());
    return 1;
  }
  const Clock& clock = system_clock();
  brain::rpg::QuestStore quests(brain::rpg::real_quest_files(clock), clock, NoticeSink::standard_error());
  const auto stats = brain::progress::progression_stats(std::filesystem::absolute(parsed->workspace), quests);
  const Json event = agent::event_to_json(brain::progress::progress_event(stats), agent::EventForm::Phone);
  const std::string line = json::dump_compact(event.at("data"));
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
  return 0;
}

constexpr const char* kScanUsage = "usage: vessarin-agent scan DIR\n";

int scan_main(int argc, char** argv) {
  if (argc != 3 || std::string_view(argv[2]).empty() || std::string_view(argv[2]).starts_with("--")) {
    std::fputs(kScanUsage, stderr);
    return 2;
  }
  std::error_code ec;
  const std::filesystem::path dir(argv[2]);
  if (!std::filesystem::is_directory(dir, ec)) {
    std::fprintf(stderr, "vessarin-agent: %s is not a folder\n", argv[2]);
    return 1;
  }
  std::filesystem::path absolute = std::filesystem::absolute(dir, ec);
  if (ec) absolute = dir;
  const auto scan = project_scan::scan_project(absolute.lexically_normal().string());
  const std::string line = json::dump_compact(project_scan::scan_to_json(scan));
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && std::string_view(argv[1]) == "scan") return scan_main(argc, argv);
  if (argc >= 2 && std::string_view(argv[1]) == "signin") return sign_in_main(argc, argv);
  if (argc >= 2 && std::string_view(argv[1]) == "roster") return roster_main(argc, argv);
  if (argc >= 2 && std::string_view(argv[1]) == "recall") return recall_main(argc, argv);
  if (argc >= 2 && std::string_view(argv[1]) == "route") return route_main(argc, argv);
  if (argc >= 2 && std::string_view(argv[1]) == "brief") return brief_main(argc, argv);
  if (argc >= 2 && std::string_view(argv[1]) == "autonomy") return autonomy_main(argc, argv);
  if (argc >= 2 && std::string_view(argv[1]) == "memory") return driver::memory_main(argc, argv);
  if (argc >= 2 && std::string_view(argv[1]) == "maintain") return driver::maintain_main(argc, argv);
  if (argc >= 2 && std::string_view(argv[1]) == "account") return driver::account_main(argc, argv);
  if (argc >= 2 && std::string_view(argv[1]) == "mcp") return driver::mcp_main(argc, argv);
  if (argc >= 2 && std::string_view(argv[1]) == "update") return driver::update_main(argc, argv);
  if (argc >= 2 && std::string_view(argv[1]) == "prompt") return prompt_main(argc, argv);
  if (argc >= 2 && std::string_view(argv[1]) == "usage") return usage_main(argc, argv);
  if (argc >= 2 && std::string_view(argv[1]) == "stats") return stats_main(argc, argv);
  auto parsed = driver::parse_driver_args(argc, argv);
  if (!parsed) {
    std::fprintf(stderr, "vessarin-agent: %s\n%s", parsed.error().message.c_str(), driver::kUsage);
    return 2;
  }
  const driver::DriverArgs& args = *parsed;

  std::error_code ec;
  if (!std::filesystem::is_directory(args.workspace, ec)) {
    std::fprintf(stderr, "vessarin-agent: the workspace %s is not a folder\n", args.workspace.c_str());
    return 1;
  }
  if (args.project_root && !std::filesystem::is_directory(*args.project_root, ec)) {
    std::fprintf(stderr, "vessarin-agent: the project root %s is not a folder\n", args.project_root->c_str());
    return 1;
  }
  std::string api_key;
  if (args.api_key_env) {
    std::optional<std::string> value = env::text(*args.api_key_env);
    if (!value) {
      std::fprintf(stderr, "vessarin-agent: the environment variable %s is not set\n", args.api_key_env->c_str());
      return 1;
    }
    api_key = std::move(*value);
  }
  // The ChatGPT kind has no API route: its sign-in serves the run; the
  // Copilot kind neither: the Copilot CLI serves the run.
  std::optional<agent::providers::ApiRoute> route;
  if (!driver::codex_route(args) && !driver::copilot_route(args)) {
    auto api = agent::providers::api_route_for_kind(args.provider, args.base_url, args.model, std::move(api_key));
    if (!api) {
      std::fprintf(stderr, "vessarin-agent: %s\n", api.error().message.c_str());
      return 1;
    }
    route = std::move(api).value();
  }

  settings::Settings operator_settings;
  auto created = driver_engine(true, &operator_settings);
  if (!created) {
    std::fprintf(stderr, "vessarin-agent: %s\n", created.error().message.c_str());
    return 1;
  }
  engine::Engine& services = **created;

  const auto root = workspace_folder(args.workspace);
  // A campaign worktree's run keeps its board, missions and hand-off in the
  // project it was made from.
  const auto project_root = args.project_root ? workspace_folder(*args.project_root) : root;
  // The run's notifications go where the window's would: to the operator's
  // ntfy topic (this process has no phone companion). Held here, so the
  // posts still under way when the run ends go out before the process does.
  agent::run_start::PhoneSide phone;
  phone.notify = engine::operator_phone_notify(operator_settings, settings::UserFolders::for_user(), services.notices());
  const std::string project_label = agent::run_start::project_name_for(project_root);
  agent::run_start::RunIdentity identity;
  identity.session_id = args.session.value_or("");
  std::optional<agent::roster::AgentRunStart> agent_run;
  std::optional<ToolPosture> posture;
  if (args.agent) {
    RunContext agent_ctx;
    auto started = agent::roster::start_agent_run(project_root, *args.agent, agent_ctx, services.roster());
    if (!started) {
      std::fprintf(stderr, "vessarin-agent: %s\n", started.error().message.c_str());
      return 1;
    }
    notify_awaiting_acceptance(services, project_root, started->awaiting_acceptance);
    identity.agent_id = agent_ctx.agent_id;
    identity.agent_name = agent_ctx.agent_name;
    posture = agent_ctx.tool_posture;
    agent_run = std::move(started).value();
  }
  agent::run_start::RunStartRequest request =
      driver::run_request(args, operator_settings, std::move(identity), project_root, root, std::move(route));
  std::optional<agent::RosterEntry> roster_entry;
  if (agent_run) {
    request.tool_posture = posture;
    request.extras.agent = agent_run->agent;
    roster_entry = avatars::roster_entry_for_agent(services.avatars(), project_root, agent_run->agent, services.roster());
  }
  // The operator's lines on standard input answer, steer and stop the run.
  RunContext operator_cells = make_attended_run_context();
  operator_cells.cancel = request.stop;
  request.forwarded.operator_channel = operator_cells.operator_channel;
  request.forwarded.steering = operator_cells.steering;

  auto out_mu = std::make_shared<std::mutex>();
  // A failure before the run (a sign-in that is not usable, a prompt that
  // could not be prepared) ends the process with 1.
  auto started = std::make_shared<std::atomic<bool>>(false);
  // The Copilot route's last End: it ran to its end when that is "stop" or
  // "cancelled".
  auto copilot_end = std::make_shared<std::string>();
  request.sink = EventSink([out_mu, copilot_end, phone, project_label](AgentEvent event) {
    const std::string line = event_to_line(event);
    if (const auto* end = std::get_if<ev::End>(&event)) {
      std::lock_guard lock(*out_mu);
      *copilot_end = end->stop_reason;
    }
    {
      std::lock_guard lock(*out_mu);
      std::fwrite(line.data(), 1, line.size(), stdout);
      std::fputc('\n', stdout);
      std::fflush(stdout);
    }
    agent::run_start::raise_run_notifications(phone, project_label, event);
  });

  if (roster_entry) request.sink(AgentEvent(ev::Roster{{*roster_entry}}));

  // Standard input may stay open after the run: the reader is stopped and
  // joined when main returns, without waiting for more input.
  platform::FdLineReader operator_lines(
      STDIN_FILENO, [operator_cells](std::string_view line) { handle_operator_line(operator_cells, line); });

  agent::run_start::RunStartServices start = engine::run_start_services(services);
  start.start_run = [started](loop::AgentRunArgs run) {
    started->store(true);
    (void)loop::start_agent_run(std::move(run));
  };
  agent::run_start::run_start_task(start, std::move(request));
  // What the run's briefing recalled is recorded before the process ends.
  if (auto& recorder = services.brain_tool_state().prompt_usage_worker) recorder->finish();
  std::fflush(stdout);
  if (driver::copilot_route(args)) {
    std::lock_guard lock(*out_mu);
    return *copilot_end == "stop" || *copilot_end == "cancelled" ? 0 : 1;
  }
  return started->load() ? 0 : 1;
}
