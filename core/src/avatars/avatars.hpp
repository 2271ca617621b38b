// Agent pictures and agent cards. An agent's icon and expression faces are
// image files in the project's brain folder (.vessarin/brain/avatars:
// "<id>-icon.png", "<id>-<expression>.png"); the six default-team agents also
// have built-in portraits. avatar_url turns an agent's picture into what the
// window and the phone show: an inline JPEG data URL (at most 256 px on its
// longer side) when a picture is there, else the phone server's route
// "/avatar/<id>[/<expression>]".
//
// Ids and expression words come from files a repository can ship, so only a
// plain id (not empty, no "/", "\", ".." or NUL) names a file, and files are
// read only inside the project's avatars folder.
//
// Views ask for pictures every frame: converted data URLs are kept in the
// engine's AvatarCache, keyed by file and modification second, so a changed
// file converts again and an unchanged one costs a lookup.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "agent/model/events.hpp"
#include "agent/roster/roster.hpp"

namespace vessarin::platform {
class HttpClient;
}

namespace vessarin::avatars {

namespace stdfs = std::filesystem;

inline constexpr std::array<std::string_view, 7> kExpressions = {"idle",  "discovery", "recall", "modify",
                                                                 "learn", "execute",   "error"};
inline constexpr std::string_view kJpegDataUrlPrefix = "data:image/jpeg;base64,";
inline constexpr std::uint32_t kAvatarLongestSide = 256;
inline constexpr int kAvatarJpegQuality = 70;

// Converted pictures: (file, modification second) -> data URL, and the
// built-in portraits' data URLs. Entries are never evicted (a handful of
// agents, a few pictures each). Safe from any thread; the mutex is held only
// for lookups and insertions, never while a file is read or converted.
class AvatarCache {
 public:
  std::optional<std::string> find(const std::string& file, std::int64_t modified_secs) const;
  void insert(const std::string& file, std::int64_t modified_secs, std::string data_url);
  // The built-in portrait of a default-team id as a data URL, made once.
  std::optional<std::string> portrait_url(std::string_view agent_id);
  std::size_t size() const;

 private:
  mutable std::mutex mu_;
  std::map<std::pair<std::string, std::int64_t>, std::string> urls_;
  std::map<std::string, std::string, std::less<>> portraits_;
};

// Whether an id may name a file: not empty, no "/", "\", ".." or NUL.
bool avatar_id_names_files(std::string_view agent_id);
bool is_expression_word(std::string_view word);

// .vessarin/brain/avatars under the workspace.
stdfs::path avatars_dir(const stdfs::path& workspace);
// "<id>-icon.png" and "<id>-<expression>.png" (one of the seven words) in the
// avatars folder; nothing for an id that names no file.
std::optional<stdfs::path> avatar_icon_path(const stdfs::path& workspace, std::string_view agent_id);
std::optional<stdfs::path> avatar_expression_path(const stdfs::path& workspace, std::string_view agent_id,
                                                  std::string_view expression);

// The built-in JPEG portrait (320 x 480) of a default-team id.
std::optional<std::span<const std::uint8_t>> builtin_portrait(std::string_view agent_id);
// The codec's two built-in pictures (320 x 480 JPEG): the operator's face
// when they have none of their own, and the agent shown when no portrait
// exists. None for another name.
inline constexpr std::string_view kOperatorIdlePicture = "operator-idle";
inline constexpr std::string_view kCodecPlaceholderPicture = "codec-placeholder";
std::optional<std::span<const std::uint8_t>> builtin_codec_picture(std::string_view name);

// The data URL of a picture file inside the workspace's avatars folder:
// cached by (file, modification second); nothing when the file is missing,
// outside the folder or not a decodable image.
std::optional<std::string> avatar_data_url(AvatarCache& cache, const stdfs::path& workspace, const stdfs::path& file);

// The agent's picture for an expression (or none): the expression's face, the
// icon, the built-in portrait, else the route. Never fails.
std::string avatar_url(AvatarCache& cache, const stdfs::path& workspace, std::string_view agent_id,
                       std::optional<std::string_view> expression);

// What the views and the phone show of an agent.
struct AgentCard {
  std::string id;
  std::string display_name;  // "displayName"
  std::string agent_class;   // "class"
  std::string color;
  std::uint32_t level = 1;
  float bar = 0;
  std::string avatar_url;          // "avatarUrl"
  std::string idle_avatar_url;     // "idleAvatarUrl"
  std::string execute_avatar_url;  // "executeAvatarUrl"
  std::string error_avatar_url;    // "errorAvatarUrl"
  bool operator==(const AgentCard&) const = default;
};

// The card: avatarUrl and idleAvatarUrl are the "idle" picture, the execute
// and error pictures are left empty.
AgentCard agent_card(AvatarCache& cache, const stdfs::path& workspace, const agent::roster::Agent& agent,
                     const agent::roster::RosterServices& services);
// The phone's framing: the ten keys in order.
Json agent_card_json(const AgentCard& card);
// The card as the Roster event carries it.
agent::RosterEntry roster_entry_for_agent(AvatarCache& cache, const stdfs::path& workspace,
                                          const agent::roster::Agent& agent,
                                          const agent::roster::RosterServices& services);

// What one picture download may take: an outside service's answer is not
// trusted to be small or quick.
struct AvatarFetchLimits {
  std::int64_t total_ms = 10'000;
  std::size_t max_bytes = 1 << 20;
};

// GET of a picture URL (commit-author pictures): the body for a 2xx status,
// nothing for any other status, a transport failure, a transfer past the
// time limit or a body past the byte cap.
std::optional<std::string> fetch_avatar_bytes(platform::HttpClient& client, std::string_view url,
                                              const AvatarFetchLimits& limits = {});

}  // namespace vessarin::avatars
