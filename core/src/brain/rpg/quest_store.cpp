/*
 * Loads the quest file through a one-entry cache and writes it back whole. A load compares the
 * file's current stamp with the cached one and reads and decodes again when they differ; a save
 * drops the entry, writes the text and caches the saved records under the new stamp. Cached stores
 * are shared by pointer, so code that wants to change one works on its own copy. The
 * read-modify-write methods take the brain write lock first and finish through the same save.
 */
#include "brain/rpg/quest_store.hpp"

#include <algorithm>

#include "brain/base/write_lock.hpp"
#include "util/fs.hpp"
#include "util/time.hpp"

namespace vessarin::brain::rpg {

namespace {

class RealQuestFiles final : public QuestFiles {
 public:
  explicit RealQuestFiles(const Clock& clock) : clock_(clock) {}
  std::optional<FileStamp> stamp(const stdfs::path& file) override { return file_stamp(file); }
  Result<std::string> read(const stdfs::path& file) override { return read_to_string_with_retry(file, clock_); }
  Status ensure_layout(const stdfs::path& root) override { return ensure_brain_layout(root, clock_); }
  Status write(const stdfs::path& file, std::string_view bytes) override {
    return write_file_atomically(file, bytes, clock_);
  }
  Status copy(const stdfs::path& from, const stdfs::path& to) override {
    // Goes through fs::read_file instead of this class's own read, because the file being kept may
    // be the very one that read refused with InvalidData.
    auto bytes = fs::read_file(from);
    if (!bytes) return bytes.error();
    return write_file_atomically(to, *bytes, clock_);
  }

