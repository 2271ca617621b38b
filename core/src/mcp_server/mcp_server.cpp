/*
 * Turns one parsed JSON-RPC request into one reply object. handle_mcp_request picks the method;
 * for "tools/call" it hands over to tools_call_reply, which takes the tool name and arguments out
 * of "params", and route_tool_call, which runs the matching handler and gives back a ToolOutput.
 * That outcome becomes either a text content item or an error object, so the handlers need to know
 * nothing of JSON-RPC. No state is held here between requests; whatever persists lies behind the
 * services and the workspace folder.
 */
#include "mcp_server/mcp_server.hpp"

#include <string>
#include <utility>

#include "agent/model/run_context.hpp"
#include "app_start/program_version.hpp"
#include "mcp_server/server_tools.hpp"
#include "mcp_server/tool_list.hpp"
#include "tools/base/tool_call.hpp"

namespace vessarin::mcp_server {

namespace {

using tools::ToolOutput;

// The tools the brain dispatcher carries for outside agents.
constexpr std::string_view kDispatchedBrainTools[] = {"MissionClaim",  "MissionComplete", "MissionScan",
                                                      "MissionCheckpoint", "MissionTodos", "MissionRelease",
                                                      "CampaignStatus"};

bool is_dispatched_brain_tool(std::string_view name) {
  for (std::string_view known : kDispatchedBrainTools) {
    if (known == name) return true;
  }
  return false;
}

// Names match exactly, letter case included, so "memoryrecall" ends in the unknown tool error. The
// advertised list isn't consulted here: a tool added to the embedded file needs a branch of its
// own or a place in kDispatchedBrainTools before it can be called.
ToolOutput route_tool_call(const McpServerServices& s, const stdfs::path& workspace, const std::string& name,
                           const Json& args) {
  if (name == "halvicor_prepare") return prepare_briefing(s, workspace, args);
  if (name == "MemoryRecall") return recall_memory_lines(s, workspace, args);
  if (name == "MemoryRemember") return remember_memory_call(s, workspace, args);
  if (name == "MemoryList") return list_memory_lines(workspace);
  if (name == "BrainSearch") return search_substrate_lines(s, workspace, args);
  if (name == "SkillsList") return list_skill_lines(s, workspace);
  if (name == "SkillRead") return read_skill_text(s, workspace, args);
  if (name == "git_status") return git_status_text(workspace);
  if (name == "Verify") {
    // A fresh context per call: nobody is there to approve or review.
    const agent::RunContext ctx = agent::RunContext::for_workspace(workspace);
    return tools::execute_tool(name, args, ctx, s.registry);
  }
  if (is_dispatched_brain_tool(name)) {
    const agent::RunContext ctx = agent::RunContext::for_workspace(workspace);
    return agent::vessarin::dispatch_brain_tool(name, args, tools::call_context_without_run(ctx), s.brain);
  }
  return ToolOutput::error("Unknown tool: " + name);
}

Json initialize_result() {
  Json server_info = Json::object();
  server_info["name"] = kServerName;
  server_info["version"] = app_start::kProgramVersion;
  Json capabilities = Json::object();
  // An empty object, not null: in MCP the presence of "tools" announces the capability, and its
  // optional flags are simply left out.
  capabilities["tools"] = Json::object();
  Json result = Json::object();
  result["protocolVersion"] = kProtocolVersion;
  result["serverInfo"] = std::move(server_info);
  result["capabilities"] = std::move(capabilities);
  return result;
}

Json tools_call_reply(const McpServerServices& s, const std::optional<stdfs::path>& workspace, const Json& id,
                      const Json& body) {
  // Checked before the params are read, so without a workspace even an unknown tool name gets this
  // error. "initialize" and "tools/list" don't come through here and answer without a workspace.
  if (!workspace) return jsonrpc_error(id, kInternalError, "No workspace open.");
  std::string name;
  Json args = Json::object();
  // Malformed params aren't rejected here. A missing or non-text name stays empty and ends as an
  // unknown tool, while the arguments are passed on whatever their JSON type; the server's own
  // handlers read a non-object as having no arguments.
  if (auto params = body.find("params"); params != body.end() && params->is_object()) {
    if (auto n = params->find("name"); n != params->end() && n->is_string()) name = n->get<std::string>();
    if (auto a = params->find("arguments"); a != params->end()) args = *a;
  }
  const ToolOutput outcome = route_tool_call(s, *workspace, name, args);
  // A failed tool becomes a JSON-RPC error, not a result with an error flag, so a client finds the
  // tool's text in error.message.
  if (!outcome.ok) return jsonrpc_error(id, kToolError, outcome.text);
  Json item = Json::object();
  item["type"] = "text";
  item["text"] = outcome.text;
  Json result = Json::object();
  result["content"] = Json::array({std::move(item)});
  return jsonrpc_result(id, std::move(result));
}

}  // namespace

Json jsonrpc_result(const Json& id, Json result) {
  Json reply = Json::object();
  reply["jsonrpc"] = "2.0";
  reply["id"] = id;
  reply["result"] = std::move(result);
  return reply;
}

Json jsonrpc_error(const Json& id, int code, std::string_view message) {
  Json error = Json::object();
  error["code"] = code;
  error["message"] = message;
  Json reply = Json::object();
  reply["jsonrpc"] = "2.0";
  reply["id"] = id;
  reply["error"] = std::move(error);
  return reply;
}

Json handle_mcp_request(const McpServerServices& services, const std::optional<std::filesystem::path>& workspace,
                        const Json& body) {
  // A body that is no object, such as a batch array, has no single id to echo, so the reply
  // carries null.
  if (!body.is_object()) return jsonrpc_error(nullptr, kMethodNotFound, "Method not found");
  // Taken before the method is checked so that the later replies, errors included, echo the id
  // with its JSON type kept: 7 comes back as 7 and "7" as "7".
  const Json id = body.contains("id") ? body.at("id") : Json(nullptr);
  auto method = body.find("method");
  if (method == body.end() || !method->is_string()) return jsonrpc_error(id, kMethodNotFound, "Method not found");
  const std::string& name = method->get_ref<const std::string&>();
  if (name == "initialize") return jsonrpc_result(id, initialize_result());
  if (name == "tools/list") {
    Json result = Json::object();
    result["tools"] = builtin_mcp_tools();
    return jsonrpc_result(id, std::move(result));
  }
  if (name == "tools/call") {
    // A tool body that throws must still leave the client one reply.
    try {
      return tools_call_reply(services, workspace, id, body);
    } catch (const std::exception& e) {
      return jsonrpc_error(id, kToolError, e.what());
    }
  }
  return jsonrpc_error(id, kMethodNotFound, "Method not found");
}

}  // namespace vessarin::mcp_server
