/*
 * Turns project events into JSON lines and back, with the log file as the only state. Appending
 * stamps the time, builds a line and adds it to the file. Reading splits the file and keeps what
 * the parser accepts, so a damaged line costs that line and not the rest of the log. Rendering
 * takes events from the front of the list, so a caller who wants the latest ones reverses it
 * first.
 */
#include "agent/vessarin/timeline.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <set>

#include "memory/ops.hpp"
#include "platform/paths.hpp"
#include "util/fs.hpp"
#include "util/json.hpp"
#include "util/text.hpp"

namespace vessarin::agent::vessarin {

stdfs::path timeline_path(const stdfs::path& workspace) {
  return platform::WorkspacePaths{workspace}.dot() / "wiki" / "timeline.jsonl";
}

// Each value goes through the JSON serialiser, which escapes line feeds, so a message containing
// one still fills a single line of the file. The replace handler puts U+FFFD where the text is not
// valid UTF-8; the default handler would throw.
std::string timeline_event_line(const TimelineEvent& event) {
  // Built by hand so the keys keep their order (the JSON object sorts them).
  return "{\"ts\":" + Json(event.ts).dump(-1, ' ', false, Json::error_handler_t::replace) +
         ",\"kind\":" + Json(event.kind).dump(-1, ' ', false, Json::error_handler_t::replace) +
         ",\"message\":" + Json(event.message).dump(-1, ' ', false, Json::error_handler_t::replace) + "}";
}

std::optional<TimelineEvent> parse_timeline_line(std::string_view line) {
  // A key given twice makes the line no event; the parser would keep the
  // last one silently, so the keys of the top object are counted as read.
  bool repeated = false;
  std::set<std::string> seen;
  // Depth 1 is the outermost object: {"ts":"a","ts":"b"} sets the flag, while a "ts" inside a
  // nested object does not count. Returning true keeps the parsed element; false would drop it.
  auto watch_keys = [&](int depth, Json::parse_event_t event, Json& parsed) {
    if (event == Json::parse_event_t::key && depth == 1 && parsed.is_string()) {
      if (!seen.insert(parsed.get<std::string>()).second) repeated = true;
    }
    return true;
  };
  // With exceptions off, malformed text yields a discarded value, which is no object, so the next
  // test rejects it.
  Json value = Json::parse(line.begin(), line.end(), watch_keys, /*allow_exceptions=*/false);
  if (repeated || !value.is_object()) return std::nullopt;
  const std::string* ts = json::text_member(value, "ts");
  const std::string* kind = json::text_member(value, "kind");
  const std::string* message = json::text_member(value, "message");
  if (ts == nullptr || kind == nullptr || message == nullptr) return std::nullopt;
  return TimelineEvent{*ts, *kind, *message};
}

Result<TimelineEvent> append_timeline_event(const stdfs::path& workspace, std::string_view kind,
                                            std::string_view message, const Clock& clock) {
  TimelineEvent event{memory::now_rfc3339_millis(clock), std::string(kind), std::string(message)};
  const stdfs::path path = timeline_path(workspace);
  std::error_code ec;
  // A folder that already exists is no error, so this can run before each append.
  stdfs::create_directories(path.parent_path(), ec);
  if (ec) return Error(ErrorKind::Io, path.parent_path().string() + ": " + ec.message(), ec.value());
  if (auto st = fs::append_line(path, timeline_event_line(event)); !st) return st.error();
  return event;
}

std::vector<TimelineEvent> read_timeline_events(const stdfs::path& workspace) {
  std::vector<TimelineEvent> out;
  auto bytes = fs::read_file(timeline_path(workspace));
  if (!bytes) return out;
  std::string_view rest(*bytes);
  while (!rest.empty()) {
    const std::size_t nl = rest.find('\n');
    // With no line feed left, nl is npos and substr takes the whole rest, so an unterminated last
    // line is still read.
    const std::string_view line = text::trim(rest.substr(0, nl));
    rest = nl == std::string_view::npos ? std::string_view{} : rest.substr(nl + 1);
    if (line.empty()) continue;
    if (auto event = parse_timeline_line(line)) out.push_back(std::move(*event));
  }
  return out;
}

void reverse_events(std::vector<TimelineEvent>& events) { std::reverse(events.begin(), events.end()); }

std::vector<std::string> render_timeline_events(const std::vector<TimelineEvent>& events, std::size_t limit) {
  std::vector<std::string> out;
  // Limit 5 with 3 events gives 3 lines; limit 0 gives none.
  for (std::size_t i = 0; i < events.size() && i < limit; ++i) {
    out.push_back("- " + std::string(text::take_chars(events[i].ts, 10)) + " \u2014 " + events[i].message);
  }
  return out;
}

}  // namespace vessarin::agent::vessarin
