// The relay links on the phone server's runtime, for the server's transport
// (phone_server.cpp) only: they bring the network library's headers along.
//
// The desk dials out; a relay never connects in. Over either link the desk
// speaks the /watch protocol: the Hello, then the event channel's frames,
// {"type":"Pong"} for every keep-alive, and every other text to the phone
// frame intake.
//
// - The managed relay: the controller reads the ticket channel for the life
//   of the server; every ticket cancels the running session (silently) and
//   dials a new one, one attempt, never retried here (the window fetches a
//   new ticket when it sees the link offline). Only the newest session
//   writes the status and the presence. TLS checks the relay's certificate
//   against the system's store (or the given CA file) and its host name.
// - A self-hosted relay: connects and reconnects, 3 s apart, until the
//   server stops; a base URL that is no URL or is refused stops it for good.
//
// Every line they write starts with "[remote]"; none holds a ticket or a key.
#pragma once

#include <boost/asio/io_context.hpp>

#include <memory>

#include "server/relay.hpp"
#include "server/relay_config.hpp"
#include "server/session.hpp"
#include "server/session_socket.hpp"

namespace vessarin {
class Clock;
}

namespace vessarin::remote::mod {

// A server's running relay link; `stop` (on the runtime's thread) ends it and
// closes the ticket channel, so later tickets are refused to their sender.
class RelayLinkRun {
 public:
  virtual ~RelayLinkRun() = default;
  virtual void stop() = 0;
};

// Starts the link `relay` names (none for NoRelay; the managed relay also
// needs `shared.tickets`) on `ioc`, whose thread runs it. `clock`: the
// deadlines, pauses and ping ticks (null: the system's).
std::shared_ptr<RelayLinkRun> start_relay_links(boost::asio::io_context& ioc, const RelayConfig& relay, PhoneSessionArgs session,
                       RelayShared shared, RelayLinkOptions options, const Clock* clock,
                       std::shared_ptr<PhoneSessionGate> gate);

}  // namespace vessarin::remote::mod
