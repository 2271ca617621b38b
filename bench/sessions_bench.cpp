// Listing the chat sessions of a workspace with 5,000 saved chats. With the
// index in place the listing must stay well under 50 ms: it reads the folder
// and the index, never the session files.
//
// Saving: the per-frame fingerprint check of an unchanged 160-entry chat
// (aim: under 20 µs), and a 10 MB session handed to the ordered writer,
// where only the handover counts against the frame ("ui_ms").
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <chrono>

#include "sessions/session_save.hpp"
#include "sessions/session_store.hpp"
#include "util/blocking_pool.hpp"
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

void BM_FingerprintUnchanged160Entries(benchmark::State& state) {
  std::vector<sessions::TranscriptEntry> transcript(160);
  for (std::size_t i = 0; i < transcript.size(); ++i) {
    transcript[i].role = i % 2 == 0 ? sessions::EntryRole::User : sessions::EntryRole::Assistant;
    transcript[i].text = std::string(2000, static_cast<char>('a' + i % 26));
  }
  const Json draft = Json::parse(R"({"input":"next question about the parser","attachments":[],"documents":[]})");
  const sessions::SaveFingerprint saved = sessions::save_fingerprint(transcript, 240, draft, 3, "queued", false);
  for (auto _ : state) {
    const sessions::SaveFingerprint now = sessions::save_fingerprint(transcript, 240, draft, 3, "queued", false);
    if (!(now == saved)) state.SkipWithError("fingerprint changed");
    benchmark::DoNotOptimize(now);
  }
}
BENCHMARK(BM_FingerprintUnchanged160Entries)->Unit(benchmark::kMicrosecond);

void BM_WriterTenMegabyteSession(benchmark::State& state) {
  std::string pattern = (stdfs::temp_directory_path() / "vessarin-session-write-XXXXXX").string();
  const stdfs::path root = ::mkdtemp(pattern.data());
  const std::string image = "data:image/png;base64," + std::string(1'000'000, 'A');
  std::vector<Json> turns;
  for (int i = 0; i < 10; ++i) {
    turns.push_back(Json{{"role", "user"}, {"text", "look at this"}, {"images", Json::array({image})}});
  }
  sessions::SessionWriter writer(BlockingPool::global());
  double ui_ms = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    sessions::SessionWriteJob job;
    job.chat = 1;
    job.workspace = root;
    job.value.id = "0f0e0d0c-0b0a-4909-8807-060504030201";
    job.value.turns = turns;  // the UI thread's copy of the transcript's saved form
    job.value.title_candidate = "look at this";
    writer.submit(std::move(job));
    ui_ms += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    writer.wait_idle();
    while (auto r = writer.results()->try_recv()) {
      if (!r->ok) state.SkipWithError("write failed");
    }
  }
  state.counters["ui_ms"] = benchmark::Counter(ui_ms / static_cast<double>(state.iterations()));
  std::error_code ec;
  stdfs::remove_all(root, ec);
}
BENCHMARK(BM_WriterTenMegabyteSession)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
