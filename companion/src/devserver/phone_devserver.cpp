// vessarin-phone-devserver: the real phone server and its stores over a given
// configuration folder, workspace and public URL, without the window. It
// prints one JSON line {"address": "http://127.0.0.1:N"} ({"address": null}
// when no port could be bound) and serves until SIGTERM or SIGINT.
//
//   vessarin-phone-devserver [--config DIR] [--workspace DIR] [--public-url URL]
//                            [--label TEXT] [--port N]
//                            [--relay-url URL --relay-room ROOM]
//
// --port N tries only that port (0: any free one); without it the server
// tries its usual ports. --relay-url and --relay-room link the server to a
// self-hosted relay's room; its key is the first line of standard input (so
// it never shows in the process list), before any control. Each change of
// the relay link's state is printed as {"relay_state": N}. The configuration folder is where the stores of
// paired phones and web push live, and the secret store's file; the web push
// private key goes to the system's credential store when a session bus
// offers one, else to that file. The workspace is the project the desk has
// open: the paired phone's reads (/roster, /progress, /avatar/..., /draft/...)
// answer from it, its agents levelled by its skill statistics.
//
// Controls arrive on standard input, one JSON object a line:
//   {"control":"pair"}  prints {"pair": "<public url>/?pair=<code>&host=<label>"}
// with a fresh pairing code, as the desk's pairing QR would carry it.
//   {"control":"push","payload":"<text>","ttl":N}  sends the payload as a web
// push to every stored subscription (ttl defaults to 86400) and prints
// {"pushed": <subscriptions tried>} once the send has ended. The push
// sender's two test overrides (a CA file, loopback endpoints) come from the
// environment as in the desk.
//   {"control":"workspace","path":"<dir>"}  opens that folder as the project
// (the name every Hello carries).
//   {"control":"ask","id":"<id>"}  adds a question phones may answer; its
// answer is printed as {"answer": {"id", "text"}}.
//   {"control":"push-ask","id":"<id>","title":"<text>","body":"<text>",
// "options":["<text>", ...]}  raises the question through the phone push
// hooks as the desk's run does (a fresh one-time token becomes the pending
// ask, the push goes to every subscription that wants asks) and prints
// {"push_ask": "<the payload a phone receives>"}.
//   {"control":"run"}  gives the hub a running agent's controls; its steering
// and cancel are printed as {"steer": "<text>"} and {"cancel": true}.
// Any other line is a frame text, sent to every /watch phone unchanged. Every
// 50 ms the phones' requests are taken and each non-empty one printed as
// {"<field>": value} (watch_controls.hpp).
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <charconv>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <iostream>

#include "agent/roster/roster_services.hpp"
#include "avatars/avatars.hpp"
#include "brain/rpg/quest_store.hpp"
#include "credentials/oauth.hpp"
#include "credentials/secret_store.hpp"
#include "devserver/watch_controls.hpp"
#include "phone/remote_devices.hpp"
#include "remote/event_channel.hpp"
#include "server/phone_server.hpp"
#include "skills/skill_statistics.hpp"
#include "util/json.hpp"
#include "util/notice_sink.hpp"
#include "util/time.hpp"
#include "webpush/push_hooks.hpp"
#include "webpush/push_sender.hpp"
#include "webpush/push_store.hpp"

