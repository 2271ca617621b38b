// route_prompt_to_agent when the operator presses Send: a 20-agent roster, a
// 2,000-character prompt, profiles cached (aim: under 1 ms). The uncached
// case shows what the cache saves.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "agent/roster/roster.hpp"
#include "mission_board/agent_router.hpp"

namespace {

namespace stdfs = std::filesystem;
using namespace vessarin;
namespace roster = vessarin::agent::roster;

// Owns a temporary workspace with a saved roster for the length of one benchmark. The router gets
// only the folder and the services, so the agents have to be on disk before the first call.
struct RouterWorkspace {
  stdfs::path root;
  roster::RosterServices services;
  RouterWorkspace() {
    // mkdtemp writes the final name over the X characters, so this must be a writable array and
    // not a pointer to a literal.
    char tmpl[] = "/tmp/vessarin-router-bench-XXXXXX";
    root = mkdtemp(tmpl);
    services.notices = NoticeSink([](const std::string&) {});
    services.accepted = workspace::AcceptedFiles::in_folder(root / "config");
    std::vector<roster::Agent> agents = roster::default_team();
    const std::vector<roster::Agent> specialists = roster::premade_specialists();
    agents.insert(agents.end(), specialists.begin(), specialists.end());
    // Tops the roster up to 20; i numbers the helpers alone. With 12 agents already there, helpers
    // 0 to 7 would be added.
    for (int i = 0; agents.size() < 20; ++i) {
      agents.push_back(roster::Agent::from_class("Helper " + std::to_string(i), roster::AgentClass::Engineer,
                                                 {"fix-test", "skill-" + std::to_string(i)})
                           .with_expertise("database migrations, query tuning and schema design " +
                                           std::to_string(i)));
    }
    (void)roster::save_agents(root, agents, services);
  }
  ~RouterWorkspace() {
    // The error_code form keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    stdfs::remove_all(root, ec);
  }
};

// The sentence is 89 characters long, so 23 copies make 2047 and the resize cuts them to exactly
// 2000.
std::string bench_prompt() {
  std::string prompt;
  while (prompt.size() < 2000) {
    prompt += "Fix the failing login test in the auth module, refactor the session store and commit it. ";
  }
  prompt.resize(2000);
  return prompt;
}

void BM_RoutePrompt_Cached(benchmark::State& state) {
  RouterWorkspace ws;
  mission_board::RouterProfiles cache;
  const std::string prompt = bench_prompt();
  (void)mission_board::route_prompt_to_agent(ws.root, prompt, ws.services, &cache);
  for (auto _ : state) {
    benchmark::DoNotOptimize(mission_board::route_prompt_to_agent(ws.root, prompt, ws.services, &cache));
  }
  // Read after the loop, so profiles rebuilt during the timed calls would show up as a higher
  // count.
  state.counters["builds"] = static_cast<double>(cache.builds());
}
BENCHMARK(BM_RoutePrompt_Cached)->Unit(benchmark::kMicrosecond);

// Passes no cache, so the profile work falls into every timed call.
void BM_RoutePrompt_Uncached(benchmark::State& state) {
  RouterWorkspace ws;
  const std::string prompt = bench_prompt();
  for (auto _ : state) {
    benchmark::DoNotOptimize(mission_board::route_prompt_to_agent(ws.root, prompt, ws.services));
  }
}
BENCHMARK(BM_RoutePrompt_Uncached)->Unit(benchmark::kMicrosecond);

}  // namespace
