// GET /roster over loopback from a paired phone, with the six-agent default
// team and a 1024 x 1024 PNG for every one of the four portraits each agent
// shows (icon, idle, execute, error). First: every portrait is new to the
// cache (its modification second moved before each request), so the server
// thread decodes, shrinks and encodes 24 pictures. Cached: the same request
// again, which costs a file status per portrait.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "agent/roster/roster.hpp"
#include "agent/roster/roster_services.hpp"
#include "avatars/avatars.hpp"
#include "platform/desktop_image.hpp"
#include "remote/event_channel.hpp"
#include "server/phone_server.hpp"
#include "util/notice_sink.hpp"
#include "util/time.hpp"

namespace {

namespace mod = vessarin::remote::mod;
namespace stdfs = std::filesystem;
using namespace vessarin;

// Runs a real phone server over a temporary project and holds one paired client connection to it.
// Callers check ready() first; after that roster() sends one request at a time, and
// touch_portraits() before it makes the portraits look changed.
class RosterRig {
 public:
  RosterRig() {
    char tmpl[] = "/tmp/vessarin-roster-bench-XXXXXX";
    root_ = mkdtemp(tmpl);
    agent::roster::RosterServices services;
    services.notices = NoticeSink([](const std::string&) {});
    (void)agent::roster::seed_default_agents(root_, services);
    const stdfs::path dir = avatars::avatars_dir(root_);
    stdfs::create_directories(dir);
    platform::RgbaImage image;
    image.width = 1024;
    image.height = 1024;
    image.pixels.resize(1024u * 1024u * 4u);
    for (std::size_t i = 0; i < image.pixels.size(); ++i) {
      // Every fourth byte is alpha and stays opaque. A row is 4096 bytes, so i >> 12 is the row
      // number: row 0 starts 0, 7, 14, and row 1 starts with 1. The picture is therefore not one
      // flat colour.
      image.pixels[i] = (i % 4 == 3) ? 255 : static_cast<std::uint8_t>((i * 7) ^ (i >> 12));
    }
    std::string png;
    (void)platform::encode_png(image, png);
    for (const agent::roster::Agent& a : agent::roster::load_agents(root_)) {
      for (const char* face : {"icon", "idle", "execute", "error"}) {
        // The paths are kept for touch_portraits; six agents with four faces give 24 files, all
        // with the same bytes.
        files_.push_back(dir / (a.id + "-" + face + ".png"));
        std::ofstream(files_.back(), std::ios::binary) << png;
      }
    }

    mod::PhoneServerArgs args;
    args.events = std::make_shared<remote::EventChannel>();
    args.hub = std::make_shared<mod::PhoneHub>();
    args.workspace = std::make_shared<mod::CurrentWorkspaceSlot>();
    args.workspace->set_current_workspace(root_);
    args.label = std::make_shared<mod::ConfiguredPhoneLabel>();
    args.public_url = std::make_shared<mod::PublicUrlSlot>();
    args.devices = mod::load_remote_devices(std::nullopt, system_clock(), services.notices);
    args.project_reads = mod::phone_project_reads(std::make_shared<agent::roster::RosterServices>(services),
                                                  std::make_shared<avatars::AvatarCache>(), services.notices);
    mod::HttpRequest pair;
    pair.method = "POST";
    pair.headers.emplace_back("Content-Type", "application/json");
    // Pairing calls the device list directly, without HTTP. The body is a JSON array holding the
    // fresh code, and the token in the reply authorizes the requests below.
    pair.body = "[\"" + args.devices->issue_pairing_code() + "\"]";
    const std::string token = nlohmann::json::parse(args.devices->handle_pair(pair).body).at("token");
    mod::PhoneServerPorts ports;
    // One attempt at port 0, which lets the system choose a free port. The fallback range from 1
    // to 0 is empty, so no fixed port is tried.
    ports.preferred = 0;
    ports.preferred_attempts = 1;
    ports.fallback_first = 1;
    ports.fallback_last = 0;
    server_ = mod::start_phone_server(args, ports);
    if (!server_.address) return;
    // The port is known once the server has started, so it is read from behind the last colon of
    // the address.
    const int port = std::stoi(server_.address->substr(server_.address->rfind(':') + 1));
    request_ = "GET /roster HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\nAuthorization: Bearer " +
               token + "\r\n\r\n";
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return;
    // Sends the small request at once instead of letting TCP hold it back to join it with later
    // data.
    int one = 1;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    ready_ = true;
  }
  // The client socket closes first, then the server is told to stop before its thread handle is
  // released, and the folder goes last.
  ~RosterRig() {
    if (fd_ >= 0) ::close(fd_);
    server_.stop.fire();
    server_.thread.reset();
    std::error_code ec;
    stdfs::remove_all(root_, ec);
  }

