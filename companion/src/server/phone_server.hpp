// The phone server: the desk's end of the phone companion, an HTTP server on
// the loopback interface only. It runs on one thread of its own with one
// single-threaded I/O runtime, so none of its work runs on the window's
// thread or the agents'; every connection is a task on that runtime and a
// failing one ends alone.
//
// `start_phone_server` returns once the server has bound a port or given up:
// 127.0.0.1 on the preferred port (7730), tried up to 15 times 150 ms apart
// on the given clock, then each fallback port (7731 to 7749) once, unless its
// stop is fired meanwhile. The routes are mounted on the platform's loopback
// server (platform/loopback_http.hpp), which keeps its connection cap and
// accept pause. Before a request reaches the router its names are checked
// (host_guard.hpp); a header that does not arrive within the deadline, or a
// body over 64 KiB (413), ends the connection. Firing the stop signal closes the port at
// once and ends every connection; `exited` becomes true when the thread has
// finished, whatever happened. The thread belongs to the handle: the last
// copy to go fires the stop and joins it.
//
// The HTTP library stays inside phone_server.cpp, the platform's server and
// the socket session (session_socket.cpp); the /watch route itself is
// session.hpp.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "phone/remote_devices.hpp"
#include "phone/router.hpp"
#include "platform/loopback_http.hpp"
#include "remote/event_channel.hpp"
#include "server/host_guard.hpp"
#include "server/hub.hpp"
#include "server/phone_label.hpp"
#include "server/project_routes.hpp"
#include "server/relay.hpp"
#include "server/relay_config.hpp"

namespace vessarin {
class Clock;
}

namespace vessarin::remote::webpush {
class PushStore;
class PendingPhoneAsk;
}  // namespace vessarin::remote::webpush

namespace vessarin::remote::mod {

// The one-shot stop of a server; copies share it, firing twice is harmless.
class PhoneStopSignal {
 public:
  PhoneStopSignal();
  void fire() const;
  bool fired() const;

  // The server's side: `stop` runs once, on fire (or at once when already
  // fired); `disarm` forgets it when the server has finished.
  void arm(std::function<void()> stop) const;
  void disarm() const;

 private:
  struct State {
    std::mutex mu;
    bool fired = false;
    std::function<void()> stop;
  };
  std::shared_ptr<State> state_;
};

// The process's shared objects the server and its routes use; each start
// takes its own references.
struct PhoneServerArgs {
  std::shared_ptr<EventChannel> events;
  std::shared_ptr<PhoneHub> hub;
  std::shared_ptr<CurrentWorkspaceSlot> workspace;
  std::shared_ptr<ConfiguredPhoneLabel> label;
  std::shared_ptr<PublicUrlSlot> public_url;
  // The paired phones: POST /pair redeems a code, and the routes that read
  // the desk's projects check a device token against it.
  std::shared_ptr<RemoteDevices> devices;
  // What the project reads (/roster, /progress, /avatar/..., /draft/...)
  // read with; none: those routes are not mounted.
  std::shared_ptr<const PhoneProjectReads> project_reads;
  // Web push: the key pair and subscriptions, and the ask a notification may
  // answer (the push routes).
  std::shared_ptr<webpush::PushStore> push;
  std::shared_ptr<webpush::PendingPhoneAsk> pending_ask;
  // The relay this start was set up with; the relay links read it.
  RelayConfig relay;
  // Where the relay links report their state and the managed relay's phone
  // (the handle's `relay`); none: fresh ones for this start.
  std::shared_ptr<RelayStatus> relay_status;
  std::shared_ptr<RelayPresence> relay_presence;
  // The xAI issuer origin the desk signs in at ("xai_oauth_issuer" at this
  // start); empty: the built-in one.
  std::string grok_issuer_origin;
  // The stop this server answers to, given by a caller that must be able to
  // stop it before it has reported (a window closed while the preferred port
  // is still being retried); none: a fresh one. Fired before a port is
  // bound, the server tries no further port and reports no address.
  std::optional<PhoneStopSignal> stop;
};

// Where and how long the server tries to listen.
struct PhoneServerPorts {
  std::uint16_t preferred = 7730;  // 0: any free port the system picks
  int preferred_attempts = 15;
  std::int64_t pause_ms = 150;  // after each failed attempt at the preferred port
  std::uint16_t fallback_first = 7731;
  std::uint16_t fallback_last = 7749;  // none when below fallback_first
  const Clock* clock = nullptr;        // the pauses; null: the system clock
  std::chrono::milliseconds header_deadline{10'000};
  // A /watch session's ping period.
  std::chrono::milliseconds ping_period{20'000};
  // The relay links' limits, trust and lines (their waits run on `clock`).
  RelayLinkOptions relay;
};

// What a connection may send at most as a request body.
inline constexpr std::size_t kPhoneBodyLimit = 64 * 1024;

// The server's thread, owned: when the last handle that holds it goes, the
// stop is fired and the thread joined (it ends at once: the stop ends its
// runtime), so the server never outlives the objects it serves.
class PhoneServerThread {
 public:
  PhoneServerThread(PhoneStopSignal stop, std::thread thread) : stop_(std::move(stop)), thread_(std::move(thread)) {}
  ~PhoneServerThread();
  PhoneServerThread(const PhoneServerThread&) = delete;
  PhoneServerThread& operator=(const PhoneServerThread&) = delete;

 private:
  PhoneStopSignal stop_;
  std::thread thread_;
};

struct PhoneServerHandle {
  PhoneStopSignal stop;
  std::optional<std::string> address;  // "http://127.0.0.1:{port}"; none when no port could be bound
  std::shared_ptr<std::atomic<bool>> exited;
  // Connections open now and accepts that failed so far.
  std::shared_ptr<const platform::LoopbackHttpFigures> figures;
  std::shared_ptr<PhoneHub> hub;
  std::shared_ptr<PhoneServerThread> thread;
  // The relay link's state and the managed relay's phone presence, and (for
  // a server started with the managed relay) the channel new desktop
  // tickets go in by; the channel is closed once the server has stopped.
  RelayShared relay;

  bool has_exited() const { return exited && exited->load(); }
};

// The router of the phone's routes, over the server's shared objects; each
// route is mounted here by the part that builds its handler.
Router phone_routes(const PhoneServerArgs& args);

PhoneServerHandle start_phone_server(const PhoneServerArgs& args, const PhoneServerPorts& ports = PhoneServerPorts());

}  // namespace vessarin::remote::mod
