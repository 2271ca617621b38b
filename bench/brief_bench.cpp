// The project briefing with a warm recall index: 4000 memories, 200
// artifacts and 50 skills (aim: under 100 ms per briefing).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <unistd.h>

#include "brain/index/recall_service.hpp"
#include "brief/briefing.hpp"
#include "brief/render.hpp"
#include "memory/store.hpp"
#include "util/time.hpp"

namespace {

using namespace vessarin;

// Fifty skills with a long SKILL.md each, and statistics of equal strength.
class BenchSkills : public brain::SkillsStore {
 public:
  explicit BenchSkills(const std::vector<brain::InstalledSkill>& skills) : skills_(skills) {}
  std::vector<brain::InstalledSkill> list_skills(const std::filesystem::path&) override { return skills_; }
  // Takes the slug from the folder name without touching the disk: "skill-7/SKILL.md" gives
  // "skill-7" and a body of 1200 characters. This works only while each skill's path is its slug
  // followed by a file name.
  Result<brain::SkillText> read_skill_file(const std::filesystem::path&, const std::filesystem::path& path) override {
    return brain::SkillText{path.parent_path().filename().string(), std::string(1200, 'g')};
  }

 private:
  // A reference, not a copy: the fixture's vector must outlive this store, and skills added to it
  // later would show up here.
  const std::vector<brain::InstalledSkill>& skills_;
};

// Keeps no statistics of its own; each request builds a new entry per skill from the shared list,
// so nothing carries over from one briefing to the next.
class BenchStats : public brain::SkillStats {
 public:
  explicit BenchStats(const std::vector<brain::InstalledSkill>& skills) : skills_(skills) {}
  // Loading and syncing give the same answer, as there is no stored state that could differ.
  std::vector<brain::SkillStat> load_skill_stats(const std::filesystem::path& w) override { return sync_skill_stats(w); }
  std::vector<brain::SkillStat> sync_skill_stats(const std::filesystem::path&) override {
    std::vector<brain::SkillStat> stats;
    for (const auto& s : skills_) stats.push_back(brain::new_skill_stat(s.slug, s.name));
    return stats;
  }
  // The same for every skill, count and time, so strength can't decide which skills a briefing
  // prefers.
  float skill_strength(const brain::SkillStat&, std::uint32_t, std::int64_t) override { return 0.5F; }
  // Does nothing, so a recorded use can't change the input of later iterations.
  void record_skill_use(const std::filesystem::path&, std::string_view) override {}

 private:
  const std::vector<brain::InstalledSkill>& skills_;
};

// The bench's artifacts, each body a short guide under its title.
class BenchArtifacts final : public brain::index::LayeredRecallBackend {
 public:
  // Passes the wrapped backend to the base class and replaces only the artifact list and bodies;
  // the list is held by reference and must outlive this object.
  BenchArtifacts(std::shared_ptr<const brain::index::RecallBackend> under,
                 const std::vector<brain::index::RecallArtifact>& artifacts)
      : LayeredRecallBackend(std::move(under)), artifacts_(artifacts) {}
  std::vector<brain::index::RecallArtifact> artifacts(const std::filesystem::path&) const override {
    return artifacts_;
  }
  // Builds the body from title and slug, so it never comes back empty and no artifact files are
  // needed under the root.
  std::optional<std::string> artifact_body(const std::filesystem::path&,
                                           const brain::index::RecallArtifact& a) const override {
    return "# " + a.title + "\n\nHow the " + a.slug + " works, step by step.\n";
  }

 private:
  const std::vector<brain::index::RecallArtifact>& artifacts_;
};

// Owns all that a briefing reads. The backend, skill store and statistics refer to the vectors in
// here, so the object must not move. `service` is declared last and so destroyed first, while the
// clock and vectors it can reach still exist.
struct BriefBenchBrain {
  std::filesystem::path root;
  ManualClock clock{*timefmt::parse_rfc3339("2026-06-01T12:00:00Z")};
  brain::index::RecallSources sources;
  std::vector<brain::index::RecallArtifact> artifacts;
  brain::ProgressionServices progression;
  std::vector<brain::InstalledSkill> skills;
  std::unique_ptr<brain::index::RecallService> service;

