// Product name and version shown in titles, logs and reports.
#pragma once

namespace vessarin {
inline constexpr const char* kProductName = "Vessarin";
const char* version();
}  // namespace vessarin
