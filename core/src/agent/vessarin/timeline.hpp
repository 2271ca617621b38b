// The project timeline: an append-only log of what happened in the project
// (".vessarin/wiki/timeline.jsonl", one compact JSON object per line, oldest
// first), kept apart from the memories so it never enters recall. Agents
// append with WikiAppendLog and read it with ProjectEvents; the program notes
// opened workspaces and remembered notes.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.hpp"
#include "util/time.hpp"

namespace vessarin::agent::vessarin {

namespace stdfs = std::filesystem;

struct TimelineEvent {
  std::string ts;       // RFC 3339 with milliseconds; its first ten characters are the date
  std::string kind;     // "log", "session", "memory"
  std::string message;  // one line
  bool operator==(const TimelineEvent&) const = default;
};

// <workspace>/.vessarin/wiki/timeline.jsonl
stdfs::path timeline_path(const stdfs::path& workspace);

// {"ts","kind","message"} in that order, compact.
std::string timeline_event_line(const TimelineEvent& event);

// One line as an event: a JSON object holding "ts", "kind" and "message" as
// texts, each exactly once (other keys ignored); anything else is none.
std::optional<TimelineEvent> parse_timeline_line(std::string_view line);

// Appends (now, kind, message) as one line with one write in append mode, so
// concurrent appenders (threads or processes) never interleave; no lock is
// taken. The wiki folder is created when missing. Errors are the file
// system's texts.
Result<TimelineEvent> append_timeline_event(const stdfs::path& workspace, std::string_view kind,
                                            std::string_view message, const Clock& clock = system_clock());

// The events in file order: lines split at line feeds, trimmed, blank ones
// and those that are no event skipped; an unreadable or missing file is none.
std::vector<TimelineEvent> read_timeline_events(const stdfs::path& workspace);

// Newest first.
void reverse_events(std::vector<TimelineEvent>& events);

// The first `limit` events, each "- {first ten characters of ts} — {message}".
std::vector<std::string> render_timeline_events(const std::vector<TimelineEvent>& events, std::size_t limit);

}  // namespace vessarin::agent::vessarin
