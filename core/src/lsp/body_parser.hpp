// The reader of a server message's body: one JSON value, as the lenient JSON
// reader accepts it (a repeated key keeps its last value at the first key's
// place, nesting at most 512 deep, white space and a leading byte order mark
// allowed around it), read straight from the frame's bytes.
//
// It exists because the general reader pulls the body through nlohmann's
// lexer a byte at a time and grows every object and array one member at a
// time, which holds a server's output to a fraction of what the pipe
// carries. This one scans runs of plain bytes at once and gives every
// container its exact size when it closes: a container's members wait on
// one scratch stack that the parser keeps from message to message.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/json.hpp"

namespace vessarin::lsp {

// The deepest nesting a body may have, as for the general reader.
inline constexpr std::size_t kMaxBodyDepth = 512;

class LspBodyParser {
 public:
  LspBodyParser();
  LspBodyParser(LspBodyParser&&) noexcept;
  LspBodyParser& operator=(LspBodyParser&&) noexcept;
  ~LspBodyParser();

  // The value `text` holds, or nothing when it is not exactly one JSON value.
  std::optional<Json> parse(std::string_view text);

 private:
  struct Open {
    bool object;
    std::size_t values_from;  // where its members start on values_
    std::size_t keys_from;    // and on keys_ (objects)
  };

  void close_container();
  void close_object(const Open& open);

  std::vector<Json> values_;       // the members of every open container, innermost last
  std::vector<std::string> keys_;  // the keys of the open objects' members
  std::vector<Open> open_;
  std::vector<std::string_view> sorted_keys_;  // a wide object's keys, checked for repeats
};

}  // namespace vessarin::lsp
