// Listing the chat sessions of a workspace with 5,000 saved chats. With the
// index in place the listing must stay well under 50 ms: it reads the folder
// and the index, never the session files.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "sessions/session_store.hpp"
#include "util/fs.hpp"

namespace {

namespace stdfs = std::filesystem;
using namespace vessarin;

constexpr int kSessions = 5000;

class SessionsWorkspace {
 public:
  SessionsWorkspace() {
    std::string pattern = (stdfs::temp_directory_path() / "vessarin-sessions-bench-XXXXXX").string();
    root_ = ::mkdtemp(pattern.data());
    for (int i = 0; i < kSessions; ++i) {
      char id[40];
      std::snprintf(id, sizeof id, "%08x-0000-4000-8000-%012x", i * 2654435761u, i);
      sessions::SavedSession s;
      s.id = id;
      s.agent_kind = i % 3 == 0 ? "grok" : "claude";
      s.created_at = "2025-06-01T10:00:00.000Z";
      char updated[32];
      std::snprintf(updated, sizeof updated, "2025-%02d-%02dT%02d:%02d:00.000Z", 1 + i % 12, 1 + i % 28, i % 24, i % 60);
      s.updated_at = updated;
      s.first_user_prompt = sessions::summarize_first_prompt(
          "Refactor the session picker so that it keeps the selection when the list refreshes, case " +
          std::to_string(i));
      // A realistic transcript: the file is large, which the index spares us from reading.
      for (int t = 0; t < 40; ++t) {
        s.turns.push_back(Json{{"kind", "assistant"}, {"text", std::string(400, 'x')}});
      }
      const Json doc = sessions::session_to_json(s);
      (void)fs::write_file_atomic(sessions::sessions_dir(root_) / (s.id + ".json"), doc.dump(2));
    }
    sessions::list_saved_sessions(root_);  // writes the index
  }
  ~SessionsWorkspace() {
    std::error_code ec;
    stdfs::remove_all(root_, ec);
  }
  const stdfs::path& root() const { return root_; }

 private:
  stdfs::path root_;
};

SessionsWorkspace& workspace() {
  static SessionsWorkspace ws;
  return ws;
}

void BM_ListSessionsWithIndex(benchmark::State& state) {
  const stdfs::path& root = workspace().root();
  for (auto _ : state) {
    auto listed = sessions::list_saved_sessions(root);
    if (listed.size() != kSessions) state.SkipWithError("wrong session count");
    benchmark::DoNotOptimize(listed);
  }
  state.SetItemsProcessed(state.iterations() * kSessions);
}
BENCHMARK(BM_ListSessionsWithIndex)->Unit(benchmark::kMillisecond);

// The repair path for comparison: every session file is read once and the
// index is written again.
void BM_ListSessionsRebuildingIndex(benchmark::State& state) {
  const stdfs::path& root = workspace().root();
  for (auto _ : state) {
    state.PauseTiming();
    stdfs::remove(sessions::session_index_path(root));
    state.ResumeTiming();
    auto listed = sessions::list_saved_sessions(root);
    benchmark::DoNotOptimize(listed);
  }
}
BENCHMARK(BM_ListSessionsRebuildingIndex)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
