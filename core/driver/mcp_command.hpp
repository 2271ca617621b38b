// `vessarin-agent mcp`: a workspace's MCP server list and the MCP secrets
// from the command line, on the engine's services.
//
//   vessarin-agent mcp list --workspace DIR
//   vessarin-agent mcp accept --workspace DIR [--yes]
//   vessarin-agent mcp secret set NAME --value-env VAR
//   vessarin-agent mcp secret delete NAME
//   vessarin-agent mcp call SERVER TOOL [JSON] --workspace DIR
//   vessarin-agent mcp probe SERVER --workspace DIR [--store]
//   vessarin-agent mcp sign-in SERVER --workspace DIR [--open-with PROGRAM]
//   vessarin-agent mcp request [--workspace DIR]
//
// `list` prints the hub snapshot (servers in file order with the secrets
// they refer to and those missing, the stored and referred secret names) and
// whether the operator accepted the file's current bytes. `accept` prints
// the acceptance question for the file's current bytes and accepts exactly
// those only with --yes. `secret set` stores the value of the environment
// variable VAR (never taken from the command line, never printed); `secret
// delete` deletes the secret. Both take a NAME the window's dialog would
// take (validate_mcp_name: trimmed, letters, digits, _ or -, at most 64
// bytes) and fail with its message otherwise. `call` calls the tool of the workspace's
// (accepted, enabled) server with the JSON arguments (an object; {} when
// left out), as a run's call of "mcp__SERVER__TOOL" goes, and prints its
// "text". `probe` lists the tools of the workspace's saved server (enabled or
// not) as "tools" ([{"name","description","inputSchema"}]) and, with
// --store, keeps them as its cached tools ("stored"); an HTTP server that
// refuses it for lack of sign-in also gets "sign_in", the sign-in it
// advertises ({"flow":"device","device_server"} or {"flow":"browser",
// "authorization_endpoint","token_endpoint","scope","registration_endpoint"},
// or {"error"} when none was found). `sign-in` runs the device-code sign-in
// of a server that announces one, else the browser sign-in (PKCE, a
// loopback callback; the page opened with PROGRAM, by default xdg-open),
// keeps the token as the MCP secret named after the server, sets the entry's
// Authorization header to "Bearer ${secret:SERVER}", keeps the refresh
// credentials and caches the tools ("refresh_stored", "tools", "text");
// Ctrl+C cancels it. Each prints one line {"type":"Mcp","op":...,
// "ok":...} (with "error" when it failed); exit status 0 when ok, 1 when the
// operation failed, 2 for a bad command line. `request` reads one JSON-RPC
// request body on standard input and prints the built-in MCP server's reply
// to it (one compact line; without --workspace no workspace is served),
// exit status 0; a body that is not JSON is reported on standard error with
// exit status 1.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "util/result.hpp"

namespace vessarin::driver {

inline constexpr const char* kMcpUsage =
    "usage: vessarin-agent mcp list --workspace DIR\n"
    "       vessarin-agent mcp accept --workspace DIR [--yes]\n"
    "       vessarin-agent mcp secret set NAME --value-env VAR\n"
    "       vessarin-agent mcp secret delete NAME\n"
    "       vessarin-agent mcp call SERVER TOOL [JSON] --workspace DIR\n"
    "       vessarin-agent mcp probe SERVER --workspace DIR [--store]\n"
    "       vessarin-agent mcp sign-in SERVER --workspace DIR [--open-with PROGRAM]\n"
    "       vessarin-agent mcp request [--workspace DIR]\n"
    "       vessarin-agent mcp serve --workspace DIR [--ports FIRST-LAST]  (0: any free port)\n"
    "       vessarin-agent mcp token\n";

struct McpArgs {
  std::string op;  // "list", "accept", "secret-set", "secret-delete", "call", "probe", "sign-in", "request", "serve", "token"
  std::filesystem::path workspace;
  bool yes = false;
  std::string name;  // the secret's, or the server's
  std::string value_env;
  std::string tool;
  std::string arguments = "{}";
  bool store = false;
  std::optional<std::string> open_with;  // sign-in's browser program; none: xdg-open
  // serve's ports, tried in order (7700-7719 unless --ports names others).
  int first_port = 7700;
  int last_port = 7719;
};

// argv[1] is "mcp".
Result<McpArgs> parse_mcp_args(int argc, char** argv);

// Runs the command; returns the exit status.
int mcp_main(int argc, char** argv);

}  // namespace vessarin::driver
