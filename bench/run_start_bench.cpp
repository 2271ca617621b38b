// The run start task up to the run entry (where the first request is sent)
// on a warm brain of 4000 memories: the hand-off read, the mission check
// (no board), the index warm-up, the system prompt with its briefing and
// Recalled. Aim: under 200 ms per start.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>

#include "agent/run_start/run_start.hpp"
#include "brain/index/recall_service.hpp"
#include "memory/store.hpp"
#include "util/time.hpp"

namespace {

using namespace vessarin;

// Times run_start_task over a temporary brain of 4000 saved memories, up to a start_run callback
// that takes the finished arguments and starts nothing. RunStartBenchBrain owns what the services
// point to: the clock, the recall service, the roster and the throttle, so it has to outlive them.
// A first untimed call warms the index, then the loop starts run after run, each with a newly
// built request.
struct RunStartBenchBrain {
  std::filesystem::path root;
  // Declared before sources and service, which are built around its address, so it is destroyed
  // after them. Nothing here moves it: the records, dated 1 May, stay 31 and a half days old in
  // each pass.
  ManualClock clock{*timefmt::parse_rfc3339("2026-06-01T12:00:00Z")};
  brain::index::RecallSources sources;
  std::unique_ptr<brain::index::RecallService> service;
  agent::roster::RosterServices roster;
  prompt::BoardTidyThrottle throttle;

  RunStartBenchBrain() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "run-start-bench-XXXXXX").string();
    root = ::mkdtemp(tmpl.data());
    const char* words[] = {"deploy", "release", "pipeline", "cache", "token", "schema", "index", "parser",
                           "window", "thread", "socket", "backup", "theme",  "audit", "queue", "shader"};
    std::vector<memory::MemoryRecord> records;
    for (int i = 0; i < 4000; ++i) {
      memory::MemoryRecord r;
      r.id = "mem_" + std::to_string(i);
      // The picks depend on i % 16 alone, so there are 16 word triples and the number sets the
      // texts apart. For i = 5 they are schema, words[35 % 16 = 3] (cache) and words[15] (shader).
      r.text = std::string("Note ") + std::to_string(i) + ": the " + words[i % 16] + " step touches the " +
               words[(i * 7) % 16] + " and the " + words[(i * 3) % 16] + ".";
      r.created_at = r.updated_at = r.valid_from = "2026-05-01T00:00:00.000Z";
      records.push_back(std::move(r));
    }
    (void)memory::save_memory_store(root, records, clock);
    sources = brain::index::default_recall_sources(std::nullopt, std::nullopt, {}, &clock);
    service = std::make_unique<brain::index::RecallService>(sources, brain::embed::RemoteEmbeddingDeps{});
    roster.accepted = workspace::AcceptedFiles::in_folder(root / "config");
    roster.config_dir = root / "config";
    roster.notices = NoticeSink([](const std::string&) {});
  }
  ~RunStartBenchBrain() {
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  }
};

void BM_RunStartToFirstRequest(benchmark::State& state) {
  // Static, so the memories are saved once even when the library calls this function several times
  // to settle its iteration count.
  static RunStartBenchBrain brain;
  agent::run_start::RunStartServices services;
  services.prompt.briefing = brief::BriefingServices{brain.service.get(), nullptr, &brain.clock, false};
  services.prompt.roster = &brain.roster;
  services.prompt.throttle = &brain.throttle;
  services.prompt.clock = &brain.clock;
  services.clock = &brain.clock;
  brain::index::RecallService* recall = brain.service.get();
  // The index is asked for and dropped. The service pointer is captured by value, so the callback
  // does not depend on the local variable.
  services.warm_index = [recall](const std::filesystem::path& root, const NoticeSink&) { (void)recall->indexes().get(root); };
  // The chain ends here: no request is sent, so network time is not in the result.
  services.start_run = [](agent::loop::AgentRunArgs args) { benchmark::DoNotOptimize(args.system_prompt); };
  // Building the request is part of the timed pass, as the loop calls this lambda for each start.
  auto request = [&] {
    agent::run_start::RunStartRequest r;
    r.project_root = brain.root;
    r.workspace_root = brain.root;
    r.prompt = "deploy the release pipeline";
    r.identity.session_id = "ses_bench";
    r.api_route = agent::providers::ApiRoute{"custom", "http://127.0.0.1:9/v1", "", "m", true};
    r.sink = agent::EventSink([](agent::AgentEvent) {});
    return r;
  };
  agent::run_start::run_start_task(services, request());  // warms the index
  for (auto _ : state) agent::run_start::run_start_task(services, request());
}
BENCHMARK(BM_RunStartToFirstRequest)->Unit(benchmark::kMillisecond);

}  // namespace