namespace {

namespace mod = vessarin::remote::mod;

struct DevserverArgs {
  std::optional<std::filesystem::path> config;
  std::optional<std::filesystem::path> workspace;
  std::string public_url;
  std::string label;
  std::optional<std::uint16_t> port;
  std::string relay_url;
  std::string relay_room;
};

// The relay key: the first line of standard input, read byte by byte so that
// nothing after it leaves the stream before the controls' reader takes it.
std::string devserver_relay_key() {
  std::string key;
  char c = 0;
  while (::read(STDIN_FILENO, &c, 1) == 1 && c != '\n') key.push_back(c);
  if (!key.empty() && key.back() == '\r') key.pop_back();
  return key;
}

// A push control's time to live: its "ttl" when a positive number, else a day.
std::uint64_t devserver_ttl(const vessarin::Json& control) {
  const std::int64_t ttl = vessarin::json::int_or(control, "ttl", 86'400);
  return ttl > 0 ? static_cast<std::uint64_t>(ttl) : 86'400;
}

// A push-ask control: the question raised through the hooks, and the
// payload its notification carries (with the token now pending) printed.
void print_push_ask(vessarin::remote::webpush::PhonePushHooks& hooks,
                    const vessarin::remote::webpush::PendingPhoneAsk& pending, const vessarin::Json& control) {
  namespace webpush = vessarin::remote::webpush;
  std::vector<std::string> options;
  if (auto it = control.find("options"); it != control.end() && it->is_array()) {
    for (const auto& option : *it) {
      if (option.is_string()) options.push_back(option.get<std::string>());
    }
  }
  const std::string id = vessarin::json::string_or(control, "id");
  const std::string title = vessarin::json::string_or(control, "title", "Vessarin");
  const std::string body = vessarin::json::string_or(control, "body");
  hooks.notify_phone_ask(title, body, id, options);
  const std::string token = pending.current() ? pending.current()->token : std::string();
  const std::optional<std::string> payload = webpush::ask_payload(title, body, id, options, token);
  vessarin::Json out = vessarin::Json::object();
  out["push_ask"] = payload ? *payload : webpush::notify_payload(title, body);
  std::printf("%s\n", vessarin::json::dump_compact(out).c_str());
  std::fflush(stdout);
}

int usage(const char* why) {
  std::fprintf(stderr,
               "vessarin-phone-devserver: %s\nusage: vessarin-phone-devserver [--config DIR] [--workspace DIR] "
               "[--public-url URL] [--label TEXT] [--port N] [--relay-url URL --relay-room ROOM]\n",
               why);
  return 2;
}

std::optional<DevserverArgs> read_args(int argc, char** argv, const char** why) {
  DevserverArgs out;
  for (int i = 1; i < argc; ++i) {
    const std::string_view flag = argv[i];
    if (i + 1 >= argc) {
      *why = "a flag without its value";
      return std::nullopt;
    }
    const std::string_view value = argv[++i];
    if (flag == "--config") {
      out.config = std::filesystem::path(value);
    } else if (flag == "--workspace") {
      out.workspace = std::filesystem::path(value);
    } else if (flag == "--public-url") {
      out.public_url = std::string(value);
    } else if (flag == "--label") {
      out.label = std::string(value);
    } else if (flag == "--relay-url") {
      out.relay_url = std::string(value);
    } else if (flag == "--relay-room") {
      out.relay_room = std::string(value);
    } else if (flag == "--port") {
      unsigned v = 0;
      const auto [ptr, ec] = std::from_chars(value.data(), value.data() + value.size(), v);
      if (ec != std::errc{} || ptr != value.data() + value.size() || v > 65535) {
        *why = "--port needs a number from 0 to 65535";
        return std::nullopt;
      }
      out.port = static_cast<std::uint16_t>(v);
    } else {
      *why = "unknown flag";
      return std::nullopt;
    }
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  const char* why = "";
  const std::optional<DevserverArgs> args = read_args(argc, argv, &why);
  if (!args) return usage(why);

  // The stop signals wait for sigwait below; blocked before the server's
  // thread starts, so it inherits the mask and never takes them.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGTERM);
  sigaddset(&stop_signals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  mod::PhoneServerArgs server;
  server.events = std::make_shared<vessarin::remote::EventChannel>();
  server.hub = std::make_shared<mod::PhoneHub>();
  server.workspace = std::make_shared<mod::CurrentWorkspaceSlot>();
  if (args->workspace) server.workspace->set_current_workspace(*args->workspace);
  server.label = std::make_shared<mod::ConfiguredPhoneLabel>();
  mod::set_configured_phone_label(*server.label, args->label);
  server.public_url = std::make_shared<mod::PublicUrlSlot>();
  server.public_url->set(args->public_url);
  server.devices = mod::load_remote_devices(args->config, vessarin::system_clock(),
                                            vessarin::NoticeSink::standard_error());
  {
    // The project reads level agents by the workspace's skill statistics,
    // as the desk does.
    const vessarin::Clock& clock = vessarin::system_clock();
    const vessarin::NoticeSink notices = vessarin::NoticeSink::standard_error();
    auto roster = std::make_shared<vessarin::agent::roster::RosterServices>();
    roster->config_dir = args->config;
    roster->progression.stats = std::make_shared<vessarin::skills::SkillStatsFiles>(
        std::make_shared<vessarin::brain::rpg::QuestStore>(vessarin::brain::rpg::real_quest_files(clock), clock, notices),
        clock, notices);
    server.project_reads =
        mod::phone_project_reads(std::move(roster), std::make_shared<vessarin::avatars::AvatarCache>(), notices);
  }
  vessarin::credentials::SecretStoreOptions secret_options;
  secret_options.config_dir = args->config;
  secret_options.backend = vessarin::credentials::make_libsecret_backend();
  vessarin::credentials::SecretStore secrets(std::move(secret_options));
  vessarin::remote::webpush::PushHandles push = vessarin::remote::webpush::load_push_store(
      args->config, secrets, vessarin::system_clock(), vessarin::NoticeSink::standard_error());
  server.push = push.store;
  server.pending_ask = push.pending_ask;
  server.grok_issuer_origin = vessarin::credentials::xai_oauth_config_from_settings(args->config).issuer_origin;
  if (!args->relay_url.empty()) {
    server.relay = mod::SelfHostedRelay{args->relay_url, args->relay_room, devserver_relay_key()};
  }

  mod::PhoneServerPorts ports;
  if (args->port) {
    ports.preferred = *args->port;
    ports.preferred_attempts = 1;
    ports.fallback_first = 1;
    ports.fallback_last = 0;
  }
  mod::PhoneServerHandle handle = mod::start_phone_server(server, ports);
  if (handle.address) {
    std::printf("{\"address\": \"%s\"}\n", handle.address->c_str());
  } else {
    std::printf("{\"address\": null}\n");
  }
  std::fflush(stdout);
  if (!handle.address) return 1;

  // The controls' reader: standard input polled in short slices, so the
  // thread sees the stop and is joined before the server goes.
  auto push_hooks = std::make_shared<vessarin::remote::webpush::PhonePushHooks>(
      vessarin::remote::webpush::PhonePushHooksSetup{
          push.store, push.pending_ask,
          vessarin::remote::webpush::push_sender_environment(vessarin::system_clock())});
  std::jthread controls([devices = server.devices, label = server.label, push_store = push.store,
                         pending_ask = push.pending_ask, push_hooks,
                         watch = std::make_shared<vessarin::devserver::WatchControls>(server.events, server.hub,
                                                                                      server.workspace),
                         base = args->public_url.empty() ? *handle.address : args->public_url,
                         relay_status = handle.relay.status](std::stop_token stop) {
    std::string pending;
    std::uint8_t relay_shown = 0;
    char chunk[4096];
    bool input_open = true;
    while (!stop.stop_requested()) {
      watch->poll();
      if (const std::uint8_t state = relay_status->state_byte(); state != relay_shown) {
        relay_shown = state;
        std::printf("{\"relay_state\": %u}\n", static_cast<unsigned>(state));
        std::fflush(stdout);
      }
      pollfd in{STDIN_FILENO, POLLIN, 0};
      // Closed input leaves the phones' takes printed until the stop.
      if (!input_open) {
        ::poll(nullptr, 0, 50);
        continue;
      }
      if (::poll(&in, 1, 50) <= 0) continue;
      const ssize_t got = ::read(STDIN_FILENO, chunk, sizeof chunk);
      if (got <= 0) {
        input_open = false;
        continue;
      }
      pending.append(chunk, static_cast<std::size_t>(got));
      for (std::size_t end = pending.find('\n'); end != std::string::npos; end = pending.find('\n')) {
        const std::string line = pending.substr(0, end);
        pending.erase(0, end + 1);
        auto control = vessarin::json::parse(line);
        if (!control || !control->is_object() || !vessarin::json::text_member(*control, "control")) {
          if (!line.empty()) watch->publish_line(line);
          continue;
        }
        const std::string kind = vessarin::json::string_or(*control, "control");
        if (watch->handle_control(kind, *control)) continue;
        if (kind == "push") {
          namespace webpush = vessarin::remote::webpush;
          webpush::Store now = push_store->snapshot();
          webpush::PushJob job;
          job.vapid_private = now.vapid_priv;
          job.subscriptions = std::move(now.subs);
          job.payload = vessarin::json::string_or(*control, "payload");
          job.store = push_store;
          job.pending_ask = pending_ask;
          job.ttl_seconds = devserver_ttl(*control);
          const std::size_t tried = job.subscriptions.size();
          webpush::send_web_push(job, webpush::push_sender_environment(vessarin::system_clock()));
          std::printf("{\"pushed\": %zu}\n", tried);
          std::fflush(stdout);
          continue;
        }
        if (kind == "push-ask") {
          print_push_ask(*push_hooks, *pending_ask, *control);
          continue;
        }
        if (kind != "pair") continue;
        const std::string link = base + "/?pair=" + devices->issue_pairing_code();
        vessarin::Json out = vessarin::Json::object();
        out["pair"] = mod::link_with_phone_label(link, "", *label);
        std::printf("%s\n", vessarin::json::dump_compact(out).c_str());
        std::fflush(stdout);
      }
    }
  });

  int signal_number = 0;
  sigwait(&stop_signals, &signal_number);
  handle.stop.fire();
  // The handle owns the server's thread: letting it go joins it.
  handle.thread.reset();
  controls.request_stop();
  return 0;
}
