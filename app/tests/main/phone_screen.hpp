// A scripted phone beside the real program on a private Xvfb: the phone is
// paired by its stored token digest and connects on /watch (a Beast
// WebSocket) to the phone server on the port the program chose; the test
// reads the mirror's events off it and sends the phone's requests.
#pragma once

#include <gtest/gtest.h>

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>

#include "server/watch_phone.hpp"
#include "support/panel_screen.hpp"
#include "util/encoding.hpp"
#include "util/fs.hpp"
#include "util/json.hpp"

namespace vessarin::app::testing {

// One event the phone read: its type and its data.
struct PhoneEvent {
  std::string type;
  Json data;
};

class PhoneScreenTest : public PanelScreenTest {
 protected:
  // The phone with `token` paired: its digest in remote-devices.json.
  void seed_paired_phone(const std::string& token) const {
    const std::string devices = std::string(R"({"require_auth":true,"devices":[{"token":"sha256:)") +
                                encoding::sha256_hex(token) + R"(","id":"phone-1","name":"Test phone"}]})";
    ASSERT_TRUE(fs::write_file_atomic(config_dir() / "remote-devices.json", devices).ok());
  }
  // The port the running program's phone server took, from its log.
  std::optional<std::uint16_t> phone_port() {
    const std::string prefix = "[remote] phone-watch server: http://127.0.0.1:";
    if (!eventually([&] {
          phone_log_ += app_->read_stderr();
          const std::size_t at = phone_log_.find(prefix);
          return at != std::string::npos && phone_log_.find(' ', at + prefix.size()) != std::string::npos;
        })) {
      return std::nullopt;
    }
    const std::size_t at = phone_log_.find(prefix) + prefix.size();
    return static_cast<std::uint16_t>(std::stoi(phone_log_.substr(at, phone_log_.find(' ', at) - at)));
  }
  // Connects the phone paired with `token` to the running program and reads
  // its Hello; none when it could not.
  vessarin::testing::WatchPhone* connect_phone(const std::string& token) {
    const std::optional<std::uint16_t> port = phone_port();
    if (!port) return nullptr;
    phone_ = std::make_unique<vessarin::testing::WatchPhone>(*port, "/watch?token=" + token);
    if (!phone_->open() || !phone_->read()) return nullptr;  // its Hello
    // The server pings every 20 s, so a read for an event that never comes
    // would wait forever: past the test's limit the phone hangs up.
    watchdog_ = std::jthread([p = phone_.get()](std::stop_token stop) {
      std::mutex m;
      std::condition_variable_any cv;
      std::unique_lock hold(m);
      (void)cv.wait_for(hold, stop, std::chrono::seconds(180), [] { return false; });
      if (!stop.stop_requested()) p->shut_down();
    });
    return phone_.get();
  }
  // The next event the phone reads; none when the socket ends or goes
  // quiet for a minute.
  std::optional<PhoneEvent> read_event(vessarin::testing::WatchPhone& phone) {
    for (;;) {
      const std::optional<std::string> text = phone.read();
      if (!text) return std::nullopt;
      auto j = json::parse(*text);
      if (!j || !j->is_object()) continue;
      const Json* event = json::find_member(*j, "data");
      if (event == nullptr || !event->is_object() || !event->contains("type")) event = &*j;
      const Json* data = json::find_member(*event, "data");
      PhoneEvent e{json::string_or(*event, "type"), data != nullptr ? *data : Json()};
      latest_[e.type] = e;
      return e;
    }
  }
  // The latest event of `type` the phone read when `wanted` holds for it,
  // else the next one it reads for which it holds.
  template <typename Pred>
  std::optional<PhoneEvent> read_until(vessarin::testing::WatchPhone& phone, const std::string& type, Pred wanted) {
    if (auto it = latest_.find(type); it != latest_.end() && wanted(it->second)) return it->second;
    for (;;) {
      std::optional<PhoneEvent> e = read_event(phone);
      if (!e) return std::nullopt;
      if (e->type == type && wanted(*e)) return e;
    }
  }
  static std::string phone_frame(const std::string& type, Json data = Json()) {
    Json frame = Json::object();
    frame["type"] = type;
    if (!data.is_null()) frame["data"] = std::move(data);
    return json::dump_compact(frame);
  }

  std::string phone_log_;
  std::map<std::string, PhoneEvent> latest_;
  std::unique_ptr<vessarin::testing::WatchPhone> phone_;
  std::jthread watchdog_;  // declared after the phone: stopped before it goes
};

}  // namespace vessarin::app::testing
