/*
 * Supplies the companion's start-up with repaint callbacks, a relay identity, the printed address
 * line and the server's ports. The callbacks own their UI context, so a thread can hold one
 * without reaching back into the window. The other functions keep no state between calls.
 */
#include "phone_companion/phone_start.hpp"

#include <charconv>
#include <cstdint>
#include <memory>
#include <mutex>
#include <system_error>
#include <utility>

#include "util/encoding.hpp"
#include "util/text.hpp"

namespace vessarin::app {

bool ensure_relay_identity(settings::PhoneSettings& settings) {
  bool replaced = false;
  // Each value is judged on its own, so a stored key survives when just the room is blank.
  for (std::string* value : {&settings.remote_relay_room, &settings.remote_relay_key}) {
    if (!text::trim(*value).empty()) continue;
    *value = encoding::uuid_v4();
    replaced = true;
  }
  return replaced;
}

std::function<void()> request_repaint_hook(ui::Context ctx) {
  return [ctx = std::move(ctx)] { ctx.request_repaint("phone companion"); };
}

std::function<void()> request_repaint_hook_once(ui::Context ctx) {
  struct Held {
    std::mutex mu;
    std::optional<ui::Context> ctx;
  };
  auto held = std::make_shared<Held>();
  held->ctx = std::move(ctx);
  return [held] {
    std::optional<ui::Context> taken;
    {
      // The context is moved out under the lock and used after it, so of two threads calling at
      // once one repaints and the other finds nothing.
      std::lock_guard lock(held->mu);
      taken = std::move(held->ctx);
      held->ctx.reset();
    }
    if (taken) taken->request_repaint("phone companion");
  };
}

std::string phone_address_line(std::string_view address) {
  const std::string a(address);
  return "[remote] phone-watch server: " + a + "  (expose: tailscale serve --bg " + a + ")";
}

remote::mod::PhoneServerPorts phone_server_ports(std::optional<std::string_view> port_override) {
  remote::mod::PhoneServerPorts ports;
  if (!port_override) return ports;
  const std::string_view digits = text::trim(*port_override);
  unsigned value = 0;
  const auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // " 8080 " gives 8080; "80a" stops at the letter and "70000" passes 65535, so both keep the
  // usual ports.
  if (digits.empty() || ec != std::errc{} || ptr != digits.data() + digits.size() || value > 65535) return ports;
  ports.preferred = static_cast<std::uint16_t>(value);
  ports.preferred_attempts = 1;
  // A first port above the last leaves the fallback range empty.
  ports.fallback_first = 1;
  ports.fallback_last = 0;
  return ports;
}

}  // namespace vessarin::app
