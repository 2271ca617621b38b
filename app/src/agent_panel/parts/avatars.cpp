/*
 * Turns stored or built-in picture bytes into decoded images and textures, and feeds an agent's
 * expression portraits to the view without reading files on the calling thread's path. Loading
 * walks the candidate files of a base path and ends at the built-in picture of a key.
 * codec_avatar_for_state posts a job for a missing expression; the job hands its result over
 * through the shared answers, guarded by their mutex. take_expression_reads then uploads that
 * result and moves its key from avatar_loading to avatar_cache. The epoch stamped on each job lets
 * answers asked for before the roster's epoch changed be dropped.
 */
#include "agent_panel/parts/avatars.hpp"

#include "util/blocking_pool.hpp"

#include <algorithm>
#include <array>
#include <system_error>

#include "avatars/avatars.hpp"
#include "files/image_data.hpp"
#include "util/fs.hpp"
#include "util/text.hpp"

namespace vessarin::agent_panel {

namespace {

namespace stdfs = std::filesystem;

// No id here is the beginning of another, so a key can match one id at most; builtin_avatar_image
// relies on this when it returns from inside its loop.
constexpr std::array<std::string_view, 6> kTeamIds = {"agt_architect", "agt_engineer", "agt_lead",
                                                       "agt_reviewer",  "agt_scout",    "agt_scribe"};
constexpr int kIconSide = 128;

std::optional<ui::RgbaImage> avatar_ui_image(platform::RgbaImage&& decoded) {
  // An empty picture counts as a failed decode, so the loader goes on to its next source instead
  // of handing out an image without pixels.
  if (decoded.width == 0 || decoded.height == 0) return std::nullopt;
  ui::RgbaImage out;
  out.width = static_cast<int>(decoded.width);
  out.height = static_cast<int>(decoded.height);
  out.pixels = std::move(decoded.pixels);
  return out;
}

std::optional<ui::RgbaImage> avatar_decode_bytes(std::string_view bytes) {
  // The decoder refuses a picture whose header declares too many pixels
  // before it decodes any.
  auto decoded = files::decode_picture(bytes);
  if (!decoded) return std::nullopt;
  return avatar_ui_image(std::move(*decoded));
}

// The middle square of the portrait at 128 pixels.
ui::RgbaImage avatar_icon_of(const ui::RgbaImage& portrait) {
  // A portrait of 200 by 300 gives side 200, x0 0 and y0 50: the crop drops 50 rows above and 50
  // below.
  const int side = std::min(portrait.width, portrait.height);
  ui::RgbaImage square;
  square.width = side;
  square.height = side;
  // Four bytes per pixel; the cast comes first so that the whole product is computed in size_t.
  square.pixels.resize(static_cast<std::size_t>(side) * side * 4);
  const int x0 = (portrait.width - side) / 2, y0 = (portrait.height - side) / 2;
  for (int y = 0; y < side; ++y) {
    const std::uint8_t* from = portrait.at(x0, y0 + y);
    // Copied row by row because a source row may be wider than the square, so the kept pixels are
    // not contiguous in the portrait.
    std::copy(from, from + static_cast<std::size_t>(side) * 4, square.pixels.data() + static_cast<std::size_t>(y) * side * 4);
  }
  return ui::resize_lanczos3(square, kIconSide, kIconSide);
}

std::string_view expression_word(std::uint8_t expression) {
  // An index past the table yields its last word instead of reading out of range.
  return avatars::kExpressions[std::min<std::size_t>(expression, avatars::kExpressions.size() - 1)];
}

}  // namespace

std::vector<std::string> builtin_avatar_keys() {
  std::vector<std::string> keys;
  for (std::string_view id : kTeamIds) {
    keys.push_back(std::string(id) + "-icon");
    keys.push_back(std::string(id) + "-idle");
  }
  keys.emplace_back(avatars::kCodecPlaceholderPicture);
  return keys;
}

std::optional<ui::RgbaImage> builtin_avatar_image(std::string_view key) {
  // The placeholder has no id and suffix to split, so it is matched whole before the team ids are
  // tried.
  if (key == avatars::kCodecPlaceholderPicture) {
    const auto bytes = avatars::builtin_codec_picture(key);
    if (!bytes) return std::nullopt;
    return avatar_decode_bytes(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
  }
  for (std::string_view id : kTeamIds) {
    // Both suffixes are 5 characters long: "agt_lead-icon" has 13, which is 8 + 5. The length is
    // compared first, so the suffix cut below has exactly 5 characters.
    if (key.size() != id.size() + 5 || key.substr(0, id.size()) != id) continue;
    const std::string_view kind = key.substr(id.size());
    if (kind != "-idle" && kind != "-icon") return std::nullopt;
    const auto bytes = avatars::builtin_portrait(id);
    if (!bytes) return std::nullopt;
    std::optional<ui::RgbaImage> portrait =
        avatar_decode_bytes(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
    // A failed decode leaves here too, as an empty optional, so the icon crop below has a portrait
    // to work on.
    if (!portrait || kind == "-idle") return portrait;
    return avatar_icon_of(*portrait);
  }
  return std::nullopt;
}

std::vector<stdfs::path> avatar_file_candidates(const stdfs::path& base_path) {
  // The path as given comes first and so wins over its variants. "a.JPG" yields a.JPG, a.png and
  // a.jpeg; "a" without an extension yields itself and all three variants.
  std::vector<stdfs::path> out{base_path};
  std::string own = base_path.extension().string();
  if (!own.empty()) own.erase(0, 1);
  // An extension that is not valid UTF-8 is not compared at all, and then every variant is listed.
  const bool valid = text::is_valid_utf8(own);
  for (std::string_view ext : {"png", "jpg", "jpeg"}) {
    if (valid && !own.empty() && text::to_lower_ascii(own) == ext) continue;
    stdfs::path variant = base_path;
    variant.replace_extension(ext);
    out.push_back(std::move(variant));
  }
  return out;
}

std::optional<ui::RgbaImage> load_avatar_image(const std::optional<stdfs::path>& base_path, std::string_view builtin_key,
                                               std::uint64_t* opened) {
  if (base_path) {
    for (const stdfs::path& candidate : avatar_file_candidates(*base_path)) {
      std::error_code ec;
      // The picture itself, never a link: a link planted in the avatars
      // folder would have the window read a file anywhere.
      if (stdfs::symlink_status(candidate, ec).type() != stdfs::file_type::regular) continue;
      // Counted before the read, so a file that then fails to read or decode is included.
      if (opened) ++*opened;
      auto bytes = fs::read_file(candidate);
      if (!bytes) continue;
      // A file that does not decode is passed over like a missing one, and the next candidate gets
      // its turn.
      if (std::optional<ui::RgbaImage> image = avatar_decode_bytes(*bytes)) return image;
    }
  }
  return builtin_avatar_image(builtin_key);
}

std::optional<ui::Texture> load_avatar_texture(const RosterCache::TextureUploader& upload,
                                               const std::optional<stdfs::path>& base_path, std::string_view builtin_key,
                                               std::string_view texture_name, std::uint64_t* opened) {
  // Checked first so that no file is read when nothing could take the picture.
  if (!upload) return std::nullopt;
  std::optional<ui::RgbaImage> image = load_avatar_image(base_path, builtin_key, opened);
  if (!image) return std::nullopt;
  return upload(texture_name, *image);
}

void delete_avatar_files(const stdfs::path& base_path) {
  for (const stdfs::path& candidate : avatar_file_candidates(base_path)) {
    std::error_code ec;
    // The error code overload does not throw for a file that cannot be removed, so the remaining
    // variants are still tried.
    stdfs::remove(candidate, ec);
  }
}

std::uint8_t current_expression(const ChatChannel& chat) {
  const auto& entries = chat.transcript.entries;
  // Tested before the run state, so an error as the last entry shows even while a run is going on.
  if (!entries.empty() && entries.back().role == sessions::EntryRole::Error) return 6;
  if (chat.run.pending_question || !chat.run.running) return 0;
  // Walks from the newest entry back; the first one that carries a tool decides, and older calls
  // are not looked at.
  for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
    if (!it->tool) continue;
    std::string_view name = text::trim(it->tool->name);
    // Keeps the first word only, so "Read notes.txt" counts as "Read"; a name without blanks stays
    // whole.
    name = name.substr(0, name.find_first_of(" \t\n"));
    if (name == "Read") return 2;
    for (std::string_view d : {"Glob", "Grep", "RepoMap", "Symbols", "CodeSearch", "Definition", "References"}) {
      if (name == d) return 1;
    }
    if (name == "Edit" || name == "Write") return 3;
    if (name == "Bash" || name == "ComputerControl") return 5;
    return 4;
  }
  return 4;
}

void take_expression_reads(RosterCache& roster) {
  std::vector<RosterCache::ExpressionRead> reads;
  {
    std::lock_guard lock(roster.answers->mu);
    // Swapped out under the lock, so uploading happens after it is released and jobs can deliver
    // meanwhile.
    reads.swap(roster.answers->expressions);
  }
  for (RosterCache::ExpressionRead& read : reads) {
    // Released even when the answer is dropped below, otherwise this expression could not be asked
    // for again.
    roster.avatar_loading.erase(read.key);
    roster.avatar_file_opens += read.opened;
    if (read.epoch != roster.avatar_epoch || roster.avatar_cache.contains(read.key)) continue;
    std::optional<ui::Texture> loaded;
    if (read.image && roster.avatar_uploader) loaded = roster.avatar_uploader(read.texture_name, *read.image);
    if (!loaded) {
      // The roster's icon: the entry borrows its handle (the texture stays
      // the roster's, which is emptied together with this cache).
      const std::string id = read.key.substr(0, read.key.rfind(':'));
      if (auto found = roster.agent_avatars.find(id); found != roster.agent_avatars.end()) {
        loaded = ui::Texture(found->second.handle());
      }
    }
    // An empty result is stored as well: it records the failure, so the files are not read again
    // on every call.
    roster.avatar_cache.emplace(std::move(read.key), std::move(loaded));
  }
}

std::optional<codec::CodecImage> codec_avatar_for_state(RosterCache& roster, const std::optional<stdfs::path>& workspace,
                                                        const std::optional<agent::roster::Agent>& agent,
                                                        std::uint8_t expression, const ui::Context& ctx) {
  // Runs before the lookups so that answers already delivered are found by this same call.
  take_expression_reads(roster);
  if (!workspace || !agent) return std::nullopt;
  const std::string& id = agent->id;
  // The wanted expression leads and the rest follow in table order: for 3 that is 3, 0, 1, 2, 4
  // and so on.
  std::vector<std::uint8_t> order{expression};
  for (std::uint8_t e = 0; e < avatars::kExpressions.size(); ++e) {
    if (e != expression) order.push_back(e);
  }
  // The expressions are read in order, one at a time: a later one is asked
  // only once the one before answered with nothing.
  bool waiting = false;
  for (const std::uint8_t e : order) {
    const std::string word(expression_word(e));
    std::string key = id + ":" + word;
    auto it = roster.avatar_cache.find(key);
    if (it == roster.avatar_cache.end()) {
      // Once something is awaited no further read starts, but the loop goes on, since a later
      // expression may already have a texture to show.
      if (waiting || roster.avatar_loading.contains(key)) {
        waiting = true;
        continue;
      }
      waiting = true;
      // Marked before posting, so repeated calls while the job is under way do not queue the same
      // read twice.
      roster.avatar_loading.insert(key);
      // The job captures copies and the answers pointer, not the roster itself; the epoch and the
      // presence of an uploader are those of the moment of asking.
      auto job = [answers = roster.answers, ctx, folder = *workspace, id, word, key, epoch = roster.avatar_epoch,
                  decode = static_cast<bool>(roster.avatar_uploader)] {
        RosterCache::ExpressionRead read;
        read.key = key;
        read.epoch = epoch;
        if (decode) {
          read.texture_name = "agent-avatar-" + id + "-" + word;
          read.image =
              load_avatar_image(avatars::avatar_expression_path(folder, id, word), id + "-" + word, &read.opened);
          // Built-in keys exist just for idle and icon, so other expressions of a team agent
          // without files end up here. The picture is cached under the asked expression's key,
          // hence a texture name of its own.
          if (!read.image && word != "idle") {
            read.texture_name = "agent-avatar-" + id + "-idle-fallback-" + word;
            read.image =
                load_avatar_image(avatars::avatar_expression_path(folder, id, "idle"), id + "-idle", &read.opened);
          }
        }
        {
          std::lock_guard lock(answers->mu);
          answers->expressions.push_back(std::move(read));
        }
        // Asked for after the answer is stored, so the repaint it causes can find it.
        ctx.request_repaint("agent_panel.portrait_read");
      };
      try {
        if (roster.post) {
          roster.post(std::move(job));
        } else {
          BlockingPool::global().post(std::move(job));
        }
      } catch (...) {
        // A job that could not be queued will not answer, so the key is freed and a later call may
        // try again.
        roster.avatar_loading.erase(key);
      }
      continue;
    }
    // An entry without a texture is a remembered failure, and the loop moves on to the next
    // expression.
    if (it->second) return codec::CodecImage::of(it->second->handle());
  }
  // While a picture is read the roster's icon stands in.
  if (waiting) {
    if (auto found = roster.agent_avatars.find(id); found != roster.agent_avatars.end()) {
      return codec::CodecImage::of(found->second.handle());
    }
  }
  return std::nullopt;
}

}  // namespace vessarin::agent_panel
