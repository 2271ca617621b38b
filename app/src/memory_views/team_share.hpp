// The memory side bar's team row: how many staged team memories are ready
// to share, and "Share", which publishes the whole team outbox to the
// checked-out branch and delivers it upstream. Both run as jobs off the UI
// thread; the frame takes their answers in `poll`.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "relaunch/mission_board.hpp"
#include "util/channel.hpp"
#include "util/result.hpp"

namespace vessarin::memory_views {

namespace stdfs = std::filesystem;

// Where the row reads and publishes; every call runs inside a job.
class TeamSharing {
 public:
  virtual ~TeamSharing() = default;
  // The outbox's proposals that still match their files' bytes.
  virtual Result<std::size_t> ready_count(const stdfs::path& workspace) = 0;
  // Publishes every proposal of the outbox, delivery on.
  virtual Result<relaunch::PublishReport> share(const stdfs::path& workspace) = 0;
};

// The brain's team outbox and publication.
std::shared_ptr<TeamSharing> brain_team_sharing();

class TeamShareRow {
 public:
  using Post = std::function<void(std::function<void()>)>;
  TeamShareRow(std::shared_ptr<TeamSharing> sharing, Post post, std::function<void()> wake);

  // A new count for `workspace` (none: the count is 0). A count asked while
  // one is out is started when that one answers.
  void refresh(const std::optional<stdfs::path>& workspace);
  // Starts a share unless one runs; the outcome replaces the last message
  // and a fresh count follows it.
  void start_share(const stdfs::path& workspace);
  // Takes the finished jobs' answers.
  void poll();

  std::size_t ready() const { return ready_; }
  bool sharing() const { return sharing_; }
  // The last share's sentence: the report's summary, or "Share failed: {}".
  const std::optional<std::string>& message() const { return message_; }
  bool failed() const { return failed_; }
  std::uint64_t shares_started() const { return shares_started_; }

 private:
  struct Answer {
    bool is_share = false;
    std::uint64_t serial = 0;
    std::size_t ready = 0;
    std::optional<std::string> message;
    bool failed = false;
    stdfs::path workspace;
  };
  void start_count(const stdfs::path& workspace);

  std::shared_ptr<TeamSharing> sharing_service_;
  Post post_;
  std::function<void()> wake_;
  std::shared_ptr<Channel<Answer>> answers_ = std::make_shared<Channel<Answer>>();
  std::optional<stdfs::path> workspace_;
  std::uint64_t serial_ = 0;
  bool count_out_ = false;
  bool count_again_ = false;
  bool sharing_ = false;
  std::size_t ready_ = 0;
  std::optional<std::string> message_;
  bool failed_ = false;
  std::uint64_t shares_started_ = 0;
};

}  // namespace vessarin::memory_views
