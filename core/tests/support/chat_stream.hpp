// Chat-completions stream bodies for the loopback script server: the lines a
// provider streams for a text reply or for one tool call, each closed with
// its finish reason and the end marker.
#pragma once

#include <nlohmann/json.hpp>

#include <string>

namespace vessarin::testing {

// One stream line.
inline std::string cc_line(const nlohmann::json& chunk) { return "data: " + chunk.dump() + "\n\n"; }
inline std::string cc_text(const std::string& text) {
  return cc_line({{"choices", nlohmann::json::array({{{"index", 0}, {"delta", {{"content", text}}}}})}});
}
inline std::string cc_finish(const std::string& reason = "stop") {
  return cc_line({{"choices", nlohmann::json::array(
                                  {{{"index", 0}, {"delta", nlohmann::json::object()}, {"finish_reason", reason}}})}});
}
inline std::string cc_done() { return "data: [DONE]\n\n"; }
// A whole reply: the text, a finish reason and the end marker.
inline std::string cc_reply(const std::string& text, const std::string& finish = "stop") {
  return cc_text(text) + cc_finish(finish) + cc_done();
}
// A whole reply that calls one tool with `args`.
inline std::string cc_tool_call_reply(const std::string& id, const std::string& name, const nlohmann::json& args) {
  const nlohmann::json call = {
      {"index", 0}, {"id", id}, {"type", "function"}, {"function", {{"name", name}, {"arguments", args.dump()}}}};
  return cc_line({{"choices", nlohmann::json::array(
                                  {{{"index", 0}, {"delta", {{"tool_calls", nlohmann::json::array({call})}}}}})}}) +
         cc_finish("tool_calls") + cc_done();
}

}  // namespace vessarin::testing
