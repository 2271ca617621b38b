// The frames of the phone golden file, in its line order: one Event frame per
// AgentEvent variant (the agent tests' samples, so each line can be set
// beside the desktop form of the same event), the four Hello greetings and
// the keep-alive answer.
#pragma once

#include <string>
#include <vector>

#include "agent/model/event_samples.hpp"
#include "remote/frames.hpp"

namespace vessarin::remote::test {

inline std::vector<ServerFrame> golden_frames() {
  std::vector<ServerFrame> out;
  for (agent::AgentEvent& event : agent::test::one_of_each_event()) out.push_back(Event{std::move(event)});
  out.push_back(make_hello(std::nullopt, ""));
  out.push_back(make_hello(std::string("vessarin"), ""));
  out.push_back(make_hello(std::nullopt, "BNcRdreALRFXTkOOUHK1EtK2wtaz5Ry4YfYCA_0QTpQ"));
  out.push_back(make_hello(std::string("vessarin"), "BNcRdreALRFXTkOOUHK1EtK2wtaz5Ry4YfYCA_0QTpQ"));
  return out;
}

// The golden file's text: each frame's line, then the keep-alive answer.
inline std::string golden_text() {
  std::string text;
  for (const ServerFrame& frame : golden_frames()) {
    auto line = write_server_frame(frame);
    text += line ? *line : "<" + line.error().message + ">";
    text += '\n';
  }
  text += kPongText;
  text += '\n';
  return text;
}

}  // namespace vessarin::remote::test
