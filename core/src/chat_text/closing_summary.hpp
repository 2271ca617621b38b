// The short summary of what an agent said last, shown to the operator when
// a dispatch or an automation finishes. Agents tend to close their final
// message with remarks about their memory closeout ("nothing worth
// remembering", "no lesson to file"); those paragraphs tell the operator
// nothing and are left out.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace vessarin::chat_text {

// The longest summary, in characters (Unicode scalar values), before "…".
inline constexpr std::size_t kClosingSummaryChars = 480;

// One step over the paragraphs of `text` (pieces between "\n\n"), from byte
// `pos` on: the next piece that, trimmed, is not empty and is no memory
// closeout remark, returned trimmed but otherwise unchanged; `pos` moves past
// it. None when no such piece is left (`pos` is then text.size()).
std::optional<std::string_view> next_kept_paragraph(std::string_view text, std::size_t& pos);

// True for a paragraph that only reports the memory closeout (compared in
// lower case).
bool is_closeout_paragraph(std::string_view paragraph);

// The kept paragraphs joined by "\n\n" (the whole text, trimmed, when none
// is kept), cut to kClosingSummaryChars characters after the last sentence
// end among them and followed by "…" when longer. Never fails; reads no
// more of a long text than the summary needs.
std::string closing_summary(std::string_view text);

}  // namespace vessarin::chat_text
