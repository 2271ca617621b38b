// The quest store: the only way into a workspace's quest file
// (.vessarin/brain/quests.json). Readers share one decoded snapshot, cached
// under the file's path and stamp, so a load of an unchanged file costs one
// metadata query; writers take an owned copy and save it back atomically.
// Every change is a read-modify-write under the brain write lock, which the
// caller of `load`/`save` holds; `append_log` and `upsert` take it themselves
// (it is re-entrant per thread).
//
// A file the strict reader refuses is not lost to the next save: the first
// load that meets it (once per stamp) keeps a byte copy beside it as
// "quests.json.corrupt-<ms>" and tells the operator, then the salvage tiers
// load what they can.
#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "brain/base/layout.hpp"
#include "brain/rpg/quest_codec.hpp"
#include "brain/rpg/quest_records.hpp"
#include "util/notice_sink.hpp"
#include "util/result.hpp"

namespace vessarin {
class Clock;
}

namespace vessarin::brain::rpg {

namespace stdfs = std::filesystem;

inline constexpr std::string_view kQuestFile = "quests.json";

// The quest file of a workspace root: brain_dir(root) / "quests.json".
stdfs::path quest_file_path(const stdfs::path& root);

// What the store does to files, behind one interface so tests can count
// the metadata queries and reads and make writes fail.
class QuestFiles {
 public:
  virtual ~QuestFiles() = default;
  // The file's stamp (one metadata query); none when it cannot be read.
  virtual std::optional<FileStamp> stamp(const stdfs::path& file) = 0;
  // The whole file as UTF-8 text, riding over a concurrent replace.
  virtual Result<std::string> read(const stdfs::path& file) = 0;
  // Creates what is missing of the brain folder of `root`.
  virtual Status ensure_layout(const stdfs::path& root) = 0;
  // Replaces the file atomically.
  virtual Status write(const stdfs::path& file, std::string_view bytes) = 0;
  // Writes a byte copy of `from` as the new file `to`.
  virtual Status copy(const stdfs::path& from, const stdfs::path& to) = 0;
};

// The files as they are (brain::file_stamp, read_to_string_with_retry,
// ensure_brain_layout, write_file_atomically), on `clock`.
std::shared_ptr<QuestFiles> real_quest_files(const Clock& clock);

class QuestStore {
 public:
  // `notices` hears of damaged quest files and the copies kept of them.
  QuestStore(std::shared_ptr<QuestFiles> files, const Clock& clock, NoticeSink notices);
  QuestStore(const QuestStore&) = delete;
  QuestStore& operator=(const QuestStore&) = delete;

  // The shared snapshot of the workspace's quest file; never fails (a
  // missing or unreadable file is the empty store, a damaged one what the
  // salvage recovers). Not cached while the file does not exist.
  std::shared_ptr<const QuestStoreFile> load_shared(const stdfs::path& root);
  // A store the caller owns and may change.
  QuestStoreFile load(const stdfs::path& root);
  // Ensures the brain layout and replaces the file with the store's text;
  // on error the old file stays and the cache holds nothing for it.
  Status save(const stdfs::path& root, const QuestStoreFile& store);

  // Appends {now, kind, message} to the quest log under the brain write
  // lock. A file that exists but that no tier can read is refused (kept
  // untouched, with its copy) rather than replaced by a store of one entry.
  Status append_log(const stdfs::path& root, std::string_view kind, std::string_view message);
  // Stores one mission under the brain write lock: replaces the mission
  // with the same id, or appends the log entry "mission-started" ("Mission
  // started: <name>") and then the mission.
  Status upsert(const stdfs::path& root, const Quest& quest);

  const Clock& clock() const { return clock_; }
  // The sink this store tells of damaged files; the board's other files
  // (campaigns) report to the same one.
  const NoticeSink& notices() const { return notices_; }

 private:
  struct Snapshot {
    std::shared_ptr<QuestStoreFile> store;
    // False when the file exists but no tier could read it.
    bool readable = true;
  };
  struct Entry {
    stdfs::path path;
    Snapshot snapshot;
    FileStamp stamp;
  };
  Snapshot load_snapshot(const stdfs::path& root);
  // Keeps a copy of a file the strict reader refused, once per stamp.
  void keep_damaged_copy(const stdfs::path& path, const std::optional<FileStamp>& stamp, bool readable);

  std::shared_ptr<QuestFiles> files_;
  const Clock& clock_;
  NoticeSink notices_;
  std::mutex mutex_;  // guards entry_ and copied_; never held over file work
  std::optional<Entry> entry_;
  std::vector<std::pair<stdfs::path, FileStamp>> copied_;
};

}  // namespace vessarin::brain::rpg
