// Text checks run before a shell command: the catastrophic guards (refused
// whatever the permissions), network detection (also the advisory sandbox's
// egress check) and the risk classes that decide whether a run pauses for the
// operator. They look at words and segments, never at a shell grammar, and
// never fail: unusual text simply yields nothing.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vessarin::shell {

// Risk phrases complete the sentences "It {}." of approval and refusal texts.
inline constexpr std::string_view kRiskNetwork = "reaches the network";
inline constexpr std::string_view kRiskPrivileges = "escalates privileges";
inline constexpr std::string_view kRiskDeletes = "deletes files";
inline constexpr std::string_view kRiskSystemConfig = "changes system configuration";
inline constexpr std::string_view kRiskKills = "kills processes";
inline constexpr std::string_view kRiskGitState = "destroys git state";
inline constexpr std::string_view kNetworkFetchInstall = "performs network access (fetch/install/clone)";

// "reaches the network" for a network program (curl, ssh, ...), "performs
// network access (fetch/install/clone)" for a fetching subcommand (git push,
// npm install, ...); nothing otherwise. Leading assignments and the wrappers
// sudo, env, command, nohup, time, nice, doas, xargs and stdbuf are skipped;
// a wrapper's options are not.
std::optional<std::string> detect_network_command(std::string_view command);

// The first risk the command carries, as one of the six phrases above.
std::optional<std::string> classify_command_risk(std::string_view command);

// Why the command is refused outright (fork bomb, disk formatting or raw
// writes, disabling rm's root guard, recursive forced deletion of / or ~), or
// nothing.
std::optional<std::string> catastrophic_reason(std::string_view command);

}  // namespace vessarin::shell
