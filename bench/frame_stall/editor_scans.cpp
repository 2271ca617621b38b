// The editor's whole-document scans while a person types: a letter a frame
// at the end of a 2 MB C file with the outline shown (no language server),
// the same with the completion popup asked after each letter, and a letter
// a frame at the end of a 5 MB line. Only the typing frames count; the
// frames that open the file come before.
#include <fstream>
#include <optional>
#include <string>

#include "editor/editor.hpp"
#include "editor/view/editor_view.hpp"
#include "frame_stall/frame_stall.hpp"
#include "main/app.hpp"
#include "main/projects/project_host.hpp"

namespace {

namespace stdfs = std::filesystem;
using vessarin::app::App;
using vessarin::editor::OpenTab;

constexpr int kTypedFrames = 240;

void write_file(const stdfs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

// Just under the scans' two million characters: a table of numbers and a
// few hundred functions.
std::string two_megabyte_c() {
  std::string text;
  int n = 0;
  while (text.size() < 1'900'000) {
    text += "static int helper_" + std::to_string(n++) + "(int a) { return a * 3 + 1; }\n";
    for (int i = 0; i < 20; ++i) text += "  /* 1024, 2048, 4096, 8192, 16384, 32768, 65536 */\n";
  }
  return text;
}

OpenTab* text_tab(App& app) {
  auto& editor = app.projects().active_project().editor;
  if (!editor || editor->tabs().empty()) return nullptr;
  OpenTab& tab = editor->tabs()[editor->active()];
  if (tab.file.loading || tab.file.document.size() == 0) return nullptr;
  return &tab;
}

enum class Typing { Outline, Popup, LongLine };

void type_case(benchmark::State& state, Typing typing) {
  const auto home = frame_stall::bench_home("vessarin-frame-stall-editor-scans");
  const stdfs::path file = home / "proj" / (typing == Typing::LongLine ? "line.txt" : "big.c");
  write_file(file, typing == Typing::LongLine ? std::string(5'000'000, 'x') : two_megabyte_c());
  frame_stall::FrameTimes times;
  for (auto _ : state) {
    std::optional<int> first_typed;
    frame_stall::FrameLoop loop;
    loop.project = home / "proj";
    loop.max_frames = 1200;
    loop.setup = [&](App& app) { app.projects().open_in_editor(file, std::nullopt, std::nullopt, true); };
    const std::string word = "zeta_total ";
    loop.before_frame = [&](App& app, int frame) {
      OpenTab* tab = text_tab(app);
      if (tab == nullptr) return;
      if (typing == Typing::Outline) app.projects().active_project().editor->side_panel_open = true;
      // A few frames to settle after the open before the letters start.
      if (!first_typed) {
        first_typed = frame + 10;
        const std::size_t end = tab->file.document.size();
        vessarin::editor::set_selection(tab->file.selections, end, end, vessarin::editor::RevealMode::Both);
        return;
      }
      if (frame < *first_typed) return;
      vessarin::editor::EditorDocument& doc = tab->file.document;
      const std::size_t typed = static_cast<std::size_t>(frame - *first_typed);
      const std::string letter(1, typing == Typing::LongLine ? 'y' : word[typed % word.size()]);
      doc.insert(doc.size(), std::string_view(letter));
      vessarin::editor::set_selection(tab->file.selections, doc.size(), doc.size(),
                                      vessarin::editor::RevealMode::Both);
      // What the popup does after a letter typed into the view.
      if (typing == Typing::Popup) tab->view.popups.completion.state.update(doc, doc.size(), false);
    };
    loop.done = [&](App&, int frame) { return first_typed && frame >= *first_typed + kTypedFrames; };
    times = frame_stall::run_frames(loop);
    // Only the typing frames count.
    if (first_typed && static_cast<std::size_t>(*first_typed) < times.cpu_ms.size()) {
      const auto skip = static_cast<std::ptrdiff_t>(*first_typed);
      times.cpu_ms.erase(times.cpu_ms.begin(), times.cpu_ms.begin() + skip);
      times.wall_ms.erase(times.wall_ms.begin(), times.wall_ms.begin() + skip);
    }
  }
  frame_stall::report(state, times);
}

void BM_FrameStallTypingIn2MbWithTheOutline(benchmark::State& state) { type_case(state, Typing::Outline); }
void BM_FrameStallTypingIn2MbWithThePopup(benchmark::State& state) { type_case(state, Typing::Popup); }
void BM_FrameStallTypingAtTheEndOfA5MbLine(benchmark::State& state) { type_case(state, Typing::LongLine); }
BENCHMARK(BM_FrameStallTypingIn2MbWithTheOutline)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_FrameStallTypingIn2MbWithThePopup)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_FrameStallTypingAtTheEndOfA5MbLine)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
