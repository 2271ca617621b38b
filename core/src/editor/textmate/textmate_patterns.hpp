// What the grammar's compiler takes from the pattern side beyond the
// public translation (textmate_patterns.cpp).
#pragma once

#include <string>
#include <string_view>

namespace vessarin::editor::textmate {

// Every lookbehind's branches of a translated pattern with their variable
// repeats spelled out, so each branch has the fixed length PCRE2 needs.
std::string tm_expand_lookbehinds(std::string_view s);

}  // namespace vessarin::editor::textmate
