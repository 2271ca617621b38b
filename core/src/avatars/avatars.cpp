/*
 * Resolves an agent id and an optional expression to a picture string, and builds agent cards
 * around it. avatar_url walks a chain of sources: expression file, icon file, embedded portrait,
 * then a route the client can ask for. File pictures pass through avatar_data_url, which stats the
 * file, asks the shared AvatarCache and converts on a miss; portraits take their own path through
 * the same cache. agent_card combines the picture with level data, and the JSON and roster forms
 * are two copies of that card.
 */
#include "avatars/avatars.hpp"

#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "agent/roster/progress.hpp"
#include "brain/base/confine.hpp"
#include "brain/base/layout.hpp"
#include "platform/desktop_image.hpp"
#include "platform/http_client.hpp"
#include "util/encoding.hpp"

// The built-in portraits, embedded at build time (portraits/*.jpg).
namespace vessarin::avatars::data {
std::span<const std::uint8_t> portrait_lead();
std::span<const std::uint8_t> portrait_architect();
std::span<const std::uint8_t> portrait_engineer();
std::span<const std::uint8_t> portrait_reviewer();
std::span<const std::uint8_t> portrait_scribe();
std::span<const std::uint8_t> portrait_scout();
// This one and the next are not in kPortraits, so no agent id reaches them; builtin_codec_picture
// hands them out by picture name.
std::span<const std::uint8_t> portrait_operator_idle();
std::span<const std::uint8_t> portrait_codec_placeholder();
}  // namespace vessarin::avatars::data

