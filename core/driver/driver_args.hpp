// The command line of the headless driver.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "agent/model/run_context.hpp"
#include "settings/settings.hpp"
#include "util/result.hpp"

namespace vessarin::driver {

// The window's permission modes, under their settings names.
using PermissionMode = settings::PermissionMode;

struct DriverArgs {
  std::string workspace;
  std::string provider;
  std::string base_url;
  std::string model;
  std::optional<std::string> api_key_env;
  std::optional<std::uint32_t> max_turns;
  agent::SandboxMode sandbox = agent::SandboxMode::Advisory;
  PermissionMode permission_mode = PermissionMode::AcceptEdits;
  bool command_approval = true;
  // The roster agent the run is for (id or display name); none: a run with
  // no agent and no posture.
  std::optional<std::string> agent;
  // The chat session the run belongs to (its id only: no stored history is
  // read); none: a run without a session.
  std::optional<std::string> session;
  // Whether the run's agent owns campaigns (CampaignPlan starts them, Dispatch
  // leaves a starting campaign's mission alone); none: the operator's setting.
  std::optional<bool> agent_handles_campaigns;
  // The folder whose brain holds the board, when --workspace is one of its
  // worktrees; none: the workspace itself.
  std::optional<std::string> project_root;
  std::string prompt;
};

inline constexpr const char* kUsage =
    "usage: vessarin-agent run --workspace DIR --provider ID --base-url URL --model MODEL [--api-key-env VAR]\n"
    "                          [--max-turns N] [--sandbox off|advisory|os]\n"
    "                          [--permission-mode Plan|AcceptEdits|Bypass] [--command-approval on|off]\n"
    "                          [--agent NAME] [--session ID] [--agent-handles-campaigns on|off]\n"
    "                          [--project-root DIR] PROMPT\n"
    "       vessarin-agent roster list|accept --workspace DIR\n"
    "       vessarin-agent route --workspace DIR PROMPT\n"
    "       vessarin-agent prompt --workspace DIR [--agent ID] [--session ID] PROMPT\n"
    "       vessarin-agent usage --workspace DIR\n"
    "       vessarin-agent stats --workspace DIR\n"
    "       vessarin-agent scan DIR\n";

Result<DriverArgs> parse_driver_args(int argc, char** argv);

enum class SignInKind { ChatGpt, Xai, XaiDevice };

struct SignInArgs {
  SignInKind kind = SignInKind::ChatGpt;
  std::optional<std::string> open_with;  // the browser program; none: xdg-open
};

inline constexpr const char* kSignInUsage = "usage: vessarin-agent signin chatgpt|xai|xai-device [--open-with PROGRAM]\n";

// `signin chatgpt|xai|xai-device [--open-with PROGRAM]` (argv[1] is "signin").
Result<SignInArgs> parse_signin_args(int argc, char** argv);

enum class RosterCommand { List, Accept };

struct RosterArgs {
  RosterCommand command = RosterCommand::List;
  std::string workspace;
};

inline constexpr const char* kRosterUsage = "usage: vessarin-agent roster list|accept --workspace DIR\n";

// `roster list|accept --workspace DIR` (argv[1] is "roster").
Result<RosterArgs> parse_roster_args(int argc, char** argv);

// `autonomy show|toggle --workspace DIR` (argv[1] is "autonomy").
struct AutonomyArgs {
  bool toggle = false;
  std::string workspace;
};

inline constexpr const char* kAutonomyUsage = "usage: vessarin-agent autonomy show|toggle --workspace DIR\n";

Result<AutonomyArgs> parse_autonomy_args(int argc, char** argv);

struct RecallArgs {
  std::string workspace;
  std::size_t max = 5;
  std::string query;
};

inline constexpr const char* kRecallUsage = "usage: vessarin-agent recall --workspace DIR [--max N] QUERY\n";

inline constexpr const char* kBriefUsage = "usage: vessarin-agent brief --workspace DIR PROMPT\n";

// `recall --workspace DIR [--max N] QUERY` (argv[1] is "recall"); `brief
// --workspace DIR PROMPT` reads the same way (argv[1] is "brief").
Result<RecallArgs> parse_recall_args(int argc, char** argv);

struct RouteArgs {
  std::string workspace;
  std::string prompt;
};

inline constexpr const char* kRouteUsage = "usage: vessarin-agent route --workspace DIR PROMPT\n";

// `route --workspace DIR PROMPT` (argv[1] is "route"). The prompt may be
// empty or blank; the router decides what that gets.
Result<RouteArgs> parse_route_args(int argc, char** argv);

struct PromptArgs {
  std::string workspace;
  std::optional<std::string> agent;    // roster agent id or display name
  std::optional<std::string> session;  // chat session id (finds its claimed mission)
  std::string prompt;
};

inline constexpr const char* kPromptUsage =
    "usage: vessarin-agent prompt --workspace DIR [--agent ID] [--session ID] PROMPT\n";

// `prompt --workspace DIR [--agent ID] [--session ID] PROMPT` (argv[1] is "prompt").
Result<PromptArgs> parse_prompt_args(int argc, char** argv);

struct UsageArgs {
  std::string workspace;
};

inline constexpr const char* kUsageCommandUsage = "usage: vessarin-agent usage --workspace DIR\n";

// `usage --workspace DIR` (argv[1] is "usage").
Result<UsageArgs> parse_usage_args(int argc, char** argv);

inline constexpr const char* kStatsUsage = "usage: vessarin-agent stats --workspace DIR\n";

// `stats --workspace DIR` (argv[1] is "stats"): the same one switch as usage.
inline Result<UsageArgs> parse_stats_args(int argc, char** argv) { return parse_usage_args(argc, argv); }

}  // namespace vessarin::driver
