/*
 * Moves a stored value towards 0 or 1 by the time elapsed since the id was last asked, and
 * requests another frame until it arrives.
 */
#include "ui/animation.hpp"

#include <algorithm>

namespace vessarin::ui {

namespace {

struct AnimatedBool {
  float value = 0;
  double last_time = 0;
};

}  // namespace

float animate_bool(const Context& ctx, WidgetId id, bool target, float duration_s) {
  const float goal = target ? 1.0f : 0.0f;
  const double now = ctx.time();
  Memory& memory = ctx.memory();
  AnimatedBool* state = memory.get<AnimatedBool>(id);
  if (state == nullptr) {
    memory.insert(id, AnimatedBool{goal, now});
    return goal;
  }
  const double dt = now - state->last_time;
  state->last_time = now;
  if (!(duration_s > 0)) {
    state->value = goal;
    return goal;
  }
  // With a duration of 1/12 s and frames of 1/60 s a step is about 0.2. The min and max below stop
  // at the goal exactly, which the != test relies on.
  const float step = dt > 0 ? static_cast<float>(dt / duration_s) : 0.0f;
  state->value = goal > state->value ? std::min(goal, state->value + step) : std::max(goal, state->value - step);
  if (state->value != goal) ctx.request_repaint("animation");
  return state->value;
}

}  // namespace vessarin::ui
