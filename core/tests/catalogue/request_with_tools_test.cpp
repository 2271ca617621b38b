// A request body built with the built-in catalogue for the run's options,
// through one adapter of each wire family.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "catalogue/catalogue.hpp"
#include "agent/providers/anthropic_adapter.hpp"
#include "agent/providers/chat_completions_adapter.hpp"
#include "agent/providers/responses_adapter.hpp"
#include "credentials/grok_session.hpp"
#include "credentials/secret_store.hpp"
#include "tools/tool_names.hpp"
#include "util/json.hpp"

namespace vessarin::catalogue {
namespace {

// A Grok sign-in with nothing stored anywhere (building a body reads none).
struct SignedOutGrok {
  credentials::SecretStore secrets{credentials::SecretStoreOptions{std::nullopt, nullptr, nullptr, NoticeSink::standard_error()}};
  credentials::GrokSessions sessions{secrets, NoticeSink::standard_error(), credentials::GrokSessionOptions{}};
};
SignedOutGrok& signed_out_grok() {
  static SignedOutGrok grok;
  return grok;
}

// The body a turn sends: the adapter handed the built-in catalogue for the
// run's options, as the turn loop builds it, and the extra tools after it.
Json request_with_tools(const agent::ProviderAdapter& adapter, const agent::Conversation& messages,
                        const agent::ImageAttachments& images, const std::vector<Json>& extra_tools,
                        const agent::ToolCatalogueOptions& options) {
  return adapter.build_body(messages, images, builtin_tool_definitions(options), extra_tools);
}

using agent::ChatMessage;
using agent::Conversation;
using agent::ImageAttachments;
using agent::ProviderAdapter;

// The deferral switch is read from the environment at every build; these
// tests want its default (deferral on) whatever the caller's shell says.
class LazyToolsUnset {
 public:
  LazyToolsUnset() {
    if (const char* v = std::getenv(kLazyToolsEnv.data())) saved_ = v;
    ::unsetenv(kLazyToolsEnv.data());
  }
  ~LazyToolsUnset() {
    if (saved_) ::setenv(kLazyToolsEnv.data(), saved_->c_str(), 1);
  }
  LazyToolsUnset(const LazyToolsUnset&) = delete;
  LazyToolsUnset& operator=(const LazyToolsUnset&) = delete;