  BriefBenchBrain() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "brief-bench-XXXXXX").string();
    root = ::mkdtemp(tmpl.data());
    const char* words[] = {"deploy", "release", "pipeline", "cache", "token", "schema", "index", "parser",
                           "window", "thread", "socket", "backup", "theme",  "audit", "queue", "shader"};
    std::vector<memory::MemoryRecord> records;
    for (int i = 0; i < 4000; ++i) {
      memory::MemoryRecord r;
      r.id = "mem_" + std::to_string(i);
      // Record 5 takes words 5, 3, 15 and 9: "Note 5: the schema step touches the cache and the
      // shader before the thread."
      r.text = std::string("Note ") + std::to_string(i) + ": the " + words[i % 16] + " step touches the " +
               words[(i * 7) % 16] + " and the " + words[(i * 3) % 16] + " before the " + words[(i * 5) % 16] + ".";
      r.created_at = r.updated_at = r.valid_from = "2026-05-01T00:00:00.000Z";
      // Links 80 memories to just four artifacts, guide-0, guide-50, guide-100 and guide-150, with
      // 20 memories each. The guide-3 that the benchmark passes in is not one of them.
      if (i % 50 == 0) r.extra["relatedArtifacts"] = Json::array({"guide-" + std::to_string(i % 200)});
      records.push_back(std::move(r));
    }
    (void)memory::save_memory_store(root, records, clock);
    for (int i = 0; i < 200; ++i) {
      artifacts.push_back({"art_" + std::to_string(i), "guide-" + std::to_string(i),
                           std::string("Guide on ") + words[i % 16] + " " + std::to_string(i), "guide",
                           "2026-05-01T00:00:00.000Z", 0});
    }
    for (int i = 0; i < 50; ++i) {
      brain::InstalledSkill skill;
      skill.slug = "skill-" + std::to_string(i);
      skill.name = std::string(words[i % 16]) + " skill " + std::to_string(i);
      // A relative path whose parent folder is the slug, which is what the skill store reads back
      // from it.
      skill.path = std::filesystem::path(skill.slug) / "SKILL.md";
      // The modulo wraps at the end of the word list: skill 15 "helps with deploy and release".
      skill.description = std::string("helps with ") + words[(i + 1) % 16] + " and " + words[(i + 2) % 16];
      skills.push_back(std::move(skill));
    }
    sources = brain::index::default_recall_sources(std::nullopt, std::nullopt, {}, &clock);
    // The default backend becomes the layer underneath and is then replaced in `sources`. This has
    // to come before the service is built from `sources`, or the service would be given the
    // backend without these artifacts.
    sources.backend = std::make_shared<BenchArtifacts>(sources.backend, artifacts);
    progression.skills = std::make_shared<BenchSkills>(skills);
    progression.stats = std::make_shared<BenchStats>(skills);
    service = std::make_unique<brain::index::RecallService>(sources, brain::embed::RemoteEmbeddingDeps{});
  }
  // Errors go into `ec`, so a failed cleanup doesn't throw from the destructor.
  ~BriefBenchBrain() {
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  }
};

void BM_ComposeBriefingWarm(benchmark::State& state) {
  // Static, so the store is built once even when the library calls this function again with
  // another iteration count.
  static BriefBenchBrain brain;
  // Holds pointers into the static fixture, which outlives this local object.
  brief::BriefingServices services{brain.service.get(), &brain.progression, &brain.clock, false};
  (void)brief::compose_briefing(services, brain.root, "deploy the release pipeline", "deploy the release pipeline",
                                std::string("guide-3"));  // warms the index
  for (auto _ : state) {
    // Same arguments as the untimed call above, so the first timed pass finds the index already
    // built for them.
    auto b = brief::compose_briefing(services, brain.root, "deploy the release pipeline",
                                     "deploy the release pipeline", std::string("guide-3"));
    // Rendering is inside the loop, so the reported time covers composing the briefing and turning
    // it into text.
    benchmark::DoNotOptimize(brief::render_briefing(b));
  }
}
BENCHMARK(BM_ComposeBriefingWarm)->Unit(benchmark::kMillisecond);

}  // namespace
