/*
 * Keeps the operator's saved agents in one file, which loading and saving both find through
 * personas_path. Loading turns each failure into an empty list, while saving must tell a missing
 * file from a damaged or unreadable one, because it rewrites the whole file from what it read. A
 * save therefore has a fixed order: create the folder, take the file lock, read, move a damaged
 * file aside, replace by name, write.
 */
#include "agent/roster/personas.hpp"

#include <algorithm>
#include <system_error>

#include "util/file_lock.hpp"
#include "util/fs.hpp"
#include "util/time.hpp"

namespace vessarin::agent::roster {

std::optional<std::filesystem::path> personas_path(const RosterServices& services) {
  if (!services.config_dir || services.config_dir->empty()) return std::nullopt;
  return *services.config_dir / std::string(kPersonasFileName);
}

std::vector<Agent> load_personas(const RosterServices& services) {
  const auto path = personas_path(services);
  if (!path) return {};
  auto bytes = fs::read_file(*path);
  if (!bytes) return {};
  auto agents = parse_agents_file(*bytes);
  return agents ? std::move(*agents) : std::vector<Agent>{};
}

Status save_persona(const Agent& agent, const RosterServices& services) {
  const auto path = personas_path(services);
  if (!path) return Error(ErrorKind::NotFound, std::string(kNoConfigDirError));
  std::error_code ec;
  // The folder has to exist before the lock is taken, because the lock file sits in it.
  std::filesystem::create_directories(path->parent_path(), ec);
  if (ec) return Error(ErrorKind::Io, path->parent_path().string() + ": " + ec.message());

  // Two windows saving personas at once must not lose one.
  auto lock = FileLock::acquire(std::filesystem::path(path->string() + ".lock"));
  if (!lock) return std::move(lock).error();
  std::vector<Agent> personas;
  auto bytes = fs::read_file(*path);
  if (bytes) {
    auto parsed = parse_agents_file(*bytes);
    if (parsed) {
      personas = std::move(*parsed);
    } else {
      auto moved = fs::move_aside_corrupt(*path, services.time());
      if (!moved) {
        return Error(ErrorKind::InvalidData, path->string() + " is damaged (" + parsed.error().message +
                                                 ") and could not be moved aside: " + moved.error().message);
      }
      services.notices.notify(std::string(kPersonasFileName) + " is damaged (" + parsed.error().message +
                              "); it was moved aside to " + moved->string() + " and a fresh file was written");
    }
  } else if (bytes.error().kind != ErrorKind::NotFound) {
    // Only a file that isn't there counts as an empty library; after another read error, a write
    // would drop the personas stored in it.
    return Error(bytes.error().kind, path->string() + ": " + bytes.error().message);
  }
  // Only the name is compared, so an agent with another id replaces its namesake.
  std::erase_if(personas, [&](const Agent& p) { return p.display_name == agent.display_name; });
  personas.push_back(agent);
  fs::WriteOptions options;
  options.create_parents = false;
  return fs::write_file_atomic(*path, agents_file_text(personas, false), options);
}

}  // namespace vessarin::agent::roster
