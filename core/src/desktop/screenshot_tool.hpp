// Screenshot: the operator-facing capture. It takes the focused monitor, one
// window or one rectangle and delivers a compressed JPEG to the operator's
// chat (and from there to the phone); the model never sees the image. It
// neither starts a control session nor changes ComputerControl's coordinate
// space.
#pragma once

#include <memory>

#include "agent/model/shared_cells.hpp"
#include "desktop/desktop_backend.hpp"
#include "desktop/desktop_tool_context.hpp"
#include "util/json.hpp"

namespace vessarin::desktop {

// The operator's JPEG: longest side and quality.
inline constexpr std::uint32_t kScreenshotLongestSide = 1000;
inline constexpr int kScreenshotJpegQuality = 62;

// `image_list` is the operator image list ({"data_url", "caption"} records);
// null in headless and sub-agent runs.
DesktopToolResult screenshot_tool(const Json& args, const std::shared_ptr<agent::SharedQueue<Json>>& image_list,
                                  DesktopBackend& backend);

}  // namespace vessarin::desktop
