// The Debug dock of development builds: a seam dockable that lists why the
// window drew its last frames (the repaint causes each frame was woken for),
// newest first, with a pause that holds the list still for reading.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "dockable_overlay/seam_dockable.hpp"
#include "ui/context.hpp"
#include "window_api/dockables.hpp"

namespace vessarin::app::docks {

// The repaint causes of the last frames that had any.
struct RepaintLog {
  static constexpr std::size_t kFramesKept = 60;
  struct Frame {
    std::uint64_t number = 0;
    std::string causes;  // short "file:line reason" texts joined by ", "
  };
  std::deque<Frame> frames;
};

// Keeps frame `number`'s causes (and how many more were not kept); a frame
// with none is not kept.
void note_repaint_causes(RepaintLog& log, std::uint64_t number, const std::vector<ui::RepaintCause>& causes,
                         std::size_t dropped);
// One line per kept frame, newest first: "#{frame}  {causes}".
std::vector<std::string> repaint_cause_texts(const RepaintLog& log);

// The Debug dock's look: its ids, labels and default anchor.
dockable_overlay::SeamDockableLook debug_dock_look();

struct DebugDock {
  dockable_overlay::SeamDockableLook look = debug_dock_look();
  RepaintLog log;
  bool paused = false;
  // The body's Pause or Resume, carried out by the dock flush.
  std::optional<bool> pending_pause;
};

// Records this frame's causes unless paused.
void note_frame(ui::Context& ctx, DebugDock& dock);
// The panel (or popper), then the handle (or FAB).
void draw_debug_dock(ui::Context& ctx, DebugDock& dock, DockableState& state, const DockFrame& frame);
// Carries out a pending choice of the body; true when there was one.
bool apply_debug_choice(DebugDock& dock);

}  // namespace vessarin::app::docks
