#include "platform/tree_walk.hpp"

#include <dirent.h>
#include <sched.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "util/blocking_check.hpp"
#include "util/unique_fd.hpp"

namespace vessarin::platform {

namespace {

// The record getdents64 fills (the kernel's layout).
struct DirRecord {
  std::uint64_t ino;
  std::int64_t off;
  unsigned short reclen;
  unsigned char type;
  char name[1];
};

constexpr std::size_t kListBufferBytes = 64u << 10;

// One folder of the tree. Its items are filled once by whoever lists it and
// read afterwards only by the consumer, which frees them when it is done.
struct Folder {
  enum State : int { Waiting = 0, Claimed = 1, Listed = 2 };
  std::string rel;  // "" for the root
  std::atomic<int> state{Waiting};
  struct Item {
    std::uint32_t name_at = 0;
    std::uint32_t name_len = 0;
    Folder* folder = nullptr;  // null: a file
  };
  std::string names;  // every item's name, back to back
  std::vector<Item> items;  // in walk order
  std::string_view name_of(const Item& it) const { return std::string_view(names).substr(it.name_at, it.name_len); }
};

struct Entry {
  std::uint32_t name_at;
  std::uint32_t name_len;
  bool folder;
};

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY;
// Paths this long are opened a piece at a time: the system refuses a path of
// PATH_MAX bytes or more, and the tree has no depth limit.
constexpr std::size_t kPathPiece = 3072;

// The last long-path folder a lister opened, kept open: its subfolders are
// opened through it, so a deep chain costs one lookup per level instead of
// one per level of its whole path.
struct DeepFolder {
  std::string rel;
  UniqueFd fd;
};

// Opens the folder `rel` below `root_fd` ("" is the root itself).
UniqueFd open_folder(int root_fd, const std::string& rel, const DeepFolder& deep) {
  if (rel.empty()) return UniqueFd(::openat(root_fd, ".", kFolderFlags));
  if (rel.size() < kPathPiece) return UniqueFd(::openat(root_fd, rel.c_str(), kFolderFlags));
  if (deep.fd && rel.size() > deep.rel.size() && rel[deep.rel.size()] == '/' && rel.starts_with(deep.rel) &&
      rel.find('/', deep.rel.size() + 1) == std::string::npos) {
    return UniqueFd(::openat(deep.fd.get(), rel.c_str() + deep.rel.size() + 1, kFolderFlags));
  }
  UniqueFd at;
  std::size_t start = 0;
  std::string piece;
  while (start < rel.size()) {
    // The longest run of whole names that fits in one piece (a name is at
    // most 255 bytes, so there is always one).
    std::size_t end = rel.size();
    if (end - start >= kPathPiece) {
      end = rel.rfind('/', start + kPathPiece);
      if (end == std::string::npos || end <= start) return UniqueFd();
    }
    piece.assign(rel, start, end - start);
    UniqueFd next(::openat(at ? at.get() : root_fd, piece.c_str(), kFolderFlags));
    if (!next) return UniqueFd();
    at = std::move(next);
    start = end + 1;
  }
  return at;
}

class Walk {
 public:
  Walk(int root_fd, const TreeWalkOptions& options) : root_fd_(root_fd), options_(options) {}

