// The editor's rope takes every file a person opens and every edit made to
// it. Any bytes load and come back as their lossy decoding; a stream of edits
// read from the input keeps the rope equal to a plain string of characters,
// with its counts, lines and offsets; the comment and string scanner and the
// word and cluster steps take any text.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "editor/base/motion.hpp"
#include "editor/base/rope.hpp"
#include "editor/base/typing.hpp"
#include "editor/base/unicode.hpp"
#include "util/text.hpp"

using namespace vessarin::editor;

namespace {

void check_equal(const Rope& r, const std::u32string& model) {
  if (r.size() != model.size() || r.to_u32() != model || !r.check_invariants()) std::abort();
  if (r.line_count() != static_cast<std::size_t>(std::count(model.begin(), model.end(), U'\n')) + 1) std::abort();
  std::size_t line = 0, start = 0;
  for (std::size_t i = 0; i <= model.size(); ++i) {
    if (i == model.size() || model[i] == U'\n') {
      if (r.line_start(line) != start) std::abort();
      std::size_t end = i;
      if (i < model.size() && end > start && model[end - 1] == U'\r') --end;
      if (r.line_len(line) != end - start) std::abort();
      ++line;
      start = i + 1;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const Rope loaded = Rope::from_utf8(input);
  if (loaded.to_utf8() != vessarin::text::lossy_utf8(input)) std::abort();
  if (loaded.byte_size() != loaded.to_utf8().size()) std::abort();
  (void)in_comment_or_string(loaded, loaded.size() / 2);
  for (std::size_t p = 0; p < std::min<std::size_t>(loaded.size(), 64); ++p) {
    if (next_grapheme_boundary(loaded, p) <= p || prev_grapheme_boundary(loaded, p + 1) > p) std::abort();
    (void)next_word_end(loaded, p);
    (void)prev_word_start(loaded, p);
  }

  // The input as edits: each op byte and two position bytes; the text comes
  // from the input itself.
  const std::u32string chars = decode_utf8(input);
  Rope r;
  std::u32string model;
  for (std::size_t i = 0; i + 3 <= size; i += 3) {
    const std::size_t a = data[i + 1] * (model.size() + 1) / 256;
    const std::size_t b = a + data[i + 2] % 64;
    switch (data[i] % 3) {
      case 0: {
        const std::size_t from = data[i + 2] * chars.size() / 256;
        const std::u32string_view t = std::u32string_view(chars).substr(from, data[i] % 97);
        r.insert(a, t);
        model.insert(std::min(a, model.size()), t);
        break;
      }
      case 1:
        r.remove(a, b);
        if (a < model.size()) model.erase(a, std::min(b, model.size()) - a);
        break;
      default: {
        const Rope snapshot = r;
        r.insert(a, U"\r\n\U0001F600");
        if (snapshot.size() != model.size()) std::abort();
        model.insert(std::min(a, model.size()), U"\r\n\U0001F600");
        break;
      }
    }
  }
  check_equal(r, model);
  return 0;
}
