// The optional services a run reaches beyond the closeout's: the maintenance
// model and the sleep-time memory work (compaction summaries, the background
// memory jobs) and the sources of the tools a turn offers after the built-in
// catalogue (the MCP client, the extension host). Each reaches a run's seams
// from the engine that holds it; without it the step is not attempted.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <condition_variable>
#include <memory>
#include <mutex>

#include "agent/context/compaction.hpp"
#include "agent/context/memory_jobs.hpp"
#include "engine/engine.hpp"
#include "support/folderless_extension_host.hpp"
#include "support/serverless_mcp_client.hpp"
#include "tools/base/extension_services.hpp"
#include "tools/base/mcp_services.hpp"

namespace vessarin::engine {
// Its own namespace: the test programs compile in unity batches.
namespace optional_run_services {
namespace {

// A maintenance model that answers every request with one summary, and
// sleep-time memory work that records the extraction it was asked for.
class Maintenance final : public brain::MaintenanceModel, public brain::SleepTimeMemory {
 public:
  bool configured() override { return true; }
  std::optional<std::string> ask(std::string_view, std::string_view) override {
    std::lock_guard lock(mu_);
    ++asked_;
    return "what the middle turns did";
  }
  std::optional<std::vector<std::string>> consolidate_memories(const std::filesystem::path&,
                                                               std::optional<std::string>) override {
    return std::nullopt;
  }
  std::vector<std::string> extract_run_knowledge(const std::filesystem::path& root, std::string) override {
    std::lock_guard lock(mu_);
    extracted_from_ = root;
    cv_.notify_all();
    return {"Sleep-time memory: stored 1 from this run. learned: x"};
  }

  int asked() {
    std::lock_guard lock(mu_);
    return asked_;
  }
  std::optional<std::filesystem::path> wait_for_extraction() {
    std::unique_lock lock(mu_);
    cv_.wait_for(lock, std::chrono::seconds(30), [&] { return extracted_from_.has_value(); });
    return extracted_from_;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  int asked_ = 0;
  std::optional<std::filesystem::path> extracted_from_;
};

// The memory jobs' switch is read from the environment; these tests want it on.
class SleepMemoryOn {
 public:
  SleepMemoryOn() {
    if (const char* v = std::getenv(agent::context::kSleepMemoryEnv)) saved_ = v;
    ::unsetenv(agent::context::kSleepMemoryEnv);
  }
  ~SleepMemoryOn() {
    if (saved_) ::setenv(agent::context::kSleepMemoryEnv, saved_->c_str(), 1);
  }
  SleepMemoryOn(const SleepMemoryOn&) = delete;
  SleepMemoryOn& operator=(const SleepMemoryOn&) = delete;

