// Operator notifications to the phone. One call serves both channels: the
// phone companion's web push, when the program has one, and the operator's
// ntfy topic, when one is set. The run sinks (run finished, run error, a
// question) send through it, and so do the later senders (the campaign
// conductor, ship results, the relaunch notice, the phone settings' test
// button). Nothing is reported back: no web push, a blank topic or a slow
// or failed post leave the caller unaffected, and a sender that does not ask
// to wait never waits for a phone.
//
// What the area holds (core/ARCHITECTURE.md points here):
// `send_phone_notification`, `classify_phone_notification` with the one category rule and `post_to_ntfy_topic` (a
// one-segment topic address, a safe `Title` header) over `PhoneNotifyHolders`, the record the window and the run
// sinks share: the phone companion's web push (`PhonePush`, fixed when it is made; the driver has none), the
// operator's ntfy topic, the ntfy service (`ntfy-base-url.txt`, else the public one) and the background posts it
// joins, and `set_shared_message`, the one write rule of the topic slot. Both programs make it with
// `engine::operator_phone_notify`; the window holds one and every later sender goes through it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace vessarin {
class Clock;
class NoticeSink;
}  // namespace vessarin

namespace vessarin::agent::phone_notify {

// What the phone maps onto its notification preferences.
enum class PhoneCategory : std::uint8_t { Ask = 0, Completion = 1, Failure = 2, Attention = 3 };

// The phone companion's web push to the paired phones. The phone companion
// server provides it; a program without one sends no web push.
class PhonePush {
 public:
  virtual ~PhonePush() = default;
  // Category, title, body and the wait flag, which picks one of its two
  // sending variants.
  virtual void push(PhoneCategory category, const std::string& title, const std::string& body,
                    bool wait) const = 0;
};

inline constexpr std::string_view kDefaultNtfyBaseUrl = "https://ntfy.sh";
// How long one ntfy post may take.
inline constexpr std::int64_t kNtfyPostLimitMs = 10'000;

// The holders every sender shares: the web push (given at construction) and
// the operator's ntfy topic, read and written under the lock (from the
// settings; the test button writes the topic the operator entered just
// before it sends). It also owns the threads of the
// posts sent in the background and waits for them when it goes, so a
// notification raised just before a program ends still goes out; each post
// ends within its 10-second limit.
class PhoneNotifyHolders {
 public:
  struct Setup {
    // The ntfy service (https, or http on this computer); trailing slashes
    // are dropped.
    std::string ntfy_base_url = std::string(kDefaultNtfyBaseUrl);
    const Clock* clock = nullptr;  // the posts' time limit; null: the system clock
    // Null: no web push (no phone companion server).
    std::shared_ptr<const PhonePush> push;
  };

  PhoneNotifyHolders();
  explicit PhoneNotifyHolders(Setup setup);
  ~PhoneNotifyHolders();
  PhoneNotifyHolders(const PhoneNotifyHolders&) = delete;
  PhoneNotifyHolders& operator=(const PhoneNotifyHolders&) = delete;

  void set_ntfy_topic(std::optional<std::string> topic);
  std::optional<std::string> ntfy_topic() const;
  // Null: no web push.
  const PhonePush* push() const { return push_.get(); }

  const std::string& ntfy_base_url() const { return base_url_; }
  const Clock& clock() const;

  // Runs `post` on a thread of its own, which this record joins (finished
  // ones at the next call, the rest when it goes).
  void run_in_background(std::function<void()> post);

 private:
  struct Posts;
  mutable std::mutex mu_;
  std::optional<std::string> topic_;
  const std::shared_ptr<const PhonePush> push_;
  const std::string base_url_;
  const Clock* clock_;
  std::unique_ptr<Posts> posts_;
};

// The one way the operator's ntfy topic is written (start-up, the connect
// dialog's field and its "Send test"): a text that is blank after trimming
// counts as none; any other is kept exactly as typed.
void set_shared_message(PhoneNotifyHolders& slot, std::optional<std::string> text);

// The category a title calls for: (ASCII lower-cased) "error" gives Failure,
// else "needs you" gives Attention, else (an empty title too) Completion.
PhoneCategory phone_category_of_title(std::string_view title);

// One notification on both channels: the web push (called outside the
// holder's lock) with all four values, then the ntfy post. With `wait` the
// call returns once the post has ended; without, the post runs on a thread
// of its own and the call returns at once.
void send_phone_notification(PhoneNotifyHolders& holders, PhoneCategory category, const std::string& title,
                             const std::string& body, bool wait);
// send_phone_notification with the title's category, not waiting.
void classify_phone_notification(PhoneNotifyHolders& holders, const std::string& title, const std::string& body);
// The ntfy half alone, for a sender that reached the phone another way (a
// question put through the phone link).
void post_to_ntfy_topic(PhoneNotifyHolders& holders, const std::string& title, const std::string& body, bool wait);

// The address to post to: the base address, "/", and the trimmed topic
// percent-encoded as one path segment (a "/", "?" or "#" in it cannot reach
// another path); nothing without a topic or with a blank one.
std::optional<std::string> ntfy_topic_url(const PhoneNotifyHolders& holders);
// The `Title` header's value: line breaks become spaces (a line break would
// start another header), and a title outside printable ASCII (every run title
// has an em dash) goes out as RFC 2047 encoded words ("=?UTF-8?B?...?="),
// which ntfy decodes; invalid UTF-8 is first replaced by U+FFFD.
std::string ntfy_title_header(std::string_view title);
// One POST of `body` to `address` with the title, on a client of its own,
// given up after kNtfyPostLimitMs (waiting for the answer's head and body on
// `clock`, null: the system clock). The answer and any failure are ignored.
void post_ntfy_message(const std::string& address, const std::string& title, const std::string& body,
                       const Clock* clock = nullptr);

// The ntfy base address a one-value file holds (trimmed): an https address,
// or an http one whose host is this computer, with a host and neither query
// nor fragment. A blank text gives the default; anything else gives the
// default and a notice naming the file.
std::string ntfy_base_url_from_text(std::string_view text, const NoticeSink& notices);
// The same for the file "ntfy-base-url.txt" at `file`: no path, no file or an
// unreadable one gives the default without a notice.
std::string load_ntfy_base_url(const std::optional<std::filesystem::path>& file, const NoticeSink& notices);

}  // namespace vessarin::agent::phone_notify
