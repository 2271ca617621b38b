// A workspace and a configuration folder for the maintenance jobs, with the
// loopback script server standing in for the maintenance model: an account
// whose base URL is the server's, the provider file naming it, and helpers
// for seeding memories and scripting chat completion replies.
#pragma once

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "brain/maintenance/context.hpp"
#include "brain/maintenance/model.hpp"
#include "memory/ops.hpp"
#include "memory/store.hpp"
#include "support/script_server.hpp"
#include "support/temp_dir.hpp"
#include "util/json.hpp"
#include "util/text.hpp"
#include "util/time.hpp"

namespace vessarin::testing {

// A chat completion whose message content is `content`.
inline ScriptedResponse maintenance_reply(const std::string& content, int times = 0) {
  Json body = {{"choices", Json::array({Json{{"message", Json{{"role", "assistant"}, {"content", content}}}}})}};
  ScriptedResponse r = json_response(200, json::dump_compact(body));
  r.path = "/v1/chat/completions";
  r.times = times;
  return r;
}

inline void write_text_file(const std::filesystem::path& path, const std::string& text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

struct MaintenanceRig {
  TempDir workspace_dir{"maint-ws"};
  TempDir config_dir{"maint-cfg"};
  ScriptServer server;
  ManualClock clock;
  std::vector<credentials::Account> accounts;
  std::optional<std::string> key = std::string("sk-maint");

  MaintenanceRig() {
    credentials::Account a;
    a.id = "acct-main";
    a.provider = "custom";
    a.base_url = server.base_url() + "/v1";
    accounts.push_back(a);
    write_provider(R"({"account_id": "acct-main", "model": "tidy-1"})");
    std::filesystem::create_directories(workspace() / ".vessarin" / "brain");
  }

  const std::filesystem::path& workspace() const { return workspace_dir.path(); }

  void write_provider(const std::string& text) {
    write_text_file(config_dir.path() / "maintenance-provider.json", text);
  }
  void remove_provider() { std::filesystem::remove(config_dir.path() / "maintenance-provider.json"); }

  std::shared_ptr<brain::maintenance::FileMaintenanceModel> model() {
    brain::maintenance::MaintenanceModelDeps deps;
    deps.config_dir = config_dir.path();
    deps.accounts = [this] { return accounts; };
    deps.secret = [this](std::string_view name) -> std::optional<std::string> {
      if (name == "account:acct-main") return key;
      return std::nullopt;
    };
    deps.clock = &clock;
    return std::make_shared<brain::maintenance::FileMaintenanceModel>(std::move(deps));
  }

  brain::maintenance::MaintenanceContext context() {
    brain::maintenance::MaintenanceContext ctx;
    ctx.model = model();
    ctx.clock = &clock;
    return ctx;
  }

  // A record as the brain tools would store it, with fixed times.
  memory::MemoryRecord record(const std::string& id, const std::string& text,
                              memory::MemoryKind kind = memory::MemoryKind::Lesson) {
    memory::MemoryRecord r = memory::new_memory_record(kind, text, {}, clock);
    r.id = id;
    return r;
  }
  void save(const std::vector<memory::MemoryRecord>& records) {
    ASSERT_TRUE(memory::save_memory_store(workspace(), records, clock).ok());
  }
  std::vector<memory::MemoryRecord> load() {
    auto loaded = memory::load_memory_store(workspace());
    EXPECT_TRUE(loaded.ok());
    return loaded ? *loaded : std::vector<memory::MemoryRecord>{};
  }
  memory::MemoryRecord find(const std::string& id) {
    for (auto& r : load()) {
      if (r.id == id) return r;
    }
    ADD_FAILURE() << "no memory " << id;
    return {};
  }

  // The user message of the n-th request the server recorded.
  std::string user_message(std::size_t n) {
    const auto requests = server.requests();
    if (n >= requests.size()) return {};
    auto body = json::parse(requests[n].body);
    if (!body) return {};
    return (*body)["messages"][1]["content"].get<std::string>();
  }
};

}  // namespace vessarin::testing
