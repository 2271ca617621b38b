// The JSON writer's escaping of a string, for writers that put their bytes
// together by hand (a file written without building a document, a message
// whose long text is spliced into a frame). Quote, backslash and the short
// control escapes (\b \f \n \r \t) take a backslash, the other control
// characters go as \u00xx (lowercase hex); every other byte, non-ASCII and
// DEL included, goes as it is, so valid UTF-8 stays valid and the text is the
// one nlohmann's writer gives. Bytes that are not UTF-8 are not mended here:
// a writer that may meet them decides (e.g. through json::dump_compact).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vessarin::json {

// The size `text` takes once escaped, without the quotes.
std::size_t escaped_text_size(std::string_view text);

// Appends `text` escaped, without the quotes.
void append_escaped_text(std::string& out, std::string_view text);

// Appends `text` as a JSON string: quote, the escaped text, quote.
void append_string_literal(std::string& out, std::string_view text);

}  // namespace vessarin::json
