/*
 * Keeps one process-wide asker behind a mutex; readers get a copy, so a question runs without the
 * lock and a later replacement can't disturb it.
 */
#include "app_control/operator_ask.hpp"

#include <mutex>

namespace vessarin::app_control {

namespace {

std::mutex& asker_mutex() {
  static std::mutex mu;
  return mu;
}

OperatorAsker& asker_cell() {
  static OperatorAsker asker;
  return asker;
}

}  // namespace

void set_operator_asker(OperatorAsker asker) {
  std::lock_guard lock(asker_mutex());
  asker_cell() = std::move(asker);
}

OperatorAsker operator_asker() {
  std::lock_guard lock(asker_mutex());
  return asker_cell();
}

}  // namespace vessarin::app_control
