// The outcome of carrying out one tool call, as the turn loop records it.
#pragma once

#include <string>
#include <string_view>

namespace vessarin::agent {

// `ran` is true only when the tool ran and returned success. A tool that
// returned an error reports ran = false with "[error] " before its text, so
// the window shows the call as failed while the model still reads why; a
// refusal, a stop or a worker failure is ran = false as well.
struct ToolRunResult {
  bool ran = false;
  std::string text;

  static ToolRunResult success(std::string output) { return {true, std::move(output)}; }
  static ToolRunResult failure(std::string_view error) { return {false, "[error] " + std::string(error)}; }
  // A gate's refusal keeps its own marker ("[denied] ...", "[rejected] ...").
  static ToolRunResult refused(std::string text) { return {false, std::move(text)}; }

  bool operator==(const ToolRunResult&) const = default;
};

inline constexpr std::string_view kToolCancelledText = "[error] cancelled: the operator stopped the run.";
inline constexpr std::string_view kToolWorkerEndedPrefix = "[error] tool worker ended: ";

}  // namespace vessarin::agent
