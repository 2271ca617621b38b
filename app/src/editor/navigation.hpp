// Where the operator was: the locations the editor steps back and forward
// through (Alt+Left, Alt+Right), each a file, its first selection and how far
// it was scrolled.
#pragma once

#include <cstddef>
#include <deque>
#include <filesystem>
#include <optional>

namespace vessarin::editor {

struct EditorLocation {
  std::filesystem::path path;
  std::size_t anchor = 0;
  std::size_t head = 0;
  float scroll_y = 0;  // points
  bool operator==(const EditorLocation&) const = default;
};

class NavigationHistory {
 public:
  static constexpr std::size_t kMaxEntries = 64;

  // Nothing when the newest back entry has the same path and head; otherwise
  // the location goes on the back stack (the oldest past 64 dropped) and the
  // forward stack is emptied.
  void push(EditorLocation location);
  // The newest back entry, with `current` kept for forward; nothing (and no
  // change) when there is none.
  std::optional<EditorLocation> back(EditorLocation current);
  // The same the other way.
  std::optional<EditorLocation> forward(EditorLocation current);

  bool can_go_back() const { return !back_.empty(); }
  bool can_go_forward() const { return !forward_.empty(); }
  const std::deque<EditorLocation>& back_stack() const { return back_; }
  const std::deque<EditorLocation>& forward_stack() const { return forward_; }

 private:
  std::deque<EditorLocation> back_;
  std::deque<EditorLocation> forward_;
};

}  // namespace vessarin::editor
