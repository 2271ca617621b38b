// Stand-in for the shared recency measure until the memory operations land.
#pragma once
#include <cstdint>
#include <string_view>
namespace vessarin::brain::index {
float recency_weight(std::string_view primary, std::string_view fallback, std::int64_t now_ms, float half_life_days);
}
