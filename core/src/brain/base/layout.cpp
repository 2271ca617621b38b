/*
 * Builds the brain folder under a root and provides the replace and stamp helpers for files in it.
 * ensure_brain_layout can run before every save: it creates what is missing, leaves existing files
 * alone and finishes with the move of the old memories file. Replacing a file goes through one
 * temporary sibling, with retries for transient errors.
 */
#include "brain/base/layout.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <system_error>

#include "brain/base/write_lock.hpp"
#include "platform/paths.hpp"
#include "util/encoding.hpp"
#include "util/fs.hpp"
#include "util/time.hpp"

namespace vessarin::brain {

namespace {

Status create_folders(const stdfs::path& dir) {
  std::error_code ec;
  // A folder that already exists is not an error, which lets the layout be ensured repeatedly.
  stdfs::create_directories(dir, ec);
  if (ec) return Error(ErrorKind::Io, "cannot create " + dir.string() + ": " + ec.message(), ec.value());
  return {};
}

bool exists_entry(const stdfs::path& path) {
  struct stat st {};
  // lstat does not follow links, so a dangling link counts as present and no new file is written
  // over it.
  return ::lstat(path.c_str(), &st) == 0;
}

// A plain (not atomic) creation of a file that does not exist yet.
Status write_new_file(const stdfs::path& path, std::string_view bytes) {
  fs::WriteOptions options;
  options.create_parents = false;
  return fs::write_file_atomic(path, bytes, options);
}

Status migrate_legacy_memories(const platform::WorkspacePaths& paths) {
  // An existing memories.json wins: the old file is then neither merged nor renamed.
  if (exists_entry(paths.memories_json())) return {};
  if (!exists_entry(paths.legacy_memories_json())) return {};
  std::error_code ec;
  // Copied before the rename, so a failed copy leaves the old file under its own name for the next
  // call to try again.
  stdfs::copy_file(paths.legacy_memories_json(), paths.memories_json(), stdfs::copy_options::none, ec);
  if (ec) {
    return Error(ErrorKind::Io, "cannot copy " + paths.legacy_memories_json().string() + ": " + ec.message(),
                 ec.value());
  }
  // Left under its old name when the rename fails; the copy exists, so the
  // move is not tried again.
  stdfs::rename(paths.legacy_memories_json(), paths.legacy_memories_migrated(), ec);
  return {};
}

}  // namespace

stdfs::path brain_dir(const stdfs::path& root) { return platform::WorkspacePaths{root}.brain(); }

std::string brain_toml_text(std::string_view brain_id, std::int64_t created_ms) {
  std::string out;
  out += "schema_version = 1\n";
  out += "brain_id = " + encoding::toml_basic_string(brain_id) + "\n";
  out += "owner = " + encoding::toml_basic_string("") + "\n";
  out += "embedding_model = " + encoding::toml_basic_string(kDefaultEmbeddingModel) + "\n";
  out += "created_at = " + encoding::toml_basic_string(timefmt::rfc3339_ms(created_ms)) + "\n";
  return out;
}

Status ensure_brain_layout(const stdfs::path& root) { return ensure_brain_layout(root, system_clock()); }

Status ensure_brain_layout(const stdfs::path& root, const Clock& clock, std::string_view brain_id) {
  const platform::WorkspacePaths paths{root};
  const stdfs::path brain = paths.brain();
  if (auto st = create_folders(brain); !st) return st;
  for (const char* folder : {"agents", "skills", "artifacts", "threads", ".index"}) {
    if (auto st = create_folders(brain / folder); !st) return st;
  }
  if (!exists_entry(paths.brain_gitignore())) {
    if (auto st = write_new_file(paths.brain_gitignore(), kBrainGitignore); !st) return st;
  }
  if (!exists_entry(paths.brain_toml())) {
    // Chosen only while brain.toml is missing, so a brain keeps its id and a later brain_id
    // argument has no effect.
    const std::string id = brain_id.empty() ? encoding::uuid_v4() : std::string(brain_id);
    if (auto st = write_new_file(paths.brain_toml(), brain_toml_text(id, clock.now_ms())); !st) return st;
  }
  return migrate_legacy_memories(paths);
}

std::string atomic_temp_name(const stdfs::path& target, std::string_view uuid) {
  const std::string name = target.filename().string();
  // The stem: the name up to its last dot, or the whole name when it has no
  // dot or only a leading one.
  const std::size_t dot = name.rfind('.');
  // "edges.json" has the stem "edges" and "a.b.json" has "a.b"; ".gitignore" is its own stem.
  const std::string stem = (dot == std::string::npos || dot == 0) ? name : name.substr(0, dot);
  return stem + "." + name + "." + std::string(uuid) + ".tmp";
}

Status write_file_atomically(const stdfs::path& target, std::string_view bytes) {
  return write_file_atomically(target, bytes, system_clock());
}

Status write_file_atomically(const stdfs::path& target, std::string_view bytes, const Clock& clock, bool sync) {
  fs::WriteOptions options;
  options.create_parents = false;
  options.sync = sync;
  // Picked once and reused by each attempt, which works because a failed attempt removes its
  // temporary file.
  options.temp_name = atomic_temp_name(target, encoding::uuid_v4());
  for (int failed = 0;;) {
    // fs::write_file_atomic removes its temporary file when an attempt fails.
    Status st = fs::write_file_atomic(target, bytes, options);
    if (st) return st;
    ++failed;
    // A delay of 0 ends the loop. Errors that are not transient get it at once; for the others
    // retry_delay_ms decides from the number of failures so far.
    const int delay = is_transient_fs_error(st.error()) ? retry_delay_ms(failed) : 0;
    if (delay <= 0) return st;
    clock.sleep_ms(delay);
  }
}

std::optional<FileStamp> file_stamp(const stdfs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  FileStamp stamp;
  // Widened before multiplying so that the product is computed in 64 bits: 2 s and 5 ns give
  // 2000000005.
  stamp.modified_ns = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
  stamp.size = static_cast<std::uint64_t>(st.st_size);
  stamp.inode = static_cast<std::uint64_t>(st.st_ino);
  stamp.device = static_cast<std::uint64_t>(st.st_dev);
  return stamp;
}

}  // namespace vessarin::brain
