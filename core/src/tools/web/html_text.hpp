// Turning untrusted HTML into plain text for the model. Every pass here is a
// hand-written scanner that is linear in the page size: a hostile page (an
// unclosed <script>, thousands of unterminated tags) cannot make the
// conversion slow, and there is no regex match budget that could silently
// leave markup behind.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vessarin::tools::web {

// Named entities (&nbsp; &lt; &gt; &quot; &#39; &apos; &mdash; &ndash;
// &hellip; &rsquo; &lsquo; &ldquo; &rdquo; &amp;) one level deep, then
// numeric references "&#NNN;" / "&#xHHH;" (lower-case x only). A numeric
// reference that does not name a Unicode scalar value stays as written.
std::string decode_html_entities(std::string_view text);

// Every run of Unicode white space becomes one space; the ends are trimmed.
std::string collapse_white_space(std::string_view text);

// The first <title> of a page, decoded and collapsed; nothing when absent or empty.
std::optional<std::string> html_title(std::string_view page);

// Readable text of a whole page: title as a "# " heading (unless the text
// already starts with it), invisible elements dropped, block ends as line
// breaks, tags removed, entities decoded, blank-line runs folded to one.
std::string html_page_to_text(std::string_view page);

// One line of text from a fragment: tags become spaces, entities decoded,
// white space collapsed.
std::string html_fragment_to_text(std::string_view fragment);

// True when the (trimmed) body looks like HTML by one of the usual markers.
bool looks_like_html(std::string_view body);

}  // namespace vessarin::tools::web
