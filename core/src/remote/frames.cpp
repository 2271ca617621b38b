/*
 * Builds frames as JSON values and serializes them to text. write_server_frame picks the payload
 * by the variant's alternative, wraps it in the envelope and hands that to dump_into; hello_text
 * is a thin layer over it that turns an error into a fixed text. Nothing here keeps state between
 * calls.
 */
#include "remote/frames.hpp"

#include <nlohmann/json.hpp>

#include <utility>

#include "remote/frame_names.hpp"
#include "util/json.hpp"
#include "util/text.hpp"

namespace vessarin::remote {
namespace {

// Room for a Hello without growing; longer frames grow the buffer as needed.
constexpr std::size_t kInitialBuffer = 128;

// An unset optional leaves its key out instead of writing null, so a default Hello gives
// {"protocol":1,"transports":["direct"]}.
Json hello_data(const Hello& hello) {
  Json data = Json::object();
  data["protocol"] = hello.protocol;
  data["transports"] = hello.transports;
  if (hello.project) data["project"] = *hello.project;
  if (hello.vapid) data["vapid"] = *hello.vapid;
  return data;
}

// Drives the library's serializer directly so that it appends to the caller's reserved buffer;
// Json::dump would return a new string. The replace handler keeps invalid UTF-8 from throwing.
void dump_into(const Json& value, std::string& out) {
  nlohmann::detail::serializer<Json> writer(nlohmann::detail::output_adapter<char>(out), ' ',
                                            Json::error_handler_t::replace);
  writer.dump(value, false, false, 0);
}

}  // namespace

Hello make_hello(std::optional<std::string> project, std::string_view vapid_key) {
  Hello hello;
  hello.project = std::move(project);
  if (!vapid_key.empty()) hello.vapid = std::string(vapid_key);
  return hello;
}

Result<std::string> write_server_frame(const ServerFrame& frame) {
  Json envelope = Json::object();
  if (const auto* hello = std::get_if<Hello>(&frame)) {
    // The index picks the name, 0 for Hello and 1 for Event, so the table must keep the variant's
    // order.
    envelope["type"] = std::string(kServerFrameNames[frame.index()]);
    envelope["data"] = hello_data(*hello);
  } else {
    const agent::AgentEvent& event = std::get<Event>(frame).event;
    // A folder the phone cannot name exactly is not sent at all: a path with
    // U+FFFD in it would open another folder, or none.
    if (const auto* open = std::get_if<agent::ev::OpenWorkspace>(&event); open && !text::is_valid_utf8(open->path)) {
      return Error(ErrorKind::InvalidData, "path contains invalid UTF-8 characters");
    }
    envelope["type"] = std::string(kServerFrameNames[frame.index()]);
    envelope["data"] = agent::event_to_json(event, agent::EventForm::Phone);
  }
  std::string text;
  text.reserve(kInitialBuffer);
  try {
    dump_into(envelope, text);
  } catch (const std::exception& e) {
    return Error(ErrorKind::InvalidData, std::string("frame cannot be written: ") + text::lossy_utf8(e.what()));
  }
  return text;
}

std::string hello_text(const Hello& hello) {
  auto text = write_server_frame(hello);
  return text ? std::move(*text) : std::string("{}");
}

}  // namespace vessarin::remote
