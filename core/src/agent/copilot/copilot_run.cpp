// The route's run: start, session, wait loop, History and End.
#include <nlohmann/json.hpp>

#include "agent/copilot/copilot_client.hpp"
#include "agent/copilot/copilot_route.hpp"
#include "agent/mcp_client/mcp_acceptance.hpp"
#include "util/env.hpp"

namespace vessarin::agent::copilot {
namespace {

using std::chrono::milliseconds;

// For failures before a client exists: there is no process to stop, so the caller returns right
// after it. Error comes first because End closes the run's events.
void fail(const EventSink& sink, std::string text, std::string reason) {
  sink(AgentEvent(ev::Error{std::move(text)}));
  sink(AgentEvent(ev::End{std::move(reason)}));
}

// Takes the operator's own prompt, not the composed text, so the repeated context and the attached
// files don't pile up in the history from run to run. System messages are dropped. An empty reply
// still adds an assistant message, without content, so each prompt keeps its counterpart.
Conversation final_history(const Conversation& history, const std::string& prompt, const std::string& reply) {
  Conversation out;
  for (const ChatMessage& message : history) {
    if (message.role() != Role::System) out.push_back(message);
  }
  out.push_back(ChatMessage::user(prompt));
  out.push_back(ChatMessage::assistant(reply.empty() ? std::nullopt : std::optional<std::string>(reply)));
  return out;
}

}  // namespace

// Blocks until the run is over. Notifications are relayed on the calling thread, while permission
// requests are answered on the client's handler threads, which use the same sink. Each way out
// sends exactly one End.
void run_copilot_route(CopilotRunRequest request, const CopilotServices& services) {
  const SystemClock system_clock;
  const Clock& clock = services.clock ? *services.clock : system_clock;
  const EventSink& sink = request.sink;
  const auto read_env = services.read_env ? services.read_env
                                          : std::function<std::optional<std::string>(std::string_view)>(
                                                [](std::string_view name) { return env::text(name); });

  // The gate's questions end when the operator stops the run or the route
  // tears down, whichever comes first.
  CancelFlag questions;
  RunContext gate_ctx = request.approvals;
  gate_ctx.cancel = questions;
  // The gate loads the allow-list by this root, so it must be the root of this run.
  gate_ctx.workspace_root = request.workspace_root;
  auto gate = std::make_shared<PlanModePermissionGate>(copilot_plan_mode(request.read_only, request.tool_posture),
                                                       std::move(gate_ctx), sink, services.allowlist,
                                                       services.clock);

  // 1. Start the client.
  Result<std::vector<std::string>> argv =
      services.cli_command.empty() ? find_copilot_cli(read_env) : Result<std::vector<std::string>>(services.cli_command);
  if (!argv) return fail(sink, "Copilot SDK failed to start: " + argv.error().message, "copilot-start-error");
  // Appended at the end, since cli_command may already carry leading arguments of its own.
  argv->insert(argv->end(), {"--headless", "--log-level", "error", "--stdio"});
  CopilotClient::Options options;
  options.argv = std::move(argv).value();
  options.cwd = request.workspace_root;
  // The handler shares ownership of the gate, so the gate lives as long as the client keeps the
  // handler.
  options.on_request = [gate](const std::string& method, const Json& params, const std::string& id) -> Json {
    if (method != "permission.request") {
      return permission_result_json({false, "Vessarin does not answer " + method + " requests."});
    }
    const Json none = Json::object();
    // Params without a usable permissionRequest become an empty object, not an error. Its kind is
    // then empty, so the gate denies it in plan mode and otherwise asks, unless the run has full
    // access.
    const Json& asked = params.is_object() && params.contains("permissionRequest") ? params["permissionRequest"] : none;
    const std::string session = params.is_object() && params.contains("sessionId") && params["sessionId"].is_string()
                                    ? params["sessionId"].get<std::string>()
                                    : std::string();
    return permission_result_json(gate->decide(session, id, asked.is_object() ? asked : none));
  };
  auto started = CopilotClient::start(std::move(options));
  if (!started) {
    return fail(sink, "Copilot SDK failed to start: " + started.error().message, "copilot-start-error");
  }
  CopilotClient& client = **started;
  // The questions are cancelled first because stop waits for the handlers still running, and an
  // open question would hold it up. The result of session.destroy is ignored: the process is ended
  // next in any case.
  auto teardown = [&](std::optional<std::string> session_id) {
    questions.cancel();
    if (session_id) {
      Json params = Json::object();
      params["sessionId"] = *session_id;
      (void)client.call("session.destroy", std::move(params), milliseconds(5000));
    }
    client.stop();
  };

  // 2. The MCP servers of an accepted mcp.json only.
  mcp_client::PlaceholderSources sources;
  sources.env = read_env;
  if (services.mcp_secrets) sources.secret = mcp_client::placeholder_sources(*services.mcp_secrets).secret;
  auto accepted = mcp_client::load_accepted_mcp_config(request.workspace_root, services.accepted);
  // A configuration that can't be loaded doesn't end the run; it goes on without MCP servers.
  if (!accepted) sink(AgentEvent(ev::Notice{accepted.error().message}));
  const Json servers = copilot_mcp_servers(
      accepted ? accepted->servers : std::vector<tools::McpServerConfig>{},
      [&](std::string_view value) { return mcp_client::expand_mcp_placeholders(value, sources); });

  // 3. The session.
  Json settings = Json::object();
  settings["clientName"] = "Vessarin";
  settings["model"] = request.model;
  settings["systemMessage"] = Json{{"mode", "append"}, {"content", copilot_system_note(request.system_prompt)}};
  if (!servers.empty()) settings["mcpServers"] = servers;
  settings["requestPermission"] = true;
  auto created = client.call("session.create", std::move(settings), milliseconds(60000));
  std::string session_id;
  if (created && created->is_object() && created->contains("sessionId") && (*created)["sessionId"].is_string()) {
    session_id = (*created)["sessionId"].get<std::string>();
  }
  if (!created || session_id.empty()) {
    const std::string why = created ? "the Copilot CLI returned no session id" : created.error().message;
    sink(AgentEvent(ev::Error{"Copilot session failed: " + why}));
    sink(AgentEvent(ev::End{"copilot-session-error"}));
    // No session id was received, so there is nothing to destroy.
    teardown(std::nullopt);
    return;
  }

  // 4. The composed prompt; the send goes out at the first wait.
  const std::string composed =
      copilot_prompt_text(request.history, request.image_count, request.attached_files, request.prompt);
  std::optional<std::uint64_t> send_id;
  bool sent = false;
  // Set once the reply to session.send has arrived; from then on next is no longer given an id to
  // wait for.
  bool send_acknowledged = false;
  std::string reply_text;
  std::string end_reason;
  // Counted from here, so starting the CLI and creating the session don't use up the run's limit.
  const std::int64_t deadline = clock.monotonic_ms() + services.limit_ms;

  auto run_failed = [&](const std::string& why) {
    sink(AgentEvent(ev::Error{"Copilot run failed: " + why}));
    end_reason = "copilot-run-error";
  };

  // 5. The wait loop.
  while (end_reason.empty()) {
    if (request.stop.is_cancelled()) {
      questions.cancel();
      Json params = Json::object();
      params["sessionId"] = session_id;
      (void)client.send_request("session.abort", std::move(params));
      end_reason = "cancelled";
      break;
    }
    if (clock.monotonic_ms() >= deadline) {
      run_failed("Timeout after " + std::to_string(services.limit_ms) + "ms waiting for session.idle");
      break;
    }
    // Comes after the stop and deadline checks, so a run stopped during start-up never sends its
    // prompt.
    if (!sent) {
      sent = true;
      Json params = Json::object();
      params["sessionId"] = session_id;
      params["prompt"] = composed;
      auto id = client.send_request("session.send", std::move(params));
      if (!id) {
        run_failed(id.error().message);
        break;
      }
      send_id = *id;
    }
    // The tick bounds the wait when nothing arrives, so a stop or the deadline is noticed within
    // about 100 ms. A Tick matches none of the branches below and just starts the next round.
    CopilotClient::Next next =
        client.next(send_acknowledged ? std::nullopt : send_id, milliseconds(kCopilotTickMs));
    if (auto* event = std::get_if<CopilotSessionEvent>(&next)) {
      // Notifications of another session are skipped; one that names no session is taken as this
      // run's.
      if (!event->session_id.empty() && event->session_id != session_id) continue;
      map_copilot_event(event->type, event->data, reply_text, sink);
      if (event->type == "session.idle") {
        end_reason = "stop";
      } else if (event->type == "session.error") {
        const Json& data = event->data;
        run_failed(data.contains("message") && data["message"].is_string() ? data["message"].get<std::string>()
                                                                            : "unknown Copilot session error");
      }
    } else if (auto* reply = std::get_if<CopilotClient::Reply>(&next)) {
      // A good reply only confirms that the prompt was taken. The run goes on until session.idle,
      // but an error reply ends it at once.
      send_acknowledged = true;
      if (!reply->result) run_failed(reply->result.error().message);
    } else if (auto* closed = std::get_if<CopilotClient::Closed>(&next)) {
      run_failed(closed->reason);
    }
  }

  // 6.-8. Questions still open end first, so nothing of the run follows End.
  questions.cancel();
  // Blocks until the handlers have returned, so the cancel has to come before it.
  client.finish_requests();
  // After a stop, a time-out or a failure this still records whatever part of the reply had
  // arrived.
  sink(AgentEvent(ev::History{final_history(request.history, request.prompt, reply_text)}));
  sink(AgentEvent(ev::End{end_reason}));
  // Runs after End, so the listener doesn't have to wait for session.destroy, which may take up to
  // 5 seconds, or for the CLI to exit.
  teardown(session_id);
}

}  // namespace vessarin::agent::copilot
