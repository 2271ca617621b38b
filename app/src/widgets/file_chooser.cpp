#include "widgets/file_chooser.hpp"

#include <csignal>
#include <string_view>
#include <utility>

#include "platform/process.hpp"
#include "util/blocking_pool.hpp"

namespace vessarin::widgets {

namespace {

// zenity separates several chosen files with this byte, which no file name
// holds.
constexpr char kSeparator = '\x1f';

class ZenityFileChooser final : public FileChooser {
 public:
  std::vector<stdfs::path> choose(const FileChoiceRequest& request, const CancelFlag& cancel) override {
    return choose_outcome(request, cancel).paths;
  }
  FileChoiceOutcome choose_outcome(const FileChoiceRequest& request, const CancelFlag& cancel) override {
    platform::ProcessSpec spec;
    spec.argv = zenity_file_selection_argv(request);
    spec.cancel = cancel;
    // A file's name is bytes, not text: it is handed back as zenity wrote it.
    spec.raw_stdout = true;
    return zenity_outcome(platform::run_process(spec), request.mode);
  }
};

}  // namespace

std::vector<std::string> zenity_file_selection_argv(const FileChoiceRequest& request) {
  std::vector<std::string> argv{"zenity", "--file-selection"};
  if (!request.title.empty()) argv.push_back("--title=" + request.title);
  switch (request.mode) {
    case ChooseMode::Folder:
      argv.emplace_back("--directory");
      break;
    case ChooseMode::OpenFile:
      break;
    case ChooseMode::OpenFiles:
      argv.emplace_back("--multiple");
      argv.emplace_back(std::string("--separator=") + kSeparator);
      break;
    case ChooseMode::SaveFile:
      argv.emplace_back("--save");
      argv.emplace_back("--confirm-overwrite");
      break;
  }
  // zenity opens in the folder of --filename (a trailing slash names the
  // folder itself) and offers its last part as the name to save.
  std::string filename;
  if (request.start) {
    filename = request.start->string();
    if (!filename.empty() && filename.back() != '/') filename.push_back('/');
  }
  if (request.mode == ChooseMode::SaveFile) filename += request.proposed_name;
  if (!filename.empty()) argv.push_back("--filename=" + filename);
  for (const FileFilter& filter : request.filters) {
    std::string arg = "--file-filter=" + filter.name + " |";
    for (const std::string& pattern : filter.patterns) arg += " " + pattern;
    argv.push_back(std::move(arg));
  }
  return argv;
}

std::vector<stdfs::path> parse_zenity_answer(std::string_view out, ChooseMode mode) {
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.remove_suffix(1);
  std::vector<stdfs::path> paths;
  if (out.empty()) return paths;
  if (mode != ChooseMode::OpenFiles) {
    paths.emplace_back(std::string(out));
    return paths;
  }
  std::size_t from = 0;
  while (from <= out.size()) {
    const std::size_t at = out.find(kSeparator, from);
    const std::string_view part = out.substr(from, at == std::string_view::npos ? std::string_view::npos : at - from);
    if (!part.empty()) paths.emplace_back(std::string(part));
    if (at == std::string_view::npos) break;
    from = at + 1;
  }
  return paths;
}

FileChoiceOutcome zenity_outcome(const Result<platform::ProcessResult>& run, ChooseMode mode) {
  // zenity ends with 1 when the operator cancels or closes the dialog.
  constexpr int kCancelled = 1;
  if (!run) return FileChoiceOutcome{{}, true};
  if (run->cancelled) return {};
  if (run->success()) return FileChoiceOutcome{parse_zenity_answer(run->stdout_text, mode), false};
  if (run->exit_code == kCancelled && !run->timed_out) return {};
  // A dialog killed from outside (SIGKILL, SIGTERM) had opened: it reads as
  // closed, and the next pick opens a new one. A crash says no dialog works.
  if (run->signal && (*run->signal == SIGKILL || *run->signal == SIGTERM) && !run->timed_out) return {};
  return FileChoiceOutcome{{}, true};
}

std::shared_ptr<FileChooser> system_file_chooser() { return std::make_shared<ZenityFileChooser>(); }

bool FileChoiceJob::start(std::shared_ptr<FileChooser> chooser, FileChoiceRequest request, std::uint64_t tag,
                          const ui::Context& ctx) {
  if (!chooser || !gate_ || !gate_->try_enter()) return false;
  {
    std::lock_guard lock(mailbox_->mu);
    mailbox_->running = true;
  }
  try {
    BlockingPool::global().post([gate = gate_, mailbox = mailbox_, chooser = std::move(chooser),
                                 request = std::move(request), tag, ctx] {
      // The gate is held until the answer is posted, so the next dialog's
      // answer never meets this one in the mailbox.
      const app::PickerGate::Held held(*gate);
      FileChoiceOutcome outcome = chooser->choose_outcome(request, gate->closing());
      FileChoiceAnswer answer{tag, std::move(outcome.paths), outcome.unavailable};
      {
        std::lock_guard lock(mailbox->mu);
        mailbox->answer = std::move(answer);
        mailbox->running = false;
      }
      ctx.request_repaint("file chooser");
    });
  } catch (...) {
    // No worker could be had: the dialog never opened.
    std::lock_guard lock(mailbox_->mu);
    mailbox_->running = false;
    gate_->leave();
    return false;
  }
  return true;
}

std::optional<FileChoiceAnswer> FileChoiceJob::take() {
  std::lock_guard lock(mailbox_->mu);
  std::optional<FileChoiceAnswer> answer;
  answer.swap(mailbox_->answer);
  return answer;
}

bool FileChoiceJob::pending() const {
  std::lock_guard lock(mailbox_->mu);
  return mailbox_->running || mailbox_->answer.has_value();
}

}  // namespace vessarin::widgets