  bool ready() const { return ready_; }

  // A modification second no earlier request has seen, for every portrait.
  void touch_portraits() {
    ++stamp_;
    // Sets access and modification time alike; the first call gives second 1,000,001.
    const timespec times[2] = {{stamp_, 0}, {stamp_, 0}};
    for (const stdfs::path& f : files_) ::utimensat(AT_FDCWD, f.c_str(), times, 0);
  }

  // One request on the kept-alive connection; the reply's body size, or 0.
  std::size_t roster() {
    // MSG_NOSIGNAL turns a closed connection into an error return instead of a signal that would
    // end the program. A partial send counts as failure too.
    if (::send(fd_, request_.data(), request_.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request_.size())) return 0;
    std::string reply;
    char buf[64 * 1024];
    std::size_t head_end = std::string::npos;
    std::size_t length = 0;
    for (;;) {
      if (head_end == std::string::npos && (head_end = reply.find("\r\n\r\n")) != std::string::npos) {
        // The header must stand before the blank line, as a match further on would be body text.
        // The name and its separator take 16 characters, so the number starts at at + 16.
        const std::size_t at = reply.find("Content-Length: ");
        if (at == std::string::npos || at > head_end) return 0;
        length = std::stoul(reply.substr(at + 16));
      }
      // Tested before each recv, because the connection stays open and a read after the full reply
      // would block. With the head ending at 120 and a length of 5000, the reply is complete at
      // 120 + 4 + 5000 = 5124 bytes.
      if (head_end != std::string::npos && reply.size() >= head_end + 4 + length) return length;
      const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
      if (n <= 0) return 0;
      reply.append(buf, static_cast<std::size_t>(n));
    }
  }

 private:
  stdfs::path root_;
  std::vector<stdfs::path> files_;
  mod::PhoneServerHandle server_;
  std::string request_;
  int fd_ = -1;
  bool ready_ = false;
  time_t stamp_ = 1'000'000;
};

void BM_PhoneRosterFirst(benchmark::State& state) {
  RosterRig rig;
  if (!rig.ready()) {
    state.SkipWithError("the phone server did not start");
    return;
  }
  for (auto _ : state) {
    // Changing the file times is kept out of the measurement.
    state.PauseTiming();
    rig.touch_portraits();
    state.ResumeTiming();
    if (rig.roster() == 0) {
      state.SkipWithError("no roster");
      break;
    }
  }
}
// Wall time, because the pictures are processed on the server's thread, which the CPU time of this
// thread would leave out.
BENCHMARK(BM_PhoneRosterFirst)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_PhoneRosterCached(benchmark::State& state) {
  RosterRig rig;
  // The roster() call here fills the portrait cache before timing starts.
  if (!rig.ready() || rig.roster() == 0) {
    state.SkipWithError("the phone server did not start");
    return;
  }
  for (auto _ : state) {
    if (rig.roster() == 0) {
      state.SkipWithError("no roster");
      break;
    }
  }
}
BENCHMARK(BM_PhoneRosterCached)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace
