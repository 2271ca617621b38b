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

#include "agent/providers/anthropic_adapter.hpp"
#include "agent/providers/chat_completions_adapter.hpp"
#include "agent/providers/responses_adapter.hpp"
#include "catalogue/catalogue.hpp"
#include "catalogue/extra_tools.hpp"
#include "credentials/grok_session.hpp"
#include "credentials/secret_store.hpp"
#include "support/folderless_extension_host.hpp"
#include "support/serverless_mcp_client.hpp"
#include "tools/base/extension_services.hpp"
#include "tools/base/mcp_services.hpp"
#include "tools/base/tool_names.hpp"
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

// An MCP client whose one server offers a docs lookup in the workspace it
// was made for, and nothing anywhere else.
class DocsServer final : public vessarin::testing::ServerlessMcpClient {
 public:
  explicit DocsServer(std::filesystem::path workspace) : workspace_(std::move(workspace)) {}
  std::vector<tools::ExternalToolDefinition> offered_tools(const std::filesystem::path& workspace,
                                                           bool read_only) const override {
    if (workspace != workspace_) return {};
    return kept({{"mcp__docs__lookup", "Looks a term up in the project docs.", R"({"type":"object","properties":{}})"}},
                read_only);
  }

 private:
  std::filesystem::path workspace_;
};

// An extension host whose installed extensions offer the given tools.
class ExtensionTools final : public vessarin::testing::FolderlessExtensionHost {
 public:
  explicit ExtensionTools(std::vector<tools::ExternalToolDefinition> tools) : tools_(std::move(tools)) {}
  std::vector<tools::ExternalToolDefinition> offered_tools(const std::filesystem::path&) const override {
    return tools_;
  }

 private:
  std::vector<tools::ExternalToolDefinition> tools_;
};

const std::filesystem::path kWorkspace = "/work/project";

const DocsServer& docs_server() {
  static const DocsServer server(kWorkspace);
  return server;
}

// The MCP server's docs lookup as the extra tool of a request.
ExtraToolSources extra_tools() { return ExtraToolSources{&docs_server(), nullptr}; }

// The body a turn sends: the adapter handed the built-in catalogue for the
// run's options, as the turn loop builds it, and the workspace's outside tools
// after it.
Json request_with_tools(const agent::ProviderAdapter& adapter, const agent::Conversation& messages,
                        const agent::ImageAttachments& images, const ExtraToolSources& extra,
                        const std::filesystem::path& workspace, const agent::ToolCatalogueOptions& options) {
  return adapter.build_body(messages, images, builtin_tool_definitions(options),
                            extra_tool_definitions(extra, workspace, options, false));
}

