// What the JSON readers (util/json.cpp, util/json_strict.cpp) share of
// their input: a char iterator that publishes how far the lexer has read, so
// a SAX handler can name where the errors it raises itself stand.
#pragma once

#include <cstddef>
#include <iterator>
#include <string_view>

namespace vessarin::json::detail {

// nlohmann's lexer pulls one byte at a time through it.
class CountingIterator {
 public:
  using iterator_category = std::forward_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  CountingIterator() = default;
  CountingIterator(const char* p, const char** cursor) : p_(p), cursor_(cursor) {}

  reference operator*() const { return *p_; }
  CountingIterator& operator++() {
    ++p_;
    *cursor_ = p_;
    return *this;
  }
  CountingIterator operator++(int) {
    CountingIterator old = *this;
    ++*this;
    return old;
  }
  bool operator==(const CountingIterator& other) const { return p_ == other.p_; }
  bool operator!=(const CountingIterator& other) const { return p_ != other.p_; }

 private:
  const char* p_ = nullptr;
  const char** cursor_ = nullptr;
};

// The reason in one of nlohmann's parse error texts ("[json.exception.
// parse_error.101] parse error at line 1, column 5: syntax error while
// parsing value - ..."): what follows the position, which the readers give
// in their own terms.
inline std::string_view parse_error_reason(std::string_view what) {
  if (what.starts_with("[json.exception.")) {
    if (auto close = what.find("] "); close != std::string_view::npos) what.remove_prefix(close + 2);
  }
  if (what.starts_with("parse error")) {
    if (auto colon = what.find(": "); colon != std::string_view::npos) what.remove_prefix(colon + 2);
  }
  return what;
}

}  // namespace vessarin::json::detail
