/*
 * Runs the CLI as a child process and exchanges JSON-RPC messages with it over stdin and stdout,
 * each framed by a Content-Length header. Output bytes pass through the frame reader and are
 * sorted into replies, session events and requests from the CLI; the first two are stored for
 * callers waiting on one condition variable, and requests are answered on threads of their own.
 * `mu` guards that stored state, while `write_mu` guards the process pointer and its stdin.
 * Shutdown ends the process before it joins the answering threads.
 */
#include "agent/copilot/copilot_client.hpp"

#include <nlohmann/json.hpp>

#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

#include "platform/process.hpp"
#include "util/text.hpp"

namespace vessarin::agent::copilot {
namespace {

constexpr std::string_view kHeaderEnd = "\r\n\r\n";

bool ascii_iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// The body length a header block announces, or nothing when it has no
// usable Content-Length.
std::optional<std::size_t> content_length(std::string_view header) {
  std::optional<std::size_t> length;
  while (!header.empty()) {
    const std::size_t end = header.find("\r\n");
    const std::string_view line = header.substr(0, end);
    // The last line has no line break after it, so the rest becomes empty and the loop ends.
    header = end == std::string_view::npos ? std::string_view{} : header.substr(end + 2);
    const std::size_t colon = line.find(':');
    // A line without a colon rejects the whole block, even when a length was already found.
    if (colon == std::string_view::npos) return std::nullopt;
    if (!ascii_iequals(text::trim(line.substr(0, colon)), "Content-Length")) continue;
    const std::string_view value = text::trim(line.substr(colon + 1));
    // Twelve digits at most keep the sum below from overflowing a 64-bit size.
    if (value.empty() || value.size() > 12) return std::nullopt;
    std::size_t n = 0;
    for (char c : value) {
      if (c < '0' || c > '9') return std::nullopt;
      n = n * 10 + static_cast<std::size_t>(c - '0');
    }
    // Scanning goes on after a match, so a repeated header overrides the earlier one.
    length = n;
  }
  return length;
}

// A string id is used without its quotes, so the string "7" and the number 7 give the same text.
// The reply itself carries the original id, type included.
std::string id_text(const Json& id) {
  if (id.is_string()) return id.get<std::string>();
  return id.dump();
}

}  // namespace

std::string frame_message(const Json& message) {
  const std::string body = message.dump();
  return "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// Chunks may cut a frame anywhere or hold several, so bytes are kept until a frame is whole. For
// "Content-Length: 2", a blank line and "{}", the header ends at 17 and the body starts at 21;
// with 22 bytes buffered the loop waits for one more, and at 23 it returns the body.
Result<std::vector<std::string>> FrameReader::push(std::string_view bytes) {
  if (broken_) return Error(ErrorKind::InvalidData, *broken_);
  buffer_.append(bytes);
  std::vector<std::string> bodies;
  while (true) {
    const std::size_t header_end = buffer_.find(kHeaderEnd);
    if (header_end == std::string::npos) {
      // Without this limit, output that never contains a blank line would be buffered without end.
      if (buffer_.size() > 8192) broken_ = "the Copilot CLI sent a malformed frame (header too long)";
      break;
    }
    const std::optional<std::size_t> length = content_length(std::string_view(buffer_).substr(0, header_end));
    if (!length) {
      broken_ = "the Copilot CLI sent a malformed frame (no Content-Length)";
      break;
    }
    // Checked before waiting for the body, so an oversized frame is refused on its announced
    // length alone.
    if (*length > kMaxFrameBytes) {
      broken_ = "the Copilot CLI sent a frame above the size limit";
      break;
    }
    const std::size_t body_start = header_end + kHeaderEnd.size();
    if (buffer_.size() - body_start < *length) break;
    bodies.push_back(buffer_.substr(body_start, *length));
    buffer_.erase(0, body_start + *length);
  }
  // A broken stream cannot be resynchronised, so the error is kept and repeated on later calls. It
  // also replaces any bodies this call had already extracted.
  if (broken_) return Error(ErrorKind::InvalidData, *broken_);
  return bodies;
}

struct CopilotClient::Impl {
  ServerRequestHandler on_request;
  std::unique_ptr<platform::ChildProcess> process;
  // Held for the whole write, so frames from callers and answering threads do not interleave.
  std::mutex write_mu;

  std::mutex mu;
  std::condition_variable cv;
  FrameReader reader;
  std::deque<CopilotSessionEvent> events;
  // Replies by request id, kept until call() or next() takes them out.
  std::map<std::uint64_t, Result<Json>> replies;
  // Set once and not cleared; from then on new requests fail with this reason.
  std::optional<std::string> closed;
  std::uint64_t next_id = 1;
  std::vector<std::jthread> handlers;
  bool stopping = false;
  // The end of what the CLI wrote on its error stream: its last line says why
  // it exited.
  std::string stderr_tail;

  void on_stderr(std::string_view bytes) {
    std::lock_guard lock(mu);
    stderr_tail.append(bytes);
    if (stderr_tail.size() > 4096) stderr_tail.erase(0, stderr_tail.size() - 4096);
  }

  std::string last_stderr_line() {
    std::lock_guard lock(mu);
    // The view points into `stderr_tail`, so the line is copied out while the lock is still held.
    std::string_view rest = text::trim(stderr_tail);
    const std::size_t newline = rest.find_last_of('\n');
    if (newline != std::string_view::npos) rest = text::trim(rest.substr(newline + 1));
    return std::string(rest);
  }

  void close_with(std::string reason) {
    {
      std::lock_guard lock(mu);
      // The first reason wins: an exit message with its code is not overwritten when stop() closes
      // the client afterwards.
      if (!closed) closed = std::move(reason);
    }
    cv.notify_all();
  }

  Status write(const Json& message) {
    std::lock_guard lock(write_mu);
    if (!process) return Error("the Copilot CLI is not running");
    return process->write_stdin(frame_message(message));
  }

  void on_stdout(std::string_view bytes) {
    // The lock covers the framing alone. handle() takes `mu` again further down, and a std::mutex
    // must not be locked twice by one thread.
    Result<std::vector<std::string>> bodies = [&] {
      std::lock_guard lock(mu);
      return reader.push(bytes);
    }();
    if (!bodies) {
      close_with(bodies.error().message);
      return;
    }
    for (const std::string& body : *bodies) handle(body);
  }

  void handle(const std::string& body) {
    // A body that is not a JSON object is skipped: it names no request to fail.
    Result<Json> parsed = json::parse(body);
    if (!parsed || !parsed->is_object()) return;
    Json& message = *parsed;
    // A method with an id is a request to answer, a method without one is a notification, and an
    // id without a method is a reply to one of our own requests.
    const bool has_method = message.contains("method") && message["method"].is_string();
    const bool has_id = message.contains("id") && (message["id"].is_number_integer() || message["id"].is_string());
    if (has_method && has_id) {
      answer_request(message["method"].get<std::string>(), message.value("params", Json::object()), message["id"]);
      return;
    }
    if (has_method) {
      notification(message["method"].get<std::string>(), message.value("params", Json::object()));
      return;
    }
    // Our ids come from an unsigned counter, so any other kind of id cannot belong to a request
    // sent here.
    if (!message.contains("id") || !message["id"].is_number_unsigned()) return;
    const std::uint64_t id = message["id"].get<std::uint64_t>();
    // A reply with neither "error" nor "result" counts as success with a null value, so its caller
    // does not wait for the time limit.
    Result<Json> reply = Json(nullptr);
    if (message.contains("error")) {
      const Json& error = message["error"];
      std::string text = "request failed";
      if (error.is_object() && error.contains("message") && error["message"].is_string()) {
        text = error["message"].get<std::string>();
      }
      reply = Error(text);
    } else if (message.contains("result")) {
      reply = message["result"];
    }
    {
      std::lock_guard lock(mu);
      replies.insert_or_assign(id, std::move(reply));
    }
    cv.notify_all();
  }

  void notification(const std::string& method, const Json& params) {
    if (method != "session.event" || !params.is_object()) return;
    CopilotSessionEvent event;
    if (params.contains("sessionId") && params["sessionId"].is_string()) {
      event.session_id = params["sessionId"].get<std::string>();
    }
    // An event needs an object body and a string type to be queued; a missing session id or data
    // field just leaves that member at its default.
    if (!params.contains("event") || !params["event"].is_object()) return;
    const Json& body = params["event"];
    if (!body.contains("type") || !body["type"].is_string()) return;
    event.type = body["type"].get<std::string>();
    if (body.contains("data") && body["data"].is_object()) event.data = body["data"];
    {
      std::lock_guard lock(mu);
      events.push_back(std::move(event));
    }
    cv.notify_all();
  }

  // The handler runs on its own thread, so a slow answer does not hold up the reader and the
  // replies behind it. Arguments are taken by value because the parsed message is gone once
  // handle() returns.
  void answer_request(std::string method, Json params, Json id) {
    std::lock_guard lock(mu);
    // Tested under the same lock as the append, so no thread can be added once stop() has set the
    // flag and later collects the list.
    if (stopping) return;
    handlers.emplace_back([this, method = std::move(method), params = std::move(params), id = std::move(id)] {
      Json reply = Json::object();
      reply["jsonrpc"] = "2.0";
      reply["id"] = id;
      if (on_request) {
        reply["result"] = on_request(method, params, id_text(id));
      } else {
        // -32601 is JSON-RPC's "method not found" code; the CLI gets an answer even when no
        // handler is installed.
        reply["error"] = Json{{"code", -32601}, {"message", "Unhandled method " + method}};
      }
      (void)write(reply);
    });
  }
};

CopilotClient::CopilotClient(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}

// With no grace, a CLI still running is killed. After an explicit stop() this finds no process and
// no threads left to end.
CopilotClient::~CopilotClient() { stop(std::chrono::milliseconds(0)); }

Result<std::unique_ptr<CopilotClient>> CopilotClient::start(Options options) {
  if (options.argv.empty()) return Error(ErrorKind::InvalidInput, "no Copilot CLI command");
  auto impl = std::make_shared<Impl>();
  impl->on_request = std::move(options.on_request);
  // The callbacks hold a plain pointer because Impl owns the process that stores them; a shared
  // pointer would make the two keep each other alive. This relies on the process being destroyed
  // before Impl.
  Impl* raw = impl.get();
  platform::ChildProcess::Options spawn;
  spawn.argv = std::move(options.argv);
  spawn.cwd = options.cwd;
  spawn.pipe_stdin = true;
  spawn.kill_grace = std::chrono::milliseconds(1000);
  spawn.on_stdout = [raw](std::string_view bytes) { raw->on_stdout(bytes); };
  spawn.on_stderr = [raw](std::string_view bytes) { raw->on_stderr(bytes); };
  spawn.ends.on_exit = [raw](std::optional<int> code, std::optional<int> signal) {
    std::string reason = "the Copilot CLI exited";
    if (code) reason += " (exit code " + std::to_string(*code) + ")";
    if (signal) reason += " (signal " + std::to_string(*signal) + ")";
    if (const std::string last = raw->last_stderr_line(); !last.empty()) reason += ": " + last;
    raw->close_with(std::move(reason));
  };
  auto child = platform::ChildProcess::spawn(std::move(spawn));
  if (!child) return child.error();
  impl->process = std::move(child).value();
  // Wrapped before the first request, so the destructor ends the child on any return from here on.
  std::unique_ptr<CopilotClient> client(new CopilotClient(std::move(impl)));
  Json ping = Json::object();
  ping["message"] = "vessarin";
  // A spawned process may still be unable to serve, so the client is handed out only after it has
  // answered one request.
  auto answered = client->call("ping", std::move(ping), options.start_limit);
  if (!answered) {
    client->stop(std::chrono::milliseconds(0));
    return Error("the Copilot CLI did not answer: " + answered.error().message);
  }
  return client;
}

Result<std::uint64_t> CopilotClient::send_request(std::string_view method, Json params) {
  std::uint64_t id = 0;
  {
    std::lock_guard lock(impl_->mu);
    if (impl_->closed) return Error(*impl_->closed);
    // The id is taken under `mu`, which is released before the write, so a write that blocks on a
    // full pipe does not keep incoming output from being handled.
    id = impl_->next_id++;
  }
  Json message = Json::object();
  message["jsonrpc"] = "2.0";
  message["id"] = id;
  message["method"] = std::string(method);
  message["params"] = std::move(params);
  if (Status written = impl_->write(message); !written) return written.error();
  return id;
}

Result<Json> CopilotClient::call(std::string_view method, Json params, std::chrono::milliseconds limit) {
  auto id = send_request(method, std::move(params));
  if (!id) return id.error();
  std::unique_lock lock(impl_->mu);
  const bool done = impl_->cv.wait_for(lock, limit, [&] { return impl_->replies.contains(*id) || impl_->closed; });
  // Looked up before `closed`, so a reply that arrived just before the CLI exited is still
  // delivered.
  if (auto it = impl_->replies.find(*id); it != impl_->replies.end()) {
    Result<Json> reply = std::move(it->second);
    impl_->replies.erase(it);
    return reply;
  }
  if (impl_->closed) return Error(*impl_->closed);
  (void)done;
  return Error(ErrorKind::TimedOut, "no reply to " + std::string(method) + " within " +
                                       std::to_string(limit.count()) + " ms");
}

CopilotClient::Next CopilotClient::next(std::optional<std::uint64_t> awaited, std::chrono::milliseconds tick) {
  std::unique_lock lock(impl_->mu);
  auto ready = [&] {
    return !impl_->events.empty() || (awaited && impl_->replies.contains(*awaited)) || impl_->closed;
  };
  impl_->cv.wait_for(lock, tick, ready);
  // Events come before the awaited reply, and both before the closing, so a caller sees everything
  // already queued before it learns that the request or the CLI has ended.
  if (!impl_->events.empty()) {
    CopilotSessionEvent event = std::move(impl_->events.front());
    impl_->events.pop_front();
    return event;
  }
  if (awaited) {
    if (auto it = impl_->replies.find(*awaited); it != impl_->replies.end()) {
      Reply reply{std::move(it->second)};
      impl_->replies.erase(it);
      return reply;
    }
  }
  if (impl_->closed) return Closed{*impl_->closed};
  return Tick{};
}

void CopilotClient::finish_requests() {
  std::vector<std::jthread> handlers;
  {
    std::lock_guard lock(impl_->mu);
    // The list is moved out under the lock and joined after it is released, so the reader can go
    // on storing messages while the answers finish. A handler must not call this, as it would join
    // its own thread. New requests are still accepted afterwards.
    handlers = std::move(impl_->handlers);
    impl_->handlers.clear();
  }
  handlers.clear();
}

void CopilotClient::stop(std::chrono::milliseconds grace) {
  std::unique_ptr<platform::ChildProcess> process;
  std::vector<std::jthread> handlers;
  {
    std::lock_guard lock(impl_->mu);
    // Set first, so requests still arriving while the process shuts down start no further threads.
    impl_->stopping = true;
  }
  {
    std::lock_guard lock(impl_->write_mu);
    // With the pointer gone, later writes return an error instead of reaching a process that is
    // being torn down.
    process = std::move(impl_->process);
  }
  if (process) {
    // Closing stdin lets the CLI end by itself within `grace`; if it does not, its whole process
    // tree is killed.
    process->close_stdin();
    if (!process->wait(grace)) process->kill_tree();
    process->wait(std::chrono::milliseconds(5000));
    process.reset();  // joins the reader threads before the queue goes
  }
  // Wakes callers still waiting in call() or next(), even if no exit was reported.
  impl_->close_with("the Copilot client was stopped");
  {
    std::lock_guard lock(impl_->mu);
    handlers = std::move(impl_->handlers);
  }
  handlers.clear();  // joins: each handler ends once its answer is written (or fails)
}

}  // namespace vessarin::agent::copilot