 private:
  // Held by reference, so the clock must outlive this object and each shared_ptr to it.
  const Clock& clock_;
};

}  // namespace

stdfs::path quest_file_path(const stdfs::path& root) { return brain_dir(root) / kQuestFile; }

std::shared_ptr<QuestFiles> real_quest_files(const Clock& clock) { return std::make_shared<RealQuestFiles>(clock); }

QuestStore::QuestStore(std::shared_ptr<QuestFiles> files, const Clock& clock, NoticeSink notices)
    : files_(std::move(files)), clock_(clock), notices_(std::move(notices)) {}

QuestStore::Snapshot QuestStore::load_snapshot(const stdfs::path& root) {
  const stdfs::path path = quest_file_path(root);
  const std::optional<FileStamp> before = files_->stamp(path);
  // Without a stamp there is nothing to compare with the cache, so the read below decides between
  // a missing file and one that cannot be opened.
  if (before) {
    std::lock_guard lock(mutex_);
    // Path and stamp must both match. There is one entry, so loading two workspaces in turn
    // decodes the file each time.
    if (entry_ && entry_->path == path && entry_->stamp == *before) return entry_->snapshot;
  }
  Snapshot snapshot{std::make_shared<QuestStoreFile>(), true};
  auto text = files_->read(path);
  if (text) {
    DecodedQuests decoded = decode_quest_store_tiered(*text);
    *snapshot.store = std::move(decoded.store);
    snapshot.readable = decoded.tier != QuestTier::Unreadable;
    // A salvaged result is still returned and may be cached; readable stays true for it, so
    // append_log accepts it.
    if (decoded.tier != QuestTier::Strict) keep_damaged_copy(path, before, snapshot.readable);
  } else if (text.error().kind != ErrorKind::NotFound) {
    // There, but not readable as text (not UTF-8, or no access).
    snapshot.readable = false;
    if (text.error().kind == ErrorKind::InvalidData) keep_damaged_copy(path, before, false);
  }
  // Kept only when the file did not change while it was read: a writer that
  // replaced it meanwhile (lookups read without the lock) would otherwise have
  // the old text cached under the new file's stamp, and the next
  // read-modify-write would save the old missions over the writer's change.
  if (const std::optional<FileStamp> after = files_->stamp(path); after && before && *after == *before) {
    std::lock_guard lock(mutex_);
    entry_ = Entry{path, snapshot, *after};
  }
  return snapshot;
}

void QuestStore::keep_damaged_copy(const stdfs::path& path, const std::optional<FileStamp>& stamp, bool readable) {
  if (stamp) {
    std::lock_guard lock(mutex_);
    // The search and the insertion share one lock, so two threads that meet the same damaged stamp
    // make one copy between them. Without a stamp nothing is remembered.
    const auto seen = std::find(copied_.begin(), copied_.end(), std::pair{path, *stamp});
    if (seen != copied_.end()) return;
    copied_.emplace_back(path, *stamp);
  }
  const std::int64_t ms = clock_.now_ms();
  // With the clock at 1700000000000 the copy of quests.json is named
  // "quests.json.corrupt-1700000000000", in the same folder.
  const stdfs::path copy = path.parent_path() / (path.filename().string() + ".corrupt-" + std::to_string(ms));
  const std::string what = readable ? "Vessarin loaded the missions it could read from it"
                                    : "Vessarin could read nothing from it and shows an empty mission board";
  if (auto copied = files_->copy(path, copy); !copied) {
    notices_.notify("The mission file " + path.string() + " is damaged; " + what +
                    ", and keeping a copy of it failed (" + copied.error().message +
                    "). Back it up before the board is changed.");
    return;
  }
  notices_.notify("The mission file " + path.string() + " is damaged; " + what + ". The file as it was is kept as " +
                  copy.string() + ".");
}

std::shared_ptr<const QuestStoreFile> QuestStore::load_shared(const stdfs::path& root) {
  return load_snapshot(root).store;
}

QuestStoreFile QuestStore::load(const stdfs::path& root) {
  Snapshot snapshot = load_snapshot(root);
  // A count of one means the cache did not keep this snapshot, so its records can be moved out.
  // Otherwise the cache or another reader shares them, and the caller gets a deep copy.
  if (snapshot.store.use_count() == 1) return std::move(*snapshot.store);
  return *snapshot.store;
}

Status QuestStore::save(const stdfs::path& root, const QuestStoreFile& store) {
  if (auto st = files_->ensure_layout(root); !st) return st;
  const std::string text = encode_quest_store(store);
  const stdfs::path path = quest_file_path(root);
  {
    std::lock_guard lock(mutex_);
    // Dropped before the write, so a failed write leaves no entry for this path. An entry for
    // another workspace stays until the new one replaces it below.
    if (entry_ && entry_->path == path) entry_.reset();
  }
  if (auto st = files_->write(path, text); !st) return st;
  const std::optional<FileStamp> stamp = files_->stamp(path);
  // The write has succeeded, so a missing stamp costs only the caching; the next load reads the
  // file again.
  if (!stamp) return {};
  std::lock_guard lock(mutex_);
  entry_ = Entry{path, Snapshot{std::make_shared<QuestStoreFile>(store), true}, *stamp};
  return {};
}

Status QuestStore::append_log(const stdfs::path& root, std::string_view kind, std::string_view message) {
  auto lock = BrainWriteLock::acquire(root, clock_);
  if (!lock) return lock.error();
  // Loaded after the lock is held, so no other holder of the lock can save between this read and
  // the save below.
  Snapshot snapshot = load_snapshot(root);
  if (!snapshot.readable) {
    return Error(ErrorKind::InvalidData, "The mission file " + quest_file_path(root).string() +
                                             " cannot be read, so nothing was added to its log.");
  }
  QuestStoreFile store = snapshot.store.use_count() == 1 ? std::move(*snapshot.store) : *snapshot.store;
  store.log.push_back(AdventureEvent{timefmt::rfc3339_ms(clock_.now_ms()), std::string(kind), std::string(message)});
  return save(root, store);
}

Status QuestStore::upsert(const stdfs::path& root, const Quest& quest) {
  auto lock = BrainWriteLock::acquire(root, clock_);
  if (!lock) return lock.error();
  QuestStoreFile store = load(root);
  const auto same = std::find_if(store.quests.begin(), store.quests.end(),
                                 [&](const Quest& q) { return q.id == quest.id; });
  if (same != store.quests.end()) {
    *same = quest;
  } else {
    store.log.push_back(
        AdventureEvent{timefmt::rfc3339_ms(clock_.now_ms()), "mission-started", "Mission started: " + quest.name});
    store.quests.push_back(quest);
  }
  return save(root, store);
}

}  // namespace vessarin::brain::rpg
