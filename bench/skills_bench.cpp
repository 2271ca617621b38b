// The skills library's costs on every prompt: listing 200 installed skills
// (the briefing lists them each time: a folder listing, one confined read
// and three front matter searches per skill), and bringing skills.json with
// 200 records in line with them when nothing changed (a locked read and no
// write).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "skills/skill_statistics.hpp"
#include "skills/skills_library.hpp"
#include "util/time.hpp"

namespace {

namespace stdfs = std::filesystem;
using namespace vessarin;

// A workspace with 150 project skills and 50 team skills of about 2 KB each.
stdfs::path skills_workspace() {
  std::string tmpl = (stdfs::temp_directory_path() / "skills-bench-XXXXXX").string();
  if (::mkdtemp(tmpl.data()) == nullptr) return {};
  const stdfs::path ws(tmpl);
  for (int i = 0; i < 200; ++i) {
    const stdfs::path folder = (i < 150 ? skills::project_skills_dir(ws) : skills::team_skills_dir(ws)) /
                               ("skill-" + std::to_string(i));
    stdfs::create_directories(folder);
    std::ofstream(folder / "SKILL.md", std::ios::binary)
        << "---\nname: Skill number " << i << "\ndescription: What skill " << i
        << " is for, in one line\nglobs: [\"src/**/*.rs\", \"docs/*.md\"]\n---\n\n# Skill number " << i << "\n\n"
        << std::string(2000, 'x') << "\n";
  }
  return ws;
}

void BM_ListTwoHundredSkills(benchmark::State& state) {
  const stdfs::path ws = skills_workspace();
  std::size_t listed = 0;
  for (auto _ : state) {
    const auto skills = skills::list_skills(ws);
    listed = skills.size();
    benchmark::DoNotOptimize(skills.data());
  }
  state.counters["skills"] = static_cast<double>(listed);
  stdfs::remove_all(ws);
}
BENCHMARK(BM_ListTwoHundredSkills)->Unit(benchmark::kMicrosecond);

void BM_SyncTwoHundredRecordsNothingToChange(benchmark::State& state) {
  const stdfs::path ws = skills_workspace();
  const NoticeSink notices = NoticeSink::standard_error();
  (void)skills::sync_skill_stats(ws, system_clock(), notices);  // in line from here on
  std::size_t records = 0;
  for (auto _ : state) {
    const auto stats = skills::sync_skill_stats(ws, system_clock(), notices);
    records = stats.size();
    benchmark::DoNotOptimize(stats.data());
  }
  state.counters["records"] = static_cast<double>(records);
  stdfs::remove_all(ws);
}
BENCHMARK(BM_SyncTwoHundredRecordsNothingToChange)->Unit(benchmark::kMicrosecond);

}  // namespace
