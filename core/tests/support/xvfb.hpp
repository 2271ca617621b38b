// A private X server for tests: Xvfb takes the first free display number and
// reports it; the server (its whole process tree) is stopped with the object.
// Callers check REQUIRE_PEER("Xvfb") (support/peers.hpp) before starting one.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/process.hpp"

namespace vessarin::testing {

class XvfbServer {
 public:
  // Whether a held key repeats. Off by default: see the constructor.
  enum class KeyRepeat : bool { Off, On };

  // `geometry` is the screen ("1920x1080x24"); `extra_args` go to the server
  // as well (for example "+extension", "RANDR"). A test of held keys asks
  // for `KeyRepeat::On`.
  explicit XvfbServer(const std::string& geometry, const std::vector<std::string>& extra_args = {},
                      KeyRepeat repeat = KeyRepeat::Off);
  ~XvfbServer();
  XvfbServer(const XvfbServer&) = delete;
  XvfbServer& operator=(const XvfbServer&) = delete;

  bool ok() const { return error_.empty(); }
  // Why the server is not running (empty when it is).
  const std::string& error() const { return error_; }
  // ":<n>", the value for DISPLAY.
  const std::string& display() const { return display_; }

 private:
  std::unique_ptr<platform::ChildProcess> child_;
  std::string display_;
  std::string error_;
};

}  // namespace vessarin::testing
