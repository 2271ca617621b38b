// Code points of UTF-8 text and Unicode lower-casing, for window-title search
// and typing text through the keyboard.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vessarin::platform::x11 {

// The scalar values of `text`; each invalid byte sequence gives U+FFFD.
std::vector<char32_t> code_points(std::string_view text);
std::string utf8_from_code_points(const std::vector<char32_t>& cps);

// Full Unicode simple lower-casing (not just ASCII), so a title search for
// "ÉDITEUR" finds "éditeur".
std::string lower_unicode(std::string_view text);

}  // namespace vessarin::platform::x11