 private:
  std::optional<std::string> saved_;
};

// How a family writes one tool; nullopt when `tool` is not in that shape.
using ToolNameOf = std::function<std::optional<std::string>(const Json& tool)>;

bool has_exactly(const Json& object, std::initializer_list<const char*> keys) {
  if (!object.is_object() || object.size() != keys.size()) return false;
  return std::all_of(keys.begin(), keys.end(), [&](const char* k) { return object.contains(k); });
}

std::optional<std::string> chat_completions_name(const Json& tool) {
  if (!has_exactly(tool, {"type", "function"}) || tool["type"] != "function") return std::nullopt;
  const Json& f = tool["function"];
  if (!has_exactly(f, {"name", "description", "parameters"}) || !f["parameters"].is_object()) return std::nullopt;
  return f["name"].get<std::string>();
}

std::optional<std::string> responses_name(const Json& tool) {
  if (!has_exactly(tool, {"type", "name", "description", "parameters"}) || tool["type"] != "function") {
    return std::nullopt;
  }
  if (!tool["parameters"].is_object()) return std::nullopt;
  return tool["name"].get<std::string>();
}

std::optional<std::string> anthropic_name(const Json& tool) {
  // The last tool carries the prompt-cache mark as well.
  const bool plain = has_exactly(tool, {"name", "description", "input_schema"});
  const bool marked = has_exactly(tool, {"name", "description", "input_schema", "cache_control"});
  if ((!plain && !marked) || !tool["input_schema"].is_object()) return std::nullopt;
  return tool["name"].get<std::string>();
}

struct Family {
  const char* label;
  std::function<std::unique_ptr<ProviderAdapter>()> make;
  ToolNameOf name_of;
};

std::vector<Family> families() {
  return {
      {"responses",
       [] {
         agent::providers::CodexResponsesConfig cfg;
         cfg.access_token = "token";
         cfg.model = "gpt-5.2-codex";
         return std::make_unique<agent::providers::CodexResponsesAdapter>(cfg);
       },
       responses_name},
      {"anthropic",
       [] {
         return std::make_unique<agent::providers::AnthropicMessagesAdapter>(
             agent::providers::AnthropicConfig{"sk-ant", "https://api.anthropic.com", "claude-sonnet-4-5", 8192});
       },
       anthropic_name},
      {"chat completions",
       [] {
         agent::providers::ChatCompletionsConfig cfg;
         cfg.name = "local";
         cfg.base_url = "http://127.0.0.1:9/v1";
         cfg.model = "qwen3-coder";
         return std::make_unique<agent::providers::ChatCompletionsAdapter>(cfg);
       },
       chat_completions_name},
      {"grok",
       [] {
         agent::providers::GrokConfig cfg;
         cfg.access_token = "token";
         cfg.model = "grok-code-fast-1";
         return std::make_unique<agent::providers::GrokAdapter>(cfg, signed_out_grok().sessions);
       },
       chat_completions_name},
  };
}

Conversation conversation() {
  return {ChatMessage::system("You are a careful engineer."), ChatMessage::user("List the build targets.")};
}

std::vector<Json> extra_tools() {
  Json params = Json::object();
  params["type"] = "object";
  params["properties"] = Json::object();
  return {tool_definition("mcp__docs__lookup", "Looks a term up in the project docs.", params)};
}

ToolCatalogueOptions options(bool unlocked, bool plan) {
  ToolCatalogueOptions o;
  o.deferred_unlocked = unlocked;
  o.plan_mode = plan;
  return o;
}

std::vector<std::string> catalogue_names(const Json& catalogue) {
  std::vector<std::string> out;
  for (const Json& d : catalogue) out.push_back(d.at("function").at("name").get<std::string>());
  return out;
}

// The tool names of a body, each checked against the family's shape.
std::vector<std::string> body_tool_names(const Family& family, const Json& body) {
  std::vector<std::string> out;
  if (!body.contains("tools") || !body["tools"].is_array()) {
    ADD_FAILURE() << "the body has no tool list";
    return out;
  }
  for (const Json& tool : body["tools"]) {
    const auto name = family.name_of(tool);
    EXPECT_TRUE(name.has_value()) << "not in the " << family.label << " shape: " << tool.dump();
    if (name) out.push_back(*name);
  }
  return out;
}

bool contains(const std::vector<std::string>& list, std::string_view name) {
  return std::find(list.begin(), list.end(), name) != list.end();
}

// The body is the adapter's own body with the catalogue of the given options
// as its tools, in the family's tool shape, the extra tools after it.
TEST(BuildRequestWithTools, IsTheAdaptersBodyWithTheCatalogueOfTheOptions) {
  const LazyToolsUnset lazy_default;
  for (const Family& family : families()) {
    SCOPED_TRACE(family.label);
    const auto adapter = family.make();
    for (const ToolCatalogueOptions& o : {options(false, false), options(true, false), options(false, true)}) {
      const Json catalogue = builtin_tool_definitions(o);
      const Json body = request_with_tools(*adapter, conversation(), ImageAttachments{}, extra_tools(), o);
      EXPECT_EQ(body, adapter->build_body(conversation(), ImageAttachments{}, catalogue, extra_tools()));

      std::vector<std::string> expected = catalogue_names(catalogue);
      expected.emplace_back("mcp__docs__lookup");
      EXPECT_EQ(body_tool_names(family, body), expected);
      EXPECT_NE(json::dump_compact(body).find("List the build targets."), std::string::npos);
    }
  }
}

// The options come from the caller, call by call: deferral held back
// `Restore` and offered `LoadTools` in the first body, not in the second.
TEST(BuildRequestWithTools, FollowsTheOptionsPassedOnEachCall) {
  const LazyToolsUnset lazy_default;
  for (const Family& family : families()) {
    SCOPED_TRACE(family.label);
    const auto adapter = family.make();
    const auto locked = body_tool_names(
        family, request_with_tools(*adapter, conversation(), {}, {}, options(false, false)));
    const auto unlocked = body_tool_names(
        family, request_with_tools(*adapter, conversation(), {}, {}, options(true, false)));
    EXPECT_FALSE(contains(locked, "Restore"));
    EXPECT_TRUE(contains(locked, "LoadTools"));
    EXPECT_TRUE(contains(unlocked, "Restore"));
    EXPECT_FALSE(contains(unlocked, "LoadTools"));
    for (std::string_view withheld : kWithheldBuiltinTools) {
      EXPECT_FALSE(contains(locked, withheld)) << withheld;
      EXPECT_FALSE(contains(unlocked, withheld)) << withheld;
    }
  }
}

// Plan mode leaves the state-changing tools out of the body; the reading
// tools stay. The extra tools are the caller's and pass through as given.
TEST(BuildRequestWithTools, PlanModeLeavesTheStateChangingToolsOut) {
  const LazyToolsUnset lazy_default;
  for (const Family& family : families()) {
    SCOPED_TRACE(family.label);
    const auto adapter = family.make();
    for (bool unlocked : {false, true}) {
      const auto acting = body_tool_names(
          family, request_with_tools(*adapter, conversation(), {}, extra_tools(), options(unlocked, false)));
      const auto planning = body_tool_names(
          family, request_with_tools(*adapter, conversation(), {}, extra_tools(), options(unlocked, true)));
      for (const char* name : {"Write", "Edit", "MultiEdit", "ApplyPatch", "Bash", "EditSymbol", "SetSetting", "AskUser"}) {
        EXPECT_TRUE(contains(acting, name)) << name;
        EXPECT_FALSE(contains(planning, name)) << name;
      }
      for (const char* name : {"Read", "Grep", "Glob", "WebFetch", "Definition", "mcp__docs__lookup"}) {
        EXPECT_TRUE(contains(planning, name)) << name;
      }
      for (const std::string& name : planning) {
        if (name.starts_with("mcp__")) continue;
        EXPECT_FALSE(tools::is_state_changing_tool(name)) << name;
      }
      EXPECT_LT(planning.size(), acting.size());
    }
  }
}

}  // namespace
}  // namespace vessarin::catalogue
