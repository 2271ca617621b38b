// The editor's floating Markdown preview window: the text it shows (the open
// tab's, else the file on disk read once), its size rules, and what its body
// asked for.
#include <imgui.h>

#include <algorithm>
#include <mutex>

#include "editor/editor.hpp"
#include "util/blocking_pool.hpp"
#include "util/fs.hpp"
#include "util/text.hpp"

namespace vessarin::editor {

// A read of a closed file for the preview: its text, or nothing when it could
// not be read, handed over under the mutex.
struct Editor::PreviewReadSlot {
  // The cache entry and the pool job each hold the slot through a shared pointer, so either may
  // let go first.
  std::mutex mutex;
  // The outer optional is empty while the read runs; the inner one is empty when the read failed.
  std::optional<std::optional<std::string>> done;
};

// The returned view points into `shown_tab_text_` or a cache entry, so it must not outlive a
// change to either. The number beside it is the document's version for an open tab, 0 while
// loading and 1 for text read from disk.
std::optional<std::pair<std::string_view, std::uint64_t>> Editor::preview_text(const stdfs::path& path) {
  for (const OpenTab& tab : tabs_) {
    if (tab.file.kind != TabKind::Text || tab.file.path != path) continue;
    // Dropping the disk copy here makes the file be read afresh once its tab is closed.
    preview_text_cache_.erase(path);
    const std::uint64_t version = tab.file.document.version();
    // The rope is turned into UTF-8 again only when the path or the version differs, not on each
    // frame.
    if (!shown_tab_text_ || shown_tab_text_->path != path || shown_tab_text_->version != version) {
      shown_tab_text_ = ShownTabText{path, version, tab.file.document.text().to_utf8()};
    }
    return std::make_pair(std::string_view(shown_tab_text_->text), version);
  }
  auto cached = preview_text_cache_.find(path);
  if (cached == preview_text_cache_.end()) {
    auto slot = std::make_shared<PreviewReadSlot>();
    services_.pool->post([slot, path, wake = job_wake()] {
      auto bytes = fs::read_file(path);
      std::optional<std::string> text;
      // A file that is not valid UTF-8 is still shown, its bad bytes replaced.
      if (bytes.ok()) text = text::lossy_utf8(bytes.value());
      {
        std::lock_guard lock(slot->mutex);
        slot->done = std::move(text);
      }
      // Called after the result is stored and the lock released, so a frame woken by it finds the
      // text.
      wake();
    });
    cached = preview_text_cache_.emplace(path, PreviewRead{std::move(slot), {}}).first;
  }
  PreviewRead& read = cached->second;
  if (read.slot) {
    std::optional<std::optional<std::string>> done;
    {
      std::lock_guard lock(read.slot->mutex);
      // The swap takes the result without copying the text, so the lock is held only briefly.
      done.swap(read.slot->done);
    }
    if (!done) return std::make_pair(kLoadingNotice, std::uint64_t{0});
    // An entry without a slot counts as finished, and later frames go straight to its text.
    read.slot.reset();
    // (a missing or unreadable file closes its preview)
    if (!*done) {
      preview_text_cache_.erase(cached);
      return std::nullopt;
    }
    read.text = std::move(**done);
  }
  return std::make_pair(std::string_view(read.text), std::uint64_t{1});
}

void Editor::close_all_previews() {
  preview_windows_.clear();
  preview_text_cache_.clear();
  preview_state_.parts_cache.clear();
  shown_tab_text_.reset();
  focused_preview_.reset();
}

// With no focused preview the list must not be empty, since `front()` is taken from it. `shown` is
// a copy, so it outlives changes to the list.
void Editor::draw_preview_window(ui::Context& ctx, const ui::Rect& region) {
  const stdfs::path shown = focused_preview_ ? *focused_preview_ : preview_windows_.front();
  const auto text = preview_text(shown);
  if (!text) {
    close_preview_window(shown);
    return;
  }
  const float w = std::max(region.width(), 1.0f);
  const float h = std::max(region.height(), 1.0f);
  const float min_w = std::clamp(w, 120.0f, 300.0f);
  const float min_h = 180;
  // In a region 1000 wide the window may be 300 to 984 wide. At 200 both limits are 200, because
  // the upper one is never let fall below the lower.
  const float max_w = std::max(w - 16, min_w);
  const float max_h = std::max(h - 24, 120.0f);
  ImGui::SetNextWindowPos(ImVec2(region.x0 + w * 0.5f, region.y0 + h * 0.5f), ImGuiCond_FirstUseEver,
                          ImVec2(0.5f, 0.5f));
  ImGui::SetNextWindowSize(ImVec2(520, 420), ImGuiCond_FirstUseEver);
  ImGui::SetNextWindowSizeConstraints(ImVec2(min_w, min_h), ImVec2(max_w, std::max(max_h, min_h)));
  PreviewWindowRequests requests;
  PreviewWindowLayout layout;
  if (ImGui::Begin("md_preview_window", nullptr,
                   ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoScrollbar |
                       ImGuiWindowFlags_NoScrollWithMouse | ImGuiWindowFlags_NoSavedSettings)) {
    PreviewWindowInput input;
    input.preview_windows = preview_windows_;
    input.shown = shown;
    input.revision = text->second;
    input.text = text->first;
    show_preview_window_body(ctx, preview_state_, input, requests, layout);
  }
  ImGui::End();
  preview_layout_ = std::move(layout);
  // Requests are carried out only after `End`, because the body draws from a span over
  // `preview_windows_` and a view of the cached text. Closing the window clears both, so it comes
  // first and returns.
  if (requests.close_window) {
    close_all_previews();
    ctx.request_repaint("preview closed");
    return;
  }
  if (requests.close_preview_request) {
    close_preview_window(*requests.close_preview_request);
    ctx.request_repaint("preview closed");
  }
  if (requests.show_preview_request) {
    focused_preview_ = *requests.show_preview_request;
    fix_focused_preview();
    ctx.request_repaint("preview shown");
  }
}

}  // namespace vessarin::editor
