// How much a memory's or passage's age still counts: the decay every recall
// score and every strength measure shares, so a memory looks as fresh to the
// ranking as it does to the maintenance report.
#pragma once

#include <cstdint>
#include <string_view>

namespace vessarin::brain::index {

// 2^-(age in days / half-life), at most 1. The age runs from `primary` (an
// RFC 3339 time, any offset) or, when that does not parse, from `fallback`,
// to `now_ms`, in whole seconds; a time in the future counts as age 0. A
// half-life below one day counts as one day. 0 when neither time parses.
// Pure.
float recency_weight(std::string_view primary, std::string_view fallback, std::int64_t now_ms,
                     float half_life_days);

}  // namespace vessarin::brain::index
