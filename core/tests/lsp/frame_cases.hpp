// The framing cases shared by the frame reader's unit test and the test that
// sends them through a real process: the bytes of each case and the bodies
// (compact JSON) that must come out of it.
#pragma once

#include <string>
#include <vector>

namespace vessarin::lsp::testing {

struct FrameCase {
  const char* name;
  std::string bytes;
  std::vector<std::string> messages;
};

inline std::string frame_of(const std::string& body) {
  return "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// Each case ends in a well-formed frame, so what a skipped frame leaves
// behind is seen not to swallow the next one.
inline std::vector<FrameCase> frame_cases() {
  const std::string next = frame_of(R"({"next":true})");
  return {
      {"plain", frame_of(R"({"id":1})"), {R"({"id":1})"}},
      {"lower-case header has no length", "content-length: 7\r\n\r\n{\"a\":1}\r\n\r\n" + next, {R"({"next":true})"}},
      {"leading plus", "Content-Length: +7\r\n\r\n{\"a\":1}", {R"({"a":1})"}},
      {"negative length", "Content-Length: -1\r\n\r\n{\"a\":1}\r\n\r\n" + next, {R"({"next":true})"}},
      {"digits then a letter", "Content-Length: 12a\r\n\r\n{\"a\":1}\r\n\r\n" + next, {R"({"next":true})"}},
      {"lone plus", "Content-Length: +\r\n\r\n{\"a\":1}\r\n\r\n" + next, {R"({"next":true})"}},
      {"overflow", "Content-Length: 99999999999999999999999\r\n\r\n{\"a\":1}\r\n\r\n" + next, {R"({"next":true})"}},
      {"bare newlines", "Content-Length: 7\n\n{\"a\":2}", {R"({"a":2})"}},
      {"spaces around the number", "Content-Length:   7 \t\r\n\r\n{\"a\":3}", {R"({"a":3})"}},
      {"extra header", "Content-Type: application/vscode-jsonrpc; charset=utf-8\r\nContent-Length: 7\r\n\r\n{\"a\":4}",
       {R"({"a":4})"}},
      {"later length wins", "Content-Length: 3\r\nContent-Length: 7\r\n\r\n{\"a\":5}", {R"({"a":5})"}},
      {"two JSON values dropped", frame_of("{} {}") + next, {R"({"next":true})"}},
      {"invalid JSON dropped", frame_of("{\"a\":") + next, {R"({"next":true})"}},
      {"trailing white space kept", frame_of("{\"a\":6}\r\n ") , {R"({"a":6})"}},
      {"garbage lines between frames", "garbage\r\nmore: junk\r\n\r\n" + next, {R"({"next":true})"}},
      {"a body that is not an object", frame_of("[1,2]"), {"[1,2]"}},
  };
}

}  // namespace vessarin::lsp::testing
