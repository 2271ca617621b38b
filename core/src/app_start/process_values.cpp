#include "app_start/process_values.hpp"

#include <atomic>

#include "util/text.hpp"

namespace vessarin::app_start {

namespace {

// A value published once through an atomic pointer. The value is never freed:
// readers on any thread may hold on to it for the life of the process.
template <typename T>
class OnceCell {
 public:
  bool set(T value) {
    auto* fresh = new T(std::move(value));
    T* expected = nullptr;
    if (ptr_.compare_exchange_strong(expected, fresh, std::memory_order_acq_rel)) return true;
    delete fresh;
    return false;
  }
  const T* get() const { return ptr_.load(std::memory_order_acquire); }

 private:
  std::atomic<T*> ptr_{nullptr};
};

OnceCell<stdfs::path>& global_brain_cell() {
  static OnceCell<stdfs::path> cell;
  return cell;
}

std::atomic<bool> g_team_brain{false};

}  // namespace

std::optional<stdfs::path> global_brain_dir_for(const std::optional<std::string>& env_value,
                                                const std::optional<stdfs::path>& config_dir) {
  if (env_value) {
    std::string t = std::string(text::trim_ascii(*env_value));
    if (!t.empty()) return stdfs::path(t);
  }
  if (config_dir) return *config_dir / "global-brain";
  return std::nullopt;
}

bool set_global_brain_dir(stdfs::path dir) { return global_brain_cell().set(std::move(dir)); }

std::optional<stdfs::path> global_brain_dir() {
  if (const auto* p = global_brain_cell().get()) return *p;
  return std::nullopt;
}

void enable_team_brain() { g_team_brain.store(true, std::memory_order_release); }
bool team_brain_enabled() { return g_team_brain.load(std::memory_order_acquire); }

}  // namespace vessarin::app_start
