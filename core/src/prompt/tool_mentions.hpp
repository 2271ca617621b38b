// The tools a run is not offered, which its system prompt does not name: the
// model calls what it is told about. The fixed paragraphs (prompt/texts/)
// mark what they say of such a tool as optional parts, "[[...]]". A part is
// kept, without its brackets, unless it names a withheld tool as a word of
// its own, or a leading "@Name " tag names one (for a part that speaks of
// tools without writing their names); parts do not nest. The builder leaves
// out a whole section whose kept text still names one.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vessarin::prompt {

class WithheldTools {
 public:
  WithheldTools() = default;  // nothing withheld
  explicit WithheldTools(std::vector<std::string> names) : names_(std::move(names)) {}

  bool withholds(std::string_view tool) const;
  // True when `text` names a withheld tool as a word of its own (letters,
  // digits and "_" on neither side).
  bool named_in(std::string_view text) const;
  // `text` with each optional part kept or left out.
  std::string fit(std::string_view text) const;

 private:
  std::vector<std::string> names_;
};

}  // namespace vessarin::prompt
