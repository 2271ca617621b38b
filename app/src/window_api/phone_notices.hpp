// Where a window feature sends a sentence for the paired phones: the window
// publishes it as a Notice event over the panel's phone link (nothing when
// no phone is linked).
#pragma once

#include <string>

namespace vessarin::app {

class PhoneNotices {
 public:
  virtual ~PhoneNotices() = default;
  virtual void notify(const std::string& text) = 0;
};

}  // namespace vessarin::app
