// The change a server that takes incremental changes is sent after an edit:
// the one stretch by which the document's text before and after differ,
// found from the common start and end of the two texts, so the worker needs
// nothing of the editor but the new text. The stretch is named as the
// protocol counts: zero-based lines ended by "\r\n", "\r" or "\n", and
// columns in UTF-16 code units.
#pragma once

#include <cstddef>
#include <string_view>

#include "lsp/records.hpp"

namespace vessarin::lsp {

struct TextChange {
  LspRange range;  // the replaced stretch of the text before
  // The bytes of the text after that take its place.
  std::size_t after_from = 0;
  std::size_t after_to = 0;
};

// Both texts valid UTF-8. The stretch never starts or ends inside a
// character or between the "\r" and "\n" of a line break; equal texts give
// an empty stretch. Lines and columns beyond 32 bits are held at the largest
// value.
TextChange text_change(std::string_view before, std::string_view after);

}  // namespace vessarin::lsp