  // Lists `f` into its items (the caller has claimed it); new subfolders are
  // owned by `owned` and left in `subfolders`, the first in walk order first.
  void list(Folder& f, std::vector<std::unique_ptr<Folder>>& owned, std::vector<char>& buffer,
            std::vector<Entry>& entries, std::vector<Folder*>& subfolders, DeepFolder& deep) {
    entries.clear();
    subfolders.clear();
    UniqueFd fd = open_folder(root_fd_, f.rel, deep);
    if (!fd) return;
    buffer.resize(kListBufferBytes);
    while (true) {
      const long got = ::syscall(SYS_getdents64, fd.get(), buffer.data(), buffer.size());
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;
      for (long pos = 0; pos < got;) {
        const auto* rec = reinterpret_cast<const DirRecord*>(buffer.data() + pos);
        pos += rec->reclen;
        const char* name = rec->name;
        if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
        unsigned char type = rec->type;
        if (type == DT_UNKNOWN) {
          struct stat st {};
          if (::fstatat(fd.get(), name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
          type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : DT_LNK;
        }
        if (type != DT_DIR && type != DT_REG) continue;
        const std::string_view nv(name, std::strlen(name));
        const bool is_folder = type == DT_DIR;
        if (is_folder ? (options_.enter_folder && !options_.enter_folder(nv))
                      : (options_.keep_file && !options_.keep_file(nv)))
          continue;
        entries.push_back({static_cast<std::uint32_t>(f.names.size()), static_cast<std::uint32_t>(nv.size()), is_folder});
        f.names.append(nv);
      }
    }
    if (f.rel.size() >= kPathPiece) {
      deep.rel = f.rel;
      deep.fd = std::move(fd);
    }
    const auto add = [&](const Entry& e) {
      Folder::Item item{e.name_at, e.name_len, nullptr};
      if (e.folder) {
        auto sub = std::make_unique<Folder>();
        const std::string_view name = std::string_view(f.names).substr(e.name_at, e.name_len);
        sub->rel.reserve(f.rel.size() + 1 + name.size());
        sub->rel = f.rel;
        if (!sub->rel.empty()) sub->rel += '/';
        sub->rel.append(name);
        item.folder = sub.get();
        subfolders.push_back(sub.get());
        owned.push_back(std::move(sub));
      }
      f.items.push_back(item);
    };
    f.items.reserve(entries.size());
    if (options_.order != TreeOrder::FilesThenFoldersLastFirst) {
      const std::string_view names = f.names;
      std::sort(entries.begin(), entries.end(), [&](const Entry& a, const Entry& b) {
        return names.substr(a.name_at, a.name_len) < names.substr(b.name_at, b.name_len);
      });
    }
    if (options_.order == TreeOrder::SortedByName) {
      for (const Entry& e : entries) add(e);
    } else if (options_.order == TreeOrder::FilesThenFoldersByName) {
      for (const Entry& e : entries) {
        if (!e.folder) add(e);
      }
      for (const Entry& e : entries) {
        if (e.folder) add(e);
      }
    } else {
      for (const Entry& e : entries) {
        if (!e.folder) add(e);
      }
      for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
        if (it->folder) add(*it);
      }
    }
  }

  // Hands the listed folder's subfolders to the workers and wakes whoever
  // waits for it.
  void publish(Folder& f, const std::vector<Folder*>& subfolders) {
    {
      const std::lock_guard lock(mu_);
      for (auto it = subfolders.rbegin(); it != subfolders.rend(); ++it) work_.push_back(*it);
      ahead_ += f.items.size();
      f.state.store(Folder::Listed, std::memory_order_release);
    }
    if (!subfolders.empty()) work_cv_.notify_all();
    listed_cv_.notify_all();
  }

  void worker() {
    std::vector<std::unique_ptr<Folder>> owned;
    std::vector<char> buffer;
    std::vector<Entry> entries;
    std::vector<Folder*> subfolders;
    DeepFolder deep;
    while (true) {
      Folder* f = nullptr;
      {
        std::unique_lock lock(mu_);
        work_cv_.wait(lock, [&] { return stop_ || (!work_.empty() && ahead_ < options_.window); });
        if (stop_) break;
        f = work_.back();
        work_.pop_back();
      }
      int expected = Folder::Waiting;
      if (!f->state.compare_exchange_strong(expected, Folder::Claimed, std::memory_order_acq_rel)) continue;
      list(*f, owned, buffer, entries, subfolders, deep);
      publish(*f, subfolders);
    }
    const std::lock_guard lock(mu_);
    for (auto& o : owned) retired_.push_back(std::move(o));
  }

  // The consumer's side: makes sure `f` is listed, listing it here when no
  // worker has taken it yet.
  void need(Folder& f, std::vector<std::unique_ptr<Folder>>& owned, std::vector<char>& buffer,
            std::vector<Entry>& entries, std::vector<Folder*>& subfolders, DeepFolder& deep) {
    if (f.state.load(std::memory_order_acquire) == Folder::Listed) return;
    int expected = Folder::Waiting;
    if (f.state.compare_exchange_strong(expected, Folder::Claimed, std::memory_order_acq_rel)) {
      list(f, owned, buffer, entries, subfolders, deep);
      publish(f, subfolders);
      return;
    }
    std::unique_lock lock(mu_);
    listed_cv_.wait(lock, [&] { return f.state.load(std::memory_order_acquire) == Folder::Listed; });
  }

  // The consumer has taken `count` listed entries.
  void consumed(std::size_t count) {
    bool wake = false;
    {
      const std::lock_guard lock(mu_);
      const bool was_full = ahead_ >= options_.window;
      ahead_ -= std::min(ahead_, count);
      wake = was_full && ahead_ < options_.window && !work_.empty();
    }
    if (wake) work_cv_.notify_all();
  }

  void stop() {
    {
      const std::lock_guard lock(mu_);
      stop_ = true;
    }
    work_cv_.notify_all();
  }

  bool has_work() {
    const std::lock_guard lock(mu_);
    return !work_.empty();
  }

 private:
  int root_fd_;
  const TreeWalkOptions& options_;
  std::mutex mu_;
  std::condition_variable work_cv_;
  std::condition_variable listed_cv_;
  std::vector<Folder*> work_;  // folders to list; the top is the first needed
  std::size_t ahead_ = 0;
  bool stop_ = false;
  std::vector<std::unique_ptr<Folder>> retired_;
};

}  // namespace

unsigned usable_cores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0) {
    const int n = CPU_COUNT(&set);
    if (n > 0) return static_cast<unsigned>(n);
  }
  return std::max(1u, std::thread::hardware_concurrency());
}

