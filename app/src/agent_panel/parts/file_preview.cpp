/*
 * Shows the start of one file in a floating window, drawn from a copy kept in the context's
 * memory. The loader runs only when the remembered path differs from the requested one. It returns
 * either text with line offsets or a path with an error, and the drawing code checks the error
 * first. Closing the window drops both the path and the copy, so opening the same file again reads
 * the disk anew.
 */
#include "agent_panel/parts/file_preview.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <imgui.h>

#include <cerrno>
#include <cstring>

#include "ui/fonts.hpp"
#include "ui/ids.hpp"
#include "ui/modal_chrome.hpp"
#include "util/text.hpp"
#include "util/unique_fd.hpp"

namespace vessarin::agent_panel {

namespace {

// The path is set on failure too, so the window's path comparison matches and a failed load is not
// repeated every frame.
FilePreviewText preview_failed(const std::filesystem::path& path, std::string why) {
  FilePreviewText out;
  out.path = path;
  out.error = std::move(why);
  return out;
}

}  // namespace

FilePreviewText load_file_preview(const std::filesystem::path& path) {
  // O_NONBLOCK: a FIFO swapped in after the check must not hang the frame.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (!fd) return preview_failed(path, "Could not open " + path.string() + ": " + std::strerror(errno));
  struct stat st {};
  // The open descriptor is examined, not the path, so the file checked is the one read even if the
  // path is replaced meanwhile.
  if (::fstat(fd.get(), &st) != 0) return preview_failed(path, "Could not read " + path.string() + ": " + std::strerror(errno));
  if (!S_ISREG(st.st_mode)) return preview_failed(path, "Not a regular file: " + path.string());
  std::string bytes;
  bytes.resize(kFilePreviewBytes);
  std::size_t got = 0;
  // A read may return fewer bytes than asked, so the loop goes on until the buffer is full or the
  // file ends.
  while (got < bytes.size()) {
    const ssize_t n = ::read(fd.get(), bytes.data() + got, bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return preview_failed(path, "Could not read " + path.string() + ": " + std::strerror(errno));
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  bytes.resize(got);
  FilePreviewText out;
  out.path = path;
  // A file of exactly 524288 bytes is not truncated; one of 524289 is.
  out.truncated = static_cast<std::uint64_t>(st.st_size) > got;
  // A cut in the middle of a character is not an invalid byte of the file.
  if (out.truncated) bytes.resize(text::floor_char_boundary(bytes, bytes.size()));
  out.text = text::lossy_utf8(bytes);
  // Offsets refer to the converted text, whose length can differ from the bytes read. "a\nb\n"
  // gives 0 and 2, as a final newline opens no further line; empty text still has one line at 0.
  out.lines.push_back(0);
  for (std::size_t i = 0; i < out.text.size(); ++i) {
    if (out.text[i] == '\n' && i + 1 < out.text.size()) out.lines.push_back(i + 1);
  }
  return out;
}

void draw_file_preview_window(ui::Context& ctx, std::optional<std::filesystem::path>& preview_path) {
  if (!preview_path) return;
  const ui::WidgetId key = ui::text_id("file_preview_text");
  FilePreviewText* loaded = ctx.memory().get<FilePreviewText>(key);
  if (!loaded || loaded->path != *preview_path) {
    loaded = &ctx.memory().insert(key, load_file_preview(*preview_path));
  }
  bool open = true;
  const std::string title = preview_path->filename().string();
  ui::FloatingWindowOptions options;
  options.default_width = 640;
  options.max_height = 520;
  options.resizable = true;
  ui::floating_window(ctx, "file_preview", title, open, options, [&] {
    ImGui::TextDisabled("%s", loaded->path.string().c_str());
    if (loaded->error) {
      ImGui::TextWrapped("%s", loaded->error->c_str());
      return;
    }
    if (loaded->truncated) ImGui::TextDisabled("Showing the first 512 KB.");
    ImGui::BeginChild("file_preview_body", ImVec2(0, 420), true, ImGuiWindowFlags_HorizontalScrollbar);
    ImGui::PushFont(ui::monospace_font(13));
    // Only the rows in view are drawn; this relies on equal row heights, which unwrapped lines in
    // one font give.
    ImGuiListClipper clipper;
    clipper.Begin(static_cast<int>(loaded->lines.size()));
    const std::string& t = loaded->text;
    while (clipper.Step()) {
      for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
        const std::size_t start = loaded->lines[static_cast<std::size_t>(i)];
        const std::size_t end = static_cast<std::size_t>(i) + 1 < loaded->lines.size()
                                    ? loaded->lines[static_cast<std::size_t>(i) + 1]
                                    : t.size();
        // The range reaches the next line's start and so includes the line ending. In "ab\r\ncd"
        // the first line spans 0 to 4 and is trimmed to 2.
        std::size_t stop = end;
        while (stop > start && (t[stop - 1] == '\n' || t[stop - 1] == '\r')) --stop;
        ImGui::TextUnformatted(t.data() + start, t.data() + stop);
      }
    }
    ImGui::PopFont();
    ImGui::EndChild();
  });
  if (!open) {
    preview_path.reset();
    ctx.memory().remove(key);
  }
}

}  // namespace vessarin::agent_panel
