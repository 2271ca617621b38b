// The editor's container, headless. Aims: a frame of `Editor::ui` with 50
// open tabs and an idle text tab active below 0.5 ms (the strip, the
// shortcuts, the disk step's check and the tab's frame; the text view's own
// cost is its own); opening a 100k-line file through `open_file` up to the
// end of the first frame that draws it below 150 ms; writing the saved
// layout of 200 tabs below 2 ms; reopening 50 saved tabs of 100 KB files
// below 200 ms; a frame of a text tab with the Code Navigation panel open
// over 200 problems, 200 outline symbols and 200 peek results below 1 ms;
// no frame over 20 ms while Prettier runs for 2 s (it runs off the frame);
// a whole-document format of a 20,000-line file, one edit per line, applied
// as one undo step below 15 ms.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <chrono>
#include <sstream>
#include <filesystem>
#include <optional>
#include <string>

#include "editor/editor.hpp"
#include "editor/format.hpp"
#include "lsp/file_uri.hpp"
#include "settings/settings.hpp"
#include "support/window_frames.hpp"
#include "util/blocking_pool.hpp"
#include "util/fs.hpp"
#include "util/time.hpp"
#include "workspace/local_state.hpp"

namespace {

namespace stdfs = std::filesystem;
using namespace vessarin;

struct BenchFolder {
  BenchFolder() {
    char tmpl[] = "/tmp/vessarin-editor-ui-bench-XXXXXX";
    path = ::mkdtemp(tmpl);
  }
  ~BenchFolder() {
    std::error_code ec;
    stdfs::remove_all(path, ec);
  }
  stdfs::path path;
};

std::string code_lines(std::size_t lines) {
  std::string t;
  t.reserve(lines * 64);
  for (std::size_t i = 0; i < lines; ++i) {
    t += "    let value_" + std::to_string(i) + " = compute(" + std::to_string(i % 1000) + ", \"text\");\n";
  }
  return t;
}

// Nothing opens outside the benchmark's editor; no logo.
class QuietSystemSide final : public editor::EditorSystemSide {
 public:
  std::optional<std::string> open_with_system(const stdfs::path&) override { return std::nullopt; }
  void open_link(std::string_view) override {}
  std::span<const std::uint8_t> watermark_png() override { return {}; }
};

editor::EditorServices bench_services(const Clock& clock) {
  editor::EditorServices services;
  services.clock = &clock;
  services.pool = &BlockingPool::global();
  services.wake = [] {};
  services.system = std::make_shared<QuietSystemSide>();
  return services;
}

void BM_EditorFrameWithFiftyTabs(benchmark::State& state) {
  BenchFolder folder;
  ManualClock clock;
  editor::Editor editor(folder.path, bench_services(clock));
  const std::string body = code_lines(200);
  for (int i = 0; i < 50; ++i) {
    const stdfs::path p = folder.path / ("file" + std::to_string(i) + ".rs");
    (void)fs::write_file_atomic(p, body);
    editor.open_file(p);
    editor.tabs().back().preview = false;
  }
  editor.set_active(25);
  const settings::EditorSettings settings;
  bench::WindowFrames frames(ImVec2(1200, 800));
  // The first frames start the disk step and lay the strip out.
  for (int i = 0; i < 3; ++i) frames.frame([&](ui::Context& ctx) { editor.ui(ctx, settings); });
  for (auto _ : state) {
    frames.frame([&](ui::Context& ctx) { editor.ui(ctx, settings); });
  }
  state.counters["tabs"] = static_cast<double>(editor.tabs().size());
}
BENCHMARK(BM_EditorFrameWithFiftyTabs)->Unit(benchmark::kMicrosecond);

void BM_OpenHundredThousandLinesToTheFirstFrame(benchmark::State& state) {
  BenchFolder folder;
  ManualClock clock;
  const stdfs::path p = folder.path / "big.rs";
  (void)fs::write_file_atomic(p, code_lines(100'000));
  const settings::EditorSettings settings;
  bench::WindowFrames frames(ImVec2(1200, 800));
  for (auto _ : state) {
    state.PauseTiming();
    auto editor = std::make_unique<editor::Editor>(folder.path, bench_services(clock));
    state.ResumeTiming();
    editor->open_file(p);
    frames.frame([&](ui::Context& ctx) { editor->ui(ctx, settings); });
    state.PauseTiming();
    editor.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_OpenHundredThousandLinesToTheFirstFrame)->Unit(benchmark::kMillisecond);

void BM_WriteTheLayoutOfTwoHundredTabs(benchmark::State& state) {
  BenchFolder folder;
  ManualClock clock;
  editor::Editor editor(folder.path, bench_services(clock));
  for (int i = 0; i < 200; ++i) {
    const stdfs::path p = folder.path / "src" / ("file" + std::to_string(i) + ".rs");
    stdfs::create_directories(p.parent_path());
    (void)fs::write_file_atomic(p, "fn f() {}\n");
    editor.open_file(p);
    editor.tabs().back().preview = false;
    editor.tabs().back().pinned = i % 10 == 0;
  }
  std::ostringstream err;
  for (auto _ : state) editor.save_workspace_ui_state(err);
  state.counters["tabs"] = static_cast<double>(editor.tabs().size());
}
BENCHMARK(BM_WriteTheLayoutOfTwoHundredTabs)->Unit(benchmark::kMicrosecond);

void BM_ReopenFiftySavedTabsOfHundredKilobytes(benchmark::State& state) {
  BenchFolder folder;
  ManualClock clock;
  const std::string body = code_lines(1'600);  // about 100 KB
  workspace::WorkspaceUiRecord record;
  for (int i = 0; i < 50; ++i) {
    const std::string name = "file" + std::to_string(i) + ".rs";
    (void)fs::write_file_atomic(folder.path / name, body);
    record.files.push_back(name);
  }
  record.active = record.files.front();
  std::ostringstream err;
  workspace::write_workspace_ui(folder.path, record, err);
  for (auto _ : state) {
    state.PauseTiming();
    auto editor = std::make_unique<editor::Editor>(folder.path, bench_services(clock));
    state.ResumeTiming();
    const workspace::WorkspaceUiRead read = workspace::read_workspace_ui(folder.path);
    if (read.state) editor->restore_workspace_ui(*read.state);
    benchmark::DoNotOptimize(editor->tabs().size());
    state.PauseTiming();
    editor.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_ReopenFiftySavedTabsOfHundredKilobytes)->Unit(benchmark::kMillisecond);

void BM_CodeNavigationPanelFrame(benchmark::State& state) {
  BenchFolder folder;
  ManualClock clock;
  editor::Editor editor(folder.path, bench_services(clock));
  const stdfs::path p = folder.path / "main.c";
  (void)fs::write_file_atomic(p, "int main(void) { return 0; }\n");
  editor.open_file(p);
  editor.side_panel_open = true;
  const std::string uri = lsp::file_uri_from_path(p);
  editor::LspClient& client = editor.lsp_client();
  std::vector<lsp::LspLocation> symbols(200);
  std::vector<lsp::LspDiagnostic> problems(200);
  for (std::uint32_t i = 0; i < 200; ++i) {
    symbols[i].uri = uri;
    symbols[i].name = "symbol_" + std::to_string(i);
    symbols[i].range = {i, 4, i, 12};
    problems[i].uri = uri;
    problems[i].message = "use of undeclared identifier 'value_" + std::to_string(i) + "'";
    problems[i].severity = i % 2 ? lsp::DiagnosticSeverity::Warning : lsp::DiagnosticSeverity::Error;
    problems[i].range = {i, 0, i, 5};
  }
  client.document_symbols_by_uri[uri] = symbols;
  client.diagnostics_by_uri[uri].diagnostics = problems;
  editor.peek = editor::PeekList{lsp::NavigationKind::References, symbols, 0, std::nullopt};
  // The lists as filled above, not a server's own answers.
  settings::EditorSettings settings;
  settings.lsp.clangd = false;
  bench::WindowFrames frames(ImVec2(1200, 800));
  for (int i = 0; i < 3; ++i) frames.frame([&](ui::Context& ctx) { editor.ui(ctx, settings); });
  for (auto _ : state) {
    frames.frame([&](ui::Context& ctx) { editor.ui(ctx, settings); });
  }
  state.counters["lines"] = static_cast<double>(editor.layout().panel_lines.size());
}
BENCHMARK(BM_CodeNavigationPanelFrame)->Unit(benchmark::kMicrosecond);

void BM_FramesWhilePrettierRuns(benchmark::State& state) {
  BenchFolder folder;
  BenchFolder programs;
  // A stand-in Prettier that takes 2 s, first on PATH (outside the
  // workspace, whose own programs are not run).
  const stdfs::path bin = programs.path / "bin";
  stdfs::create_directories(bin);
  (void)fs::write_file_atomic(bin / "prettier", "#!/bin/sh\nsleep 2\ncat\n");
  ::chmod((bin / "prettier").c_str(), 0755);
  const char* old_path = ::getenv("PATH");
  const std::string saved = old_path ? old_path : "/usr/bin:/bin";
  ::setenv("PATH", (bin.string() + ":" + saved).c_str(), 1);
  ManualClock clock;
  editor::Editor editor(folder.path, bench_services(clock));
  const stdfs::path p = folder.path / "main.js";
  (void)fs::write_file_atomic(p, code_lines(2000));
  editor.open_file(p);
  settings::EditorSettings settings;
  settings.formatter = settings::EditorFormatter::Prettier;
  bench::WindowFrames frames(ImVec2(1200, 800));
  for (int i = 0; i < 3; ++i) frames.frame([&](ui::Context& ctx) { editor.ui(ctx, settings); });
  double longest_ms = 0;
  std::size_t runs = 0;
  for (auto _ : state) {
    if (!editor.prettier_running()) {
      editor.format_document(std::nullopt, false, settings);
      ++runs;
    }
    const auto start = std::chrono::steady_clock::now();
    frames.frame([&](ui::Context& ctx) { editor.ui(ctx, settings); });
    const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
    longest_ms = std::max(longest_ms, took.count());
  }
  ::setenv("PATH", saved.c_str(), 1);
  state.counters["longest_frame_ms"] = longest_ms;
  state.counters["prettier_runs"] = static_cast<double>(runs);
}
BENCHMARK(BM_FramesWhilePrettierRuns)->Unit(benchmark::kMicrosecond)->MinTime(2.5);

void BM_FormatTwentyThousandLinesAsOneUndoStep(benchmark::State& state) {
  const std::string text = code_lines(20000);
  // The server's answer: each line's four-space indent becomes two.
  std::vector<lsp::LspTextEdit> edits;
  edits.reserve(20000);
  for (std::uint32_t line = 0; line < 20000; ++line) edits.push_back({"  ", lsp::LspRange{line, 0, line, 4}});
  for (auto _ : state) {
    state.PauseTiming();
    editor::EditorDocument doc;
    doc.set_text(text);
    state.ResumeTiming();
    const auto outcome = editor::apply_format_edits(doc, {{0, 0}}, 7, 7, edits, std::nullopt);
    benchmark::DoNotOptimize(outcome);
    if (doc.undo_stack().size() != 1) state.SkipWithError("not one undo step");
  }
}
BENCHMARK(BM_FormatTwentyThousandLinesAsOneUndoStep)->Unit(benchmark::kMillisecond);

}  // namespace
