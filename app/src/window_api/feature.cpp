/*
 * Keeps command handlers in an array indexed by the command variant's alternative, so finding one
 * needs no search.
 */
#include "window_api/feature.hpp"

#include <string>

namespace vessarin::app {

void CommandHandlers::add(std::size_t index, std::function<void(const AppCommand&)> handler) {
  if (handlers_[index]) throw std::invalid_argument("a second handler for command kind " + std::to_string(index));
  handlers_[index] = std::move(handler);
}

bool CommandHandlers::run(const AppCommand& command) const {
  const auto& handler = handlers_[command.index()];
  // Calling an empty std::function would throw std::bad_function_call.
  if (!handler) return false;
  handler(command);
  return true;
}

}  // namespace vessarin::app
