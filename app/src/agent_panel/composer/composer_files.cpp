/*
 * Runs the zenity file chooser off the frame and hands back the chosen paths. The caller gets a
 * shared pick at once; a pool task builds the command line, waits for the dialog, parses its
 * output and fills the pick under its mutex. The picker gate must be entered before the task is
 * posted, which keeps a second dialog from opening meanwhile.
 */
#include "agent_panel/composer/composer_files.hpp"

#include <utility>

#include "platform/process.hpp"
#include "util/blocking_pool.hpp"

namespace vessarin::agent_panel {

namespace {

// For example, "Images" with png and jpg gives "Images | *.png *.jpg".
std::string filter(std::string_view label, std::initializer_list<std::string_view> extensions) {
  std::string out = std::string(label) + " |";
  for (std::string_view e : extensions) {
    out += " *.";
    out += e;
  }
  return out;
}

}  // namespace

std::vector<std::string> composer_file_dialog_argv(bool images) {
  // The separator holds a real newline, which picked_file_paths splits on; change both together.
  std::vector<std::string> argv{"zenity", "--file-selection", "--multiple", "--separator=\n"};
  if (images) {
    argv.push_back("--title=Attach images");
    argv.push_back("--file-filter=" + filter("Images", {"png", "jpg", "jpeg", "gif", "webp"}));
  } else {
    argv.push_back("--title=Attach files");
    argv.push_back("--file-filter=" + filter("Documents", {"txt", "md",  "rs",  "toml", "json", "yaml", "yml", "log",
                                                           "csv", "ts",  "tsx", "js",   "jsx",  "py",   "go",  "java",
                                                           "c",   "h",   "cpp", "hpp",  "css",  "html", "xml", "sh",
                                                           "ps1", "sql", "env", "diff", "patch"}));
  }
  return argv;
}

std::vector<std::filesystem::path> picked_file_paths(std::string_view output) {
  std::vector<std::filesystem::path> out;
  while (!output.empty()) {
    const std::size_t end = output.find('\n');
    // Without a newline, end is npos and the rest is taken, so an unterminated last line still
    // counts. "/a\r\n\n/b" gives "/a" and "/b".
    std::string_view line = output.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!line.empty()) out.emplace_back(std::string(line));
    if (end == std::string_view::npos) break;
    output.remove_prefix(end + 1);
  }
  return out;
}

std::shared_ptr<ComposerFilePick> start_composer_file_dialog(bool images, std::shared_ptr<app::PickerGate> gate,
                                                             const ui::Context& ctx) {
  if (!gate || !gate->try_enter()) return nullptr;
  auto pick = std::make_shared<ComposerFilePick>();
  pick->images = images;
  BlockingPool::global().post([pick, gate, ui = ctx] {
    std::vector<std::filesystem::path> paths;
    {
      // Lives only for this block, so it is gone before the paths are published.
      app::PickerGate::Held held(*gate);
      platform::ProcessSpec spec;
      spec.argv = composer_file_dialog_argv(pick->images);
      spec.cancel = gate->closing();
      // A file's name is bytes, not text: it is handed back as the dialog wrote it.
      spec.raw_stdout = true;
      // A missing chooser fails to start and picks nothing, as a cancel does.
      auto result = platform::run_process(spec);
      if (result && result->success()) paths = picked_file_paths(result->stdout_text);
    }
    {
      std::lock_guard<std::mutex> lock(pick->mu);
      // Paths and done change under one lock, so a reader that locks and sees done also sees the
      // full list. A cancelled dialog ends as done with no paths.
      pick->paths = std::move(paths);
      pick->done = true;
    }
    ui.request_repaint("composer files picked");
  });
  return pick;
}

}  // namespace vessarin::agent_panel
