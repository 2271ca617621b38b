// The editor's disk work seen from the frame: opening a 7 MiB file and saving
// it after an edit. The reading, the text's build and the write run on the
// pool; the frames around them only post the job and take the answer.
#include <fstream>
#include <string>

#include "editor/editor.hpp"
#include "frame_stall/frame_stall.hpp"
#include "main/app.hpp"
#include "main/projects/project_host.hpp"

namespace {

namespace stdfs = std::filesystem;

// About 7 MiB of ordinary source-like lines.
stdfs::path write_large_file(const stdfs::path& folder) {
  // The folder must exist already, since opening an ofstream creates no directories.
  const stdfs::path path = folder / "large.txt";
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  const std::string line = "    value = compute(value, index) + offset; // a line of about sixty bytes\n";
  // The size is checked before each whole line, so the file ends on a full line and passes
  // 7,340,032 bytes by less than one line. At 75 bytes a line that makes 97,868 lines.
  for (std::size_t written = 0; written < (7u << 20); written += line.size()) out << line;
  return path;
}

// The pointer is borrowed from the project and may be null, so callers check it before use.
vessarin::editor::Editor* editor_of(vessarin::app::App& app) {
  return app.projects().active_project().editor.get();
}

// Null stands for three cases alike: no editor, no active tab, or a tab whose file is still
// loading. Callers can thus poll it once a frame until the file is there.
const vessarin::editor::OpenTab* loaded_tab(vessarin::app::App& app) {
  vessarin::editor::Editor* editor = editor_of(app);
  if (editor == nullptr) return nullptr;
  const vessarin::editor::OpenTab* tab = editor->active_tab();
  return tab != nullptr && !tab->file.loading ? tab : nullptr;
}

void BM_FrameStallEditorOpenLargeFile(benchmark::State& state) {
  const auto home = frame_stall::bench_home("vessarin-frame-stall-editor-open");
  const stdfs::path file = write_large_file(home / "proj");
  frame_stall::FrameTimes times;
  for (auto _ : state) {
    frame_stall::FrameLoop loop;
    loop.project = home / "proj";
    int loaded_at = -1;
    loop.before_frame = [&](vessarin::app::App& app, int frame) {
      if (frame == 10 && editor_of(app) != nullptr) editor_of(app)->open_file(file);
    };
    loop.done = [&](vessarin::app::App& app, int frame) {
      // Only frames after the open in frame 10 count, and only the first one that sees the loaded
      // tab is noted. The run then goes on past the load: loaded in frame 42, it ends at frame 73.
      if (loaded_at < 0 && frame > 10 && loaded_tab(app) != nullptr) loaded_at = frame;
      return loaded_at >= 0 && frame > loaded_at + 30;
    };
    times = frame_stall::run_frames(loop);
  }
  frame_stall::report(state, times);
}
BENCHMARK(BM_FrameStallEditorOpenLargeFile)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_FrameStallEditorSaveLargeFile(benchmark::State& state) {
  const auto home = frame_stall::bench_home("vessarin-frame-stall-editor-save");
  const stdfs::path file = write_large_file(home / "proj");
  frame_stall::FrameTimes times;
  for (auto _ : state) {
    frame_stall::FrameLoop loop;
    loop.project = home / "proj";
    loop.max_frames = 2000;
    int saved_at = -1;
    bool edited = false;
    // The settings are declared outside the hook and so outlive the frame that starts the save.
    vessarin::settings::EditorSettings settings;
    loop.before_frame = [&](vessarin::app::App& app, int frame) {
      vessarin::editor::Editor* editor = editor_of(app);
      if (editor == nullptr) return;
      if (frame == 10) editor->open_file(file);
      // The edit is tried in every frame after the open until the tab has loaded, then made once.
      if (edited || frame <= 10) return;
      if (vessarin::editor::OpenTab* tab = editor->active_tab(); tab != nullptr && !tab->file.loading) {
        // The keystroke, then Ctrl+S in the same frame.
        tab->file.document.insert(0, std::string_view("// edited\n"));
        // The insert has to come first: it makes the tab dirty, and the end of the save is read
        // from the tab being clean again.
        editor->start_save(settings);
        edited = true;
      }
    };
    loop.done = [&](vessarin::app::App& app, int frame) {
      const vessarin::editor::OpenTab* tab = loaded_tab(app);
      // A freshly loaded tab is not dirty either, so without edited the load itself would pass for
      // a finished save.
      if (saved_at < 0 && edited && tab != nullptr && !tab->dirty()) saved_at = frame;
      return saved_at >= 0 && frame > saved_at + 30;
    };
    times = frame_stall::run_frames(loop);
  }
  frame_stall::report(state, times);
}
BENCHMARK(BM_FrameStallEditorSaveLargeFile)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
