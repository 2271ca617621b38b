// Shared pieces of the tool-entry tests: a temporary workspace and a registry
// of fake handlers that record what they were given.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "agent/model/run_context.hpp"
#include "support/folderless_extension_host.hpp"
#include "support/serverless_mcp_client.hpp"
#include "support/temp_dir.hpp"
#include "tools/base/execute_tool.hpp"

namespace vessarin::tools::testing {

using TempDir = vessarin::testing::TempDir;

// One call that reached a fake.
struct Seen {
  std::string target;  // handler name, "brain:<name>", "mcp:<name>"
  Json args;
};

// Mission claims answered by a function of the test.
class ClaimsFrom final : public MissionClaims {
 public:
  using Answer = std::function<std::optional<std::string>(const std::filesystem::path&, std::string_view)>;
  explicit ClaimsFrom(Answer answer) : answer_(std::move(answer)) {}
  std::optional<std::string> claimed_mission(const std::filesystem::path& root,
                                             std::string_view session) const override {
    // Each lookup runs the test's function anew, so its answer may differ by root, session or
    // call. A ClaimsFrom built on an empty function throws std::bad_function_call here.
    return answer_(root, session);
  }

 private:
  Answer answer_;
};

// A registry whose handlers answer "<name> ok" (or a configured text) and
// record every call.
class FakeTools {
 public:
  FakeTools() {
    for (const char* name : {"Read", "Edit", "Write", "MultiEdit", "Restore", "ApplyPatch", "EditSymbol", "Bash",
                             "BashOutput", "BashKill", "Verify", "CiWatch", "WebFetch", "WebSearch", "Grep", "Glob",
                             "Symbols", "Callers", "Callees", "SetSetting", "OpenProject", "OpenPanel",
                             "RestartVessarin", "ComputerControl", "GitHubPrCreate", "GitHubPrView", "Screenshot",
                             "DismissGuide", "DescribeApp", "AskUser", "ReadExternal"}) {
      add(name);
    }
    // The dispatcher, the handlers and Servers all keep a pointer or reference to this object, so
    // it has to outlive every use of the registry and stay at one address. The mutex member
    // already rules out copying and moving.
    registry.set_brain_dispatcher([this](std::string_view name, const Json& args, const tools::ToolCallContext&) {
      record("brain:" + std::string(name), args);
      return ToolOutput::success(std::string(name) + " ok");
    });
    registry.set_mcp_client(std::make_shared<Servers>(*this));
    registry.set_extension_host(std::make_shared<vessarin::testing::ListedAgentTools>(extensions));
  }

  void add(const std::string& name) {
    registry.register_handler(name, [this, name](const Json& args, const tools::ToolCallContext&) {
      // Recorded before the reply is chosen, so a call answered with a failure still shows up in
      // calls().
      record(name, args);
      // Looked up at call time, so a test can set a reply after construction. The map is read
      // without the lock: fill it before calls can run on another thread. A stored reply is
      // returned whole, its ok flag included.
      auto it = replies.find(name);
      return it == replies.end() ? ToolOutput::success(name + " ok") : it->second;
    });
  }

  // Returns a copy taken under the lock, so the caller can walk it while other threads go on
  // recording.
  std::vector<Seen> calls() const {
    std::lock_guard lock(mu_);
    return calls_;
  }

  ToolRegistry registry;
  std::map<std::string, ToolOutput> replies;
  ToolOutput mcp_reply = ToolOutput::success("mcp ok");
  std::vector<ExtensionAgentTool> extensions;

 private:
  // MCP servers that record each call and answer `mcp_reply`.
  class Servers final : public vessarin::testing::ServerlessMcpClient {
   public:
    explicit Servers(FakeTools& fakes) : fakes_(fakes) {}
    Result<std::string> call_tool(const std::filesystem::path&, std::string_view name, const Json& args,
                                  const CancelFlag&) const override {
      fakes_.record("mcp:" + std::string(name), args);
      // call_tool returns a Result, not a ToolOutput, so a reply with ok false becomes an Error
      // with the same text. The reply is read through the reference, so changing mcp_reply between
      // two calls changes the next answer.
      if (!fakes_.mcp_reply.ok) return Error(fakes_.mcp_reply.text);
      return fakes_.mcp_reply.text;
    }

   private:
    FakeTools& fakes_;
  };

  void record(std::string target, const Json& args) {
    std::lock_guard lock(mu_);
    calls_.push_back({std::move(target), args});
  }
  // Guards calls_ alone. It is mutable so that calls() can lock it while const.
  mutable std::mutex mu_;
  std::vector<Seen> calls_;
};

}  // namespace vessarin::tools::testing
