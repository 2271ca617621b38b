// The frames the desktop sends to a paired phone: `ServerFrame` (Hello and
// Event), the envelope {"type": variant name, "data": payload} they share,
// the writer that turns one into its compact text, and the fixed answer to
// the phone's keep-alive. An Event frame carries an agent event in its phone
// form (agent::EventForm::Phone); the frames the phone sends back and their
// decoder are client_frame.hpp, and both directions' wire names are one
// table (frame_names.hpp).
//
// What the area holds (core/ARCHITECTURE.md points here):
// The frames (this file: `ServerFrame`, `write_server_frame`, which refuses only an `OpenWorkspace` path that is
// not valid UTF-8; `client_frame.hpp`: `ClientFrame`, the frames a phone sends, and `decode_client_frame`, their
// strict decoder; `frame_names.hpp`: both directions' wire names in one table) and the event channel to the phones (`event_channel.hpp`: a ring of 512 shared texts,
// subscriptions that report what they lost and the close, a shared has-subscribers flag; `publish_event`, the one
// road of an event to the phones; `ChannelPhoneHubServices`, the sign-ins' phone events over it). The window makes
// the channel and a run's sink publishes through it; the phone server and its routes are the companion's
// (companion/src/remote), whose hub queues the decoded frames for the window's phone link (app/src/phone_link).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "agent/model/events.hpp"
#include "remote/frame_names.hpp"
#include "util/result.hpp"

namespace vessarin::remote {

// The version of this frame protocol the desktop speaks.
inline constexpr std::uint32_t kProtocolVersion = 1;

// The greeting a phone receives when it connects.
struct Hello {
  std::uint32_t protocol = kProtocolVersion;
  std::vector<std::string> transports{"direct"};
  std::optional<std::string> project;  // the open project's name; left out while none is open
  std::optional<std::string> vapid;    // the web push public key; left out when there is none
  bool operator==(const Hello&) const = default;
};

// One agent event, for every connected phone.
struct Event {
  agent::AgentEvent event;
  bool operator==(const Event&) const = default;
};

using ServerFrame = std::variant<Hello, Event>;
static_assert(std::variant_size_v<ServerFrame> == kServerFrameKinds);

// The answer to the phone's keep-alive: a fixed text, not a ServerFrame.
inline constexpr std::string_view kPongText = R"({"type":"Pong"})";

// What a Hello holds for the open project's name (none when no project is
// open) and the push key text (an empty key counts as none).
Hello make_hello(std::optional<std::string> project, std::string_view vapid_key);

// The frame as one compact JSON text (keys in declaration order, no blanks,
// no line break), written into a buffer of its own: only a complete text is
// returned. Invalid UTF-8 in a text is written as U+FFFD, except an
// OpenWorkspace path, which must name the folder exactly: such a frame fails
// with "path contains invalid UTF-8 characters".
Result<std::string> write_server_frame(const ServerFrame& frame);

// The Hello's text, or "{}" (which a phone ignores) should writing fail.
std::string hello_text(const Hello& hello);

}  // namespace vessarin::remote
