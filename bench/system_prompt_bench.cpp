// The system prompt of a run as a roster agent with team mode on, 8 known
// projects and a roster of 20 agents, the briefing left out (no recall
// service: an empty briefing). Aim: under 150 ms per build.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "agent/roster/roster.hpp"
#include "prompt/system_prompt.hpp"

namespace {

using namespace vessarin;

// Builds a throwaway project on disk and the request that describes it, then times
// build_system_prompt over the two. The constructor writes the files, the roster and the sibling
// projects before the first build, and the destructor removes the whole tree. BM_BuildSystemPrompt
// hands out pointers into this struct, so it has to outlive the timed loop.
struct PromptBenchWorkspace {
  std::filesystem::path root;
  prompt::SystemPromptRequest request;
  agent::roster::RosterServices roster;
  prompt::BoardTidyThrottle throttle;
  prompt::PromptUsageSlot usage;

  PromptBenchWorkspace() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "prompt-bench-XXXXXX").string();
    root = ::mkdtemp(tmpl.data());
    const std::filesystem::path ws = root / "ws";
    // No git command runs here: a .git folder holding just a config file with an origin remote
    // stands for the repository.
    std::filesystem::create_directories(ws / ".git");
    std::ofstream(ws / ".git" / "config") << "[remote \"origin\"]\n\turl = https://host/owner/widgets.git\n";
    std::ofstream(ws / "AGENTS.md") << std::string(4000, 'a') << "\n";
    std::vector<agent::roster::Agent> agents;
    for (int i = 0; i < 20; ++i) {
      // `i % 5` uses the first five classes four times each: agents 0, 5, 10 and 15 share class 0.
      agent::roster::Agent a = agent::roster::Agent::from_class("Agent " + std::to_string(i),
                                                                agent::roster::kAgentClasses[i % 5], {"skill"});
      agents.push_back(a.with_id("agt_" + std::to_string(i)));
    }
    std::filesystem::create_directories(ws / ".vessarin" / "brain");
    std::ofstream(ws / ".vessarin" / "brain" / "agents.json") << agent::roster::agents_file_text(agents);
    for (int i = 0; i < 8; ++i) {
      // The other projects sit beside `ws` under the same root, so one remove_all clears them too.
      const std::filesystem::path other = root / ("proj" + std::to_string(i));
      std::filesystem::create_directories(other);
      request.known_projects.push_back({other, false});
    }
    roster.accepted = workspace::AcceptedFiles::in_folder(root / "config");
    roster.config_dir = root / "config";
    request.workspace_root = ws;
    request.prompt = "tidy the release pipeline";
    // The acting agent is agt_0, which is also in the agents.json written above.
    request.agent = agents.front();
    request.team_mode = true;
  }
  ~PromptBenchWorkspace() {
    // With an error code remove_all reports failure instead of throwing, which matters in a
    // destructor.
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  }
};

void BM_BuildSystemPrompt(benchmark::State& state) {
  PromptBenchWorkspace bench;
  prompt::SystemPromptServices services;
  services.roster = &bench.roster;
  // One throttle and one usage slot serve all iterations, so what a build stores there is present
  // for the next.
  services.throttle = &bench.throttle;
  services.usage = &bench.usage;
  for (auto _ : state) {
    benchmark::DoNotOptimize(prompt::build_system_prompt(services, bench.request));
  }
}
BENCHMARK(BM_BuildSystemPrompt)->Unit(benchmark::kMillisecond);

}  // namespace
