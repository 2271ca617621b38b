// The Artifacts view with 2,000 artifacts: a quiet frame (aim under 1 ms)
// reads no body and loads the store once; a frame with a search standing; the
// filter pass of one keystroke over the body index; and the reload that reads
// and indexes all 2,000 bodies.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "artifacts_view/artifacts_view.hpp"
#include "brain/artifact_list/artifact_list.hpp"
#include "support/window_frames.hpp"
#include "util/fs.hpp"

namespace {

namespace stdfs = std::filesystem;
using namespace vessarin;

// A workspace whose brain holds `count` artifacts with a sectioned body each.
stdfs::path artifact_workspace(const std::string& tag, int count) {
  // The tag keeps the benchmarks of one process apart and the process id keeps parallel runs
  // apart. The caller owns the returned folder and removes it when done.
  const stdfs::path root =
      stdfs::temp_directory_path() / ("vessarin-artifacts-bench-" + tag + "-" + std::to_string(::getpid()));
  stdfs::create_directories(recall::artifacts_dir(root));
  std::vector<recall::Artifact> artifacts;
  for (int i = 0; i < count; ++i) {
    recall::Artifact a;
    a.id = "art_" + std::to_string(i);
    a.slug = "artifact-" + std::to_string(i);
    a.title = "Artifact number " + std::to_string(i);
    // The remainder walks the kind values 0 to 6 in turn, so neighbouring artifacts differ in
    // kind.
    a.kind = static_cast<recall::ArtifactKind>(i % 7);
    a.tags = {"tag-" + std::to_string(i % 20), "common"};
    // The day runs from 10 to 27, so it has two digits and is valid without padding: i = 17 gives
    // 2026-05-27 and i = 18 starts again at 2026-05-10.
    a.updated_at = "2026-05-" + std::to_string(10 + i % 18) + "T09:00:00.000Z";
    artifacts.push_back(a);
    std::string body = "# " + a.title + "\n\nWhy this document exists and who reads it.\n";
    for (int s = 0; s < 4; ++s) {
      // The filler is 300 equal letters, 'a' for section 0 up to 'd' for section 3, which makes
      // over 1,200 characters of body before the code block.
      body += "\n## Section " + std::to_string(s) + "\n\n" + std::string(300, 'a' + static_cast<char>(s)) + "\n";
    }
    // Each body ends with this phrase, so a search for "code sample" has to read past the filler
    // to find it.
    body += "\n```\nmake build && make test  # artifact " + std::to_string(i) + " code sample line\n```\n";
    (void)fs::write_file_atomic(recall::artifacts_dir(root) / (a.slug + ".md"), body);
  }
  (void)fs::write_file_atomic(recall::artifacts_json_path(root), recall::artifact_store_text(artifacts));
  return root;
}

// The store read on the measuring thread: a frame's cost without the pool.
class InlineArtifactsServices final : public artifacts_view::ArtifactsViewServices {
 public:
  brain::artifact_list::LoadedArtifacts load(const stdfs::path& ws) override {
    return brain::artifact_list::load_artifact_list(ws);
  }
  Result<recall::Artifact> create(const stdfs::path&, const brain::artifact_list::NewArtifact&) override {
    // No benchmark here creates an artifact, so an error fills the Result without touching the
    // disk.
    return Error("not measured");
  }
  std::size_t rebuild_index(const stdfs::path&) override { return 0; }
  // A job is finished when post returns, so a load the view posts completes inside the frame that
  // asked for it. That is also why wake has nothing to do.
  void post(std::function<void()> job) override { job(); }
  void wake() override {}
};

std::shared_ptr<artifacts_view::ArtifactsViewServices> inline_services() {
  return std::make_shared<InlineArtifactsServices>();
}

// An empty search gives the quiet case, any other text the search case; the choice also names the
// workspace folder, so the two never share one.
void run_view_frames(benchmark::State& state, const std::string& search) {
  const stdfs::path root = artifact_workspace(search.empty() ? "quiet" : "search", 2000);
  artifacts_view::ArtifactsView view(inline_services());
  view.search = search;
  const std::optional<stdfs::path> workspace = root;
  bench::WindowFrames frames(ImVec2(1200, 800));
  const auto draw = [&](ui::Context& ctx) {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(320, 800));
    ImGui::Begin("side_bar", nullptr, ImGuiWindowFlags_NoDecoration);
    (void)artifacts_view::draw_artifacts_view(ctx, view, workspace, std::nullopt);
    ImGui::End();
  };
  // Three untimed frames let the first load happen and ImGui settle its window layout before the
  // clock starts.
  for (int i = 0; i < 3; ++i) frames.frame(draw);
  for (auto _ : state) frames.frame(draw);
  // The count covers the untimed frames too. A value of 1 means that one load served the whole
  // run; a higher one means the store was read again.
  state.counters["loads"] = static_cast<double>(view.loads_done());
  // The results of the file writes are dropped, so this counter is what shows whether all 2,000
  // artifacts were really there.
  state.counters["artifacts"] = static_cast<double>(view.loaded().artifacts.size());
  std::error_code ec;
  stdfs::remove_all(root, ec);
}

void BM_ArtifactsViewQuietFrame2000(benchmark::State& state) { run_view_frames(state, ""); }
BENCHMARK(BM_ArtifactsViewQuietFrame2000)->Unit(benchmark::kMicrosecond);

// Titles and tags lack this phrase; only the code line at the end of each body holds it.
void BM_ArtifactsViewBodySearchFrame2000(benchmark::State& state) { run_view_frames(state, "code sample"); }
BENCHMARK(BM_ArtifactsViewBodySearchFrame2000)->Unit(benchmark::kMicrosecond);

// One keystroke's filter pass: every title, tag, source and body searched.
void BM_ArtifactsFilterBodySearch2000(benchmark::State& state) {
  const stdfs::path root = artifact_workspace("filter", 2000);
  // Loaded once before the loop, so the figure holds the filter pass without the disk.
  const brain::artifact_list::LoadedArtifacts loaded = brain::artifact_list::load_artifact_list(root);
  std::size_t listed = 0;
  for (auto _ : state) {
    listed = brain::artifact_list::filtered_artifacts(loaded.artifacts, loaded.bodies, {}, "code sample line").size();
    benchmark::DoNotOptimize(listed);
  }
  state.counters["listed"] = static_cast<double>(listed);
  std::error_code ec;
  stdfs::remove_all(root, ec);
}
BENCHMARK(BM_ArtifactsFilterBodySearch2000)->Unit(benchmark::kMicrosecond);

void BM_ArtifactsReload2000(benchmark::State& state) {
  const stdfs::path root = artifact_workspace("reload", 2000);
  std::size_t bodies = 0;
  for (auto _ : state) {
    // The result lives for one iteration, so freeing the 2,000 bodies is part of the measured
    // time.
    const brain::artifact_list::LoadedArtifacts loaded = brain::artifact_list::load_artifact_list(root);
    bodies = loaded.bodies.size();
    benchmark::DoNotOptimize(bodies);
  }
  state.counters["bodies"] = static_cast<double>(bodies);
  std::error_code ec;
  stdfs::remove_all(root, ec);
}
BENCHMARK(BM_ArtifactsReload2000)->Unit(benchmark::kMillisecond);

}  // namespace