std::vector<Json> docs_lookup_definition() {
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
// as its tools, in the family's tool shape, the extra tools after it (the MCP
// server's once the deferred tools are unlocked).
TEST(BuildRequestWithTools, IsTheAdaptersBodyWithTheCatalogueOfTheOptions) {
  const LazyToolsUnset lazy_default;
  for (const Family& family : families()) {
    SCOPED_TRACE(family.label);
    const auto adapter = family.make();
    for (const ToolCatalogueOptions& o : {options(false, false), options(true, false), options(false, true)}) {
      const Json catalogue = builtin_tool_definitions(o);
      const Json body =
          request_with_tools(*adapter, conversation(), ImageAttachments{}, extra_tools(), kWorkspace, o);
      const std::vector<Json> extra = o.deferred_unlocked ? docs_lookup_definition() : std::vector<Json>{};
      EXPECT_EQ(body, adapter->build_body(conversation(), ImageAttachments{}, catalogue, extra));

      std::vector<std::string> expected = catalogue_names(catalogue);
      if (o.deferred_unlocked) expected.emplace_back("mcp__docs__lookup");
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
        family, request_with_tools(*adapter, conversation(), {}, {}, kWorkspace, options(false, false)));
    const auto unlocked = body_tool_names(
        family, request_with_tools(*adapter, conversation(), {}, {}, kWorkspace, options(true, false)));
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
// tools stay, the MCP server's reading tool among them once unlocked.
TEST(BuildRequestWithTools, PlanModeLeavesTheStateChangingToolsOut) {
  const LazyToolsUnset lazy_default;
  for (const Family& family : families()) {
    SCOPED_TRACE(family.label);
    const auto adapter = family.make();
    for (bool unlocked : {false, true}) {
      const auto acting = body_tool_names(
          family, request_with_tools(*adapter, conversation(), {}, extra_tools(), kWorkspace, options(unlocked, false)));
      const auto planning = body_tool_names(
          family, request_with_tools(*adapter, conversation(), {}, extra_tools(), kWorkspace, options(unlocked, true)));
      for (const char* name : {"Write", "Edit", "MultiEdit", "ApplyPatch", "Bash", "EditSymbol", "SetSetting", "AskUser"}) {
        EXPECT_TRUE(contains(acting, name)) << name;
        EXPECT_FALSE(contains(planning, name)) << name;
      }
      for (const char* name : {"Read", "Grep", "Glob", "WebFetch", "Definition"}) {
        EXPECT_TRUE(contains(planning, name)) << name;
      }
      EXPECT_EQ(contains(planning, "mcp__docs__lookup"), unlocked);
      for (const std::string& name : planning) {
        if (name.starts_with("mcp__")) continue;
        EXPECT_FALSE(tools::is_state_changing_tool(name)) << name;
      }
      EXPECT_LT(planning.size(), acting.size());
    }
  }
}

// The extra tools come from their sources for the request's workspace: the
// MCP servers' first, then the extensions'; a schema that is not an object
// offers the tool without parameters; without sources there are none.
TEST(ExtraToolDefinitions, ComeFromTheSourcesForTheWorkspace) {
  const ExtensionTools extensions({{"ext__notes__todo", "Adds a to-do.", R"({"type":"object","required":["text"]})"},
                                   {"ext__notes__list", "Lists the notes.", "not json"},
                                   {"ext__notes__array", "", "[1]"}});
  const ExtraToolSources both{&docs_server(), &extensions};
  std::vector<std::string> names;
  const std::vector<Json> defs = extra_tool_definitions(both, kWorkspace, options(true, false), false);
  for (const Json& d : defs) names.push_back(d.at("function").at("name").get<std::string>());
  EXPECT_EQ(names, (std::vector<std::string>{"mcp__docs__lookup", "ext__notes__todo", "ext__notes__list",
                                             "ext__notes__array"}));
  ASSERT_EQ(defs.size(), 4u);
  EXPECT_EQ(defs[1], tool_definition("ext__notes__todo", "Adds a to-do.",
                                     Json::parse(R"({"type":"object","required":["text"]})")));
  EXPECT_EQ(defs[2].at("function").at("parameters"), Json::object());
  EXPECT_EQ(defs[3].at("function").at("parameters"), Json::object());

  // the server belongs to kWorkspace
  EXPECT_EQ(extra_tool_definitions(both, "/elsewhere", options(true, false), false).size(), 3u);
  EXPECT_TRUE(extra_tool_definitions(ExtraToolSources{}, kWorkspace, options(true, false), false).empty());
}

// A server whose tools read or write.
class IssueServer final : public vessarin::testing::ServerlessMcpClient {
 public:
  std::vector<tools::ExternalToolDefinition> offered_tools(const std::filesystem::path&, bool read_only) const override {
    return kept({{"mcp__gh__list_issues", "Lists issues.", "{}"},
                 {"mcp__gh__create_issue", "Files an issue.", "{}"},
                 {"mcp__gh__triage", "A read-only summary of the queue.", "{}"}},
                read_only);
  }
};

// What a turn holds back: a delegated run offers no outside tool; locked
// deferral holds back the servers' tools but not the extensions'; plan mode
// offers the servers' tools that read (by name or by description).
TEST(ExtraToolDefinitions, TheTurnHoldsBackWhatItDoesNotOffer) {
  const LazyToolsUnset lazy_default;
  const IssueServer server;
  const ExtensionTools extensions({{"ext__notes__todo", "Adds a to-do.", "{}"}});
  const ExtraToolSources both{&server, &extensions};
  struct Case {
    const char* title;
    ToolCatalogueOptions options;
    bool delegated;
    std::vector<std::string> offered;
  };
  const Case cases[] = {
      {"acting", options(true, false), false,
       {"mcp__gh__list_issues", "mcp__gh__create_issue", "mcp__gh__triage", "ext__notes__todo"}},
      {"plan mode", options(true, true), false, {"mcp__gh__list_issues", "mcp__gh__triage", "ext__notes__todo"}},
      {"deferred tools locked", options(false, false), false, {"ext__notes__todo"}},
      {"delegated", options(true, false), true, {}},
      {"delegated in plan mode, locked", options(false, true), true, {}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> names;
    for (const Json& d : extra_tool_definitions(both, kWorkspace, c.options, c.delegated)) {
      names.push_back(d.at("function").at("name").get<std::string>());
    }
    EXPECT_EQ(names, c.offered) << c.title;
  }
  EXPECT_TRUE(mcp_tools_for_run(nullptr, kWorkspace, false, false, true).empty());
  EXPECT_TRUE(extension_tool_definitions(nullptr, kWorkspace).empty());
}

// With deferral off the servers' tools are offered from the first turn.
TEST(ExtraToolDefinitions, WithoutDeferralTheServersToolsComeAtOnce) {
  const LazyToolsUnset lazy_default;
  const IssueServer server;
  EXPECT_TRUE(mcp_tools_for_run(&server, kWorkspace, false, false, false).empty());
  ::setenv(kLazyToolsEnv.data(), "0", 1);
  EXPECT_EQ(mcp_tools_for_run(&server, kWorkspace, false, false, false).size(), 3u);
  ::unsetenv(kLazyToolsEnv.data());
}

}  // namespace
}  // namespace vessarin::catalogue