 private:
  std::optional<std::string> saved_;
};

class DocsServer final : public vessarin::testing::ServerlessMcpClient {
 public:
  std::vector<tools::ExternalToolDefinition> offered_tools(const std::filesystem::path& workspace,
                                                           bool read_only) const override {
    return kept({{"mcp__docs__lookup", "Looks a term up in " + workspace.string() + ".", R"({"type":"object"})"}},
                read_only);
  }
};

class NotesExtension final : public vessarin::testing::FolderlessExtensionHost {
 public:
  std::vector<tools::ExternalToolDefinition> offered_tools(const std::filesystem::path&) const override {
    return {{"ext__notes__todo", "Adds a to-do.", "{}"}};
  }
};

std::unique_ptr<Engine> engine_with(EngineOptions options) {
  options.register_builtin_tools = false;
  options.sandbox_grants_record = std::nullopt;
  auto created = Engine::create(std::move(options));
  EXPECT_TRUE(created) << (created ? "" : created.error().message);
  return created ? std::move(*created) : nullptr;
}

// A conversation far over a small window whose middle turns only a summary
// (or cutting) can shrink: no tool results to clear.
agent::Conversation long_conversation() {
  agent::Conversation c{agent::ChatMessage::system("You are a coding agent."), agent::ChatMessage::user("Go.")};
  for (int i = 0; i < 20; ++i) {
    c.push_back(agent::ChatMessage::assistant(std::string(600, 'a')));
    c.push_back(agent::ChatMessage::user(std::string(600, 'u')));
  }
  return c;
}

bool has_summary(const agent::Conversation& c) {
  for (const agent::ChatMessage& m : c) {
    if (const auto* user = m.as<agent::UserMessage>(); user && user->text.starts_with(agent::context::kSummaryPrefix)) {
      return true;
    }
  }
  return false;
}

TEST(MaintenanceWiring, TheModelSummarisesACompactionAndTheWorkRunsTheMemoryJobs) {
  const SleepMemoryOn on;
  auto maintenance = std::make_shared<Maintenance>();
  EngineOptions options;
  options.maintenance.model = maintenance;
  options.maintenance.sleep_time = maintenance;
  const auto engine = engine_with(std::move(options));
  ASSERT_TRUE(engine);
  const agent::loop::RunSeams seams = engine->run_seams();

  agent::Conversation conversation = long_conversation();
  EXPECT_GT(seams.context->compact_forced(conversation, 4000, 0, {}), 0u);
  EXPECT_EQ(maintenance->asked(), 1);
  EXPECT_TRUE(has_summary(conversation));

  ASSERT_TRUE(seams.memory.start_run_end_memory_job);
  ASSERT_TRUE(seams.memory.start_compaction_memory_job);
  agent::RunContext ctx;
  ctx.project_root = "/ws/project";
  const agent::Conversation run = long_conversation();
  std::mutex mu;
  std::condition_variable cv;
  std::vector<std::string> notices;
  const agent::EventSink sink([&](agent::AgentEvent e) {
    std::lock_guard lock(mu);
    if (auto* n = std::get_if<agent::ev::Notice>(&e)) notices.push_back(n->text);
    cv.notify_all();
  });
  seams.memory.start_run_end_memory_job(agent::loop::MemoryJobRequest{ctx, true, true, run, sink});
  EXPECT_EQ(maintenance->wait_for_extraction(), std::filesystem::path("/ws/project"));
  std::unique_lock lock(mu);
  ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(30), [&] { return !notices.empty(); }));
  EXPECT_EQ(notices[0], "Sleep-time memory: stored 1 from this run. learned: x");
}

TEST(MaintenanceWiring, WithoutThemNoSummaryIsAskedForAndNoMemoryJobIsWired) {
  auto model_only = std::make_shared<Maintenance>();
  EngineOptions options;
  options.maintenance.model = model_only;  // the jobs need the sleep-time work too
  const auto with_model = engine_with(std::move(options));
  ASSERT_TRUE(with_model);
  EXPECT_FALSE(with_model->run_seams().memory.start_run_end_memory_job);
  EXPECT_FALSE(with_model->run_seams().memory.start_compaction_memory_job);

  const auto engine = engine_with(EngineOptions{});
  ASSERT_TRUE(engine);
  const agent::loop::RunSeams seams = engine->run_seams();
  EXPECT_FALSE(seams.memory.start_run_end_memory_job);
  EXPECT_FALSE(seams.memory.start_compaction_memory_job);
  EXPECT_TRUE(seams.memory.load_project_memories);
  agent::Conversation conversation = long_conversation();
  EXPECT_GT(seams.context->compact_forced(conversation, 4000, 0, {}), 0u);  // cut and dropped instead
  EXPECT_FALSE(has_summary(conversation));
}

TEST(ExtraToolWiring, ATurnOffersTheToolsOfTheEnginesMcpClientAndExtensionHost) {
  const auto names_of = [](const agent::loop::TurnTools& tools) {
    std::vector<std::string> names;
    for (const Json& d : tools.extra) names.push_back(d.at("function").at("name").get<std::string>());
    return names;
  };
  agent::RunContext ctx;
  ctx.workspace_root = "/ws/project";
  agent::ToolCatalogueOptions unlocked;  // the servers' tools wait with the deferred ones
  unlocked.deferred_unlocked = true;
  const agent::loop::CatalogueRequest request{ctx, unlocked, false};

  EngineOptions options;
  options.mcp_client = std::make_shared<DocsServer>();
  options.extension_host = std::make_shared<NotesExtension>();
  const auto engine = engine_with(std::move(options));
  ASSERT_TRUE(engine);
  const agent::loop::TurnTools tools = engine->run_seams().catalogue.turn_tools(request);
  EXPECT_EQ(names_of(tools), (std::vector<std::string>{"mcp__docs__lookup", "ext__notes__todo"}));
  EXPECT_EQ(tools.extra[0].at("function").at("description"), "Looks a term up in /ws/project.");
  EXPECT_TRUE(engine->run_seams().catalogue.turn_tools({ctx, unlocked, true}).extra.empty());  // delegated

  const auto bare = engine_with(EngineOptions{});
  ASSERT_TRUE(bare);
  EXPECT_TRUE(bare->run_seams().catalogue.turn_tools(request).extra.empty());
}

}  // namespace
}  // namespace optional_run_services
}  // namespace vessarin::engine
