#include "agent/vessarin/brain_args.hpp"

#include <algorithm>
#include <limits>

#include "agent/vessarin/capture.hpp"
#include "tools/base/tool_args.hpp"
#include "util/text.hpp"

namespace vessarin::agent::vessarin {

namespace {

const Json* brain_arg_value(const Json& args, std::string_view key) { return tools::arg_member(args, key); }

}  // namespace

std::string text_arg(const Json& args, std::string_view key) { return tools::trimmed_arg(args, key); }

std::int64_t count_arg(const Json& args, std::string_view key, std::int64_t fallback, std::int64_t maximum) {
  std::int64_t n = fallback;
  if (const Json* v = brain_arg_value(args, key)) {
    // The parser keeps integers that fit as signed or unsigned; an unsigned
    // one above the signed range and every fractional number is not a count.
    if (v->is_number_integer() && !v->is_number_unsigned()) {
      n = v->get<std::int64_t>();
    } else if (v->is_number_unsigned() &&
               v->get<std::uint64_t>() <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      n = static_cast<std::int64_t>(v->get<std::uint64_t>());
    }
  }
  return std::clamp<std::int64_t>(n, 1, std::max<std::int64_t>(maximum, 1));
}

bool bool_arg(const Json& args, std::string_view key) { return tools::arg_is_true(args, key); }

std::vector<std::string> text_list_arg(const Json& args, std::string_view key) {
  const Json* v = brain_arg_value(args, key);
  return v == nullptr ? std::vector<std::string>{} : string_list_arg(*v);
}

std::string scope_text_arg(const Json& args) {
  const Json* v = brain_arg_value(args, "scope");
  if (v == nullptr || !v->is_string()) return "project";
  return v->get<std::string>();
}

BrainScope scope_of(std::string_view raw_scope) {
  if (eq_ignore_ascii_case(raw_scope, "team")) return BrainScope::Team;
  if (eq_ignore_ascii_case(raw_scope, "global")) return BrainScope::Global;
  return BrainScope::Project;
}

bool eq_ignore_ascii_case(std::string_view a, std::string_view b) { return text::equals_ignore_ascii_case(a, b); }

ActingIdentity acting_identity(const RunContext& ctx) {
  return ActingIdentity{ctx.session_id.empty() ? "ses-live" : ctx.session_id,
                        ctx.agent_id.empty() ? "operator" : ctx.agent_id,
                        ctx.agent_name.empty() ? "Operator" : ctx.agent_name};
}

std::filesystem::path brain_workspace(const RunContext& ctx) {
  return ctx.project_root.empty() ? ctx.workspace_root : ctx.project_root;
}

}  // namespace vessarin::agent::vessarin
