/*
 * Turns one mcp command line into one operation on the engine's MCP services and an exit status.
 * parse_mcp_args settles the operation and its arguments; mcp_main then checks the workspace or
 * secret name, creates the engine and calls the operation's handler, except for token, which needs
 * none of that. Order matters for serve and sign-in: SIGINT and SIGTERM are blocked before the
 * engine exists, and the handler later takes them synchronously. Handlers report through mcp_line,
 * apart from request, which prints a bare reply, and token, which prints plain text.
 */
#include "mcp_command.hpp"

#include <nlohmann/json.hpp>

#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "agent/mcp_client/mcp_acceptance.hpp"
#include "agent/mcp_client/mcp_connections.hpp"
#include "agent/mcp_client/mcp_hub.hpp"
#include "agent/mcp_client/mcp_secrets.hpp"
#include "agent/mcp_client/mcp_token_refresh.hpp"
#include "agent/mcp_client/mcp_tool_calls.hpp"
#include "agent/mcp_oauth/browser_sign_in.hpp"
#include "agent/mcp_oauth/device_sign_in.hpp"
#include "agent/mcp_oauth/oauth_discovery.hpp"
#include "agent/mcp_oauth/sign_in_store.hpp"
#include "agent/model/events.hpp"
#include "credentials/browser_opener.hpp"
#include "engine/mcp_server_services.hpp"
#include "engine/program_engine.hpp"
#include "mcp_server/http_endpoint.hpp"
#include "mcp_server/mcp_server.hpp"
#include "mcp_server/server_token.hpp"
#include "platform/paths.hpp"
#include "util/text.hpp"
#include "util/time.hpp"