namespace {

// The consumer's walk: files go to `file_sink`, or whole folders to
// `folder_sink` (exactly one of the two is set).
bool run_walk(const std::string& root, const TreeWalkOptions& options, const TreeFileSink* file_sink,
              const TreeFolderSink* folder_sink) {
  const UniqueFd root_fd(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY));
  if (!root_fd) return true;
  Walk walk(root_fd.get(), options);
  unsigned workers = options.max_workers;
  if (workers == 0) workers = usable_cores();

  std::vector<std::unique_ptr<Folder>> owned;
  std::vector<char> buffer;
  std::vector<Entry> entries;
  std::vector<Folder*> subfolders;
  std::vector<TreeEntry> listing;
  DeepFolder deep;
  Folder top;
  std::vector<std::jthread> helpers;
  // Whatever way the walk ends, the helpers are told before they are joined.
  struct StopHelpers {
    Walk& walk;
    ~StopHelpers() { walk.stop(); }
  } stop_helpers{walk};
  struct Frame {
    Folder* folder;
    std::size_t next;
  };
  std::vector<Frame> stack{{&top, 0}};
  std::string rel;
  bool finished = true;
  std::size_t taken = 0;  // entries consumed since the workers were last told
  // A folder the consumer is done with: only the consumer reads a listed
  // folder, so its texts can go now (a deep chain would otherwise keep every
  // level's path).
  const auto release = [](Folder& f) {
    f.items = {};
    f.names = {};
    f.rel = {};
  };
  while (!stack.empty()) {
    Frame& fr = stack.back();
    Folder& f = *fr.folder;
    if (fr.next == 0) {
      if (taken > 0) {
        walk.consumed(taken);
        taken = 0;
      }
      walk.need(f, owned, buffer, entries, subfolders, deep);
      // Helpers start once there is more than one folder to list.
      if (helpers.empty() && workers > 1 && walk.has_work()) {
        helpers.reserve(workers - 1);
        for (unsigned w = 1; w < workers; ++w) helpers.emplace_back([&walk] { walk.worker(); });
      }
      if (folder_sink != nullptr) {
        listing.clear();
        listing.reserve(f.items.size());
        for (const Folder::Item& item : f.items) listing.push_back({f.name_of(item), item.folder != nullptr});
        std::sort(listing.begin(), listing.end(),
                  [](const TreeEntry& a, const TreeEntry& b) { return a.name < b.name; });
        const bool go_on = (*folder_sink)(f.rel, listing);
        listing.clear();
        if (!go_on) {
          finished = false;
          break;
        }
      }
    }
    if (fr.next == f.items.size()) {
      release(f);
      stack.pop_back();
      continue;
    }
    const Folder::Item item = f.items[fr.next++];
    if (++taken == 512) {
      walk.consumed(taken);
      taken = 0;
    }
    if (item.folder != nullptr) {
      // The last entry of a folder: the folder is done before its last
      // subfolder is walked.
      if (fr.next == f.items.size()) {
        release(f);
        stack.pop_back();
      }
      stack.push_back({item.folder, 0});
      continue;
    }
    if (file_sink == nullptr) continue;
    rel.assign(f.rel);
    if (!rel.empty()) rel += '/';
    rel.append(f.name_of(item));
    if (!(*file_sink)(rel)) {
      finished = false;
      break;
    }
  }
  walk.stop();
  helpers.clear();  // joins
  return finished;
}

}  // namespace

bool walk_tree(const std::string& root, const TreeWalkOptions& options, const TreeFileSink& sink) {
  note_blocking("walk folder", root);
  return run_walk(root, options, &sink, nullptr);
}

bool walk_tree_folders(const std::string& root, const TreeWalkOptions& options, const TreeFolderSink& sink) {
  note_blocking("walk folder", root);
  return run_walk(root, options, nullptr, &sink);
}

}  // namespace vessarin::platform
