// What the worker does with each message a running server sends: published
// diagnostics for the editor, answers to the server's own requests, the end
// of the initialize handshake, and replies to the editor's requests turned
// into events. A server is outside input: a message of the wrong shape is
// dropped silently, and only an unknown request is told so (-32601).
#pragma once

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <functional>
#include <optional>

#include "lsp/messages.hpp"
#include "lsp/server_process.hpp"
#include "util/json.hpp"

namespace vessarin::lsp {

// Asks the editor's window for a frame, so it drains the events soon.
using RepaintWaker = std::function<void()>;

// A message's request id: a JSON integer in the signed 64-bit range, or a
// text of decimal digits (one leading "+" or "-" allowed) that fits it.
std::optional<std::int64_t> read_request_id(const Json* id);

// Handles one message of `server` (changed in place). Events go to `events`,
// each followed by `repaint`; an event the editor can no longer take is
// dropped.
void handle_server_message(LanguageServer& server, const Json& message, const LspEvents& events,
                           const RepaintWaker& repaint);

}  // namespace vessarin::lsp
