/*
 * Keeps two bounded stacks of editor locations. Each step takes the newest entry from one and puts
 * the position being left on the other, so steps can be retraced.
 */
#include "editor/navigation.hpp"

#include <utility>

namespace vessarin::editor {

namespace {

void push_bounded(std::deque<EditorLocation>& stack, EditorLocation location) {
  stack.push_back(std::move(location));
  while (stack.size() > NavigationHistory::kMaxEntries) stack.pop_front();
}

}  // namespace

void NavigationHistory::push(EditorLocation location) {
  // Anchor and scroll are not compared: a repeat keeps the older ones and leaves the forward stack
  // alone.
  if (!back_.empty() && back_.back().path == location.path && back_.back().head == location.head) return;
  push_bounded(back_, std::move(location));
  forward_.clear();
}

std::optional<EditorLocation> NavigationHistory::back(EditorLocation current) {
  if (back_.empty()) return std::nullopt;
  EditorLocation to = std::move(back_.back());
  back_.pop_back();
  push_bounded(forward_, std::move(current));
  return to;
}

std::optional<EditorLocation> NavigationHistory::forward(EditorLocation current) {
  if (forward_.empty()) return std::nullopt;
  EditorLocation to = std::move(forward_.back());
  forward_.pop_back();
  push_bounded(back_, std::move(current));
  return to;
}

}  // namespace vessarin::editor
