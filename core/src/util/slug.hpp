// The slug of a display name: the one rule that turns names into identifiers
// for skills, missions, the brain tools and the agent panel.
#pragma once

#include <string>
#include <string_view>

namespace vessarin::text {

// The text trimmed (Unicode white space), lower-cased with full Unicode case
// mapping, every character that is not then an ASCII letter or digit
// replaced by its own "-" (runs are not merged: two spaces give two
// hyphens), and the hyphens at both ends removed. May be empty. Invalid
// UTF-8 bytes count as one character each.
std::string slugify(std::string_view text);

}  // namespace vessarin::text
