// A language server worker driven by hand: the test hands it every command
// and every notice the servers' readers posted, and ticks it, on its own
// thread; time is whatever the test's clock says. Servers are real processes
// (the scripted python3 server, clangd, pyright), and the scripted server's
// log shows what reached it.
#pragma once

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "lsp/worker.hpp"
#include "support/peers.hpp"
#include "support/temp_dir.hpp"
#include "support/test_env.hpp"
#include "support/wait.hpp"
#include "util/json.hpp"
#include "util/time.hpp"

namespace vessarin::lsp::testing {

namespace stdfs = std::filesystem;
namespace vt = vessarin::testing;

inline stdfs::path worker_server_script() {
  return vt::source_dir() / "core/tests/lsp/fixtures/fake/worker_server.py";
}

class WorkerRig {
 public:
  explicit WorkerRig(const Clock& clock) : clock_(clock), worker_(inbox, events, [this] { ++repaints; }, clock, log) {
    root = tmp.path();
    root_uri = "file://" + root.string();
  }

  // The scripted server with `flags`, for every server id.
  LspWorkerConfig scripted(std::vector<std::string> flags = {}) const {
    LspWorkerConfig config;
    auto python = vt::find_program("python3");
    std::vector<std::string> args{worker_server_script().string(), server_log.string()};
    args.insert(args.end(), flags.begin(), flags.end());
    config.server_override = LspWorkerConfig::ServerOverride{python ? *python : stdfs::path("python3"), args};
    return config;
  }
  void configure(LspWorkerConfig config) { handle(command::Configure{std::move(config)}); }

  bool handle(LspCommand command) { return worker_.handle(std::move(command)); }
  void tick() { worker_.idle_tick(); }
  LspWorker& worker() { return worker_; }

  std::string uri(const std::string& name) const { return root_uri + "/" + name; }
  std::string key(const std::string& id = "clangd") const { return server_key(id, root_uri); }

  command::DidOpen open(const std::string& name, std::string text, std::int32_t version = 1,
                        const std::string& id = "clangd") const {
    return command::DidOpen{id, root_uri, root, uri(name), editor::Rope::from_utf8(text), version};
  }
  command::DidChange change(const std::string& name, std::string_view text, std::int32_t version) const {
    return command::DidChange{"clangd", root_uri, uri(name), editor::Rope::from_utf8(text), version};
  }
  command::DidClose close(const std::string& name) const { return command::DidClose{"clangd", root_uri, uri(name)}; }
  command::Hover hover(const std::string& name, std::uint64_t token) const {
    command::Hover c;
    c.server_id = "clangd";
    c.root_uri = root_uri;
    c.uri = uri(name);
    c.request_token = token;
    return c;
  }
  command::CodeActions code_actions(const std::string& name, std::uint64_t token) const {
    command::CodeActions c;
    c.server_id = "clangd";
    c.root_uri = root_uri;
    c.uri = uri(name);
    c.request_token = token;
    return c;
  }
  command::Format format(const std::string& name, std::uint64_t token) const {
    command::Format c;
    c.server_id = "clangd";
    c.root_uri = root_uri;
    c.uri = uri(name);
    c.request_token = token;
    return c;
  }
  template <class Command>
  Command request(const std::string& name, std::uint64_t token) const {
    Command c;
    c.server_id = "clangd";
    c.root_uri = root_uri;
    c.uri = uri(name);
    c.request_token = token;
    return c;
  }

  // Hands the worker what the readers posted, gathering its events, until
  // `done` holds.
  template <class Done>
  bool pump_until(Done done) {
    return vt::wait_until([&] {
      while (auto command = inbox->try_recv()) worker_.handle(std::move(*command));
      drain();
      return done();
    });
  }
  void drain() {
    while (auto event = events->try_recv()) got.push_back(std::move(*event));
  }

  const LanguageServer* server(const std::string& id = "clangd") const {
    auto it = worker_.servers().find(key(id));
    return it == worker_.servers().end() ? nullptr : &it->second;
  }
  bool initialized() const { return server() && server()->initialized; }

  // What reached the scripted servers, in order: {"pid", "message"} each.
  std::vector<Json> received() const {
    std::vector<Json> lines;
    std::ifstream in(server_log);
    for (std::string line; std::getline(in, line);) {
      if (auto parsed = json::parse(line)) lines.push_back(*parsed);
    }
    return lines;
  }
  // The messages of `method` that reached a server (any server).
  std::vector<Json> received(const std::string& method) const {
    std::vector<Json> out;
    for (const Json& line : received()) {
      if (line["message"].value("method", "") == method) out.push_back(line["message"]);
    }
    return out;
  }
  // What a scripted server started with "--sync" held of a document after
  // each open and change, in order: {"uri", "version", "text"} each.
  std::vector<Json> documents() const {
    std::vector<Json> lines;
    std::ifstream in(server_log.string() + ".documents");
    for (std::string line; std::getline(in, line);) {
      if (auto parsed = json::parse(line)) lines.push_back(*parsed);
    }
    return lines;
  }
  // The methods one process received, in order.
  std::vector<std::string> methods_of(int pid) const {
    std::vector<std::string> out;
    for (const Json& line : received()) {
      if (line["pid"].get<int>() == pid) out.push_back(line["message"].value("method", "(reply)"));
    }
    return out;
  }
  bool wait_received(const std::string& method, std::size_t count) {
    return pump_until([&] { return received(method).size() >= count; });
  }

  template <class Event>
  std::vector<Event> events_of() const {
    std::vector<Event> out;
    for (const LspEvent& event : got) {
      if (auto* e = std::get_if<Event>(&event)) out.push_back(*e);
    }
    return out;
  }

  vt::TempDir tmp{"lsp-worker"};
  stdfs::path root;
  std::string root_uri;
  stdfs::path server_log = tmp / "server.jsonl";
  LspInbox inbox = make_channel<LspCommand>();
  LspEvents events = make_channel<LspEvent>();
  std::ostringstream log;
  std::atomic<int> repaints{0};
  std::vector<LspEvent> got;

 private:
  const Clock& clock_;
  LspWorker worker_;
};

}  // namespace vessarin::lsp::testing
