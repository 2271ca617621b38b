/*
 * Turns mission threads and autonomy settings into JSON text and back, and places their files
 * under a workspace's brain folder. Encoding and parsing work on text alone, while save_thread and
 * AutonomyConfig::load go to the disk through thread_path and autonomy_path. The parsers stop at
 * the first bad value and return an error instead of a half-filled result; a JSON syntax error is
 * passed on as json::parse gives it.
 */
#include "brain/missions/mission_threads.hpp"

#include <nlohmann/json.hpp>

#include <limits>

#include "brain/base/layout.hpp"
#include "brain/base/write_lock.hpp"
#include "util/encoding.hpp"
#include "util/json.hpp"

namespace vessarin::brain::missions {

namespace {

constexpr std::string_view kAutonomyFile = "autonomy.json";

Error bad_file(std::string_view what, std::string_view why) {
  return Error(ErrorKind::InvalidData, std::string(what) + ": " + std::string(why));
}

// A missing key and a value of the wrong type give the same error, with `what` naming the kind of
// object being read. An empty string counts as present and passes.
Result<std::string> required_text(const Json& object, const char* key, std::string_view what) {
  const auto it = object.find(key);
  if (it == object.end() || !it->is_string()) {
    return bad_file(what, "\"" + std::string(key) + "\" is missing or not a text");
  }
  return it->get<std::string>();
}

Result<bool> flag_value(const Json& value) {
  if (!value.is_boolean()) return bad_file("autonomy settings", "\"paused\" is not true or false");
  return value.get<bool>();
}

// The range test has to come before the cast: 4294967296 would otherwise narrow to 0 and be stored
// as a limit. Negative and fractional numbers fail the unsigned test, while 0 is accepted.
Result<std::uint32_t> limit_value(const Json& value, std::string_view key) {
  if (!value.is_number_unsigned() || value.get<std::uint64_t>() > std::numeric_limits<std::uint32_t>::max()) {
    return bad_file("autonomy settings", "\"" + std::string(key) + "\" is not a count");
  }
  return static_cast<std::uint32_t>(value.get<std::uint64_t>());
}

}  // namespace

std::string new_thread_id() { return "thr_" + encoding::uuid_v4(); }

stdfs::path thread_path(const stdfs::path& workspace, std::string_view thread_id) {
  return brain_dir(workspace) / "threads" / (std::string(thread_id) + ".json");
}

std::string encode_thread(const Thread& thread) {
  Json messages = Json::array();
  for (const ThreadMessage& m : thread.messages) {
    messages.push_back(Json{{"role", m.role}, {"content", m.content}, {"at", m.at}});
  }
  Json out = Json::object();
  out["id"] = thread.id;
  // parse_thread reads null back as no mission, so a thread without one survives being saved and
  // loaded.
  out["missionId"] = thread.mission_id ? Json(*thread.mission_id) : Json(nullptr);
  out["messages"] = std::move(messages);
  return json::dump_pretty(out) + "\n";
}

Result<Thread> parse_thread(std::string_view text) {
  auto parsed = json::parse(text);
  if (!parsed) return parsed.error();
  const Json& root = *parsed;
  if (!root.is_object()) return bad_file("thread", "not a JSON object");
  Thread thread;
  auto id = required_text(root, "id", "thread");
  if (!id) return id.error();
  thread.id = std::move(*id);
  if (const auto it = root.find("missionId"); it != root.end() && !it->is_null()) {
    if (!it->is_string()) return bad_file("thread", "\"missionId\" is not a text");
    thread.mission_id = it->get<std::string>();
  }
  if (const auto it = root.find("messages"); it != root.end()) {
    if (!it->is_array()) return bad_file("thread", "\"messages\" is not a list");
    for (const Json& m : *it) {
      if (!m.is_object()) return bad_file("thread message", "not a JSON object");
      ThreadMessage message;
      auto role = required_text(m, "role", "thread message");
      auto content = required_text(m, "content", "thread message");
      auto at = required_text(m, "at", "thread message");
      // All three keys were looked up before these checks, so when several are bad the error names
      // role first, then content, then at.
      if (!role) return role.error();
      if (!content) return content.error();
      if (!at) return at.error();
      thread.messages.push_back(ThreadMessage{std::move(*role), std::move(*content), std::move(*at)});
    }
  }
  return thread;
}

// The file name comes from thread.id, so saving the same id again replaces the earlier thread,
// messages included. A failed layout step is returned before the thread file is touched.
Status save_thread(const stdfs::path& workspace, const Thread& thread) {
  if (auto st = ensure_brain_layout(workspace); !st) return st;
  return write_file_atomically(thread_path(workspace, thread.id), encode_thread(thread));
}

stdfs::path autonomy_path(const stdfs::path& workspace) { return brain_dir(workspace) / kAutonomyFile; }

Result<AutonomyConfig> parse_autonomy(std::string_view text) {
  auto parsed = json::parse(text);
  if (!parsed) return parsed.error();
  const Json& root = *parsed;
  AutonomyConfig config;
  // The array form goes by position: [false, 5] gives paused false and max_open_missions 5 and
  // leaves max_depth at 3, and [] leaves all defaults. A limit cannot be given without the flag
  // before it.
  if (root.is_array()) {
    if (root.size() > 3) return bad_file("autonomy settings", "more than three values");
    if (root.size() > 0) {
      auto paused = flag_value(root[0]);
      if (!paused) return paused.error();
      config.paused = *paused;
    }
    std::uint32_t* limits[] = {&config.max_open_missions, &config.max_depth};
    const char* keys[] = {"maxOpenMissions", "maxDepth"};
    // Index 0 was the flag, so value i belongs to slot i - 1: root[1] fills max_open_missions and
    // root[2] fills max_depth. The size check above keeps i - 1 inside the two-entry arrays.
    for (std::size_t i = 1; i < root.size(); ++i) {
      auto limit = limit_value(root[i], keys[i - 1]);
      if (!limit) return limit.error();
      *limits[i - 1] = *limit;
    }
    return config;
  }
  if (!root.is_object()) return bad_file("autonomy settings", "not a JSON object");
  // Only an absent key takes the default; a key present with null is refused by flag_value, unlike
  // a thread's missionId.
  if (const auto it = root.find("paused"); it != root.end()) {
    auto paused = flag_value(*it);
    if (!paused) return paused.error();
    config.paused = *paused;
  }
  for (auto [key, slot] : {std::pair{"maxOpenMissions", &config.max_open_missions},
                           std::pair{"maxDepth", &config.max_depth}}) {
    const auto it = root.find(key);
    if (it == root.end()) continue;
    auto limit = limit_value(*it, key);
    if (!limit) return limit.error();
    *slot = *limit;
  }
  return config;
}

std::string encode_autonomy(const AutonomyConfig& config) {
  Json out = Json::object();
  out["paused"] = config.paused;
  out["maxOpenMissions"] = config.max_open_missions;
  out["maxDepth"] = config.max_depth;
  return json::dump_pretty(out) + "\n";
}

// Parsing is all or nothing, so one bad key discards the good ones too: {"paused": false,
// "maxDepth": "x"} loads as paused with limits 20 and 3. Errors are dropped here; call
// parse_autonomy to see them.
AutonomyConfig AutonomyConfig::load(const stdfs::path& workspace) {
  auto text = read_to_string_with_retry(autonomy_path(workspace));
  if (!text) return {};
  auto parsed = parse_autonomy(*text);
  return parsed ? *parsed : AutonomyConfig{};
}

}  // namespace vessarin::brain::missions
