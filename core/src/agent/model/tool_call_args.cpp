#include "agent/model/tool_call_args.hpp"

#include <string>

#include "util/text.hpp"

namespace vessarin::agent {
namespace {

std::string argument_error(std::string_view arguments, const std::string& reason) {
  // Streamed argument text may end inside a multi-byte character (a cut
  // stream); decode it lossily first so the quote is always valid UTF-8.
  std::string clean = text::lossy_utf8(arguments);
  std::string_view snippet = text::take_chars(clean, kArgumentSnippetChars);
  std::string out = "the arguments were not valid JSON (";
  out += reason;
  out += "). Raw arguments (truncated): ";
  out += snippet;
  if (snippet.size() < clean.size()) out += "...";
  return out;
}

}  // namespace

Result<Json> parse_tool_arguments(std::string_view arguments) {
  if (text::trim(arguments).empty()) return Json::object();
  json::ParseOptions options;
  // Models occasionally repeat a key; the last value wins rather than the
  // whole call being refused.
  options.reject_duplicate_keys = false;
  auto parsed = json::parse(arguments, options);
  if (!parsed) return Error(ErrorKind::InvalidData, argument_error(arguments, parsed.error().message));
  return std::move(parsed).value();
}

Result<Json> prepare_tool_invocation(const ToolCall& call) {
  auto parsed = parse_tool_arguments(call.arguments);
  if (!parsed) return parsed;
  if (call.caller) {
    auto caller = json::parse(*call.caller);
    if (caller && caller->is_object()) {
      Json extra = Json::object();
      extra["caller"] = std::move(*caller);
      return merge_caller_into_arguments(*parsed, &extra);
    }
  }
  return merge_caller_into_arguments(*parsed, nullptr);
}

Json merge_caller_into_arguments(const Json& arguments, const Json* extra) {
  Json out = arguments;
  if (extra == nullptr || !extra->is_object()) return out;
  auto caller = extra->find("caller");
  if (caller == extra->end() || !caller->is_object()) return out;
  if (out.is_null()) out = Json::object();
  if (out.is_object()) out["caller"] = *caller;
  return out;
}

}  // namespace vessarin::agent
