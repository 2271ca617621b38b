// Whether a model is connected, as the welcome's model step and the welcome
// screen's model card show it: asked at most once a second of the frame
// clock (the check may read the accounts file and the secret store), and at
// once after `reset` (the account manager reloaded its accounts).
#pragma once

#include <functional>
#include <optional>
#include <utility>

namespace vessarin::app::welcome_dialog {

inline constexpr double kModelRecheckSeconds = 1.0;

class ModelCheck {
 public:
  // The last answer of `check` while it is younger than a second at `now`
  // (seconds of the frame clock); else `check` asked again. A clock that went
  // back asks again too.
  bool connected(double now, const std::function<bool()>& check) {
    if (!last_ || now - last_->first >= kModelRecheckSeconds || now < last_->first) {
      last_ = std::make_pair(now, check && check());
    }
    return last_->second;
  }
  void reset() { last_.reset(); }

 private:
  std::optional<std::pair<double, bool>> last_;
};

}  // namespace vessarin::app::welcome_dialog
