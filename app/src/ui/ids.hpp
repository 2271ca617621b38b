// Widget ids beyond the toolkit's label ids: ids made from a (text, number)
// pair, so rows of a list keep their identity whatever their labels say, and
// an element's id combined with a short word for its transient memory
// ("modal_pos", "resize").
#pragma once

#include <imgui.h>

#include <cstdint>
#include <string_view>

namespace vessarin::ui {

using WidgetId = ImGuiID;

// The id of the pair (text, number); independent of the id stack, so the
// same pair names the same element wherever it is asked. Never 0.
WidgetId pair_id(std::string_view text, std::uint64_t number);

// The id of `text` alone, independent of the id stack. Never 0.
WidgetId text_id(std::string_view text);

// `id` combined with `word`: the key of one piece of an element's memory. Never 0.
WidgetId with_word(WidgetId id, std::string_view word);

// Pushes `id` onto the toolkit's id stack for a scope, so widgets drawn inside
// are told apart by it.
class IdScope {
 public:
  explicit IdScope(WidgetId id);
  ~IdScope();
  IdScope(const IdScope&) = delete;
  IdScope& operator=(const IdScope&) = delete;
};

}  // namespace vessarin::ui
