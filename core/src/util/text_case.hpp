// Unicode letter case of UTF-8 text, beside the ASCII case helpers of
// text.hpp: for comparisons that must treat "ÉDITEUR" and "éditeur" alike.
#pragma once

#include <string>
#include <string_view>

namespace vessarin::text {

// Unicode simple lower case of every well-formed character (glibc's C.UTF-8
// case tables); bytes that start no character are kept as they are.
std::string to_lower_unicode(std::string_view s);

// A Unicode letter or digit (the same tables): 'a', 'É', 'ß', '7', '٣'; not
// '_', '→' or white space.
bool is_alphanumeric(char32_t c);

}  // namespace vessarin::text
