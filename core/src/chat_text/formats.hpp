// The short number texts of run rows, footers and usage lines.
#pragma once

#include <cstdint>
#include <string>

namespace vessarin::chat_text {

// "949ms"; "0.9s" … "9.9s" (one decimal of the exact double d / 1000, so 950
// gives 0.9s); "10s" … "60s"; from 60 000 ms the whole seconds (half away
// from zero) as "{m}m{ss}s", e.g. "1m00s".
std::string format_duration_ms(std::uint64_t ms);

// "999"; "1k", "1.5k", "1000k" (thousands with one decimal, a ".0" dropped);
// "1m", "2.3m" from a million.
std::string format_token_count(std::uint64_t tokens);

}  // namespace vessarin::chat_text
