#include "editor/editor.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>
#include <string>
#include <system_error>
#include <utility>

#include "editor/base/recovery.hpp"
#include "editor/common/view_helpers.hpp"
#include "lsp/file_uri.hpp"
#include "util/blocking_pool.hpp"
#include "util/time.hpp"

namespace vessarin::editor {

namespace {

// Paths are compared component by component, as they are (not resolved).
bool same_path(const stdfs::path& a, const stdfs::path& b) { return a.compare(b) == 0; }

}  // namespace

SidePanelLayout side_panel_layout(float available, bool open) {
  const float w = std::isfinite(available) ? std::max(available, 1.0f) : 1.0f;
  SidePanelLayout out;
  if (open && w >= 360) {
    out.open = true;
    out.panel = Editor::kSidePanelWidth;
    return out;
  }
  out.strip = w >= 108 ? 28 : 0;
  return out;
}

struct Editor::WakeHub {
  std::mutex mutex;
  std::function<void()> wake;
};

Editor::Editor(std::optional<stdfs::path> workspace_root, EditorServices services)
    : workspace_root_(std::move(workspace_root)),
      services_(std::move(services)),
      lsp_badges_(nullptr),
      images_(
          [pool = services_.pool](std::function<void()> job) {
            (pool != nullptr ? *pool : BlockingPool::global()).post(std::move(job));
          },
          services_.wake) {
  if (services_.clock == nullptr) services_.clock = &system_clock();
  if (services_.pool == nullptr) services_.pool = &BlockingPool::global();
  wake_hub_ = std::make_shared<WakeHub>();
  wake_hub_->wake = services_.wake;
  lsp_badges_ = LspBadgeCache(services_.clock);
  lsp_ = std::make_unique<LspClient>();
  lsp_->stop_pool = services_.pool;
  lsp_->wake = job_wake();
  disk_step_ = std::make_unique<PeriodicDiskStep>(*services_.clock, *services_.pool, services_.wake);
  if (services_.system) {
    preview_state_.commonmark_cache.set_opener(
        [system = services_.system](std::string_view target) { system->open_link(target); });
  }
}

// One background load: the first lines of a large file, then the finished
// tab, handed over under the mutex, and the frame's wake-up (emptied when the
// editor goes, so a load that ends later neither wakes nor keeps anything).
struct Editor::LoadSlot {
  std::mutex mutex;
  std::optional<std::string> first_lines;
  std::optional<EditorTab> done;
  // The file's server target, looked up with the read (the root search asks
  // the disk in every folder up).
  std::optional<ServerTarget> target;
  std::function<void()> wake;
  // The tab went: the load drops its result where it is.
  std::atomic<bool> abandoned{false};
};

// One save on the pool: its answer, handed over under the mutex.
struct Editor::SaveSlot {
  std::mutex mutex;
  std::optional<SaveOutcome> done;
};

std::function<void()> Editor::job_wake() const {
  return [hub = wake_hub_] {
    std::lock_guard lock(hub->mutex);
    if (hub->wake) hub->wake();
  };
}

Editor::~Editor() {
  for (TabLoad& load : loads_) {
    load.slot->abandoned.store(true);
    std::lock_guard lock(load.slot->mutex);
    load.slot->wake = nullptr;
  }
  // A save still writing finishes its file; only its answer goes unread.
  std::lock_guard lock(wake_hub_->mutex);
  wake_hub_->wake = nullptr;
}

std::size_t Editor::clamped_active() const { return tabs_.empty() ? 0 : std::min(active_, tabs_.size() - 1); }

OpenTab* Editor::active_tab() { return tabs_.empty() ? nullptr : &tabs_[clamped_active()]; }

void Editor::set_status(StatusKind kind, std::string text) {
  status_kind_ = kind;
  status_text_ = std::move(text);
}

void Editor::record_recent_file(const stdfs::path& path) {
  std::erase_if(recent_files_, [&](const stdfs::path& p) { return same_path(p, path); });
  recent_files_.push_front(path);
  while (recent_files_.size() > kMaxRecentFiles) recent_files_.pop_back();
}

namespace {

// A text tab opened at a place: the line and the text near it go to the
// find bar's reveal.
void reveal_in_tab(OpenTab& tab, std::optional<std::uint32_t> line, const std::optional<std::string>& text) {
  if (tab.file.kind != TabKind::Text) return;
  const std::optional<std::size_t> at = line ? std::optional<std::size_t>(*line) : std::nullopt;
  const std::optional<std::string_view> needle = text ? std::optional<std::string_view>(*text) : std::nullopt;
  reveal_line(tab.find, tab.file.document, tab.file.selections, at, needle);
}

}  // namespace

OpenTab Editor::load_open_tab(const stdfs::path& path) {
  OpenTab tab;
  if (tab_kind_of(path) == TabKind::Text) {
    // Nothing of the file is read here: the tab reads "Loading…" until the
    // pool has it.
    tab.file = loading_tab(path);
    start_load(tab.file);
  } else {
    tab.file = load_tab(path);
  }
  tab.view.language = extension_key(path);
  tab.view.path = path;
  return tab;
}

void Editor::start_load(const EditorTab& tab) {
  auto slot = std::make_shared<LoadSlot>();
  slot->wake = services_.wake;
  TabLoad load;
  load.tab_id = tab.id;
  load.slot = slot;
  loads_.push_back(std::move(load));
  services_.pool->post([slot, path = tab.path, root = workspace_root_, &clock = *services_.clock,
                        first_from = services_.background_open_bytes] {
    // A large file shows its first lines while the rest is read and built.
    std::error_code ec;
    const std::uintmax_t size = stdfs::file_size(path, ec);
    if (!ec && size >= first_from && size > 0) {
      if (auto first = read_text_prefix(path, kFirstScreenBytes)) {
        std::lock_guard lock(slot->mutex);
        slot->first_lines = std::move(*first);
        if (slot->wake) slot->wake();
      }
    }
    if (slot->abandoned.load()) return;
    // The reading, the check of the bytes, the text's build and the
    // recovery store's copy.
    EditorTab loaded = load_tab(path);
    if (slot->abandoned.load()) return;
    (void)restore_recovery(loaded, root, clock);
    if (slot->abandoned.load()) return;
    std::optional<ServerTarget> target = server_target_for_file(extension_key(path), path);
    std::lock_guard lock(slot->mutex);
    slot->target = std::move(target);
    slot->done = std::move(loaded);
    if (slot->wake) slot->wake();
  });
}

Editor::TabLoad* Editor::load_of(const OpenTab& tab) {
  for (TabLoad& load : loads_) {
    if (load.tab_id == tab.file.id) return &load;
  }
  return nullptr;
}

void Editor::take_finished_loads() {
  if (loads_.empty()) return;
  std::erase_if(loads_, [&](TabLoad& load) {
    auto tab = std::find_if(tabs_.begin(), tabs_.end(), [&](const OpenTab& t) { return t.file.id == load.tab_id; });
    std::optional<EditorTab> done;
    std::optional<std::string> first_lines;
    std::optional<ServerTarget> target;
    {
      std::lock_guard lock(load.slot->mutex);
      done.swap(load.slot->done);
      first_lines.swap(load.slot->first_lines);
      target.swap(load.slot->target);
    }
    if (done) lsp_->remember_target(extension_key(done->path), done->path, std::move(target));
    if (tab == tabs_.end()) {
      load.slot->abandoned.store(true);
      // A whole text freed here would stall the frame.
      if (done) services_.pool->post([gone = std::make_shared<EditorTab>(std::move(*done))]() mutable { gone.reset(); });
      return true;
    }
    if (load.taken) {
      // The view has laid out the whole text once: a scroll to the line is
      // no longer held to the first lines' height.
      if (load.line) reveal_in_tab(*tab, load.line, load.text);
      if (load.place) place_in_tab(*tab, *load.place);
      if (load.server_place) place_in_tab(*tab, *load.server_place);
      return true;
    }
    if (!done) {
      if (first_lines) show_first_lines(tab->file, *first_lines);
      return false;
    }
    finish_loading(tab->file, *done);
    // A reveal of a text opens the find bar now, so the frame that scrolls
    // to it already has the bar's rows above the text.
    if (load.line && load.text) reveal_in_tab(*tab, load.line, load.text);
    // `done` shares the text with the tab now: letting it go costs nothing.
    load.taken = true;
    return !load.line && !load.place && !load.server_place;
  });
}

Editor::TabSave* Editor::save_of(const OpenTab& tab) {
  for (TabSave& save : saves_) {
    if (save.tab_id == tab.file.id) return &save;
  }
  return nullptr;
}

bool Editor::saving(const OpenTab& tab) const {
  return std::any_of(saves_.begin(), saves_.end(), [&](const TabSave& s) { return s.tab_id == tab.file.id; });
}

bool Editor::start_tab_save(OpenTab& tab, bool force, AfterSave after) {
  if (TabSave* running = save_of(tab)) {
    if (after > running->after) running->after = after;
    return false;
  }
  auto slot = std::make_shared<SaveSlot>();
  SaveInput input = save_input(tab.file, force, workspace_root_);
  TabSave save;
  save.tab_id = tab.file.id;
  save.revision = input.revision;
  save.slot = slot;
  save.after = after;
  saves_.push_back(std::move(save));
  services_.pool->post([slot, input = std::move(input), wake = job_wake()] {
    SaveOutcome outcome = write_save(input);
    {
      std::lock_guard lock(slot->mutex);
      slot->done = std::move(outcome);
    }
    wake();
  });
  return true;
}

void Editor::take_finished_saves() {
  for (std::size_t i = 0; i < saves_.size();) {
    std::optional<SaveOutcome> done;
    {
      std::lock_guard lock(saves_[i].slot->mutex);
      done.swap(saves_[i].slot->done);
    }
    if (!done) {
      ++i;
      continue;
    }
    const TabSave save = std::move(saves_[i]);
    saves_.erase(saves_.begin() + static_cast<std::ptrdiff_t>(i));
    auto tab = std::find_if(tabs_.begin(), tabs_.end(), [&](const OpenTab& t) { return t.file.id == save.tab_id; });
    // A tab replaced or dropped meanwhile: its file is written, its answer
    // has no tab.
    if (tab == tabs_.end()) continue;
    const std::size_t index = static_cast<std::size_t>(tab - tabs_.begin());
    const bool written = apply_save(tab->file, std::move(*done), save.revision);
    switch (save.after) {
      case AfterSave::Nothing:
        if (written && save.again && tab->dirty()) (void)start_tab_save(*tab, false);
        break;
      case AfterSave::CloseIfWritten:
        // A refused save keeps the unsaved-changes window, now showing the
        // save's notice.
        if (written) {
          close_tab(index);
        } else {
          pending_close_ = index;
          active_ = index;
        }
        break;
      case AfterSave::AskClose:
        request_close_tab(index);
        break;
      case AfterSave::Close:
        close_tab(index);
        break;
    }
    // The list may have changed under the calls above: start over.
    i = 0;
  }
}

void Editor::open_file(const stdfs::path& path, std::optional<std::uint32_t> line, std::optional<std::string> text) {
  for (std::size_t i = 0; i < tabs_.size(); ++i) {
    if (!same_path(tabs_[i].file.path, path)) continue;
    active_ = i;
    record_recent_file(path);
    reveal_or_defer(tabs_[i], line, std::move(text));
    return;
  }
  record_recent_file(path);
  OpenTab tab = load_open_tab(path);
  tab.preview = true;
  reveal_or_defer(tab, line, std::move(text));
  // A preview tab is replaced only while it has no unsaved changes (the
  // frame clears the flag of an edited tab, but a tab restored with unsaved
  // text may not have been drawn yet).
  for (std::size_t i = 0; i < tabs_.size(); ++i) {
    if (tabs_[i].preview && !tabs_[i].pinned && !tabs_[i].dirty()) {
      tabs_[i] = std::move(tab);
      active_ = i;
      return;
    }
  }
  tabs_.push_back(std::move(tab));
  active_ = tabs_.size() - 1;
}

void Editor::focus_text() {
  if (OpenTab* tab = active_tab(); tab != nullptr && tab->file.kind == TabKind::Text)
    tab->view.text.focus_request = true;
}

void Editor::reveal_or_defer(OpenTab& tab, std::optional<std::uint32_t> line, std::optional<std::string> text) {
  if (TabLoad* load = load_of(tab)) {
    // Revealed in the whole text, once it is there.
    if (line) {
      load->line = line;
      load->text = std::move(text);
      load->place.reset();
      load->server_place.reset();
    }
    return;
  }
  reveal_in_tab(tab, line, text);
}

Editor::TabLoad* Editor::pending_load_of(const OpenTab& tab) {
  TabLoad* load = load_of(tab);
  return load != nullptr && !load->taken ? load : nullptr;
}

void Editor::open_lsp_location(const lsp::LspLocation& location) {
  if (const auto path = lsp::path_from_file_uri(location.uri)) open_file(*path);
  OpenTab* tab = active_tab();
  if (tab == nullptr || tab->file.kind != TabKind::Text) return;
  if (TabLoad* load = pending_load_of(*tab)) {
    // The first lines only: a place past them would be clamped to their end.
    load->server_place = location;
    load->place.reset();
    load->line.reset();
    return;
  }
  place_in_tab(*tab, location);
}

void Editor::place_in_tab(OpenTab& tab_ref, const lsp::LspLocation& location) {
  OpenTab* tab = &tab_ref;
  // A load may have found bytes that are not text.
  if (tab->file.kind != TabKind::Text) return;
  const Rope& text = tab->file.document.text();
  auto to_char = [&](std::uint32_t line, std::uint32_t character) {
    if (line >= text.line_count()) return text.size();
    return text.char_of_utf16_position(line, character);
  };
  const std::size_t start = to_char(location.range.start_line, location.range.start_character);
  const std::size_t end = to_char(location.range.end_line, location.range.end_character);
  unfold_line(tab->view.text.folds, text.line_of_char(std::min(start, text.size())));
  tab->file.selections.set_selection_ranges({SelectionRange{start, end}}, text.size());
  tab->file.selections.reveal_caret = true;
  tab->file.selections.reveal_mode = RevealMode::Vertical;
  tab->file.selections.blink_reset = true;
}

void Editor::request_close_tab(std::size_t index) {
  if (index >= tabs_.size()) return;
  if (TabSave* save = save_of(tabs_[index])) {
    // Whether it still has unsaved changes is known once the save answers.
    if (save->after == AfterSave::Nothing) save->after = AfterSave::AskClose;
    return;
  }
  if (!tabs_[index].dirty()) {
    close_tab(index);
    return;
  }
  pending_close_ = index;
  active_ = index;
}

void Editor::close_tab(std::size_t index) {
  if (index >= tabs_.size()) return;
  if (TabSave* save = save_of(tabs_[index])) {
    // The write is under way: the tab goes once it has answered, so the
    // recovery copy is not removed under a save that may fail.
    save->after = AfterSave::Close;
    if (pending_close_ && *pending_close_ == index) pending_close_.reset();
    return;
  }
  close_on_server(tabs_[index]);
  // A tab closed while it loads never took the store's copy: the copy stays
  // for the next open.
  if (!tabs_[index].file.loading) remove_recovery_file_for(workspace_root_, tabs_[index].file.path);
  if (tabs_[index].file.kind == TabKind::Text) forget_format_work(tabs_[index].file.path);
  tabs_.erase(tabs_.begin() + static_cast<std::ptrdiff_t>(index));
  if (pending_close_) {
    if (*pending_close_ == index) {
      pending_close_.reset();
    } else if (*pending_close_ > index) {
      --*pending_close_;
    }
  }
  if (dragging_tab_) {
    if (*dragging_tab_ == index) {
      dragging_tab_.reset();
    } else if (*dragging_tab_ > index) {
      --*dragging_tab_;
    }
  }
  if (active_ > index) --active_;
  active_ = clamped_active();
}

void Editor::close_other_tabs(std::size_t index) {
  const std::uint64_t chosen = index < tabs_.size() ? tabs_[index].file.id : 0;
  std::vector<OpenTab> kept;
  std::optional<std::size_t> chosen_at;
  for (OpenTab& tab : tabs_) {
    const bool is_chosen = chosen != 0 && tab.file.id == chosen;
    if (!is_chosen && !tab.pinned && !tab.dirty()) {
      close_on_server(tab);
      continue;
    }
    if (is_chosen) chosen_at = kept.size();
    kept.push_back(std::move(tab));
  }
  tabs_ = std::move(kept);
  active_ = chosen_at.value_or(0);
  pending_close_.reset();
  dragging_tab_.reset();
}

void Editor::close_on_server(const OpenTab& tab) {
  if (!tab.view.language_state.opened || !tab.view.path) return;
  std::optional<ServerTarget> target = lsp_->target_for(tab.view.language, *tab.view.path);
  if (!target) return;
  send_to_lsp_worker(*lsp_, lsp::command::DidClose{std::move(target->server_id), std::move(target->root_uri),
                                                   lsp::file_uri_from_path(*tab.view.path)});
}

std::optional<EditorLocation> Editor::current_location() const {
  if (active_ >= tabs_.size()) return std::nullopt;
  const OpenTab& tab = tabs_[active_];
  const Selection& first = tab.file.selections.selections.front();
  return EditorLocation{tab.file.path, first.anchor, first.head, tab.view.text.scroll_y};
}

void Editor::go_to_location(const EditorLocation& location) {
  open_file(location.path);
  OpenTab* tab = active_tab();
  if (tab == nullptr) return;
  if (TabLoad* load = pending_load_of(*tab)) {
    load->place = location;
    load->server_place.reset();
    load->line.reset();
    return;
  }
  place_in_tab(*tab, location);
}

void Editor::place_in_tab(OpenTab& tab_ref, const EditorLocation& location) {
  OpenTab* tab = &tab_ref;
  const std::size_t limit = tab->file.document.size();
  const std::size_t anchor = std::min(location.anchor, limit);
  const std::size_t head = std::min(location.head, limit);
  tab->file.selections.selections = {Selection{std::nullopt, anchor, head}};
  unfold_line(tab->view.text.folds, tab->file.document.line_of_char(head));
  tab->view.text.pending_scroll_y = location.scroll_y;
  tab->file.selections.reveal_caret = true;
  tab->file.selections.reveal_mode = RevealMode::Both;
  tab->file.selections.blink_reset = true;
}

void Editor::navigate_back() {
  const auto here = current_location();
  if (!here) return;
  if (auto to = navigation_.back(*here)) go_to_location(*to);
}

void Editor::navigate_forward() {
  const auto here = current_location();
  if (!here) return;
  if (auto to = navigation_.forward(*here)) go_to_location(*to);
}

void Editor::toggle_markdown_preview(std::size_t index) {
  if (index >= tabs_.size() || !is_markdown_path(tabs_[index].file.path)) return;
  const stdfs::path path = tabs_[index].file.path;
  if (std::find(preview_windows_.begin(), preview_windows_.end(), path) != preview_windows_.end()) {
    close_preview_window(path);
    return;
  }
  preview_windows_.push_back(path);
  focused_preview_ = path;
}

void Editor::close_preview_window(const stdfs::path& path) {
  std::erase_if(preview_windows_, [&](const stdfs::path& p) { return same_path(p, path); });
  preview_text_cache_.erase(path);
  preview_state_.parts_cache.erase(path);
  if (focused_preview_ && same_path(*focused_preview_, path)) {
    focused_preview_ = preview_windows_.empty() ? std::nullopt : std::optional<stdfs::path>(preview_windows_.back());
  }
  fix_focused_preview();
}

void Editor::open_preview(const stdfs::path& path) {
  if (std::find(preview_windows_.begin(), preview_windows_.end(), path) == preview_windows_.end()) {
    preview_windows_.push_back(path);
  }
  focused_preview_ = path;
}

void Editor::fix_focused_preview() {
  if (preview_windows_.empty()) {
    focused_preview_.reset();
    return;
  }
  if (!focused_preview_ ||
      std::find(preview_windows_.begin(), preview_windows_.end(), *focused_preview_) == preview_windows_.end()) {
    focused_preview_ = preview_windows_.back();
  }
}

std::optional<std::string> Editor::open_in_default_app(const stdfs::path& path) const {
  std::error_code ec;
  if (!stdfs::exists(stdfs::status(path, ec))) {
    return "Could not open " + path.string() + " \u2014 the file no longer exists on disk.";
  }
  if (!services_.system) return "Could not open " + path.string() + ": no system opener";
  return services_.system->open_with_system(path);
}

void Editor::swap_tabs(std::size_t i, std::size_t j) {
  std::swap(tabs_[i], tabs_[j]);
  auto follow = [&](std::size_t& k) {
    if (k == i) {
      k = j;
    } else if (k == j) {
      k = i;
    }
  };
  follow(active_);
  if (pending_close_) follow(*pending_close_);
  if (dragging_tab_) follow(*dragging_tab_);
}

void Editor::move_dragged_tab(ui::Context& ctx) {
  if (!dragging_tab_) return;
  const ui::Pointer& pointer = ctx.input().pointer;
  if (pointer.released[0] || !pointer.down[0]) {
    dragging_tab_.reset();
    return;
  }
  if (!pointer.position || *dragging_tab_ >= tabs_.size()) return;
  const float x = (*pointer.position)[0];
  for (const TabRect& r : layout_.tabs) {
    if (x < r.rect.x0 || x >= r.rect.x1 || r.index >= tabs_.size()) continue;
    const std::size_t from = *dragging_tab_;
    if (r.index != from) {
      swap_tabs(from, r.index > from ? from + 1 : from - 1);
      ctx.request_repaint("tab drag");
    }
    break;
  }
}

void Editor::apply_strip_requests(ui::Context& ctx, const TabStripRequests& requests) {
  // 1-2. A drag starts, or the dragged tab moves one place towards the pointer.
  if (requests.drag_tab && *requests.drag_tab < tabs_.size()) dragging_tab_ = *requests.drag_tab;
  move_dragged_tab(ctx);
  // 3. Activate.
  if (requests.select_tab) {
    active_ = *requests.select_tab;
    if (*requests.select_tab < tabs_.size()) record_recent_file(tabs_[*requests.select_tab].file.path);
  }
  // 4. The Markdown preview.
  if (requests.toggle_preview) toggle_markdown_preview(*requests.toggle_preview);
  // 5. Keep open.
  if (requests.keep_open && *requests.keep_open < tabs_.size()) tabs_[*requests.keep_open].preview = false;
  // 6. The system's application; its failure is the tab's notice.
  if (requests.open_externally && *requests.open_externally < tabs_.size()) {
    OpenTab& tab = tabs_[*requests.open_externally];
    tab.file.notice = open_in_default_app(tab.file.path);
  }
  // 7. Pin.
  if (requests.toggle_pin && *requests.toggle_pin < tabs_.size()) {
    OpenTab& tab = tabs_[*requests.toggle_pin];
    tab.pinned = !tab.pinned;
    if (tab.pinned) tab.preview = false;
  }
  // 8. Close others.
  if (requests.close_other_tabs) close_other_tabs(*requests.close_other_tabs);
  // 9. Close.
  if (requests.close_tab) request_close_tab(*requests.close_tab);
}

std::string Editor::retained_state_text() const {
  std::size_t md_blocks = 0;
  for (const auto& [path, cached] : preview_state_.parts_cache) md_blocks += cached.parts.size();
  return "editor docs " + std::to_string(tabs_.size()) + " recent " + std::to_string(recent_files_.size()) +
         " mermaid " + std::to_string(preview_state_.mermaid.textures.size()) + " md blocks " +
         std::to_string(md_blocks);
}

}  // namespace vessarin::editor
