// What the web push machinery keeps: the desktop's VAPID key pair, the
// phones' push subscriptions and the one ask a notification may answer.
//
// webpush.json (in the configuration folder), two-space indentation:
//   {
//     "vapid_priv": "",
//     "vapid_pub": "<87 characters: the uncompressed public point>",
//     "subs": [
//       {
//         "endpoint": "https://push.example/…",
//         "p256dh": "…",
//         "auth": "…",
//         "away": {"asks": true, "failures": true, "attention": true, "completion": true}
//       }
//     ]
//   }
// Reading it, unknown keys are ignored, a repeated key is an error,
// `vapid_priv` and `vapid_pub` are required, and `subs`, `away` and each
// member of `away` are optional (no subscriptions; true). It is written
// atomically, mode 0600.
//
// The private key is a secret, so the file never holds it: it lives in the
// secret store as "webpush:vapid" (unpadded base64url of the 32-byte scalar)
// and `vapid_priv` is written as ""; a key an older file still holds moves to
// the store at load. Every phone's subscription is bound to the pair, so a
// pair is never replaced behind the operator's back: a key source that cannot
// be read turns web push off for this start (no public key, nothing written)
// and a pair that is gone for good is replaced only after the file has been
// moved aside and the operator told.
#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "util/json.hpp"
#include "util/result.hpp"

namespace vessarin {
class Clock;
class NoticeSink;
namespace credentials {
class SecretStore;
}
}  // namespace vessarin

namespace vessarin::remote::webpush {

inline constexpr std::string_view kPushStoreFileName = "webpush.json";
inline constexpr std::string_view kVapidSecretName = "webpush:vapid";
// Every push walks the list one request at a time, so the list is bounded: a
// new endpoint beyond this drops the oldest.
inline constexpr std::size_t kMaxPushSubscriptions = 32;

// Which kinds of push a phone wants; each absent member counts as true.
struct NotificationPreferences {
  bool asks = true;
  bool failures = true;
  bool attention = true;
  bool completion = true;
  bool operator==(const NotificationPreferences&) const = default;
};

struct Subscription {
  std::string endpoint;  // identifies it: at most one entry per endpoint
  std::string p256dh;    // unpadded base64url, 65 bytes to be usable
  std::string auth;      // unpadded base64url, 16 bytes to be usable
  NotificationPreferences away;
  bool operator==(const Subscription&) const = default;
};

struct Store {
  std::string vapid_priv;  // unpadded base64url of the scalar; in memory only
  std::string vapid_pub;   // unpadded base64url of the public point; empty: pushes are off
  std::vector<Subscription> subs;  // in registration order
};

// The process's one store behind its mutex, with the file it is saved to
// (none: kept in memory only and never written).
class PushStore {
 public:
  PushStore(Store store, std::optional<std::filesystem::path> file)
      : store_(std::move(store)), file_(std::move(file)) {}

  // A copy of the whole store (the sender's view).
  Store snapshot() const;
  const std::optional<std::filesystem::path>& file() const { return file_; }

 private:
  friend Status save_push_store(PushStore& store);
  friend bool upsert_push_subscription(PushStore& store, Subscription subscription);
  friend void remove_push_subscription(PushStore& store, std::string_view endpoint);
  friend std::string vapid_public_key(const PushStore& store);

  Status save_locked() const;

  mutable std::mutex mu_;
  Store store_;
  const std::optional<std::filesystem::path> file_;
};

// The ask most recently pushed as an answerable notification, if any; only
// one is pending at a time. The token is the answer's one credential.
struct PendingAsk {
  std::string id;
  std::string token;
};

class PendingPhoneAsk {
 public:
  // Replaces whatever was pending.
  void set(PendingAsk ask);
  std::optional<PendingAsk> current() const;
  // Empties the slot when it holds the ask with that id (a withdrawn ask).
  void withdraw(std::string_view id);
  // Empties the slot and answers true when both the id and the token are the
  // pending ones; compared in constant time, so the time taken says nothing
  // about how much of either matched.
  bool take_matching(std::string_view id, std::string_view token);

 private:
  mutable std::mutex mu_;
  std::optional<PendingAsk> ask_;
};

// A one-time ask token: 16 random bytes, unpadded base64url (22 characters).
std::string new_ask_token();

// The three shared handles the push machinery holds clones of.
struct PushHandles {
  std::shared_ptr<PushStore> store;
  std::shared_ptr<PendingPhoneAsk> pending_ask;
};

// At start-up: the store over `<config_dir>/webpush.json`, the key pair from
// `secrets`, and an empty pending ask; saved at once (the private key moved
// out of the file). Without a configuration folder the pair is made in memory
// and nothing is written. A file or secret store that cannot be read leaves
// web push off (empty `vapid_pub`, no file); a file that does not parse, or
// whose pair is gone for good, is moved aside before a fresh store replaces
// it. Every such case tells `notices`, naming files and never a key.
PushHandles load_push_store(const std::optional<std::filesystem::path>& config_dir,
                            credentials::SecretStore& secrets, const Clock& clock, const NoticeSink& notices);

// The file's form of a store (`vapid_priv` written as ""), and its reader.
std::string persisted_push_text(const Store& store);
Result<Store> parse_push_store_text(std::string_view text);

// Writes the file (atomically, mode 0600, parents created); no file: nothing.
Status save_push_store(PushStore& store);

// A phone's subscription as its push API serialises it ({"endpoint", "keys":
// {"p256dh", "auth"}}) with an optional "away" object; none when the endpoint
// or either key is missing or not a text. The keys are not decoded here.
std::optional<Subscription> parse_push_subscription(const Json& value);

// Replaces any entry with that endpoint by the new one at the end (dropping
// the oldest beyond kMaxPushSubscriptions), then saves. False, with nothing
// changed or written, while web push is off.
bool upsert_push_subscription(PushStore& store, Subscription subscription);
// Removes every entry with that endpoint and saves; an empty endpoint does
// nothing at all.
void remove_push_subscription(PushStore& store, std::string_view endpoint);

// The public key phones subscribe with; empty while web push is off.
std::string vapid_public_key(const PushStore& store);

// The subscription's decoded keys (65-byte p256dh, 16-byte auth) when both
// are unpadded base64url of the right size; none means it can never be sent to.
std::optional<std::pair<std::string, std::string>> usable_subscription_keys(const Subscription& subscription);

}  // namespace vessarin::remote::webpush
