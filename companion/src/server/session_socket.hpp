// The /watch session on its upgraded socket, for the server's transport
// (phone_server.cpp) only: it brings the HTTP library's headers with it.
//
// One session is one reader and one writer on the server's runtime. The
// writer sends one message at a time, choosing in turn between the control
// messages (the Pong a keep-alive asks for, the periodic ping) and the next
// frame of the event channel, so neither starves the other; it takes a frame
// from the channel only when the socket has taken the last one, so a slow
// phone holds up only itself and costs no more than the channel's ring. The
// reader hands texts to the intake one at a time, in order, and waits for a
// Pong to go out before it reads on. A phone that lost frames is closed with
// 1013; any error drops the socket without a word.
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>

#include <functional>
#include <memory>
#include <mutex>

#include "server/session.hpp"

namespace vessarin::remote::mod {

// The door from other threads into the server's runtime: the event
// channel's wakers run on the sender's thread and post through it. The
// server shuts it before its runtime goes, so no waker posts into a runtime
// that no longer exists.
class PhoneSessionGate {
 public:
  explicit PhoneSessionGate(boost::asio::io_context& ioc) : ioc_(&ioc) {}
  // Runs `work` on the runtime, unless the gate is shut.
  void post(std::function<void()> work);
  void shut();

 private:
  std::mutex mu_;
  boost::asio::io_context* ioc_;
};

// Upgrades the admitted request's connection and runs the session on it
// until it ends. A connection that drops during the upgrade starts nothing.
void start_phone_session(boost::beast::tcp_stream stream,
                         boost::beast::http::request<boost::beast::http::string_body> request, PhoneSessionArgs args,
                         std::shared_ptr<PhoneSessionGate> gate);

}  // namespace vessarin::remote::mod
