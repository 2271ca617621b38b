// The three ways the rest of the program pushes to paired phones: a plain
// notification, a question the operator can answer from the notification,
// and the withdrawal of such a question. Each builds a small JSON payload,
// picks the subscriptions whose preferences want its category, and hands a
// job to the sender: on a thread of its own, or on the caller's thread when
// asked to wait. Nothing is reported back: pushes off, no subscription or a
// category no phone wants make a push a no-op, and a failed send is not
// seen.
//
// A payload always fits the 4096-byte message every push service must
// accept: at most kMaxPushPayloadBytes. To fit, the body is cut first, then
// an ask's options after the first two are dropped, then the title is cut
// (each cut on a character boundary, ending in "…"); a question whose first
// two options alone do not fit goes out as a plain notification without
// answer buttons.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "agent/phone_notify/phone_notify.hpp"
#include "webpush/push_sender.hpp"
#include "webpush/push_store.hpp"

namespace vessarin::remote::webpush {

// The push categories, carried as one byte; each but the last consults one
// preference of the phone.
inline constexpr std::uint8_t kPushAsks = 0;        // `asks`
inline constexpr std::uint8_t kPushCompletion = 1;  // `completion`
inline constexpr std::uint8_t kPushFailures = 2;    // `failures`
inline constexpr std::uint8_t kPushAttention = 3;   // `attention`
inline constexpr std::uint8_t kPushEverySubscription = 255;  // every phone

inline constexpr std::uint64_t kNotifyTtlSeconds = 86'400;
inline constexpr std::uint64_t kAskTtlSeconds = 600;
// 4096 less the message header (86), the tag (16) and the delimiter (1).
inline constexpr std::size_t kMaxPushPayloadBytes = 4096 - kPushHeaderBytes - kPushOverheadBytes;

// Whether a phone with these preferences wants a push of `category`. An
// unknown category reaches nobody.
bool wants_push_category(const NotificationPreferences& away, std::uint8_t category);

// The payloads, compact JSON with their members in this order, cut to fit.
// {"title","body"}
std::string notify_payload(std::string_view title, std::string_view body);
// {"title","body","ask":{"id","options","token"}}; none when the question
// cannot carry its first two options (then it goes as notify_payload).
std::optional<std::string> ask_payload(std::string_view title, std::string_view body, std::string_view id,
                                       const std::vector<std::string>& options, std::string_view token);
// {"cancel":{"id"}}
std::string cancel_payload(std::string_view id);

struct PhonePushHooksSetup {
  std::shared_ptr<PushStore> store;
  std::shared_ptr<PendingPhoneAsk> pending_ask;
  PushSenderEnvironment environment;
};

// The hooks over the process's push store and pending ask. Shared by every
// caller (window, runs, relaunch), from any thread. The threads of the
// pushes that do not wait are joined when the hooks go (finished ones at the
// next push), so a push raised just before the program ends still goes out;
// each ends within the sender's limits.
class PhonePushHooks {
 public:
  explicit PhonePushHooks(PhonePushHooksSetup setup);
  ~PhonePushHooks();
  PhonePushHooks(const PhonePushHooks&) = delete;
  PhonePushHooks& operator=(const PhonePushHooks&) = delete;

  // A plain notification; with `synchronous` the subscriptions are tried one
  // after another on the caller's thread and the call returns when all are.
  void notify_phone(std::uint8_t category, std::string_view title, std::string_view body, bool synchronous);
  // A question: a fresh one-time token becomes the pending ask (replacing
  // any earlier one) and goes out with the options, category asks.
  void notify_phone_ask(std::string_view title, std::string_view body, std::string_view id,
                        const std::vector<std::string>& options);
  // Clears the pending ask when it has this id, and tells every phone to
  // close that question's notification (whether or not it was pending).
  void withdraw_phone_ask(std::string_view id);

  // The common tail: the chosen subscriptions' job, sent as asked.
  void dispatch_web_push(std::string payload, std::uint64_t ttl_seconds, std::uint8_t category, bool synchronous);

  // How many jobs were made and how many threads were started for them.
  std::uint64_t jobs_made() const;
  std::uint64_t threads_started() const;

 private:
  struct Running {
    std::shared_ptr<std::atomic<bool>> done;
    std::jthread thread;
  };
  void run_in_background(PushJob job);

  const PhonePushHooksSetup setup_;
  mutable std::mutex mu_;  // the counters and the running threads
  std::uint64_t jobs_ = 0;
  std::uint64_t threads_ = 0;
  std::list<Running> running_;
};

// The plain notification as the notification fan-out calls it.
class PhonePushHooksNotify final : public agent::phone_notify::PhonePush {
 public:
  explicit PhonePushHooksNotify(std::shared_ptr<PhonePushHooks> hooks) : hooks_(std::move(hooks)) {}
  void push(agent::phone_notify::PhoneCategory category, const std::string& title, const std::string& body,
            bool wait) const override;

 private:
  std::shared_ptr<PhonePushHooks> hooks_;
};

}  // namespace vessarin::remote::webpush
