/*
 * Draws the tree in its side-bar view and acts on what the drawing asked for. Opens and previews
 * leave as commands, the system opener is called directly, and a reveal runs as a pool job. The
 * job never touches the window: it sends its answer through a channel, which `logic` empties into
 * the notice.
 */
#include "file_tree/explorer_feature.hpp"

#include <chrono>
#include <utility>

#include "source_control/source_control.hpp"
#include "util/blocking_pool.hpp"

namespace vessarin::app::file_tree {

ExplorerFeature::ExplorerFeature(ui::Context ctx, CommandList& commands, std::shared_ptr<ExplorerWindow> window,
                                 const source_control::SourceControl& source_control, RevealRunner reveal)
    : ctx_(std::move(ctx)),
      commands_(commands),
      window_(std::move(window)),
      source_control_(source_control),
      reveal_(std::move(reveal)) {}

ExplorerFeature::~ExplorerFeature() { stop(); }

// The view and the retained-state source both hold `this`, so the feature must outlive their
// registration.
void ExplorerFeature::install(FeatureSetup& setup) {
  setup.places.add(SideBarViewEntry{SidebarView::Files, "Explorer", activity_item_icon(SidebarView::Files),
                                    [this](ui::Context& ctx, const ViewFrame&) {
                                      const scm::SharedStatus& status = source_control_.status();
                                      const ExplorerWindow& window = *window_;
                                      const FileTreeRequests requests = window_->file_tree().ui(
                                          ctx, status.get(), window_->open_notice(),
                                          [&window](const stdfs::path& p) { return window.refuses_opener(p); });
                                      carry_out(requests);
                                    },
                                    {}});
  setup.places.add_retained_state(this);
}

void ExplorerFeature::carry_out(const FileTreeRequests& requests) {
  if (requests.open) commands_.push(cmd::OpenFile{*requests.open, {}, {}, {}, requests.open_is_new});
  if (requests.preview) commands_.push(cmd::PreviewMarkdown{*requests.preview});
  if (requests.open_with_system) {
    std::optional<std::string>& notice = window_->open_notice();
    // The opener refuses programs itself; its text is the notice then.
    notice = window_->open_with_system(*requests.open_with_system);
  }
  if (requests.reveal) start_reveal(*requests.reveal);
}

void ExplorerFeature::start_reveal(const stdfs::path& path) {
  // The job gets its own copies and no `this`, so it shares nothing with the feature but the
  // channel.
  auto answers = revealed_;
  const ui::Context wake = ctx_;
  RevealRunner runner = reveal_;
  try {
    reveals_.push_back(BlockingPool::global().submit([answers, wake, runner, path] {
      answers->send(reveal_in_file_manager(path, runner));
      wake.request_repaint("file manager reveal");
    }));
  } catch (const std::exception& e) {
    // A job that was not queued sends no answer, so the notice is set here.
    window_->open_notice() = "Could not reveal " + path.string() + ": " + e.what();
  }
}

void ExplorerFeature::logic(ui::Context& ctx) {
  (void)ctx;
  // The outer optional says whether an answer was waiting, the inner one is its error text. A
  // successful reveal thus moves none into the notice and clears it; of several answers the last
  // one stands.
  while (std::optional<std::optional<std::string>> answer = revealed_->try_recv()) {
    window_->open_notice() = std::move(*answer);
  }
  std::erase_if(reveals_, [](std::future<void>& f) {
    // A zero wait only polls, so a running reveal does not hold up the step.
    return f.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
  });
}

void ExplorerFeature::stop() {
  // Clearing the list makes a second call, such as the destructor's after an explicit stop, wait
  // for nothing.
  for (std::future<void>& f : reveals_) f.wait();
  reveals_.clear();
}

void ExplorerFeature::retained_state_rows(RetainedStateRows& rows) const {
  rows.set(RetainedRow::FileTree, file_tree_retained_text(window_->file_tree()));
}

}  // namespace vessarin::app::file_tree