namespace vessarin::avatars {

namespace {

// Holds a function rather than the bytes, so the table can be constexpr although the portrait data
// is defined elsewhere.
struct PortraitRow {
  std::string_view id;
  std::span<const std::uint8_t> (*bytes)();
};
constexpr std::array<PortraitRow, 6> kPortraits = {{
    {"agt_lead", data::portrait_lead},
    {"agt_architect", data::portrait_architect},
    {"agt_engineer", data::portrait_engineer},
    {"agt_reviewer", data::portrait_reviewer},
    {"agt_scribe", data::portrait_scribe},
    {"agt_scout", data::portrait_scout},
}};

// Normalizes by text alone, without touching the disk: "a/./b.png" and "a/x/../b.png" both become
// "a/b.png" and share one entry. Links are not resolved.
std::string avatar_cache_key(const stdfs::path& file) { return file.lexically_normal().string(); }

// Views the same memory without a copy, for the encoder that takes text; valid as long as the
// bytes behind the span.
std::string_view portrait_view(std::span<const std::uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

}  // namespace

// Returns a copy made under the lock, so a later insert cannot change the string a caller holds.
std::optional<std::string> AvatarCache::find(const std::string& file, std::int64_t modified_secs) const {
  std::lock_guard lock(mu_);
  auto it = urls_.find({file, modified_secs});
  if (it == urls_.end()) return std::nullopt;
  return it->second;
}

void AvatarCache::insert(const std::string& file, std::int64_t modified_secs, std::string data_url) {
  std::lock_guard lock(mu_);
  // Assignment replaces an equal key: when two threads miss on the same picture and both convert
  // it, the later insert wins. A new modification second makes a new entry beside the old one.
  urls_[{file, modified_secs}] = std::move(data_url);
}

std::optional<std::string> AvatarCache::portrait_url(std::string_view agent_id) {
  {
    // The inner scope gives the mutex back before encoding. Without it the second lock below would
    // lock a std::mutex this thread already holds, which is undefined. Two threads may both encode
    // a portrait the first time; they store the same text.
    std::lock_guard lock(mu_);
    if (auto it = portraits_.find(agent_id); it != portraits_.end()) return it->second;
  }
  auto bytes = builtin_portrait(agent_id);
  if (!bytes) return std::nullopt;
  std::string url = std::string(kJpegDataUrlPrefix) + encoding::base64_encode(portrait_view(*bytes));
  std::lock_guard lock(mu_);
  portraits_[std::string(agent_id)] = url;
  return url;
}

// Counts converted files, one per file and modification second; the built-in portraits are not
// included.
std::size_t AvatarCache::size() const {
  std::lock_guard lock(mu_);
  return urls_.size();
}

bool avatar_id_names_files(std::string_view agent_id) {
  if (agent_id.empty()) return false;
  // The length 3 is given because a view made from the bare literal would end at the NUL and leave
  // it out of the set.
  if (agent_id.find_first_of(std::string_view("/\\\0", 3)) != std::string_view::npos) return false;
  // Refuses ".." anywhere, so "a..b" names no file either.
  return agent_id.find("..") == std::string_view::npos;
}

// An exact, case-sensitive match: "idle" passes, "Idle" does not.
bool is_expression_word(std::string_view word) {
  for (std::string_view e : kExpressions) {
    if (e == word) return true;
  }
  return false;
}

stdfs::path avatars_dir(const stdfs::path& workspace) { return brain::brain_dir(workspace) / "avatars"; }

std::optional<stdfs::path> avatar_icon_path(const stdfs::path& workspace, std::string_view agent_id) {
  if (!avatar_id_names_files(agent_id)) return std::nullopt;
  return avatars_dir(workspace) / (std::string(agent_id) + "-icon.png");
}

// Both parts of the name are checked before they are joined. "icon" is not an expression word, so
// this never yields the icon's path.
std::optional<stdfs::path> avatar_expression_path(const stdfs::path& workspace, std::string_view agent_id,
                                                  std::string_view expression) {
  if (!avatar_id_names_files(agent_id) || !is_expression_word(expression)) return std::nullopt;
  return avatars_dir(workspace) / (std::string(agent_id) + "-" + std::string(expression) + ".png");
}

std::optional<std::span<const std::uint8_t>> builtin_codec_picture(std::string_view name) {
  if (name == kOperatorIdlePicture) return data::portrait_operator_idle();
  if (name == kCodecPlaceholderPicture) return data::portrait_codec_placeholder();
  return std::nullopt;
}

std::optional<std::span<const std::uint8_t>> builtin_portrait(std::string_view agent_id) {
  for (const PortraitRow& row : kPortraits) {
    if (row.id == agent_id) return row.bytes();
  }
  return std::nullopt;
}

// Looks up, then reads and converts, and stores only a success; a picture that fails is tried
// again on the next call.
std::optional<std::string> avatar_data_url(AvatarCache& cache, const stdfs::path& workspace, const stdfs::path& file) {
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0) return std::nullopt;
  // Times before the epoch count as 0. The time is taken before the read, so if the file is
  // replaced in between with a later second, the next call misses and converts again.
  const std::int64_t secs = st.st_mtim.tv_sec > 0 ? static_cast<std::int64_t>(st.st_mtim.tv_sec) : 0;
  const std::string key = avatar_cache_key(file);
  if (auto hit = cache.find(key, secs)) return hit;
  // Pictures are repository content: read only inside the avatars folder.
  auto bytes = brain::read_inside(workspace, avatars_dir(workspace), file);
  if (!bytes) return std::nullopt;
  auto url = platform::encode_screenshot_jpeg(*bytes, kAvatarLongestSide, kAvatarJpegQuality);
  if (!url) return std::nullopt;
  // Stores a copy first; the move on return leaves the local string empty.
  cache.insert(key, secs, *url);
  return std::move(*url);
}

std::string avatar_url(AvatarCache& cache, const stdfs::path& workspace, std::string_view agent_id,
                       std::optional<std::string_view> expression) {
  const std::optional<stdfs::path> icon = avatar_icon_path(workspace, agent_id);
  // Starts from the icon, so no expression, or a word outside the list, goes straight to it.
  std::optional<stdfs::path> first = icon;
  if (expression && is_expression_word(*expression)) first = avatar_expression_path(workspace, agent_id, *expression);
  if (first) {
    if (auto url = avatar_data_url(cache, workspace, *first)) return std::move(*url);
  }
  // Second try, for an expression whose own file gave nothing. The comparison skips it when the
  // icon was already tried: "modify" tries two files, an unknown "wave" one.
  if (expression && icon && first != icon) {
    if (auto url = avatar_data_url(cache, workspace, *icon)) return std::move(*url);
  }
  if (auto portrait = cache.portrait_url(agent_id)) return std::move(*portrait);
  // Reached with no usable picture, also for an id that may not name a file. The expression goes
  // into the route even when it is not a known word, so both parts are percent-encoded: "agt_x"
  // with "modify" gives "/avatar/agt_x/modify".
  std::string route = "/avatar/" + encoding::percent_encode(agent_id);
  if (expression) route += "/" + encoding::percent_encode(*expression);
  return route;
}

AgentCard agent_card(AvatarCache& cache, const stdfs::path& workspace, const agent::roster::Agent& agent,
                     const agent::roster::RosterServices& services) {
  AgentCard card;
  card.id = agent.id;
  card.display_name = agent.display_name;
  card.agent_class = std::string(agent::roster::agent_class_word(agent.agent_class));
  card.color = agent.color;
  card.level = agent::roster::agent_level(workspace, agent, services);
  card.bar = agent::roster::level_progress(agent.runs).bar;
  card.avatar_url = avatar_url(cache, workspace, agent.id, "idle");
  // Copies the URL instead of resolving it again; "idle" was the expression asked for above.
  card.idle_avatar_url = card.avatar_url;
  return card;
}

Json agent_card_json(const AgentCard& card) {
  Json out = Json::object();
  out["id"] = card.id;
  out["displayName"] = card.display_name;
  out["class"] = card.agent_class;
  out["color"] = card.color;
  out["level"] = card.level;
  out["bar"] = card.bar;
  out["avatarUrl"] = card.avatar_url;
  out["idleAvatarUrl"] = card.idle_avatar_url;
  // Empty pictures are still sent, as empty strings, so the key is present in every card.
  out["executeAvatarUrl"] = card.execute_avatar_url;
  out["errorAvatarUrl"] = card.error_avatar_url;
  return out;
}

agent::RosterEntry roster_entry_for_agent(AvatarCache& cache, const stdfs::path& workspace,
                                          const agent::roster::Agent& agent,
                                          const agent::roster::RosterServices& services) {
  // The card is a local that nothing else uses, so its strings can be moved out.
  AgentCard card = agent_card(cache, workspace, agent, services);
  agent::RosterEntry entry;
  entry.id = std::move(card.id);
  entry.display_name = std::move(card.display_name);
  entry.class_name = std::move(card.agent_class);
  entry.color = std::move(card.color);
  entry.level = card.level;
  entry.bar = card.bar;
  entry.avatar_url = std::move(card.avatar_url);
  entry.idle_avatar_url = std::move(card.idle_avatar_url);
  entry.execute_avatar_url = std::move(card.execute_avatar_url);
  entry.error_avatar_url = std::move(card.error_avatar_url);
  return entry;
}

std::optional<std::string> fetch_avatar_bytes(platform::HttpClient& client, std::string_view url,
                                              const AvatarFetchLimits& limits) {
  platform::HttpRequest request;
  request.url = std::string(url);
  request.follow_redirects = true;
  request.total_timeout_ms = limits.total_ms;
  request.max_body_bytes = limits.max_bytes;
  platform::HttpResponse response = client.fetch(request);
  // The transport outcome is tested before the status. 200 to 299 pass; a 304 or 404 gives
  // nothing. An empty body with a 2xx status comes back as an empty string, not as nothing.
  if (!response.outcome.ok() || response.status() < 200 || response.status() > 299) return std::nullopt;
  return std::move(response.body);
}

}  // namespace vessarin::avatars
