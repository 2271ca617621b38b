/*
 * Builds the request for the add menu's dialog and keeps the job that runs it until the answer is
 * collected. start() creates one job per dialog and take() is polled for its answer, which also
 * frees the slot for the next dialog. The pick kind travels through the job as a numeric tag, so
 * the answer itself says what the chosen paths are for.
 */
#include "chat_view/composer/composer_files.hpp"

#include <string>
#include <utility>

namespace vessarin::agent_panel {

namespace {

// Turns bare extensions into glob patterns, so "png" becomes "*.png"; pass them without a dot.
std::vector<std::string> composer_patterns(std::initializer_list<const char*> extensions) {
  std::vector<std::string> out;
  out.reserve(extensions.size());
  for (const char* e : extensions) out.push_back(std::string("*.") + e);
  return out;
}

}  // namespace

widgets::FileChoiceRequest composer_file_request(ComposerPickKind kind) {
  widgets::FileChoiceRequest request;
  request.mode = widgets::ChooseMode::OpenFiles;
  if (kind == ComposerPickKind::Images) {
    request.title = "Attach images";
    request.filters.push_back({"Images", composer_patterns({"png", "jpg", "jpeg", "gif", "webp"})});
  } else {
    request.title = "Attach files";
    request.filters.push_back(
        {"Documents", composer_patterns({"txt", "md",  "rs",  "toml", "json", "yaml", "yml", "log", "csv", "ts",
                                         "tsx", "js",  "jsx", "py",   "go",   "java", "c",   "h",   "cpp", "hpp",
                                         "css", "html", "xml", "sh",  "ps1",  "sql",  "env", "diff", "patch"})});
  }
  return request;
}

bool ComposerFilePick::start(ComposerPickKind kind, std::shared_ptr<widgets::FileChooser> chooser,
                             std::shared_ptr<app::PickerGate> gate, const ui::Context& ctx) {
  if (pending()) return false;
  if (!chooser) chooser = widgets::system_file_chooser();
  // A job of its own per dialog: the window may hand the composer its gate
  // after the panel was made.
  auto job = std::make_unique<widgets::FileChoiceJob>(std::move(gate));
  // The job is stored only once it has started, so a refused start leaves job_ as it was.
  if (!job->start(std::move(chooser), composer_file_request(kind), static_cast<std::uint64_t>(kind), ctx)) return false;
  job_ = std::move(job);
  return true;
}

std::optional<ComposerFilePick::Choice> ComposerFilePick::take() {
  if (!job_) return std::nullopt;
  std::optional<widgets::FileChoiceAnswer> answer = job_->take();
  if (!answer) return std::nullopt;
  // The answer already sits in its own optional, so the job can go first; a second take() then
  // stops at the null check.
  job_.reset();
  Choice choice;
  // A tag other than Images (1) reads as Files.
  choice.kind = answer->tag == static_cast<std::uint64_t>(ComposerPickKind::Images) ? ComposerPickKind::Images
                                                                                    : ComposerPickKind::Files;
  choice.paths = std::move(answer->paths);
  choice.unavailable = answer->unavailable;
  return choice;
}

}  // namespace vessarin::agent_panel