namespace vessarin::driver {

namespace {

// Text from a server may hold bytes that are not valid UTF-8. The replace handler writes a
// replacement character for them, where the default handler would throw. Line breaks inside
// strings come out escaped, so the value stays on one line, and the flush matters for serve, which
// keeps running after its line.
void print_mcp_line(const Json& value) {
  const std::string line = value.dump(-1, ' ', false, Json::error_handler_t::replace);
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

Json mcp_line(const std::string& op, bool ok) {
  Json line = Json::object();
  line["type"] = "Mcp";
  line["op"] = op;
  line["ok"] = ok;
  return line;
}

// Returns 1 so that a handler can report a failure and leave in one statement.
int mcp_fail_line(const std::string& op, const std::string& error) {
  Json line = mcp_line(op, false);
  line["error"] = error;
  print_mcp_line(line);
  return 1;
}

// A hub with an error is still printed in full, with ok false and status 1, so the reader gets the
// snapshot as well as the failure.
int list(const McpArgs& args, engine::Engine& engine, const workspace::AcceptedFiles& store) {
  const agent::mcp_client::McpHub hub = agent::mcp_client::build_mcp_hub(args.workspace, engine.mcp_secrets());
  // The snapshot as the McpHub event carries it.
  Json hub_json = agent::event_to_json(agent::AgentEvent(hub))["data"];
  Json line = mcp_line(args.op, !hub.error.has_value());
  line["accepted"] = agent::mcp_client::mcp_config_accepted(args.workspace, store);
  line["hub"] = std::move(hub_json);
  print_mcp_line(line);
  return hub.error ? 1 : 0;
}

// One call, as a run's call of "mcp__SERVER__TOOL" goes.
int call(const McpArgs& args, engine::Engine& engine) {
  // Parsed before the connections are touched, so malformed arguments fail without reaching the
  // server.
  auto arguments = json::parse(args.arguments);
  if (!arguments) return mcp_fail_line(args.op, "the JSON arguments do not parse: " + arguments.error().message);
  // call_mcp_tool takes a cancel flag. Nothing raises this one, so the command itself never
  // cancels a call.
  const CancelFlag never;
  auto out = agent::mcp_client::call_mcp_tool(engine.mcp_connections(), args.workspace,
                                              "mcp__" + args.name + "__" + args.tool, *arguments, &never);
  if (!out) return mcp_fail_line(args.op, out.error().message);
  Json line = mcp_line(args.op, true);
  line["text"] = std::move(*out);
  print_mcp_line(line);
  return 0;
}

// The sign-in an HTTP server that refused the probe advertises: the device
// server it announces, else the browser sign-in's endpoints and scope, else
// why none was found.
Json advertised_sign_in(const std::string& url) {
  namespace mo = agent::mcp_oauth;
  // Every failure here comes back as an object with "error". It ends up nested under "sign_in" and
  // so never replaces the probe's own error.
  auto client = agent::mcp_client::mcp_auth_http_client();
  if (!client) return {{"error", client.error().message}};
  // Device sign-in is looked for first; browser discovery runs only when no device server is
  // found. sign_in has the same preference.
  if (std::optional<std::string> device = mo::find_device_auth_server(**client, url)) {
    return {{"flow", "device"}, {"device_server", *device}};
  }
  auto found = mo::discover_auth_server(**client, url);
  if (!found) return {{"error", found.error().message}};
  Json out = {{"flow", "browser"},
              {"authorization_endpoint", found->authorization_endpoint},
              {"token_endpoint", found->token_endpoint},
              {"scope", found->scope}};
  // Null stands for a server without a registration endpoint, so the key is present in every
  // browser answer.
  out["registration_endpoint"] = found->registration_endpoint ? Json(*found->registration_endpoint) : Json(nullptr);
  return out;
}

// The tools of the workspace's saved server, from the accepted list only.
int probe(const McpArgs& args, engine::Engine& engine, const workspace::AcceptedFiles& store) {
  namespace mc = agent::mcp_client;
  auto listed = mc::load_accepted_mcp_config(args.workspace, store);
  if (!listed) return mcp_fail_line(args.op, listed.error().message);
  // Matched by name alone, so a disabled entry can be probed too. The iterator points into listed,
  // which has to stay alive while entry is used.
  const auto entry = std::find_if(listed->servers.begin(), listed->servers.end(),
                                  [&](const mc::McpServerConfig& server) { return server.name == args.name; });
  if (entry == listed->servers.end()) return mcp_fail_line(args.op, "MCP server '" + args.name + "' is not configured");
  mc::McpConnections& connections = engine.mcp_connections();
  // Uses the setups of the engine's own connections, the same object that call goes through.
  auto found = mc::probe_mcp_server(*entry, connections.stdio_setup(), connections.http_setup());
  // Only an HTTP server that failed for lack of authorization gets the extra lookup; other
  // failures take the plain error line below. The test of entry->url also guards the dereference
  // when the sign-in is looked up.
  if (!found && entry->transport == tools::McpTransport::Http && entry->url &&
      mc::is_mcp_auth_failure(found.error().message)) {
    Json line = mcp_line(args.op, false);
    line["error"] = found.error().message;
    line["sign_in"] = advertised_sign_in(*entry->url);
    print_mcp_line(line);
    return 1;
  }
  if (!found) return mcp_fail_line(args.op, found.error().message);
  Json tools = Json::array();
  for (const mc::DiscoveredMcpTool& tool : *found) {
    tools.push_back({{"name", tool.name}, {"description", tool.description}, {"inputSchema", tool.input_schema}});
  }
  Json line = mcp_line(args.op, true);
  line["tools"] = std::move(tools);
  // "stored" appears only with --store. Its value is what the store step returned, and it changes
  // neither "ok" nor the exit status.
  if (args.store) line["stored"] = mc::store_discovered_tools(args.workspace, store, system_clock(), args.name, *found);
  print_mcp_line(line);
  return 0;
}

// The config is reviewed once, and that same review is both shown as the question and handed to
// accept_mcp_config, which ties the acceptance to what was asked. Without --yes nothing is written
// and the status is still 0, so a caller must read "accepted" rather than "ok". A config that was
// already accepted is not accepted again.
int accept(const McpArgs& args, const workspace::AcceptedFiles& store) {
  auto review = agent::mcp_client::review_mcp_config(args.workspace, store);
  if (!review) return mcp_fail_line(args.op, review.error().message);
  bool accepted = review->accepted;
  if (args.yes && !accepted) {
    if (auto st = agent::mcp_client::accept_mcp_config(args.workspace, store, *review, system_clock()); !st) {
      return mcp_fail_line(args.op, st.error().message);
    }
    accepted = true;
  }
  Json line = mcp_line(args.op, true);
  line["question"] = review->question;
  line["accepted"] = accepted;
  print_mcp_line(line);
  return 0;
}

// The sign-in of a saved HTTP server: the device-code sign-in when it
// announces one, else the browser sign-in (the page opened with the opener
// program). The result is stored as a Connect stores it. Ctrl+C (or SIGTERM)
// cancels the wait. Neither a token nor a code is printed.
int sign_in(const McpArgs& args, engine::Engine& engine, const workspace::AcceptedFiles& store) {
  namespace mc = agent::mcp_client;
  namespace mo = agent::mcp_oauth;
  // The name is checked first because the token is later kept as a secret under it; a bad name
  // fails before any page is opened.
  auto checked = mc::validate_mcp_name(args.name);
  if (!checked) return mcp_fail_line(args.op, "MCP server " + checked.error().message);
  auto listed = mc::load_accepted_mcp_config(args.workspace, store);
  if (!listed) return mcp_fail_line(args.op, listed.error().message);
  const auto entry = std::find_if(listed->servers.begin(), listed->servers.end(),
                                  [&](const mc::McpServerConfig& server) { return server.name == args.name; });
  if (entry == listed->servers.end()) return mcp_fail_line(args.op, "MCP server '" + args.name + "' is not configured");
  // Past this test entry->url holds a value, which the worker relies on.
  if (entry->transport != tools::McpTransport::Http || !entry->url) {
    return mcp_fail_line(args.op, "MCP server '" + args.name + "' is not an HTTP server");
  }
  mo::McpSignInSetup setup;
  setup.open_browser = args.open_with ? credentials::program_browser_opener(*args.open_with)
                                      : credentials::default_browser_opener();
  // The worker uses cancel, done, signed_in, setup and entry by reference. They must outlive it,
  // so no return may be placed between its start and the join.
  CancelFlag cancel;
  std::atomic<bool> done{false};
  std::optional<Result<mo::McpSignInResult>> signed_in;
  // SIGINT and SIGTERM are blocked (mcp_main) before any thread starts; this
  // thread takes them and raises the flag the wait reads.
  std::thread worker([&] {
    // The result is written before done is set, so once the loop below sees done, signed_in holds
    // a value.
    signed_in = mo::mcp_oauth_sign_in(*entry->url, cancel, setup);
    done = true;
  });
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTERM);
  sigaddset(&stop, SIGINT);
  // Waits in slices of 100 ms. sigtimedwait returns the signal's number when one arrives and -1 on
  // a timeout, after which done is read again; a sign-in that ends 30 ms into a slice is noticed
  // about 70 ms later. A signal only raises the flag: the loop goes on until the worker has
  // returned.
  while (!done) {
    timespec slice{0, 100'000'000};
    if (sigtimedwait(&stop, nullptr, &slice) > 0) cancel.cancel();
  }
  worker.join();
  // The first star opens the optional, which the worker has filled by now; the negation then tests
  // the Result inside it.
  if (!*signed_in) return mcp_fail_line(args.op, signed_in->error().message);
  // Runs on this thread after the join, so a sign-in that failed or was cancelled stores nothing.
  auto stored = mo::apply_mcp_sign_in_result(engine.mcp_connections(), args.workspace, args.name, **signed_in);
  if (!stored) return mcp_fail_line(args.op, stored.error().message);
  Json line = mcp_line(args.op, true);
  line["device_flow"] = (*signed_in)->device_flow;
  line["token_endpoint"] = (*signed_in)->token_endpoint;
  line["refresh_stored"] = stored->bundle_stored;
  line["tools"] = stored->tools;
  line["text"] = mo::mcp_sign_in_stored_text(*stored);
  print_mcp_line(line);
  return 0;
}

// One request body from standard input, answered as the built-in MCP server
// answers it (without HTTP): the reply object on one line.
int request(const McpArgs& args, engine::Engine& engine) {
  // Reads to the end of input, so the sender has to close its side before any reply is made.
  const std::string body((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
  auto parsed = json::parse(body);
  if (!parsed.ok()) {
    std::fprintf(stderr, "vessarin-agent: Failed to parse the request body as JSON: %s\n",
                 parsed.error().message.c_str());
    return 1;
  }
  // An absent workspace is passed as nullopt, not as an empty path, so the handler can tell that
  // none was given.
  std::optional<std::filesystem::path> workspace;
  if (!args.workspace.empty()) workspace = args.workspace;
  print_mcp_line(mcp_server::handle_mcp_request(engine::mcp_server_services(engine), workspace, parsed.value()));
  return 0;
}

// The token outside agents send to a built-in server of this user, on one
// line, for `export VESSARIN_MCP_TOKEN=$(vessarin-agent mcp token)`.
int token() {
  // Standard output gets the token and nothing else. The notice goes to standard error, because
  // the shell substitution would otherwise capture it as part of the value.
  auto loaded = mcp_server::load_or_create_server_token(platform::user_config_dir());
  if (!loaded) {
    std::fprintf(stderr, "vessarin-agent: %s\n", loaded.error().message.c_str());
    return 1;
  }
  if (loaded->notice) std::fprintf(stderr, "vessarin-agent: %s\n", loaded->notice->c_str());
  std::printf("%s\n", loaded->token.c_str());
  return 0;
}

// The built-in server over HTTP for the workspace, until SIGTERM or SIGINT.
int serve(const McpArgs& args, engine::Engine& engine) {
  auto loaded = mcp_server::load_or_create_server_token(platform::user_config_dir());
  if (!loaded) return mcp_fail_line(args.op, loaded.error().message);
  if (loaded->notice) std::fprintf(stderr, "vessarin-agent: %s\n", loaded->notice->c_str());
  // The cell is shared with the server and gets its workspace before the server is constructed, so
  // the first request already finds it set.
  auto cell = std::make_shared<mcp_server::McpServerWorkspace>();
  mcp_server::set_mcp_server_workspace(*cell, args.workspace);
  // The handler lambda holds a reference to services. It is declared before server, so it is
  // destroyed after it and outlives every request.
  const mcp_server::McpServerServices services = engine::mcp_server_services(engine);
  mcp_server::McpEndpointOptions options;
  options.first_port = args.first_port;
  options.last_port = args.last_port;
  mcp_server::BuiltinMcpServer server(
      [&services](const std::optional<std::filesystem::path>& workspace, const Json& body) {
        return mcp_server::handle_mcp_request(services, workspace, body);
      },
      cell, loaded->token, options);
  // No URL means that none of the ports could be taken. With port 0, the printed URL is how the
  // caller learns which port was chosen.
  if (!server.url()) return mcp_fail_line(args.op, "no port was free");
  Json line = mcp_line(args.op, true);
  line["url"] = *server.url();
  print_mcp_line(line);
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTERM);
  sigaddset(&stop, SIGINT);
  // Either signal ends the wait, and which one it was is not used. The server is then shut down by
  // its destructor on return.
  int got = 0;
  (void)sigwait(&stop, &got);
  return 0;
}

}  // namespace

// Settles the operation first, because the flags and positional words allowed later depend on it.
// In "mcp secret set KEY --value-env V", argv[3] gives the operation "secret-set", argv[4] the
// name KEY, and the flag loop starts at index 5.
Result<McpArgs> parse_mcp_args(int argc, char** argv) {
  McpArgs args;
  int i = 2;
  const std::string_view first = argc > 2 ? argv[2] : "";
  if (first == "list" || first == "accept") {
    args.op = std::string(first);
    i = 3;
  } else if (first == "secret" && argc > 3 &&
             (std::string_view(argv[3]) == "set" || std::string_view(argv[3]) == "delete")) {
    args.op = "secret-" + std::string(argv[3]);
    if (argc < 5) return Error(ErrorKind::InvalidInput, "the secret's NAME is missing");
    args.name = argv[4];
    i = 5;
  } else if (first == "call" || first == "probe" || first == "request" || first == "sign-in" || first == "serve" ||
             first == "token") {
    args.op = std::string(first);
    i = 3;
  } else {
    return Error(ErrorKind::InvalidInput, "the mcp operation is missing or unknown");
  }
  // For the secret operations and token this is false, so --workspace is rejected there as an
  // unknown argument.
  const bool takes_workspace =
      args.op == "list" || args.op == "accept" || args.op == "call" || args.op == "probe" || args.op == "request" ||
      args.op == "sign-in" || args.op == "serve";
  std::vector<std::string> positional;
  for (; i < argc; ++i) {
    const std::string_view word = argv[i];
    if (word == "--yes" && args.op == "accept") {
      args.yes = true;
      continue;
    }
    if (word == "--store" && args.op == "probe") {
      args.store = true;
      continue;
    }
    // Collected here and counted after the loop, so flags may stand before, between or after the
    // positional words. A word that starts with "--" is never taken as positional.
    if (!word.starts_with("--") && (args.op == "call" || args.op == "probe" || args.op == "sign-in")) {
      positional.emplace_back(word);
      continue;
    }
    // Pairs each flag that takes a value with the operations that accept it. A flag used with the
    // wrong operation, such as --ports with list, is reported as unknown.
    if (!(word == "--workspace" && takes_workspace) && !(word == "--value-env" && args.op == "secret-set") &&
        !(word == "--open-with" && args.op == "sign-in") && !(word == "--ports" && args.op == "serve")) {
      return Error(ErrorKind::InvalidInput, "unknown argument " + std::string(word));
    }
    if (i + 1 >= argc) return Error(ErrorKind::InvalidInput, std::string(word) + " needs a value");
    if (word == "--ports") {
      const std::string range = argv[++i];
      const std::size_t dash = range.find('-');
      // "8000-8010" splits at index 4 into 8000 and 8010; "8000" has no dash and sets both ends to
      // 8000. An empty part, as in "-5" or "8000-", makes stoi throw, as does a number too large
      // for int.
      try {
        args.first_port = std::stoi(range.substr(0, dash));
        args.last_port = dash == std::string::npos ? args.first_port : std::stoi(range.substr(dash + 1));
      } catch (const std::exception&) {
        return Error(ErrorKind::InvalidInput, "--ports needs FIRST-LAST");
      }
      // With first at least 0, last at most 65535 and first not above last, both ends lie within
      // the port range.
      if (args.first_port < 0 || args.last_port > 65535 || args.first_port > args.last_port) {
        return Error(ErrorKind::InvalidInput, "--ports needs FIRST-LAST");
      }
      continue;
    }
    // The test above let through only four flags and --ports has been handled, so the final else
    // can only be --value-env.
    if (word == "--workspace") args.workspace = argv[++i];
    else if (word == "--open-with") args.open_with = std::string(argv[++i]);
    else args.value_env = argv[++i];
  }
  if (args.op == "call") {
    // Two words leave the arguments at their default "{}"; a third is taken as the JSON text,
    // which call parses later. With more than three, the fourth is the one named in the error.
    if (positional.size() < 2) return Error(ErrorKind::InvalidInput, "mcp call needs a SERVER and a TOOL");
    if (positional.size() > 3) return Error(ErrorKind::InvalidInput, "unknown argument " + positional[3]);
    args.name = positional[0];
    args.tool = positional[1];
    if (positional.size() == 3) args.arguments = positional[2];
  } else if (args.op == "probe" || args.op == "sign-in") {
    if (positional.size() != 1) return Error(ErrorKind::InvalidInput, "mcp " + args.op + " needs one SERVER");
    args.name = positional[0];
  }
  // request may run without a workspace; the other operations that take one must have it.
  if (takes_workspace && args.op != "request" && args.workspace.empty()) return Error(ErrorKind::InvalidInput, "--workspace is required");
  if (args.op == "secret-set" && args.value_env.empty()) {
    return Error(ErrorKind::InvalidInput, "--value-env is required");
  }
  return args;
}

// The cheap checks come before the engine is created, so a bad command line, folder or secret name
// fails without opening it. Only a command line that does not parse gives status 2; failures after
// that give 1.
int mcp_main(int argc, char** argv) {
  auto parsed = parse_mcp_args(argc, argv);
  if (!parsed) {
    std::fprintf(stderr, "vessarin-agent: %s\n%s", parsed.error().message.c_str(), kMcpUsage);
    return 2;
  }
  McpArgs& args = *parsed;
  if (args.op == "token") return token();
  if (args.op == "serve" || args.op == "sign-in") {
    // Blocked before any thread starts, so every thread inherits the mask
    // and the signal waits for sigwait below.
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTERM);
    sigaddset(&stop, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);
  }
  // An empty workspace gets this far only for the secret operations and for request without
  // --workspace, since the parser has refused it elsewhere.
  if (!args.workspace.empty()) {
    std::error_code ec;
    if (!std::filesystem::is_directory(args.workspace, ec)) {
      return mcp_fail_line(args.op, "the workspace " + args.workspace.string() + " is not a folder");
    }
    args.workspace = std::filesystem::absolute(args.workspace, ec).lexically_normal();
  }
  // A secret's name is held to the rule of the window's dialog and the
  // phone, so that what is stored here can be listed, referred to and
  // deleted under its own name; it is checked before anything is opened.
  Result<std::string> name = std::string();
  if (args.op == "secret-set" || args.op == "secret-delete") {
    name = agent::mcp_client::validate_mcp_name(args.name);
    if (!name) return mcp_fail_line(args.op, name.error().message);
  }
  engine::ProgramEngineSetup setup;
  // Verify runs through the registered tool bodies.
  setup.register_builtin_tools = args.op == "request" || args.op == "serve";
  auto created = engine::create_program_engine(std::move(setup));
  if (!created) return mcp_fail_line(args.op, created.error().message);
  // A reference into created, which lives until mcp_main returns and so outlasts the handler that
  // uses it.
  engine::Engine& engine = **created;
  const workspace::AcceptedFiles store = workspace::AcceptedFiles::per_user();

  if (args.op == "list") return list(args, engine, store);
  if (args.op == "accept") return accept(args, store);
  if (args.op == "call") return call(args, engine);
  if (args.op == "probe") return probe(args, engine, store);
  if (args.op == "request") return request(args, engine);
  if (args.op == "serve") return serve(args, engine);
  if (args.op == "sign-in") return sign_in(args, engine, store);
  // All other operations have returned by now, so the else branch below is secret-delete. Both use
  // *name, the validated form, rather than args.name, and print that same form.
  if (args.op == "secret-set") {
    const char* value = std::getenv(args.value_env.c_str());
    // Only an unset variable is refused. One that is set but empty passes this test, and its empty
    // value goes on to set. The message names the variable and never its content.
    if (value == nullptr) return mcp_fail_line(args.op, "The variable " + args.value_env + " is not set.");
    if (auto st = engine.mcp_secrets().set(*name, value); !st) return mcp_fail_line(args.op, st.error().message);
  } else if (auto st = engine.mcp_secrets().remove(*name); !st) {
    return mcp_fail_line(args.op, st.error().message);
  }
  Json line = mcp_line(args.op, true);
  line["name"] = *name;
  print_mcp_line(line);
  return 0;
}

}  // namespace vessarin::driver
