#include "agent/mcp_client/mcp_protocol.hpp"

#include <nlohmann/json.hpp>

#include <vector>

#include "util/text.hpp"

namespace vessarin::agent::mcp_client {

Json mcp_initialize_params() {
  Json params = Json::object();
  params["protocolVersion"] = std::string(kMcpProtocolVersion);
  params["capabilities"] = Json::object();
  Json info = Json::object();
  info["name"] = std::string(kMcpClientName);
  info["version"] = std::string(kMcpClientVersion);
  params["clientInfo"] = std::move(info);
  return params;
}

Json mcp_request_message(std::uint64_t id, std::string_view method, const Json& params) {
  Json message = Json::object();
  message["jsonrpc"] = "2.0";
  message["id"] = id;
  message["method"] = std::string(method);
  message["params"] = params;
  return message;
}

Json mcp_initialized_notification() {
  Json message = Json::object();
  message["jsonrpc"] = "2.0";
  message["method"] = "notifications/initialized";
  message["params"] = Json::object();
  return message;
}

Json mcp_tool_call_params(std::string_view tool, const Json& arguments) {
  Json params = Json::object();
  params["name"] = std::string(tool);
  params["arguments"] = arguments;
  return params;
}

Result<Json> mcp_reply_result(const Json& reply, std::string_view method) {
  if (!reply.is_object()) return Json(nullptr);
  if (const auto error = reply.find("error"); error != reply.end()) {
    std::string message = "error";
    if (error->is_object()) {
      if (const auto text = error->find("message"); text != error->end() && text->is_string()) {
        message = text->get<std::string>();
      }
    }
    return Error("MCP '" + std::string(method) + "': " + message);
  }
  const auto result = reply.find("result");
  return result == reply.end() ? Json(nullptr) : *result;
}

Result<std::string> mcp_tool_result_text(const Json& result) {
  if (!result.is_object()) return std::string();
  std::vector<std::string> texts;
  if (const auto content = result.find("content"); content != result.end() && content->is_array()) {
    for (const Json& item : *content) {
      if (!item.is_object()) continue;
      if (const auto text = item.find("text"); text != item.end() && text->is_string()) {
        texts.push_back(text->get<std::string>());
      }
    }
  }
  std::string joined = text::join(texts, "\n");
  const auto is_error = result.find("isError");
  if (is_error != result.end() && is_error->is_boolean() && is_error->get<bool>()) {
    return Error(joined.empty() ? std::string(kMcpToolErrorText) : std::move(joined));
  }
  return joined;
}

std::string mcp_timed_out_text(std::string_view method) { return "MCP '" + std::string(method) + "' timed out"; }

}  // namespace vessarin::agent::mcp_client
