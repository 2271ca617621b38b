// The brain map drawn: `width` × `height` points at the cursor, the live
// activity drained for it (or expired when it has no room), drag to orbit,
// the wheel to zoom, the hovered node's label, and a click on a memory node
// (the nearest visible one within 8 points) that selects it and places the
// detail request.
#pragma once

#include <filesystem>
#include <optional>

#include "memory_views/brain_view.hpp"
#include "memory_views/memory_tab.hpp"
#include "ui/context.hpp"

namespace vessarin::memory_views {

void draw_brain_map(ui::Context& ctx, MemoryTab& tab, BrainView& view, const std::optional<stdfs::path>& workspace,
                    float width, float height);

}  // namespace vessarin::memory_views
