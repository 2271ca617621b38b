/*
 * Supplies the server's bearer token from a file in the configuration folder.
 * load_or_create_server_token returns the stored token if is_server_token accepts it, makes one
 * when no file exists, and otherwise renames what it found and writes a fresh one. A failed write
 * or rename comes back as an error, so the caller isn't given a new token that was not stored.
 */
#include "mcp_server/server_token.hpp"

#include <chrono>
#include <system_error>

#include "util/encoding.hpp"
#include "util/fs.hpp"

namespace vessarin::mcp_server {

namespace {

// Only the end is trimmed, enough for the newline write_new_token adds; a leading blank stays and
// makes the text fail is_server_token.
std::string_view trim_line(std::string_view text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.remove_suffix(1);
  return text;
}

Result<std::string> write_new_token(const std::filesystem::path& file) {
  std::string token = encoding::base64url_encode(encoding::random_bytes(32));
  fs::WriteOptions options;
  options.mode = 0600;
  if (auto st = fs::write_file_atomic(file, token + "\n", options); !st) {
    return Error("cannot write the MCP server token " + file.string() + ": " + st.error().message);
  }
  return token;
}

}  // namespace

bool is_server_token(std::string_view text) {
  // 32 bytes are 256 bits; at 6 bits a character, 42 characters carry only 252, so it takes 43.
  if (text.size() != 43) return false;
  const auto bytes = encoding::base64url_decode_unpadded(text);
  return bytes && bytes->size() == 32;
}

Result<ServerToken> load_or_create_server_token(const std::filesystem::path& config_dir) {
  const std::filesystem::path file = config_dir / kTokenFileName;
  std::error_code ec;
  // symlink_status doesn't follow links, so a link at this path counts as neither missing nor
  // regular: it is moved aside instead of being read through.
  const auto status = std::filesystem::symlink_status(file, ec);
  if (status.type() == std::filesystem::file_type::not_found) {
    auto made = write_new_token(file);
    if (!made) return made.error();
    return ServerToken{std::move(*made), std::nullopt};
  }
  if (status.type() == std::filesystem::file_type::regular) {
    if (auto text = fs::read_file(file)) {
      if (const std::string_view token = trim_line(*text); is_server_token(token)) {
        return ServerToken{std::string(token), std::nullopt};
      }
    }
  }
  // A folder, a link, an unreadable or damaged file: kept aside for the
  // operator to look at, and a fresh token takes its place.
  const auto stamp = std::chrono::duration_cast<std::chrono::seconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
  std::filesystem::path aside = file;
  aside += ".unusable-" + std::to_string(stamp);
  std::filesystem::rename(file, aside, ec);
  if (ec) return Error("cannot move the unusable MCP server token " + file.string() + " aside: " + ec.message());
  auto made = write_new_token(file);
  if (!made) return made.error();
  return ServerToken{std::move(*made), "The MCP server token " + file.string() + " was unusable; moved it to " +
                                           aside.string() + " and made a new one."};
}

}  // namespace vessarin::mcp_server
