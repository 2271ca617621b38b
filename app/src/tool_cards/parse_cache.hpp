// A card's parse kept between frames in the toolkit's memory under the
// card's id, and reused while the result text is the same: the same buffer,
// length and hash. The parse holds slices of the text, so a text that moved
// to another buffer is parsed again even when its bytes are equal.
#pragma once

#include <cstddef>
#include <functional>
#include <string_view>
#include <utility>

#include "ui/context.hpp"
#include "ui/ids.hpp"

namespace vessarin::tool_cards {

template <class T>
struct CachedParse {
  const char* data = nullptr;
  std::size_t length = 0;
  std::size_t hash = 0;
  T value;
};

template <class T, class Parse>
const T& cached_parse(ui::Context& ctx, ui::WidgetId card_id, std::string_view text, Parse&& parse) {
  const ui::WidgetId id = ui::with_word(card_id, "parse");
  const std::size_t hash = std::hash<std::string_view>{}(text);
  CachedParse<T>* cached = ctx.memory().get<CachedParse<T>>(id);
  if (cached && cached->data == text.data() && cached->length == text.size() && cached->hash == hash) {
    return cached->value;
  }
  return ctx.memory().insert(id, CachedParse<T>{text.data(), text.size(), hash, parse(text)}).value;
}

}  // namespace vessarin::tool_cards
